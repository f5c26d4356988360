#pragma once
// The community's follow button: "+关注" in white on the accent colour while
// the member beside it is not followed, a grey "   已关注" with a check mark
// once he is. It only draws one of the two looks; its owner keeps the
// followed flag (the member's `followed`, changed only when the server
// accepted a follow) and sends setState whenever it changes.
#include <QPushButton>

class QLabel;

namespace lv::ui {

class LVFollowButton : public QPushButton {
    Q_OBJECT
public:
    explicit LVFollowButton(QWidget* parent = nullptr);
    explicit LVFollowButton(const QRect& frame, QWidget* parent = nullptr);

    void setState(bool followed);
    // Inspection: the caption and whether the check mark shows.
    QString caption() const;
    bool checkShown() const;
    QColor background() const { return background_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    class CheckMark;
    QLabel* text_;
    CheckMark* image_;
    QColor background_ = Qt::transparent;
};

}  // namespace lv::ui
