#pragma once
// A button drawn from a named image: "name" normally and "name_push" while
// pressed (the normal image when there is no pushed one). The image is
// scaled into the button's rectangle less its insets.
#include <QAbstractButton>
#include <QMargins>
#include <QPixmap>

namespace lv::kit {

class ImageButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ImageButton(const QString& name = {}, QWidget* parent = nullptr);
    void setImageName(const QString& name);
    // Both states from one picture (a server icon).
    void setPixmaps(const QPixmap& normal, const QPixmap& pushed);
    void setImageInsets(const QMargins& m)
    {
        insets_ = m;
        update();
    }
    QString imageName() const { return name_; }
    QPixmap normalPixmap() const { return normal_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString name_;
    QPixmap normal_, pushed_;
    QMargins insets_;
};

}  // namespace lv::kit
