#pragma once
// "查看评论": what a message is about, in one scrolling column: the title with
// its "查看原文 >" link, the section's text and pictures (loaded when the
// message names a section), the comment, and "快速回复".
#include "social/SocialBaseViewController.h"
#include "thread/LookupReplyViewModel.h"

#include <QPointer>

class QScrollArea;
class QVBoxLayout;

namespace lv::members {

class LookupReplyViewController : public community::SocialBaseViewController {
    Q_OBJECT
public:
    LookupReplyViewController(community::CommunityServices services, server::LVSMyMessagePtr message,
                              QWidget* parent = nullptr);
    LookupReplyViewModel* model() const { return model_; }
    void loadViewIfNeeded();
    void lookupCourseClicked();
    void commentClicked();
    void viewWillAppear(bool animated) override;

private:
    void rebuild();

    LookupReplyViewModel* model_;
    bool loaded_ = false;
    QScrollArea* scroll_ = nullptr;
    QPointer<QWidget> noData_;
};

}  // namespace lv::members
