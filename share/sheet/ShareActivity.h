#pragma once
// The share sheet's view: a dimming layer over the owner's window with a
// white panel sliding up from the bottom edge, five targets and Cancel.
#include "sheet/ShareActivityViewModel.h"

#include <QWidget>

class QAbstractButton;

namespace lv::share {

class ShareActivity : public QWidget {
    Q_OBJECT
public:
    // Covers `host` (the owner's navigation controller or window); takes ownership of `model`.
    ShareActivity(ShareActivityViewModel* model, QWidget* host);

    ShareActivityViewModel* model() const { return model_; }
    // The owner and its content; the sheet then slides in.
    void showImage(const lv::Image& image) { model_->showImage(image); }
    void showPage(const SharedPage& page) { model_->showPage(page); }
    // Slides out and hides (Cancel, or the owner when the result arrives).
    void hidden() { model_->hide(); }
    QWidget* panel() const { return panel_; }
    QAbstractButton* targetButton(int position) const;
    QAbstractButton* cancelButton() const { return cancel_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override {}
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void animateTo(bool shown);

    ShareActivityViewModel* model_;
    QWidget* panel_ = nullptr;
    QVector<QAbstractButton*> targets_;
    QAbstractButton* cancel_ = nullptr;
};

}  // namespace lv::share
