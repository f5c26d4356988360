#pragma once
// A screen: a QWidget with the appear/disappear lifecycle its navigation
// controller drives, and a navigation item (title and bar buttons) the
// controller's bar draws.
#include <QColor>
#include <QPointer>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>

namespace lv::kit {

class NavigationController;

struct BarButton {
    BarButton() = default;
    BarButton(QString title, QString image, QSize size = {44, 44}, QColor background = {}, int radius = 0,
              std::function<void()> action = {})
        : title(std::move(title)), image(std::move(image)), size(size), background(background), radius(radius),
          action(std::move(action))
    {
    }
    QString title;       // text, or empty for an image button
    QString image;       // image name, or empty
    QSize size{44, 44};  // points
    QColor background;   // filled rounded button when valid
    int radius = 0;
    std::function<void()> action;
    QColor textColor;   // "333333" when not valid (white on a filled button)
    int fontSize = 0;   // 15 (14 on a filled button) when 0
    bool wrap = false;  // the text in two lines beside the image
};

struct NavigationItem {
    QString title;
    QVector<BarButton> left;
    QVector<BarButton> right;
};

class ViewController : public QWidget {
    Q_OBJECT
public:
    explicit ViewController(QWidget* parent = nullptr);
    ~ViewController() override;

    const NavigationItem& navigationItem() const { return item_; }
    void setNavigationTitle(const QString& title);
    void setLeftButtons(QVector<BarButton> buttons);
    void setRightButtons(QVector<BarButton> buttons);

    // The controller whose stack holds this screen (or that presented it).
    NavigationController* navigationController() const;
    // The screen that presented this one modally, if any.
    ViewController* presentingViewController() const { return presenting_; }
    bool isAppeared() const { return appeared_; }

    // Lifecycle, driven by the navigation controller; overrides call the base.
    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool animated);
    virtual void viewDidDisappear(bool animated);

    // The name used in page-view reports and the screen registry.
    QString screenName() const { return metaObject()->className(); }

signals:
    void navigationItemChanged();
    void appeared();
    void disappeared();

private:
    friend class NavigationController;
    NavigationItem item_;
    QPointer<NavigationController> nav_;
    QPointer<ViewController> presenting_;
    bool appeared_ = false;
};

}  // namespace lv::kit
