// The member screens offscreen over the fake community server: the compose
// screen's controls by mode, its typing limit, the send from the screen with
// the upload window; pictures of the screens go to $LUMVI_SHOTS when set.
#include "member_fixture.h"

#include "compose/SocialSendToViewController.h"
#include "pages/MemberPages.h"
#include "profile/LVPickerView.h"
#include "profile/UserInfoViewController.h"
#include "thread/LookupReplyViewController.h"

#include "common/BeautyHelper.h"
#include "delegate/ScreenRouter.h"
#include "kit/Alerts.h"
#include "kit/Assets.h"
#include "kit/Keyboard.h"
#include "kit/Metrics.h"
#include "kit/NavigationController.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace lv;
using namespace lv::members;

namespace {

// Without the variable this does nothing, so the tests can call it freely. The folder is created
// on demand, and the widget is drawn through grab, which needs no visible desktop.
void shoot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("LUMVI_SHOTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    w->grab().save(dir + "/" + name + ".png");
}

// Wider than high on purpose: a quarter turn shows as 150 by 200, which the picture editor test
// relies on.
QImage photo(QColor c)
{
    QImage img(200, 150, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

class MemberScreensTest : public membertest::MemberTest {
protected:
    // The base has to run first, because services takes a plain pointer to the manager it creates.
    void SetUp() override
    {
        MemberTest::SetUp();
        // Without animations a push or pop is not caught halfway by a shot or by the next step.
        kit::setAnimationsEnabled(false);
        kit::setResourceRoot(QStringLiteral(LUMVI_BUILD_RESOURCES));
        qputenv("LUMVI_RESOURCES", LUMVI_BUILD_RESOURCES);  // the bundle's city list
        // The language can be changed for the shots. Texts that are translated are therefore
        // mostly compared through kit::tr and not with fixed English words.
        kit::setLanguage(qEnvironmentVariable("LUMVI_SHOTS_LANG", "en"));
        services.manager = manager.get();
        services.router = &router;
        services.alerts = &alerts;
    }
    shell::ScreenRouter router;
    kit::AlertRegistry alerts;
    // Holds plain pointers to the manager, the router and the alerts of this fixture. The
    // navigation controllers in the tests are locals, so they are gone before TearDown resets the
    // manager.
    community::CommunityServices services;
};

}  // namespace

// The mode decides which controls exist: a comment has text alone, a topic also has a title and
// pictures, a section has pictures but no title. The makeup button appears in the row that sets
// makeupSupported.
TEST_F(MemberScreensTest, ComposeControlsByMode)
{
    struct Row {
        int mode;
        bool makeup;
        bool title, picture, makeupButton;
        const char* shot;
    };
    const Row rows[] = {
        {0, false, false, false, false, "compose_comment"},
        {1, true, true, true, true, "compose_topic"},
        {2, false, false, true, false, "compose_section"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        auto* screen = new SocialSendToViewController(services, row.mode);
        // Set before the screen is shown, since the controls looked up below depend on it.
        screen->model()->makeupSupported = row.makeup;
        kit::NavigationController nav(screen);
        nav.resize(320, 568);
        nav.show();
        ASSERT_TRUE(screen->textView());
        // A control that the mode does not use is absent, not hidden, so the test looks for null
        // pointers.
        EXPECT_EQ(screen->titleField() != nullptr, row.title);
        EXPECT_EQ(screen->findChild<QPushButton*>("pictureButton") != nullptr, row.picture);
        EXPECT_EQ(screen->findChild<QPushButton*>("makeupButton") != nullptr, row.makeupButton);
        // Mode 0 has a limit of 140 characters, the other two modes 500.
        EXPECT_EQ(screen->counterLabel()->text(), row.mode == 0 ? "0/140" : "0/500");
        if (row.mode == 1) {
            screen->titleField()->setText("A new look for spring");
            screen->textView()->setPlainText("Tried the peach blush today");
            // Two photos and one makeup picture go through the model, so the shot shows a filled
            // screen.
            screen->model()->imageSelected(lv::Image(photo(QColor("#e8b4c8"))));
            screen->model()->imageSelected(lv::Image(photo(QColor("#9ec5e8"))));
            screen->model()->makeupFinished(lv::Image(photo(QColor("#f0d080"))), "look");
            // The body has 27 characters with its blanks. The title is not counted.
            EXPECT_EQ(screen->counterLabel()->text(), "27/500");
        }
        // Lets pending layout and paint events run before the picture is taken.
        QCoreApplication::processEvents();
        shoot(&nav, row.shot);
    }
}

// The limit is enforced while typing, so the text never has to be cut at send time.
TEST_F(MemberScreensTest, ComposeRefusesTextOverTheLimit)
{
    auto* screen = new SocialSendToViewController(services, 0);
    kit::NavigationController nav(screen);
    nav.resize(320, 568);
    nav.show();
    screen->textView()->setFocus();
    screen->textView()->setPlainText(QString(140, u'a'));
    // Exactly 140 characters are accepted, and the model has received them from the view.
    EXPECT_EQ(screen->model()->text().size(), 140);
    // The 141st character is refused and the text stays as it was, instead of losing its last
    // letter to the new one.
    QTest::keyClicks(screen->textView(), "b");
    EXPECT_EQ(screen->textView()->toPlainText().size(), 140);
    EXPECT_EQ(screen->counterLabel()->text(), "140/140");
    // Return sends: the checks pass and, signed out, the sign-in is asked for.
    QSignalSpy signIn(screen->model(), &SocialSendToViewModel::signInNeeded);
    // Return is used up as the send command. An inserted line break would have changed the length
    // below.
    QTest::keyClick(screen->textView(), Qt::Key_Return);
    EXPECT_EQ(screen->textView()->toPlainText().size(), 140);
    // This test does not sign in, so the send ends in the request to do so.
    EXPECT_EQ(signIn.count(), 1);
}

// Covers the whole path of a topic with one photo: checks, upload, post, callback and leaving the
// screen.
TEST_F(MemberScreensTest, ComposeSendsWithTheUploadWindow)
{
    server.serveCommunity({});
    server.onJson("/qzpd/UploadImg.jsp", lv::test::FakeCommunityServer::communityReply("/qzpd/UploadImg.jsp", {}), 0.5);
    signIn();
    auto* screen = new SocialSendToViewController(services, 1);
    // A plain screen lies below the composer, so leaving it can be seen from the top of the stack.
    auto* root = new kit::ViewController;
    kit::NavigationController nav(root);
    nav.resize(320, 568);
    nav.show();
    nav.push(screen, false);
    bool completed = false;
    // The answer itself is not looked at; the flag just marks that the post has finished.
    screen->model()->completedBlock = [&](const QVariant&) { completed = true; };
    screen->titleField()->setText("Peach blush");
    screen->textView()->setPlainText("two photos");
    screen->model()->imageSelected(lv::Image(photo(Qt::red)));
    screen->model()->sendClicked();
    // The window exists while the upload runs, so it has to be waited for before the completion.
    ASSERT_TRUE(waitUntil([&] { return screen->uploadWindow() != nullptr; }));
    shoot(&nav, "compose_uploading");
    ASSERT_TRUE(waitUntil([&] { return completed; }));
    // Waited for separately, because the callback may come before the screen has left the stack.
    EXPECT_TRUE(waitUntil([&] { return nav.topViewController() == root; }));
}

// Text that would be lost makes the back button ask first; the screen stays until the alert is
// answered.
TEST_F(MemberScreensTest, ComposeBackAsksWhenThereIsText)
{
    auto* screen = new SocialSendToViewController(services, 0);
    auto* root = new kit::ViewController;
    kit::NavigationController nav(root);
    nav.resize(320, 568);
    nav.show();
    nav.push(screen, false);
    screen->textView()->setPlainText("draft");
    screen->backAction();
    ASSERT_EQ(alerts.shown().size(), 1);
    kit::AlertView* alert = alerts.shown().first();
    // The Chinese text is the key of the string table, so the comparison holds in whichever
    // language is set.
    EXPECT_EQ(alert->title(), kit::tr("返回后，话题内容将不被保存，是否继续返回？"));
    shoot(&nav, "compose_back");
    // Button 1 confirms leaving and brings back the screen below.
    alert->press(1);
    EXPECT_TRUE(waitUntil([&] { return nav.topViewController() == root; }));
}

// Runs the editor from the record it was opened with, through the fetched one and both pickers, to
// a save that closes it.
TEST_F(MemberScreensTest, ProfileEditorAndItsPickers)
{
    server.serveCommunity({});
    signIn();
    auto author = std::make_shared<server::LVSAuthorDetail>();
    author->aid = "u1";
    author->nick = "Lily";
    author->gender = 0;
    author->birth_year = 1975;
    author->birth_month = 12;
    author->birth_day = 31;
    author->province = "广东";
    author->city = "广州";
    // The false means this is not a first-time profile, so opening the screen fetches the stored
    // one.
    auto* screen = new UserInfoViewController(services, author, false);
    auto* root = new kit::ViewController;
    kit::NavigationController nav(root);
    nav.resize(320, 568);
    nav.show();
    nav.push(screen, false);
    // The passed record fills the fields at once, before the fetch has answered.
    EXPECT_EQ(screen->nickField()->text(), "Lily");
    EXPECT_EQ(screen->birthField()->text(), "1975/12/31");
    EXPECT_EQ(screen->cityField()->text(), "广东 广州");
    // Gender 0 checks the girl button.
    EXPECT_TRUE(screen->girlButton()->isChecked());
    // The fetched record overwrites the fields, so edits have to wait until the request is over.
    ASSERT_TRUE(waitUntil([&] { return screen->model()->userTaskId() < 0; }));
    // the fetched profile replaced the record ("Me", 1990)
    EXPECT_EQ(screen->nickField()->text(), "Me");
    shoot(&nav, "profile_editor");

    screen->openBirthdayPicker();
    ASSERT_TRUE(screen->picker());
    // The picker is filled from the fetched record, not from the 1975 the screen was opened with.
    EXPECT_EQ(screen->picker()->wheel(0)->currentItem()->text(), "1990");
    shoot(&nav, "profile_birthday_picker");
    // Setting the row of the list widget goes the same way as a turn by hand: the picker takes the
    // new value and recounts the days.
    screen->picker()->wheel(0)->setCurrentRow(0);  // "保密"
    screen->picker()->wheel(1)->setCurrentRow(1);  // February
    // Without a year February has 29 days.
    EXPECT_EQ(screen->picker()->wheel(2)->count(), 29);
    screen->picker()->confirmTheSelected();
    // The confirmed choice reaches the model's record as -1 and the field as text. The day was not
    // touched and stands at its first row.
    EXPECT_EQ(screen->model()->authorDetail()->birth_year, -1);
    EXPECT_EQ(screen->birthField()->text(), kit::tr("保密") + "/2/1");

    screen->openCityPicker();
    shoot(&nav, "profile_city_picker");
    // Row 2 of the bundle's list is Shanghai. The city wheel is left alone, so the confirm reports
    // the first city of the new province.
    screen->picker()->wheel(0)->setCurrentRow(2);
    screen->picker()->confirmTheSelected();
    EXPECT_EQ(screen->model()->authorDetail()->province, "上海");
    EXPECT_EQ(screen->cityField()->text(), "上海 黄浦区");

    screen->nickField()->setText(" New Name ");
    screen->saveUserInfo();
    ASSERT_TRUE(waitUntil([&] { return nav.topViewController() == root; }));
    // Blanks are removed inside the name as well as at its ends, so " New Name " is saved as
    // "NewName".
    EXPECT_EQ(manager->loginUser()->nick, "NewName");
}

// Follows one account through the tab: placeholder, own page after sign-in, the lists behind the
// count buttons, and the placeholder again after logout.
TEST_F(MemberScreensTest, MeTabUserPageAndLists)
{
    server.serveCommunity({});
    MemberPageServices page{services, nullptr, nullptr, {}};
    auto* me = new SocialAccountViewController(page);
    kit::NavigationController nav(me);
    nav.resize(320, 568);
    nav.show();
    // With nobody signed in the tab shows a placeholder child in the same controller, not another
    // screen on the stack.
    ASSERT_TRUE(qobject_cast<SocialUnauthorizedViewController*>(me->currentChild()));
    shoot(&nav, "me_signed_out");

    // Signing in swaps in the own user page, which loads profile and topics.
    signIn("u1");
    // No wait is needed: the tab has already changed its child when signIn returns.
    auto* own = qobject_cast<AccountViewController*>(me->currentChild());
    ASSERT_TRUE(own);
    ASSERT_TRUE(own->accountReceiver());
    EXPECT_TRUE(own->accountReceiver()->isMe());
    ASSERT_TRUE(waitUntil([&] { return !own->accountReceiver()->mergedIsLoading(); }));
    // The capital letter matters. The fixture signs in as "me" and the server answers "Me", so
    // this proves that the fetched profile is shown.
    EXPECT_EQ(own->accountReceiver()->author()->nick, "Me");
    EXPECT_EQ(own->accountReceiver()->rowCount(), 2);  // the header and one topic
    QCoreApplication::processEvents();
    shoot(&nav, "me_user_page");

    // The account bar: one bar for two taps; cancel closes it.
    own->accountClicked();
    own->accountClicked();
    // A second tap that opened another bar would leave one behind after the cancel.
    ASSERT_TRUE(own->accountBar());
    shoot(&nav, "me_account_bar");
    own->cancelClicked();
    EXPECT_FALSE(own->accountBar());

    // The count buttons open the lists.
    own->accountReceiver()->tabButtonClicked(AccountInfoReceiver::kTagFollowers);
    // The receiver reports the button and the page pushes the list, so the new screen is found on
    // top of the stack.
    auto* follows = qobject_cast<FollowingViewController*>(nav.topViewController());
    ASSERT_TRUE(follows);
    // The receiver may not exist yet, so it is tested for null before its loading state is read.
    ASSERT_TRUE(waitUntil([&] { return follows->followers() && !follows->followers()->isLoading(); }));
    QCoreApplication::processEvents();
    shoot(&nav, "list_followers");
    // Back to the own page, so that the next button pushes onto the same stack as a user would see
    // it.
    nav.pop(false);
    own->accountReceiver()->tabButtonClicked(AccountInfoReceiver::kTagMessages);
    auto* messages = qobject_cast<MessagesViewController*>(nav.topViewController());
    ASSERT_TRUE(messages);
    ASSERT_TRUE(waitUntil([&] { return messages->messages() && !messages->messages()->isLoading(); }));
    QCoreApplication::processEvents();
    shoot(&nav, "list_messages");
    nav.pop(false);
    own->accountReceiver()->tabButtonClicked(AccountInfoReceiver::kTagFollowings);
    auto* container = qobject_cast<FollowingContainerViewController*>(nav.topViewController());
    ASSERT_TRUE(container);
    // The button for followings opens the container on its second page, index 1.
    EXPECT_EQ(container->currentIndex(), 1);
    // Scripted before the switch, so that a request started by the first page finds this answer.
    server.onJson("/qzpd/Service/MyFollowing", R"({"code":1,"list":[]})");
    container->buttonClicked(0);
    EXPECT_EQ(container->currentIndex(), 0);
    QCoreApplication::processEvents();
    shoot(&nav, "list_following_container");
    nav.pop(false);

    // Logging out turns the page back into the placeholder.
    own->logoutClicked();
    // From here the test looks at the manager and the tab. The own page has been swapped out by
    // the logout, so its pointer is no longer used.
    EXPECT_FALSE(manager->hasLogin());
    EXPECT_TRUE(qobject_cast<SocialUnauthorizedViewController*>(me->currentChild()));
}

// The text of an empty list depends on whose list it is. The signed-in user is "u1" and the list
// belongs to "a9", which gives the wording for somebody else.
TEST_F(MemberScreensTest, EmptyListsSayWhose)
{
    lv::test::FakeCommunityServer::CommunityReplies empty;
    empty.emptyLists = true;
    server.serveCommunity(empty);
    signIn("u1");
    MemberPageServices page{services, nullptr, nullptr, {}};
    auto* list = new FollowingViewController(page, "a9", kFollowers);
    kit::NavigationController nav(list);
    nav.resize(320, 568);
    nav.show();
    // The label is judged after loading has ended, since a list that is still loading is empty
    // too.
    ASSERT_TRUE(waitUntil([&] { return list->followers() && !list->followers()->isLoading(); }));
    QCoreApplication::processEvents();
    ASSERT_TRUE(list->emptyLabel());
    // isVisible needs the whole chain of parents to be shown, so it would fail without the
    // nav.show above.
    EXPECT_TRUE(list->emptyLabel()->isVisible());
    EXPECT_EQ(list->emptyLabel()->text(), kit::tr("TA还没有任何粉丝"));
    shoot(&nav, "list_empty");
}

// Opens a thread from a message and answers it. The message brings the comment along, while the
// section it belongs to comes from the server.
TEST_F(MemberScreensTest, CommentThreadAndQuickReply)
{
    server.serveCommunity({});
    signIn("u1");
    auto message = std::make_shared<server::LVSMyMessage>();
    message->type = 1;
    message->cid = "c1";
    message->sectionId = 1;
    message->contentType = 201;
    message->title = "Peach blush for spring";
    message->comment = std::make_shared<server::LVSComment>();
    message->comment->commentId = "k7";
    message->comment->content = "Love this look!";
    message->comment->author = std::make_shared<server::LVSAuthor>();
    message->comment->author->nick = "Ann";
    auto* thread = new LookupReplyViewController(services, message);
    kit::NavigationController nav(thread);
    nav.resize(320, 568);
    nav.show();
    // The section is null until its answer arrives; the row counts below need it.
    ASSERT_TRUE(waitUntil([&] { return thread->model()->section() != nullptr; }));
    QCoreApplication::processEvents();
    shoot(&nav, "thread");
    // One table: the title block, the section's part and the comment, the reply button.
    ASSERT_TRUE(thread->table());
    // One row of title, two for the section's part and the comment, and one for the button: 4.
    EXPECT_EQ(thread->table()->rows()->rowCount(), 1 + 2 + 1);
    EXPECT_EQ(thread->rowCount(1), 2);
    // "快速回复" answers the message's comment.
    thread->tapRow(2, 0, LookupReplyViewController::replyButtonRect(320).center());
    auto* compose = qobject_cast<SocialSendToViewController*>(nav.topViewController());
    ASSERT_TRUE(compose);
    // Compares shared pointers: the composer must hold the very comment of the message, not an
    // equal copy.
    EXPECT_EQ(compose->model()->atComment, message->comment);
    // The answer starts with a quote made of "//@", the nickname, a colon and the comment's text.
    EXPECT_EQ(compose->textView()->toPlainText(), "//@Ann:Love this look!");
    // Taken from the sectionId of the message.
    EXPECT_EQ(compose->model()->sid, 1);
    shoot(&nav, "thread_quick_reply");
}

// The emoji toggle swaps the keyboard for the emoji panel (a press in the
// text brings the keyboard back); a thumbnail opens the picture editor, whose
// turned picture replaces the photo; the makeup button opens the model-face
// selector over the screen.
TEST_F(MemberScreensTest, ComposeEmojiPictureEditorAndMakeup)
{
    auto* screen = new SocialSendToViewController(services, SocialSendToViewModel::SectionMode);
    screen->model()->makeupSupported = true;
    QList<QWidget*> selectorHosts;
    // The test records the host instead of opening a selector, so the number of entries is the
    // number of openings.
    screen->setOpenMakeupModels([&](QWidget* host) { selectorHosts << host; });
    kit::NavigationController nav(screen);
    nav.resize(320, 568);
    nav.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(screen->emojiButton());
    EXPECT_TRUE(screen->emojiButton()->isVisible());
    auto* picture = screen->findChild<QPushButton*>("pictureButton");
    ASSERT_TRUE(picture);
    // QRect::right is the last pixel inside the button, so 1 is added to reach its edge and 3 more
    // for the gap. A button at 10 with a width of 30 has right 39 and puts the picture button at
    // 43.
    EXPECT_EQ(picture->x(), screen->emojiButton()->geometry().right() + 1 + 3);

    screen->emojiButton()->click();
    // 1 stands for the emoji panel, 0 for the keyboard.
    EXPECT_EQ(screen->model()->inputType(), 1);
    // Searched from the window, because the panel need not be a child of the screen.
    auto* panel = nav.window()->findChild<kit::EmojiPanel*>();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    const kit::EmojiGrid& g = panel->grid();
    // tapAt returns true when the point hit an emoji; a miss would leave the text empty.
    EXPECT_TRUE(panel->tapAt(QPointF(g.h + 8 + 10, g.v + 8 + 10)));
    EXPECT_FALSE(screen->textView()->toPlainText().isEmpty());
    // The length is read from the text and not assumed to be 1, since an emoji may take two UTF-16
    // units.
    EXPECT_EQ(screen->counterLabel()->text(), QString("%1/500").arg(screen->textView()->toPlainText().size()));
    shoot(&nav, "compose_emoji");
    // Mouse events of a text edit go to its viewport, so a click on the widget itself would not
    // act as a press in the text.
    QTest::mouseClick(screen->textView()->viewport(), Qt::LeftButton);
    EXPECT_EQ(screen->model()->inputType(), 0);
    EXPECT_FALSE(panel->isVisible());

    // The picture editor: a quarter turn, kept.
    screen->model()->imageSelected(lv::Image(photo(QColor("#e8b4c8"))));
    QCoreApplication::processEvents();
    auto* thumb = screen->findChild<QPushButton*>("thumbnail");
    ASSERT_TRUE(thumb);
    thumb->click();
    ASSERT_TRUE(screen->imageEditor());
    EXPECT_TRUE(screen->imageEditor()->isOpen());
    screen->imageEditor()->rotateImage();
    // The turned picture goes back to the model when the editor is finished.
    screen->imageEditor()->finishClicked();
    // Still one photo: the edited picture takes the place of the old one and is not added beside
    // it.
    ASSERT_EQ(screen->model()->photos().size(), 1u);
    EXPECT_EQ(screen->model()->photos()[0].image.size().toSize(), QSize(150, 200));

    // The makeup button: the selector over this screen; a second makeup is refused.
    auto* makeup = screen->findChild<QPushButton*>("makeupButton");
    ASSERT_TRUE(makeup);
    makeup->click();
    // The host handed to the opener is the composer itself, which is where the selector is laid
    // over.
    EXPECT_EQ(selectorHosts, QList<QWidget*>{screen});
    // Returns true when the makeup picture was taken. From then on the post has its one makeup,
    // and the next press opens nothing.
    EXPECT_TRUE(screen->makeupFinished(lv::Image(photo(QColor("#f0d080"))), "look"));
    makeup->click();
    EXPECT_EQ(selectorHosts.size(), 1);
}

// The router's composer takes the replied comment from the request; the
// makeup button shows only when the opener allows it and a selector exists.
TEST_F(MemberScreensTest, RoutedComposerCarriesTheComment)
{
    // The pages are registered under the class names the requests use, so a composer is made here
    // without any other screen.
    MemberPageServices pages;
    pages.community = services;
    pages.openMakeupModels = [](QWidget*) {};
    registerMemberPages(&router, pages);
    auto comment = std::make_shared<server::LVSComment>();
    comment->commentId = "k3";
    comment->content = "So pretty";
    comment->author = std::make_shared<server::LVSAuthor>();
    comment->author->nick = "Bea";
    // The request's fields map onto the composer: type is the mode, flags becomes sid, and comment
    // becomes atComment.
    shell::ScreenRequest reply(QStringLiteral("SocialSendToViewController"));
    reply.type = 0;
    reply.contentId = "c1";
    reply.flags = 4;
    // The variant holds the shared pointer, so the composer gets the same comment object.
    reply.comment = QVariant::fromValue(comment);
    // The made screen is not pushed onto a stack, so the test keeps ownership itself.
    std::unique_ptr<kit::ViewController> made(router.make(reply));
    auto* compose = qobject_cast<SocialSendToViewController*>(made.get());
    ASSERT_TRUE(compose);
    EXPECT_EQ(compose->model()->atComment, comment);
    EXPECT_EQ(compose->model()->sid, 4);
    // The quote is ready in the model before a view has been built.
    EXPECT_EQ(compose->model()->initialText(), "//@Bea:So pretty");

    shell::ScreenRequest topic(QStringLiteral("SocialSendToViewController"));
    topic.type = 1;
    topic.makeupSupported = true;
    int finished = 0;
    topic.finished = [&finished] { ++finished; };
    std::unique_ptr<kit::ViewController> withMakeup(router.make(topic));
    auto* topicComposer = qobject_cast<SocialSendToViewController*>(withMakeup.get());
    // Both conditions hold here: the request allows makeup and an opener is registered.
    EXPECT_TRUE(topicComposer->model()->showsMakeupButton());
    // The opener hears of the finished post through the request's `finished`.
    ASSERT_TRUE(topicComposer->model()->completedBlock);
    // Called by hand in place of a real post; it must pass the event on to the opener once.
    topicComposer->model()->completedBlock({});
    EXPECT_EQ(finished, 1);
    topic.finished = nullptr;
    // The opener of the selector is still registered, so the missing button comes from the request
    // alone.
    topic.makeupSupported = false;
    std::unique_ptr<kit::ViewController> without(router.make(topic));
    EXPECT_FALSE(qobject_cast<SocialSendToViewController*>(without.get())->model()->showsMakeupButton());
}

// Two lookups follow each other: day to the sign's Chinese name, then that name as the key for the
// English one.
TEST_F(MemberScreensTest, StarSignsComeFromTheBundleAndReadInTheUsersLanguage)
{
    // The bundle names the signs; the string table gives the English name.
    struct Case {
        int month, day;
        const char* bundled;
        const char* english;
    } cases[] = {
        {1, 19, "摩羯座", "Capricorn"}, {1, 20, "水瓶座", "Aquarius"}, {8, 1, "狮子座", "Leo"}, {0, 5, "-", "-"}};
    // January 19 and 20 lie on both sides of a border between signs, so a shift by one day would
    // show. Month 0 is no month and gives "-", which the string table passes through unchanged.
    for (const Case& c : cases) {
        const QString sign = BeautyHelper::constellationFromMonth(c.month, c.day);
        EXPECT_EQ(sign, QString::fromUtf8(c.bundled)) << c.month << "/" << c.day;
        EXPECT_EQ(kit::tr(sign), QString::fromUtf8(c.english));
    }
}
