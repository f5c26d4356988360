/*
 * Builds the member screens, from the lists of members, topics and messages to the user page and
 * the me tab, and registers the routes that open them by name. A list screen creates its receiver
 * on the first beginWorking call, and a MemberCellDelegate draws the rows from it. Receivers get a
 * MemberScreenHost, which checks the network, asks for a sign-in and pushes further screens onto
 * the navigation stack. Who is signed in comes from the shared manager; the me tab watches its
 * login id and replaces its child when that changes.
 */
#include "pages/MemberPages.h"

#include "account/AccountLogout.h"
#include "compose/SocialSendToViewController.h"
#include "pages/MemberCells.h"
#include "profile/UserInfoViewController.h"
#include "services/MemberRecord.h"
#include "thread/LookupReplyViewController.h"

#include "common/AppContext.h"
#include "delegate/ScreenRouter.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "kit/NavigationController.h"
#include "platform/reachability.h"
#include "platform/token_store.h"

#include "ReadingTable.h"
#include "social/LargeImageView.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace lv::members {

using community::CommunityServices;
using server::LVSAuthor;
using server::LVSAuthorPtr;

namespace {

QString T(const char* fixed)
{
    return kit::tr(QString::fromUtf8(fixed));
}

// A member known only by id, with the other fields at their defaults. The constructors below also
// use it with an empty id in place of a null author, so their author member can be dereferenced
// without a check.
LVSAuthorPtr memberWithId(const QString& aid)
{
    auto a = std::make_shared<LVSAuthor>();
    a->aid = aid;
    return a;
}

// Without a store both functions stay empty. Otherwise they capture the raw pointer, so the store
// must outlive the receiver that is given them.
AccountInfoReceiver::Services recordServices(TokenStore* store)
{
    AccountInfoReceiver::Services s;
    if (!store) return s;
    s.storeAuthor = [store](const QVariantMap& record) {
        community::MemberRecord::write(*store, *server::LVSAuthorDetail::authorWithDictionary(record));
    };
    s.storedAuthor = [store] { return community::MemberRecord::read(*store); };
    return s;
}

}  // namespace

// ---- the host ----

bool MemberScreenHost::checkNetworkAvailable()
{
    // Only a status code of 0 counts as no network. Without a context or a reachability object the
    // answer is true, so a missing monitor does not block the caller.
    auto* ctx = services_.community.context;
    if (!ctx || !ctx->reachability() || ctx->reachability()->statusCode() != 0) return true;
    if (screen_) screen_->showToast(kit::tr(QStringLiteral("IPMMessage2")));
    return false;
}

// The text is translated here, so callers pass the key and not a finished translation.
void MemberScreenHost::showToast(const QString& text)
{
    if (screen_) screen_->showToast(kit::tr(text));
}

// With no screen the request is dropped and done is not called, so a caller must not count on it
// to clear a waiting state.
void MemberScreenHost::loginWithCompletion(std::function<void(bool)> done)
{
    if (screen_) screen_->loginWithCompletionBlock(std::move(done));
}

// Takes ownership of vc: it goes to the navigation stack, or is deleted at once when there is no
// screen or no stack. The open functions below rely on this and pass a newly made screen without
// keeping the pointer.
void MemberScreenHost::push(kit::ViewController* vc)
{
    auto* nav = screen_ ? kit::NavigationController::of(screen_) : nullptr;
    if (!nav) {
        delete vc;
        return;
    }
    nav->push(vc, true);
}

void MemberScreenHost::openUserPage(const LVSAuthorPtr& author)
{
    push(new AccountViewController(services_, author));
}

void MemberScreenHost::navigationWithCourse(const server::LVSCoursePtr& course)
{
    if (screen_) screen_->navigationWithCourse(course);
}

void MemberScreenHost::openMessage(const server::LVSMyMessagePtr& message)
{
    if (!screen_ || !message) return;
    push(new LookupReplyViewController(services_.community, message));
}

void MemberScreenHost::openMessages(const server::LVSAuthorDetailPtr& author)
{
    push(new MessagesViewController(services_, author));
}

void MemberScreenHost::openFollowList(const QString& aid, int32_t type)
{
    push(new FollowingViewController(services_, aid, type));
}

void MemberScreenHost::openFollowingContainer(const server::LVSAuthorDetailPtr& author)
{
    push(new FollowingContainerViewController(services_, author));
}

void MemberScreenHost::openTopics(const server::LVSAuthorDetailPtr& author, int32_t type)
{
    push(new TopicsViewController(services_, author, type));
}

// ---- the list screens ----

MemberListScreen::MemberListScreen(MemberPageServices services, QWidget* parent)
    : TableViewReceiverViewController(services.community, parent), pageServices_(services), host_(this, services)
{
    setBackBarButtonItem();
    connect(this, &TableViewReceiverViewController::rowSelected, this, [this](int row) { didSelectRow(row); });
}

// The base class runs first because its content and container views are used right after. The last
// call sets the label for a list whose rows came or went before the signals were connected.
void MemberListScreen::viewDidLoad()
{
    TableViewReceiverViewController::viewDidLoad();
    contentView()->setStyleSheet(QStringLiteral("QListView{background:transparent;border:none;}"));
    empty_ = new QLabel(containerView());
    empty_->setGeometry(0, 85, containerView()->width(), 38);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setStyleSheet(QStringLiteral("color:#808080;font-size:13px;background:transparent;"));
    // The label lies over the list, so it lets the mouse through; otherwise it would catch taps
    // and drags in its area.
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (receiver()) {
        connect(receiver(), &QAbstractItemModel::modelReset, this, &MemberListScreen::updateEmpty);
        connect(receiver(), &QAbstractItemModel::rowsRemoved, this, &MemberListScreen::updateEmpty);
        connect(receiver(), &QAbstractItemModel::rowsInserted, this, &MemberListScreen::updateEmpty);
    }
    updateEmpty();
}

// The picture source is made once and reused if a delegate is made again. Cells look their
// pictures up while painting, so a repaint is all that is needed when one arrives.
QAbstractItemDelegate* MemberListScreen::makeCellDelegate()
{
    if (!images_) {
        images_ = new community::RowImages(services().manager, this);
        connect(images_, &community::RowImages::arrived, this, [this] {
            if (contentView()) contentView()->viewport()->update();
        });
    }
    return new MemberCellDelegate(receiver(), this, images_);
}

// Loading can start or end without any row changing, as when an empty list stays empty, so the row
// signals alone would leave the label out of date.
void MemberListScreen::receiverStatechanged(int32_t state)
{
    TableViewReceiverViewController::receiverStatechanged(state);
    updateEmpty();
}

// A state change may come before viewDidLoad has made the label, hence the first check. The text
// appears only when there are no rows and nothing is loading, so an empty list does not show it
// while its first rows are on their way.
void MemberListScreen::updateEmpty()
{
    if (!empty_) return;
    auto* r = receiver();
    const bool show = r && r->rowCount() == 0 && !r->isLoading();
    empty_->setText(kit::tr(emptyText()));
    empty_->setVisible(show);
    if (show) empty_->raise();
}

FollowingViewController::FollowingViewController(MemberPageServices services, const QString& userId, int32_t type,
                                                 QWidget* parent)
    : MemberListScreen(services, parent), mUseId(userId), mFollowType(type)
{
    setTitle(T(type == kFollowers ? "粉丝" : "关注"));
    auto* m = services.community.manager;
    // The bar is 35 only for the signed-in member's own followed list; another member's id, the
    // followers type or no sign-in gives 0. It is worked out once here, so a later sign-in does
    // not change it.
    bottomBar_ = (m && m->hasLogin() && m->loginUserId() == userId && type == kFollowing) ? 35 : 0;
}

// Creates the receiver on the first call and returns the same one after that, so a repeated call
// keeps the loaded rows. rowReloaded needs only a repaint, because the cell reads the follow state
// while painting.
community::TableViewReceiver* FollowingViewController::beginWorking()
{
    if (!mFollowers) {
        mFollowers = new FollowersReceiver(services().manager, mUseId, this, mFollowType, this);
        mFollowers->setHost(&host_);
        connect(mFollowers, &FollowersReceiver::rowReloaded, this, [this] { contentView()->viewport()->update(); });
    }
    return mFollowers;
}

TopicsViewController::TopicsViewController(MemberPageServices services, const LVSAuthorPtr& author, int32_t type,
                                           QWidget* parent)
    : MemberListScreen(services, parent), mAuthor(author ? author : memberWithId({})), mTopicType(type)
{
    setTitle(T(type == kTopicsOfFollowed ? "关注人的话题" : "我的收藏"));
    auto* m = services.community.manager;
    // Compares with mAuthor and not with the author argument, which may be null.
    bottomBar_ = (m && m->hasLogin() && m->loginUserId() == mAuthor->aid && type == kTopicsOfFollowed) ? 35 : 0;
}

community::TableViewReceiver* TopicsViewController::beginWorking()
{
    if (!mTopicsReceiver) {
        mTopicsReceiver = new TopicsReceiver(services().manager, mAuthor->aid, this, mTopicType, this);
        mTopicsReceiver->setHost(&host_);
    }
    return mTopicsReceiver;
}

MessagesViewController::MessagesViewController(MemberPageServices services, const LVSAuthorPtr& author, QWidget* parent)
    : MemberListScreen(services, parent), mAuthor(author ? author : memberWithId({}))
{
    setTitle(T("我的消息"));
}

community::TableViewReceiver* MessagesViewController::beginWorking()
{
    if (!mMessagesReceiver) {
        mMessagesReceiver = new MessagesReceiver(services().manager, mAuthor->aid, this, this);
        mMessagesReceiver->setHost(&host_);
    }
    return mMessagesReceiver;
}

// ---- the two-tab screen ----

FollowingContainerViewController::FollowingContainerViewController(MemberPageServices services,
                                                                   const LVSAuthorPtr& author, QWidget* parent)
    : SocialBaseViewController(services.community, parent), pageServices_(services),
      mAuthor(author ? author : memberWithId({}))
{
    setTitle(T("关注"));
    setBackBarButtonItem();
}

// Runs once, from viewWillAppear and not the constructor, so the size is more likely to be known;
// the screen constants are used while it is 0. The container starts at 35 and its 44 pixel strip
// ends at 79, which is also where the tab buttons end (44 + 35).
void FollowingContainerViewController::build()
{
    if (built_) return;
    built_ = true;
    const int w = width() > 0 ? width() : kit::kScreenWidth;
    const int h = height() > 0 ? height() : kit::kScreenHeight;
    container_ = new QWidget(this);
    container_->setGeometry(0, 35, w, h - 35);
    auto* strip = new QWidget(container_);
    strip->setGeometry(0, 0, w, 44);
    strip->setStyleSheet(QStringLiteral("background:#f7f7f5;"));
    const char* titles[2] = {"关注人的话题", "关注的人"};
    for (int i = 0; i < 2; ++i) {
        buttons_[i] = new QPushButton(T(titles[i]), this);
        buttons_[i]->setGeometry(i * w / 2, 44, w / 2, 35);
        buttons_[i]->setStyleSheet(
            QStringLiteral("QPushButton{background:white;border:none;font-size:13px;color:#4c4c4c;}"));
        connect(buttons_[i], &QPushButton::clicked, this, [this, i] { buttonClicked(i); });
    }
    auto* line = new QWidget(this);
    line->setGeometry(0, 78, w, 1);
    line->setStyleSheet(QStringLiteral("background:#d9d9d9;"));
    highlight_ = new QWidget(this);
    highlight_->setGeometry(0, 76, 80, 3);
    highlight_->setStyleSheet(QStringLiteral("background:#d490c3;"));
    // Qt does not show children that are added to an already visible widget, so each direct child
    // is shown here.
    for (auto* c : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) c->show();
    // With the index left as it was, buttonClicked would take the start tab for the current one
    // and return before making its child. Any value other than 0 opens tab 1.
    const int read = mCurrentIndex;
    mCurrentIndex = -1;
    buttonClicked(read == 0 ? 0 : 1);
}

// index must be 0 or 1, since 1 - index picks the other button. A tab's screen is made on its
// first visit and then kept hidden, so switching back finds the same list.
void FollowingContainerViewController::buttonClicked(int index)
{
    buttons_[1 - index]->setStyleSheet(
        QStringLiteral("QPushButton{background:white;border:none;font-size:13px;color:#808080;}"));
    if (index == mCurrentIndex) return;
    buttons_[index]->setStyleSheet(
        QStringLiteral("QPushButton{background:white;border:none;font-size:13px;color:#4c4c4c;}"));
    const int previous = mCurrentIndex;
    mCurrentIndex = index;
    const QRect b = buttons_[index]->geometry();
    // Centres the 80 pixel highlight on the button: at width 320 the second button spans 160 to
    // 319, its centre is 239 and the highlight moves to 199.
    highlight_->move(b.center().x() - highlight_->width() / 2, highlight_->y());
    highlight_->raise();
    if (!children_[index]) {
        if (index == 0)
            children_[index] = new TopicsViewController(pageServices_, mAuthor, kTopicsOfFollowed, container_);
        else
            children_[index] = new FollowingViewController(pageServices_, mAuthor->aid, kFollowing, container_);
        children_[index]->setGeometry(0, 0, container_->width(), container_->height());
    }
    children_[index]->show();
    // The child fills the whole container, so it is lowered to keep the strip above it.
    children_[index]->lower();
    children_[index]->viewWillAppear(false);
    // previous is -1 on the first call from build, when there is nothing to hide.
    if (previous >= 0 && children_[previous]) {
        children_[previous]->viewWillDisappear(false);
        children_[previous]->hide();
    }
}

void FollowingContainerViewController::viewWillAppear(bool animated)
{
    build();
    SocialBaseViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->setBarHidden(false);
}

// ---- the user page ----

class AccountViewController::Host : public MemberScreenHost {
public:
    // This host passes on the two actions that need the user page itself, the account sheet and
    // the large picture. The QPointer turns a late call into a no-op once the page is gone.
    Host(AccountViewController* page, MemberPageServices s) : MemberScreenHost(page, std::move(s)), page_(page) {}
    void accountClicked() override
    {
        if (page_) page_->accountClicked();
    }
    void showLargeImage(const QImage& picture, const QRect& from) override
    {
        if (page_) page_->showLargeImage(picture, from);
    }

private:
    QPointer<AccountViewController> page_;
};

// The viewer is a child of the window and not of this page, so it would stay open after the page
// if it were not closed here.
AccountViewController::~AccountViewController()
{
    if (mLargeView) {
        mLargeView->hideWindow();
        mLargeView->deleteLater();
    }
}

AccountViewController::AccountViewController(MemberPageServices services, const LVSAuthorPtr& author, QWidget* parent)
    : TableViewReceiverViewController(services.community, parent), pageServices_(services),
      author_(author ? author : memberWithId({})), host_(std::make_unique<Host>(this, services))
{
    setBackBarButtonItem();
}

community::TableViewReceiver* AccountViewController::beginWorking()
{
    if (!mAccountReceiver) {
        mAccountReceiver =
            new AccountInfoReceiver(services().manager, author_, this, recordServices(pageServices_.record), this);
        mAccountReceiver->setHost(host_.get());
    }
    return mAccountReceiver;
}

// Reads mAccountReceiver directly, so beginWorking must have run before; with a null source the
// delegate would measure every row as a topic.
QAbstractItemDelegate* AccountViewController::makeCellDelegate()
{
    if (!images_) {
        images_ = new community::RowImages(services().manager, this);
        connect(images_, &community::RowImages::arrived, this, [this] {
            if (contentView()) contentView()->viewport()->update();
        });
    }
    return new MemberCellDelegate(mAccountReceiver, this, images_);
}

// Does nothing for a null picture, as when none has been loaded, or while a viewer is already
// open. The viewer belongs to the window and may outlive the page, so its completion holds a
// QPointer instead of this.
void AccountViewController::showLargeImage(const QImage& picture, const QRect& from)
{
    if (picture.isNull() || mLargeView) return;
    auto* viewer = new community::LargeImageView(services().manager, window());
    viewer->setSaver(services().savePicture);
    QPointer<AccountViewController> self(this);
    viewer->completedBlock = [self] {
        if (self && self->mLargeView) {
            // Deleted later and not at once, because the viewer itself holds the block that is
            // running.
            self->mLargeView->deleteLater();
            self->mLargeView = nullptr;
        }
    };
    // Set before showImage, so that the completion finds the viewer to delete whenever it runs.
    mLargeView = viewer;
    viewer->showImage(picture, from);
}

void AccountViewController::viewDidLoad()
{
    TableViewReceiverViewController::viewDidLoad();
    contentView()->setStyleSheet(QStringLiteral("QListView{background:transparent;border:none;}"));
    setTitle(T(mAccountReceiver && mAccountReceiver->isMe() ? "我的" : "TA的"));
    // Row 0 is the header and the list starts below it, so row 3 selects index 2 of the inner
    // list.
    connect(this, &TableViewReceiverViewController::rowSelected, this, [this](int row) {
        if (!mAccountReceiver || row < 1) return;
        auto* topics = qobject_cast<TopicsReceiver*>(mAccountReceiver->internalReceiver());
        if (topics) topics->didSelectRow(row - 1);
    });
}

// The member is asked for again on each appearance, so an edit made on a screen above can show up
// on return.
void AccountViewController::viewWillAppear(bool animated)
{
    TableViewReceiverViewController::viewWillAppear(animated);
    if (mAccountReceiver) mAccountReceiver->reloadAuthorInfo();
}

// The account sheet hangs on the window, so it would stay over the next screen if it were not
// closed here.
void AccountViewController::viewWillDisappear(bool animated)
{
    closeAccountManagerBar();
    TableViewReceiverViewController::viewWillDisappear(animated);
}

// Dims the whole window and puts a 186 pixel sheet at its bottom. accountManagerView_ marks it as
// open, so a second click does not stack another one. The sheet, its buttons and the dim area are
// all descendants of the overlay, so deleting that removes them together.
void AccountViewController::accountClicked()
{
    if (accountManagerView_) return;
    auto* overlay = new QWidget(window());
    overlay->setGeometry(window()->rect());
    overlay->setAttribute(Qt::WA_StyledBackground);
    overlay->setStyleSheet(QStringLiteral("background:rgba(0,0,0,51);"));
    auto* sheet = new QWidget(overlay);
    sheet->setGeometry(0, overlay->height() - 186, overlay->width(), 186);
    sheet->setAttribute(Qt::WA_StyledBackground);
    sheet->setStyleSheet(QStringLiteral("background:rgba(0,0,0,204);"));
    const int x = (overlay->width() - 266) / 2;
    struct B {
        QString text;
        const char* bg;
        const char* fg;
        int y;
        void (AccountViewController::*action)();
    };
    // The tops add up the heights and gaps above: 17, then 17 + 40 + 14 = 71, then 71 + 40 + 26 =
    // 137. The last button ends at 177 of the sheet's 186 pixels.
    const B buttons[] = {
        {kit::tr(QStringLiteral("LumviUserTitle")), "ffffff", "333333", 17, &AccountViewController::editClicked},
        {T("退出登录"), "d85181", "ffffff", 17 + 40 + 14, &AccountViewController::logoutClicked},
        {T("取消"), "808080", "ffffff", 17 + 40 + 14 + 40 + 26, &AccountViewController::cancelClicked}};
    for (const B& b : buttons) {
        auto* button = new QPushButton(b.text, sheet);
        button->setGeometry(x, b.y, 266, 40);
        button->setStyleSheet(
            QStringLiteral("QPushButton{background:#%1;color:#%2;border:none;border-radius:3px;font-size:20px;}")
                .arg(QLatin1String(b.bg), QLatin1String(b.fg)));
        connect(button, &QPushButton::clicked, this, b.action);
    }
    // a tap on the dimmed area cancels
    auto* dim = new QPushButton(overlay);
    // Stops where the sheet begins, so a tap between the sheet's buttons does not cancel. The
    // overlay's style has no selector and therefore reaches its children too; without a
    // transparent style of its own this area would be darkened twice.
    dim->setGeometry(0, 0, overlay->width(), overlay->height() - 186);
    dim->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:none;}"));
    connect(dim, &QPushButton::clicked, this, &AccountViewController::cancelClicked);
    overlay->show();
    overlay->raise();
    accountManagerView_ = overlay;
}

// Called from clicks on the overlay's own buttons, so the overlay is deleted later and not in the
// middle of their signal. Clearing the pointer at once lets the sheet open again and makes a
// second call do nothing.
void AccountViewController::closeAccountManagerBar()
{
    if (accountManagerView_) accountManagerView_->deleteLater();
    accountManagerView_ = nullptr;
}

void AccountViewController::cancelClicked()
{
    closeAccountManagerBar();
}

// Prefers the receiver's member, which may have been reloaded since the page opened, to the one
// given to the constructor. The false tells the editor that this is not a first sign-in.
void AccountViewController::editClicked()
{
    closeAccountManagerBar();
    if (auto* nav = kit::NavigationController::of(this)) {
        auto* editor = new UserInfoViewController(services(), mAccountReceiver ? mAccountReceiver->author() : author_,
                                                  false, pageServices_.record);
        nav->push(editor, true);
    }
}

// The stack is popped before the logout, because a change of the login id makes the me tab replace
// its account page. Members are still read after popTo, so the page has to stay alive until this
// function returns.
void AccountViewController::logoutClicked()
{
    closeAccountManagerBar();
    // Back to the community entrance when the stack holds one.
    if (auto* nav = kit::NavigationController::of(this)) {
        for (kit::ViewController* vc : nav->viewControllers()) {
            // className() includes the namespace, so only the end is compared. The loop stops
            // right after popTo, which changes the stack being searched.
            if (QString::fromLatin1(vc->metaObject()->className())
                    .endsWith(QLatin1String("SocialEntranceViewController"))) {
                nav->popTo(vc, true);
                break;
            }
        }
    }
    LogoutServices s;
    s.manager = services().manager;
    s.shareCenter = pageServices_.shareCenter;
    TokenStore* store = pageServices_.record;
    // Captures the store and not the page, so it does not depend on the page still being there.
    // Without a store there is nothing to remove.
    s.removeStoredAuthor = [store] {
        if (store) community::MemberRecord::remove(*store);
    };
    logoutMember(s);
}

// ---- the me tab ----

SocialAccountViewController::SocialAccountViewController(MemberPageServices services, QWidget* parent)
    : SocialBaseViewController(services.community, parent), pageServices_(services)
{
    setTitle(T("我的"));
    setBackBarButtonItem();
    createChildViewController();
    // The child is made before the member is watched.
    if (auto* m = services.community.manager)
        connect(m, &server::LVSManager::loginUserIdChanged, this, &SocialAccountViewController::reload);
}

// Picks the child from the login state of the moment. It overwrites mCurrentChildView, so a
// previous child must have been let go first, as reload does.
void SocialAccountViewController::createChildViewController()
{
    auto* m = services().manager;
    kit::ViewController* child = nullptr;
    if (m && m->hasLogin())
        child = new AccountViewController(pageServices_, m->loginUser(), this);
    else
        child = new SocialUnauthorizedViewController(services(), this);
    child->setGeometry(rect());
    child->show();
    mCurrentChildView = child;
    // Only a tab that is already visible tells the child to appear, as after a change of login.
    // Otherwise viewWillAppear does it later, and the child would be told twice without this
    // check.
    if (isVisible()) child->viewWillAppear(false);
}

// The login id can change while the old child is still inside its own logoutClicked, hence
// deleteLater. viewWillDisappear comes first because it closes an open account sheet, which
// belongs to the window and would otherwise remain.
void SocialAccountViewController::reload()
{
    if (mCurrentChildView) {
        mCurrentChildView->viewWillDisappear(false);
        mCurrentChildView->deleteLater();
        mCurrentChildView = nullptr;
    }
    createChildViewController();
}

void SocialAccountViewController::viewWillAppear(bool animated)
{
    SocialBaseViewController::viewWillAppear(animated);
    if (mCurrentChildView) {
        mCurrentChildView->setGeometry(rect());
        mCurrentChildView->viewWillAppear(animated);
    }
}

// The child is in no layout, so it is resized by hand.
void SocialAccountViewController::resizeEvent(QResizeEvent* e)
{
    SocialBaseViewController::resizeEvent(e);
    if (mCurrentChildView) mCurrentChildView->setGeometry(rect());
}

// Laid out once for kScreenWidth, since the widget has not been given its real size yet in the
// constructor.
SocialUnauthorizedViewController::SocialUnauthorizedViewController(CommunityServices services, QWidget* parent)
    : SocialBaseViewController(services, parent)
{
    setTitle(T("我的"));
    const int w = kit::kScreenWidth;
    auto* top = new QWidget(this);
    top->setGeometry(0, 44, w, 223);
    top->setStyleSheet(
        QStringLiteral("background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 #e9c6de,stop:1 #c9a6d6);"));
    auto* icon = new QLabel(QStringLiteral("♡"), top);
    icon->setGeometry((w - 135) / 2, 15, 135, 135);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("color:white;font-size:96px;background:transparent;"));
    const QPixmap pic = kit::image(QStringLiteral("icon_social"));
    // The heart is only the fallback: setPixmap replaces the label's text.
    if (!pic.isNull()) icon->setPixmap(pic.scaled(135, 135, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    auto* invite = new QLabel(T("女神专属动态流，专注和收藏随时看！"), top);
    invite->setGeometry(10, 160, w - 20, 40);
    invite->setAlignment(Qt::AlignCenter);
    invite->setWordWrap(true);
    invite->setStyleSheet(QStringLiteral("color:white;font-size:13px;background:transparent;"));
    auto* login = new QPushButton(T("立即登录"), this);
    login->setObjectName(QStringLiteral("loginButton"));
    // The top is 44 + 223 - 17 = 250, so the 35 pixel button straddles the panel's lower edge at
    // 267.
    login->setGeometry((w - 115) / 2, 44 + 223 - 17, 115, 35);
    login->setStyleSheet(
        QStringLiteral("QPushButton{background:#d490c3;color:white;border:none;border-radius:17px;font-size:16px;}"));
    // The completion has nothing to do: when this screen is the me tab's child, the change of
    // login id makes the tab replace it.
    connect(login, &QPushButton::clicked, this, [this] { loginWithCompletionBlock([](bool) {}); });
}

// ---- routes ----

void registerMemberPages(shell::ScreenRouter* router, const MemberPageServices& services)
{
    // Each factory keeps its own copy of services, so the objects that its pointers name must
    // outlive the router. The manager is asked when a route is opened and not here, so the login
    // state is the current one.
    if (!router) return;
    const auto withId = [](const QString& aid) { return memberWithId(aid); };
    router->add(QStringLiteral("SocialAccountViewController"),
                [services](const shell::ScreenRequest&) { return new SocialAccountViewController(services); });
    router->add(QStringLiteral("AccountViewController"), [services, withId](const shell::ScreenRequest& r) {
        // The signed-in member's own id gives the member the manager holds; any other id gives one
        // that holds nothing but the id.
        auto* m = services.community.manager;
        LVSAuthorPtr author =
            m && m->hasLogin() && m->loginUserId() == r.contentId ? LVSAuthorPtr(m->loginUser()) : withId(r.contentId);
        return new AccountViewController(services, author);
    });
    router->add(QStringLiteral("SocialSendToViewController"), [services](const shell::ScreenRequest& r) {
        auto* screen = new SocialSendToViewController(services.community, r.type, r.photo);
        auto* model = screen->model();
        model->cid = r.contentId;
        // r.flags has two meanings: the group type in topic mode, the sid in the other modes.
        if (r.type == SocialSendToViewModel::TopicMode)
            model->groupType = r.flags;
        else
            model->sid = r.flags;
        model->atComment = r.comment.value<server::LVSCommentPtr>();
        // The model-face selector is the makeup studio's: without it no makeup button.
        model->makeupSupported = r.makeupSupported && bool(services.openMakeupModels);
        screen->setOpenMakeupModels(services.openMakeupModels);
        // Set only when the caller gave at least one function. The block holds copies, because it
        // runs after this request has been handled. The result is delivered before finished is
        // called.
        if (r.finished || r.completed)
            model->completedBlock = [finished = r.finished, completed = r.completed](const QVariant& result) {
                if (completed) completed(result);
                if (finished) finished();
            };
        return screen;
    });
    router->add(QStringLiteral("UserInfoViewController"), [services](const shell::ScreenRequest& r) {
        auto* m = services.community.manager;
        // The signed-in member wins over r.contentId, which counts only while nobody is signed in.
        LVSAuthorPtr author = m && m->loginUser() ? LVSAuthorPtr(m->loginUser()) : memberWithId(r.contentId);
        // The presence of a saved function is what marks a first sign-in, so a caller that passes
        // one for an ordinary edit also gets the editor in that mode.
        const bool isFirst = bool(r.saved);
        auto* editor = new UserInfoViewController(services.community, author, isFirst, services.record);
        if (r.saved) editor->model()->completedBlock = r.saved;
        return editor;
    });
}

}  // namespace lv::members
