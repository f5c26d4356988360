#pragma once
// The web course screen: the page (through the program's web view), its
// link policy, and for a course the share and favourite bar.
#include "ReadingScreen.h"
#include "webcourse/WebCourseViewModel.h"

namespace lv::community {

class LVSWebrowserViewController : public ReadingScreen {
    Q_OBJECT
public:
    LVSWebrowserViewController(ReadingServices services, QString courseId, QString requestUrl, int mode = -1,
                               QString title = {}, QWidget* parent = nullptr);
    WebCourseViewModel* viewModel() const { return vm_; }
    WebView* webView() const { return web_; }
    void backAction() override;
    void viewWillDisappear(bool animated) override;
    void shareAnswered(int shareType, int statusCode) override { vm_->shareAnswered(shareType, statusCode); }
    void closeView();
    QWidget* tipsBar() const { return tipsBar_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    // Mode 2: the white bar with the button to more makeup tips.
    void buildTipsBar();
    // The makeup group's topics above the community entrance (tab 1) on the main stack.
    void openMakeupGroup();

    WebCourseViewModel* vm_;
    QWidget* tipsBar_ = nullptr;
    WebView* web_ = nullptr;
    QLabel* favoriteIcon_ = nullptr;
};

}  // namespace lv::community
