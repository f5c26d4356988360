#pragma once
// The result screen's view: status line, next-step box, community button and
// the six share buttons over SaveAndShareViewModel. Back and home sit in the
// bar.
#include "base/BaseViewController.h"
#include "result/SaveAndSharePromotion.h"
#include "result/SaveAndShareViewModel.h"

#include "platform/web_view.h"

#include <QPointer>

class QAbstractButton;
class QLabel;
class QScrollArea;

namespace lv::share {

class SaveAndShareController : public shell::BaseViewController {
    Q_OBJECT
public:
    // Takes ownership of `model` and of `promotion` (may be null: no banner);
    // the popup's page shows in a view of `webViews`.
    explicit SaveAndShareController(SaveAndShareViewModel* model, QWidget* parent = nullptr,
                                    SaveAndSharePromotion* promotion = nullptr, lv::WebViewFactory webViews = {});
    ~SaveAndShareController() override;

    SaveAndShareViewModel* model() const { return model_; }
    // The button of a tag (10000 + share row), a step (0 left, 1 right) or the community button.
    QAbstractButton* shareButton(int tag) const;
    QAbstractButton* stepButton(int index) const;
    QAbstractButton* communityButton() const { return community_; }
    QString statusText() const;
    SaveAndSharePromotion* promotion() const { return promotion_; }
    QAbstractButton* promotionButton() const { return promotionButton_; }
    // The popup over the navigation controller (null while closed) and its page.
    QWidget* promotionView() const { return promotionView_; }
    lv::WebView* webBrowser() const { return webBrowser_; }

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void backAction() override;

private:
    void buildPage();
    int buildSteps();
    int buildPromotionBanner(int y);
    void buildShareBox(int y);
    void buildShareButtons(QWidget* share);
    void openPopup(bool animated);
    void closePopup();
    void showUploadPanel(bool shown);
    void updateStatus();
    void updateBar();

    SaveAndShareViewModel* model_;
    QScrollArea* scroll_ = nullptr;
    QWidget* page_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* okIcon_ = nullptr;
    QVector<QAbstractButton*> steps_;
    QVector<QAbstractButton*> shares_;
    QAbstractButton* community_ = nullptr;
    SaveAndSharePromotion* promotion_ = nullptr;
    lv::WebViewFactory webViews_;
    QAbstractButton* promotionButton_ = nullptr;
    QPointer<QWidget> promotionView_;
    QPointer<lv::WebView> webBrowser_;
    QPointer<QWidget> uploadingView_;
};

}  // namespace lv::share
