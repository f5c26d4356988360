#pragma once
// The member pages: the follow, topic and message lists, the two-tab follow
// screen, the user page with its account bar, and the me tab that swaps the
// own user page and the sign-in placeholder as members sign in and out.
#include "account/AccountInfoReceiver.h"
#include "lists/FollowersReceiver.h"
#include "lists/MessagesReceiver.h"
#include "lists/TopicsReceiver.h"
#include "social/LargeImageView.h"
#include "social/TableViewController.h"

#include <QPointer>

class QLabel;
class QPushButton;

namespace lv {
class TokenStore;
}
namespace lv::share {
class ShareCenter;
}
namespace lv::community {
class RowImages;
}

namespace lv::members {

struct MemberPageServices {
    community::CommunityServices community;
    share::ShareCenter* shareCenter = nullptr;            // for the logout
    TokenStore* record = nullptr;                         // the protected store of "social_author"
    std::function<void(QWidget* host)> openMakeupModels;  // the composer's model-face selector; may be null
};

// What the member lists ask of the screen showing them, bound to one screen.
class MemberScreenHost : public AccountHost {
public:
    MemberScreenHost(community::SocialBaseViewController* screen, MemberPageServices services)
        : screen_(screen), services_(std::move(services))
    {
    }
    bool checkNetworkAvailable() override;
    void showToast(const QString& text) override;
    void loginWithCompletion(std::function<void(bool)> done) override;
    void openUserPage(const server::LVSAuthorPtr& author) override;
    void navigationWithCourse(const server::LVSCoursePtr& course) override;
    void openMessage(const server::LVSMyMessagePtr& message) override;
    void openMessages(const server::LVSAuthorDetailPtr& author) override;
    void openFollowList(const QString& aid, int32_t followingType) override;
    void openFollowingContainer(const server::LVSAuthorDetailPtr& author) override;
    void openTopics(const server::LVSAuthorDetailPtr& author, int32_t topicListType) override;
    void accountClicked() override {}

private:
    void push(kit::ViewController* vc);
    QPointer<community::SocialBaseViewController> screen_;
    MemberPageServices services_;
};

// A receiver table screen over one member list, with its empty row.
class MemberListScreen : public community::TableViewReceiverViewController {
    Q_OBJECT
public:
    MemberListScreen(MemberPageServices services, QWidget* parent = nullptr);
    int bottomBarHeight() const override { return bottomBar_; }
    QLabel* emptyLabel() const { return empty_; }

protected:
    void viewDidLoad() override;
    QAbstractItemDelegate* makeCellDelegate() override;
    void receiverStatechanged(int32_t state) override;
    virtual QString emptyText() const = 0;
    virtual void didSelectRow(int row) = 0;
    void updateEmpty();

    MemberPageServices pageServices_;
    community::RowImages* images_ = nullptr;  // the rows' head pictures
    MemberScreenHost host_;
    int bottomBar_ = 0;
    QLabel* empty_ = nullptr;
};

class FollowingViewController : public MemberListScreen {
    Q_OBJECT
public:
    FollowingViewController(MemberPageServices services, const QString& userId, int32_t type,
                            QWidget* parent = nullptr);
    FollowersReceiver* followers() const { return mFollowers; }

protected:
    community::TableViewReceiver* beginWorking() override;
    QString emptyText() const override { return mFollowers ? mFollowers->emptyText() : QString(); }
    void didSelectRow(int row) override { mFollowers->didSelectRow(row); }

private:
    QString mUseId;
    int32_t mFollowType;
    QPointer<FollowersReceiver> mFollowers;
};

class TopicsViewController : public MemberListScreen {
    Q_OBJECT
public:
    TopicsViewController(MemberPageServices services, const server::LVSAuthorPtr& author, int32_t type,
                         QWidget* parent = nullptr);
    TopicsReceiver* topics() const { return mTopicsReceiver; }

protected:
    community::TableViewReceiver* beginWorking() override;
    QString emptyText() const override { return mTopicsReceiver ? mTopicsReceiver->emptyText() : QString(); }
    void didSelectRow(int row) override { mTopicsReceiver->didSelectRow(row); }

private:
    server::LVSAuthorPtr mAuthor;
    int32_t mTopicType;
    QPointer<TopicsReceiver> mTopicsReceiver;
};

class MessagesViewController : public MemberListScreen {
    Q_OBJECT
public:
    MessagesViewController(MemberPageServices services, const server::LVSAuthorPtr& author, QWidget* parent = nullptr);
    MessagesReceiver* messages() const { return mMessagesReceiver; }

protected:
    community::TableViewReceiver* beginWorking() override;
    QString emptyText() const override { return mMessagesReceiver ? mMessagesReceiver->emptyText() : QString(); }
    void didSelectRow(int row) override { mMessagesReceiver->didSelectRow(row); }

private:
    server::LVSAuthorPtr mAuthor;
    QPointer<MessagesReceiver> mMessagesReceiver;
};

// "关注": the topics of the members followed (tab 0) and the members followed (tab 1).
class FollowingContainerViewController : public community::SocialBaseViewController {
    Q_OBJECT
public:
    FollowingContainerViewController(MemberPageServices services, const server::LVSAuthorPtr& author,
                                     QWidget* parent = nullptr);
    int currentIndex() const { return mCurrentIndex; }
    MemberListScreen* child(int index) const { return children_[index]; }
    void buttonClicked(int index);
    void viewWillAppear(bool animated) override;

private:
    void build();
    MemberPageServices pageServices_;
    server::LVSAuthorPtr mAuthor;
    int mCurrentIndex = -1;
    bool built_ = false;
    QPushButton* buttons_[2] = {nullptr, nullptr};
    MemberListScreen* children_[2] = {nullptr, nullptr};
    QWidget* container_ = nullptr;
    QWidget* highlight_ = nullptr;
};

// The user page of one member, with the account bar on the own page.
class AccountViewController : public community::TableViewReceiverViewController {
    Q_OBJECT
public:
    AccountViewController(MemberPageServices services, const server::LVSAuthorPtr& author, QWidget* parent = nullptr);
    ~AccountViewController() override;
    AccountInfoReceiver* accountReceiver() const { return mAccountReceiver; }
    QWidget* accountBar() const { return accountManagerView_; }
    void accountClicked();
    void editClicked();
    void logoutClicked();
    void cancelClicked();
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // The head picture's viewer while it is open.
    community::LargeImageView* largeView() const { return mLargeView; }
    void showLargeImage(const QImage& picture, const QRect& from);

protected:
    void viewDidLoad() override;
    community::TableViewReceiver* beginWorking() override;
    QAbstractItemDelegate* makeCellDelegate() override;

private:
    class Host;
    void closeAccountManagerBar();
    community::RowImages* images_ = nullptr;
    QPointer<community::LargeImageView> mLargeView;

    MemberPageServices pageServices_;
    server::LVSAuthorPtr author_;
    std::unique_ptr<Host> host_;
    QPointer<AccountInfoReceiver> mAccountReceiver;
    QPointer<QWidget> accountManagerView_;
};

// The me tab: the own user page while signed in, else the sign-in placeholder.
class SocialAccountViewController : public community::SocialBaseViewController {
    Q_OBJECT
public:
    explicit SocialAccountViewController(MemberPageServices services, QWidget* parent = nullptr);
    kit::ViewController* currentChild() const { return mCurrentChildView; }
    void reload();
    void viewWillAppear(bool animated) override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void createChildViewController();
    MemberPageServices pageServices_;
    QPointer<kit::ViewController> mCurrentChildView;
};

class SocialUnauthorizedViewController : public community::SocialBaseViewController {
    Q_OBJECT
public:
    explicit SocialUnauthorizedViewController(community::CommunityServices services, QWidget* parent = nullptr);
    void loginClicked() { loginWithCompletionBlock(nullptr); }
};

// Adds the member pages, the compose screen and the profile editor to the router.
void registerMemberPages(shell::ScreenRouter* router, const MemberPageServices& services);

}  // namespace lv::members
