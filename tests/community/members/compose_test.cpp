// The compose screen's model: its limits and quoted replies, its photos and
// makeup, the checks before sending, and the send pipeline against the fake
// community server as sequence tables: post, photos with serials and counts,
// templates, the closing request, failure at each step, the resend of a topic
// that exists, and cancelling.
#include "member_fixture.h"

#include "compose/SocialSendToViewModel.h"

#include <QImage>
#include <QSignalSpy>

using namespace lv::members;
using namespace lv::server;
using lv::test::CommunityRequest;
using lv::test::FakeCommunityServer;
using lv::test::FakeHttpResponse;
using VM = SocialSendToViewModel;

namespace {

// A plain image of one colour. The sizes matter only to the fitting test; elsewhere any picture
// will do.
lv::Image photo(int w = 40, int h = 30, QColor c = Qt::red)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return lv::Image(img);
}

// The localizer returns the key in brackets, so "[share_limittitle]" in an expected text is a
// looked-up string and text without brackets is fixed. The manager may be null for models that
// only check and never send. The network check is left unset, which does not stop a send.
VM::Services servicesOf(LVSManager* m)
{
    VM::Services s;
    s.manager = m;
    s.localize = [](const QString& key) { return "[" + key + "]"; };
    return s;
}

QString repeat(const QString& unit, int n)
{
    QString s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
}

// Lies outside the basic plane, so it is two UTF-16 units in a QString. The limit tests use it to
// tell units from visible characters.
const QString kEmoji = QString::fromUcs4(U"\U0001F600");

// Collects what a compose model tells its screen, so a test can compare alerts, server errors,
// closings and completions after the send has run. The fixture's manager and fake server are
// shared by all the models of one test.
class ComposeTest : public membertest::MemberTest {
protected:
    // The signals are connected before appear(), so nothing sent from there is missed. The model
    // must not outlive the fixture, whose members the handlers write to.
    std::unique_ptr<VM> make(int mode)
    {
        auto vm = std::make_unique<VM>(mode, servicesOf(manager.get()));
        QObject::connect(vm.get(), &VM::alert, [this](const QString& t, const QString& m) { alerts << t + "|" + m; });
        QObject::connect(vm.get(), &VM::serverError,
                         [this](const LVError& e, const QString& m) { errors << QString::number(e.code) + "|" + m; });
        QObject::connect(vm.get(), &VM::closeRequested, [this] { ++closed; });
        vm->completedBlock = [this](const QVariant& v) {
            ++completions;
            completedWith = v;
        };
        vm->appear();
        return vm;
    }
    // A topic with two photos and a makeup photo (first).
    std::unique_ptr<VM> topicWithPhotos()
    {
        // The title and text pass the checks before sending. The makeup photo is added last yet
        // takes the first place, so its upload has serial 0.
        auto vm = make(VM::TopicMode);
        vm->setTitle("Hello topic");
        vm->setText("body");
        vm->imageSelected(photo());
        vm->imageSelected(photo(30, 40, Qt::blue));
        vm->makeupFinished(photo(20, 20, Qt::green), "style=1");
        return vm;
    }
    // The uploads share one path and differ by purpose: 0 for a plain photo, 1 for the makeup
    // photo, 2 for the template.
    std::vector<CommunityRequest> uploads(int purpose) const
    {
        std::vector<CommunityRequest> out;
        for (const auto& r : server.requestsTo("/qzpd/UploadImg.jsp"))
            if (r.params.value("purpose").toInt() == purpose) out.push_back(r);
        return out;
    }
    // False when the wait runs out. An error may be told before the model has finished, so the
    // tests wait for both.
    bool idle(VM& vm)
    {
        return waitUntil([&] { return !vm.isBusy(); });
    }

    // Alerts are kept as "title|message" and errors as "code|message".
    QStringList alerts, errors;
    int closed = 0;
    int completions = 0;
    QVariant completedWith;
};

}  // namespace

TEST(ComposeLimits, TitlesAndTextsCountUtf16Units)
{
    // The checks before sending need no manager, so none is given.
    LVSManager* none = nullptr;
    struct Row {
        int mode;
        QString title;
        QString text;
        QString refusal;  // "" when sendable (checks only)
    };
    const QString shortTitle = "[share_limittitle]|骚年，标题太短啦，至少得凑足5字!";
    const QString longTitle = "[share_limittitle]|骚年，标题太长啦，最多64字!";
    // Only mode 1 has title limits, 5 to 64 units. Text may have 140 units in mode 0 and 500 in
    // modes 1 and 2. An emoji can therefore tip the limit alone: 63 letters and one emoji make 65,
    // and 139 and one make 141.
    const Row rows[] = {
        {1, repeat("a", 4), "x", shortTitle},
        {1, repeat("话", 4), "x", shortTitle},
        {1, repeat("a", 3) + kEmoji, "x", ""},  // the emoji counts two: 5
        {1, repeat("a", 5), "x", ""},
        {1, repeat("话", 64), "x", ""},
        {1, repeat("a", 65), "x", longTitle},
        {1, repeat("a", 63) + kEmoji, "x", longTitle},
        {1, repeat("a", 5), "", "[share_limittitle]|严禁交白卷，总得贴个图或者写得什么吧！"},
        {2, "", "", "[share_limittitle]|严禁交白卷，总得贴个图或者写得什么吧！"},
        {0, "", "", "[share_limittitle]|[share_emptycontent]"},
        {0, "", repeat("a", 140), ""},
        {0, "", repeat("a", 139) + kEmoji, "[share_limittitle]|[share_limitcontent]"},
        {0, "", repeat("a", 141), "[share_limittitle]|[share_limitcontent]"},
        {1, repeat("a", 5), repeat("a", 500), ""},
        {2, "", repeat("a", 501), "[share_limittitle]|[share_limitcontent]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(
            QString("mode %1 title %2 text %3").arg(row.mode).arg(row.title.size()).arg(row.text.size()).toStdString());
        VM vm(row.mode, servicesOf(none));
        vm.setTitle(row.title);
        vm.setText(row.text);
        const auto refused = vm.checkBeforeSend();
        // Without a refusal the left side is a null QString, which compares equal to the empty
        // text in the table.
        EXPECT_EQ(refused ? refused->title + "|" + refused->message : QString(), row.refusal);
    }
}

TEST(ComposeLimits, TypingStaysWithinTheModesLimit)
{
    struct Row {
        int mode;
        int length;      // of the current text
        int replaced;    // units replaced
        QString insert;  // the replacement
        VM::Typing verdict;
    };
    // What counts is the length after the edit: 140 - 1 + 1 = 140 is accepted, while 100 + 41 =
    // 141 is refused. A newline in mode 0 means send, so it is not refused even when the text is
    // full.
    const Row rows[] = {
        {0, 139, 0, "a", VM::Typing::Accept},
        {0, 140, 0, "a", VM::Typing::Refuse},
        {0, 139, 0, kEmoji, VM::Typing::Refuse},
        {0, 138, 0, kEmoji, VM::Typing::Accept},
        {0, 140, 1, "b", VM::Typing::Accept},
        {0, 100, 0, repeat("p", 41), VM::Typing::Refuse},  // a paste is refused whole
        {0, 140, 0, "\n", VM::Typing::Send},
        {1, 499, 0, "a", VM::Typing::Accept},
        {1, 500, 0, "a", VM::Typing::Refuse},
        {2, 500, 2, "ab", VM::Typing::Accept},
    };
    for (const Row& row : rows) {
        VM vm(row.mode, servicesOf(nullptr));
        vm.setText(repeat("x", row.length));
        EXPECT_EQ(vm.typing(row.replaced, row.insert), row.verdict) << row.mode << " " << row.length;
    }
    VM vm(0, servicesOf(nullptr));
    // setText does not apply the limit, only typing() does. A text set this way can be too long,
    // and the counter must show that.
    vm.setText(repeat("x", 141));
    EXPECT_EQ(vm.counterText(), "141/140");
    EXPECT_TRUE(vm.counterOverLimit());
}

TEST(ComposeLimits, QuotesAreCutOnCodePoints)
{
    auto comment = std::make_shared<LVSComment>();
    comment->author = std::make_shared<LVSAuthor>();
    comment->author->nick = "Ann";
    comment->commentId = "k1";
    // "//@Ann:" is 7 units; 62 more make 69, then an emoji straddles unit 70.
    comment->content = repeat("c", 62) + kEmoji + "tail";
    // The comment is shared and edited below; initialText() builds the quote anew on each call, so
    // the same model serves for all cases.
    VM reply(VM::CommentMode, servicesOf(nullptr));
    reply.atComment = comment;
    EXPECT_EQ(reply.screenTitle(), "回复评论");
    const QString quote = reply.initialText();
    EXPECT_EQ(quote, "//@Ann:" + repeat("c", 62));  // the half pair is dropped
    EXPECT_EQ(quote.size(), 69);

    comment->content = repeat("c", 61) + kEmoji + "tail";
    // 7 + 61 = 68, and the emoji's two units end exactly at 70, so the pair is kept and only the
    // tail is cut.
    EXPECT_EQ(reply.initialText(), "//@Ann:" + repeat("c", 61) + kEmoji);  // 70 whole units

    VM section(VM::SectionMode, servicesOf(nullptr));
    section.atComment = comment;
    comment->content = repeat("d", 300);
    // Section mode has its own quote limit, 250 units instead of 70.
    EXPECT_EQ(section.initialText().size(), 250);

    comment->author->nick.clear();
    // Without a nick there is nobody to quote, so the text starts empty although the comment has
    // content.
    EXPECT_EQ(reply.initialText(), "");
    // One unit would be half of the pair, so nothing is kept. A limit beyond the end leaves the
    // text as it is.
    EXPECT_EQ(VM::cutOnCodePoints(kEmoji, 1), "");
    EXPECT_EQ(VM::cutOnCodePoints("abc", 5), "abc");
}

TEST(ComposeLimits, TitlesAndControlsByMode)
{
    VM c(0, servicesOf(nullptr)), t(1, servicesOf(nullptr)), s(2, servicesOf(nullptr));
    EXPECT_EQ(c.screenTitle(), "评论");
    EXPECT_EQ(t.screenTitle(), "新话题");
    EXPECT_EQ(s.screenTitle(), "回复话题");
    s.sid = 3;
    // With a section id set, the same mode answers that section and not the topic, and the title
    // changes.
    EXPECT_EQ(s.screenTitle(), "评论");
    EXPECT_FALSE(c.showsPhotoControls());
    EXPECT_TRUE(s.showsPhotoControls());
    EXPECT_FALSE(s.showsMakeupButton());
    s.makeupSupported = true;
    // The button needs both makeupSupported and a mode with photo controls; comment mode never
    // shows it, as the last check tells.
    EXPECT_TRUE(s.showsMakeupButton());
    c.makeupSupported = true;
    EXPECT_FALSE(c.showsMakeupButton());
}

// The emoji toggle: ignored while the title has the focus; flips between the
// keyboard ("biaoqing") and the panel ("keyboard"); editing the text brings
// the keyboard back.
TEST(ComposeLimits, EmojiToggle)
{
    VM t(1, servicesOf(nullptr));
    QSignalSpy changed(&t, &VM::inputTypeChanged);
    EXPECT_EQ(t.inputTypeImage(), "biaoqing");
    EXPECT_FALSE(t.inputTypeClicked(true));
    EXPECT_EQ(t.inputType(), 0);
    EXPECT_TRUE(t.inputTypeClicked(false));
    EXPECT_EQ(t.inputType(), 1);
    EXPECT_EQ(t.inputTypeImage(), "keyboard");
    t.textViewBeganEditing();
    EXPECT_EQ(t.inputType(), 0);
    t.textViewBeganEditing();  // already the keyboard: no change
    EXPECT_TRUE(t.inputTypeClicked(false));
    EXPECT_TRUE(t.inputTypeClicked(false));
    EXPECT_EQ(t.inputType(), 0);
    // The four changes are panel, keyboard by editing, panel, keyboard by click. The click with
    // the title focused and the second start of editing changed nothing, so they send no signal.
    EXPECT_EQ(changed.count(), 4);
}

TEST_F(ComposeTest, PhotosAndMakeup)
{
    auto vm = make(VM::TopicMode);
    // Nothing is entered yet, so the screen may close at once; after the first photos the member
    // is asked to confirm.
    EXPECT_EQ(vm->backAction(), VM::Back::Close);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(vm->imageSelected(photo()));
    EXPECT_EQ(vm->backAction(), VM::Back::Confirm);
    // Three plain photos are the limit. A picture arriving over it is dropped silently, while
    // pressing the add button when full tells the member.
    EXPECT_FALSE(vm->imageSelected(photo()));  // full: dropped without a message
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(vm->addImageClicked(), VM::AddPhoto::Full);
    EXPECT_EQ(alerts.value(0), "[puzzle_max_selected_images_count]|");

    EXPECT_TRUE(vm->addMakeupClicked());
    EXPECT_TRUE(vm->makeupFinished(photo(10, 10, Qt::green), "look"));
    // The makeup photo has a place of its own on top of the three plain ones, so four fit, and it
    // goes to the front.
    ASSERT_EQ(vm->photos().size(), 4u);
    EXPECT_TRUE(vm->photos()[0].makeup);
    EXPECT_FALSE(vm->addMakeupClicked());
    EXPECT_EQ(alerts.value(1), "骚年，每次只能添加一个妆容哦～～～|");
    // The limit of one makeup holds here too, not only at the button.
    EXPECT_FALSE(vm->makeupFinished(photo(), "second"));

    // Deleting the makeup photo lets a new makeup in.
    EXPECT_TRUE(vm->removePhoto(0));
    EXPECT_FALSE(vm->hasMakeupPhoto());
    EXPECT_TRUE(vm->addMakeupClicked());

    // The tray's photos follow the makeup photo.
    vm->makeupFinished(photo(10, 10, Qt::green), "look");
    vm->trayFinished({photo(), photo(), photo(), photo()});
    // Three plain photos were held and four come from the tray, yet only three are kept; the
    // makeup photo is untouched.
    EXPECT_EQ(vm->photos().size(), 4u);
    EXPECT_EQ(vm->plainPhotoCount(), 3);
    EXPECT_TRUE(vm->photos()[0].makeup);

    // A wide photo is fitted into 1024 x 960.
    const lv::Image fitted = VM::fitImage(photo(2048, 1024));
    // The width is twice the limit, so both sides are halved: 1024 x 512.
    EXPECT_EQ(fitted.size().toSize(), QSize(1024, 512));
    // This height is over 960, but the width is within 1024, so the picture is left alone.
    EXPECT_EQ(VM::fitImage(photo(1024, 2000)).size().toSize(), QSize(1024, 2000));
    // Both sides are too long and the smaller factor decides: 960 / 2900 is about 0.331, less than
    // 1024 / 3000, and 3000 times that is 993.
    EXPECT_EQ(VM::fitImage(photo(3000, 2900)).size().toSize(), QSize(993, 960));
}

// A topic with two photos and a makeup photo: the post says 3 images; photos
// with serials 0..2 (0 the makeup photo) and 4 images, all queued at once;
// then the template with serial 3; then the closing request; then completion.
TEST_F(ComposeTest, TopicWithPhotosAndMakeupGoesThroughEveryStep)
{
    server.serveCommunity({});
    signIn();
    auto vm = topicWithPhotos();
    vm->groupType = 203;
    // Attached before the send, since a spy records only what comes after it.
    QSignalSpy syncing(vm.get(), &VM::syncing);
    vm->sendClicked();
    EXPECT_TRUE(vm->isBusy());
    // A send with photos shows the upload window; sends without photos use the waiting sign
    // instead.
    EXPECT_TRUE(vm->uploadWindowShown());
    ASSERT_TRUE(waitUntil([&] { return closed == 1; }));
    EXPECT_EQ(completions, 1);
    // A topic completes with an empty value, whereas a comment completes with the comment that was
    // created.
    EXPECT_FALSE(completedWith.isValid());
    EXPECT_EQ(syncing.count(), 1);
    EXPECT_FALSE(vm->uploadWindowShown());
    EXPECT_EQ(vm->cid, "a77");
    EXPECT_TRUE(errors.isEmpty());

    const QStringList names = requestNames();
    // One post, three photos, one template and one closing request.
    ASSERT_EQ(names.size(), 6);
    EXPECT_EQ(names.first(), "WriteArticle");
    EXPECT_EQ(names.last(), "UploadCallback");
    const auto post = server.requestsTo("/qzpd/Service/WriteArticle").at(0).params;
    // The post counts the pictures only, the makeup photo included. Each upload's pnum also counts
    // the template, which makes it 4.
    EXPECT_EQ(post.value("imgs").toInt(), 3);
    EXPECT_EQ(post.value("title").toString(), "Hello topic");
    EXPECT_EQ(post.value("gid").toInt(), 203);
    EXPECT_EQ(post.value("isfirst").toInt(), 0);

    // The photos are queued together and may arrive in any order, so they are compared by serial
    // and not by arrival.
    std::map<int, int> purposeBySerial;
    for (const auto& r : server.requestsTo("/qzpd/UploadImg.jsp")) {
        EXPECT_EQ(r.params.value("id").toString(), "a77");
        EXPECT_EQ(r.params.value("pnum").toInt(), 4);
        EXPECT_EQ(r.params.value("flag").toInt(), 0);
        purposeBySerial[r.params.value("serial").toInt()] = r.params.value("purpose").toInt();
    }
    EXPECT_EQ(purposeBySerial, (std::map<int, int>{{0, 1}, {1, 0}, {2, 0}, {3, 2}}));
    // The template goes after every photo.
    EXPECT_EQ(names.indexOf("UploadImg.jsp", 1), 1);
    const auto tpl = uploads(2);
    ASSERT_EQ(tpl.size(), 1u);
    // The string given to makeupFinished() is sent as the file of the template upload.
    EXPECT_EQ(tpl[0].fileBytes, "style=1");
    EXPECT_EQ(server.requestsTo("/qzpd/Service/UploadCallback").at(0).params.value("id").toString(), "a77");
}

TEST_F(ComposeTest, CommentAndPlainTopicEndWithoutUploads)
{
    server.serveCommunity({});
    signIn();
    auto comment = make(VM::CommentMode);
    comment->cid = "c1";
    comment->sid = 2;
    comment->setText("nice");
    comment->sendClicked();
    EXPECT_TRUE(comment->waitingShown());
    ASSERT_TRUE(waitUntil([&] { return closed == 1; }));
    EXPECT_FALSE(comment->waitingShown());
    // The id comes from the fake server's reply, so this is the comment as the server made it and
    // not a local copy.
    const auto created = completedWith.value<LVSCommentPtr>();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->commentId, "k9");
    EXPECT_EQ(requestNames(), QStringList{"WriteComment"});

    auto topic = make(VM::TopicMode);
    topic->setTitle("five!");
    topic->setText("words");
    topic->sendClicked();
    EXPECT_TRUE(topic->waitingShown());
    EXPECT_FALSE(topic->uploadWindowShown());
    ASSERT_TRUE(waitUntil([&] { return closed == 2; }));
    // The comment's completion had left a value here, so the topic's completion must have replaced
    // it with an empty one.
    EXPECT_FALSE(completedWith.isValid());
    // The list holds the requests of both sends. A topic without photos ends with its post: no
    // upload and no closing request.
    EXPECT_EQ(requestNames(), (QStringList{"WriteComment", "WriteArticle"}));
}

TEST_F(ComposeTest, SignInFirstWhenSignedOut)
{
    server.serveCommunity({});
    auto vm = make(VM::CommentMode);
    vm->setText("hi");
    QSignalSpy signIn_(vm.get(), &VM::signInNeeded);
    vm->sendClicked();
    EXPECT_EQ(signIn_.count(), 1);
    // The send is not kept waiting for the sign-in; the model is idle again.
    EXPECT_FALSE(vm->isBusy());

    VM::Services offline = servicesOf(manager.get());
    offline.networkAvailable = [] { return false; };
    signIn();
    // Built directly because make() always uses the default services. The member is signed in now,
    // so only the network check can stop this send.
    VM off(VM::CommentMode, offline);
    off.setText("hi");
    off.sendClicked();
    EXPECT_FALSE(off.isBusy());
    // Covers both sends above: neither reached the server.
    EXPECT_TRUE(server.requests().empty());
}

// Failure at each step: what the member is told and what stays.
TEST_F(ComposeTest, FailureAtEachStep)
{
    // For each step, the path that fails, the error the member reads and whether the topic exists
    // afterwards. An empty request list means that the order is not checked, since the uploads run
    // together.
    struct Row {
        const char* step;
        QString failingPath;
        int purpose;  // of the failing upload (-1: any)
        QString error;
        bool createdAfter;
        QStringList requests;
    };
    const Row rows[] = {
        {"post",
         "/qzpd/Service/WriteArticle",
         -1,
         "-5|创建话题失败，请检查网络链接，然后重试一下！",
         false,
         {"WriteArticle"}},
        {"photo", "/qzpd/UploadImg.jsp", 0, "-5|上传图片失败，请检查网络链接，然后重试一下！", true, {}},
        {"template", "/qzpd/UploadImg.jsp", 2, "-5|上传妆容模版失败，请检查网络链接，然后重试一下！", true, {}},
        {"closing", "/qzpd/Service/UploadCallback", -1, "-5|发表评论失败，请检查网络链接，然后重试一下！", true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.step);
        // Puts the good replies back in each round, so the path broken in the round before works
        // again.
        server.serveCommunity({});
        server.on(row.failingPath, [&](const CommunityRequest& r) {
            // The photos and the template share a path, so the purpose picks the upload that
            // fails. In the photo row the makeup photo, purpose 1, still succeeds.
            if (row.purpose >= 0 && r.params.value("purpose").toInt() != row.purpose)
                return FakeHttpResponse::json(FakeCommunityServer::communityReply(row.failingPath, {}));
            return FakeHttpResponse::json(R"({"code":-5})");
        });
        signIn();
        errors.clear();
        closed = completions = 0;
        auto vm = topicWithPhotos();
        vm->sendClicked();
        ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
        EXPECT_TRUE(idle(*vm));
        // The -5 of the server's reply is passed on. One failed send tells the member once, even
        // when both plain photos fail.
        EXPECT_EQ(errors, QStringList{row.error});
        // Once the post has succeeded the topic exists on the server, and the model must remember
        // it so that a resend does not create a second one.
        EXPECT_EQ(vm->articleCreated(), row.createdAfter);
        EXPECT_FALSE(vm->uploadWindowShown());
        // The screen stays open after a failure, so nothing the member entered is lost.
        EXPECT_EQ(closed, 0);
        EXPECT_EQ(completions, 0);
        if (!row.requests.isEmpty()) {
            EXPECT_EQ(requestNames(), row.requests);
        }
        // Uploads left in the queue would otherwise run on into the next round.
        schedule->removeAllTask();
    }
}

// A photo upload fails after the topic was created: sending again with the
// same title and text only re-uploads; a changed text makes a new topic.
TEST_F(ComposeTest, ResendReusesTheTopicUntilTheTextChanges)
{
    // The request handler and the test both change this counter, so it is atomic, and fetch_sub
    // tests and lowers it in one step.
    std::atomic<int> photoFailures{1};
    server.serveCommunity({});
    server.on("/qzpd/UploadImg.jsp", [&](const CommunityRequest& r) {
        // The serial is tested first, so only the first plain photo uses up a failure. The counter
        // then falls below zero and later uploads succeed.
        if (r.params.value("serial").toInt() == 1 && photoFailures.fetch_sub(1) > 0)
            return FakeHttpResponse::json(R"({"code":-7})");
        return FakeHttpResponse::json(FakeCommunityServer::communityReply("/qzpd/UploadImg.jsp", {}));
    });
    signIn();
    auto vm = topicWithPhotos();
    vm->sendClicked();
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    ASSERT_TRUE(idle(*vm));
    EXPECT_TRUE(vm->articleCreated());
    // The id of the created topic is kept as the target for the next try.
    EXPECT_EQ(vm->uploadTargetId(), "a77");
    EXPECT_EQ(server.count("/qzpd/Service/WriteArticle"), 1);

    vm->sendClicked();  // same title and text
    ASSERT_TRUE(waitUntil([&] { return closed == 1; }));
    EXPECT_EQ(server.count("/qzpd/Service/WriteArticle"), 1);
    // One in total: the first try failed at a photo and never got as far as the closing request.
    EXPECT_EQ(server.count("/qzpd/Service/UploadCallback"), 1);

    // A new failure for a new model, which first creates a topic of its own before its text is
    // changed.
    photoFailures = 1;
    errors.clear();
    auto again = topicWithPhotos();
    again->sendClicked();
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    ASSERT_TRUE(idle(*again));
    again->setText("changed");
    again->sendClicked();
    ASSERT_TRUE(waitUntil([&] { return closed == 2; }));
    // One post for the first model, one for the second and one more after the text was changed.
    EXPECT_EQ(server.count("/qzpd/Service/WriteArticle"), 3);
}

TEST_F(ComposeTest, SectionWithMakeupAsksForTheFirstSection)
{
    server.serveCommunity({});
    signIn();
    auto vm = make(VM::SectionMode);
    vm->cid = "c5";
    vm->setText("floor");
    vm->makeupFinished(photo(), "look");
    QSignalSpy question(vm.get(), &VM::firstSectionQuestion);
    vm->sendClicked();
    // The send stops at the question and leaves the model idle. Nothing goes out until
    // answerFirstSection() is called, which then carries on with the send.
    EXPECT_EQ(question.count(), 1);
    EXPECT_FALSE(vm->isBusy());
    vm->answerFirstSection(false);
    ASSERT_TRUE(waitUntil([&] { return closed == 1; }));
    const auto post = server.requestsTo("/qzpd/Service/WriteArticle").at(0).params;
    EXPECT_EQ(post.value("isfirst").toInt(), 0);
    EXPECT_EQ(post.value("cid").toString(), "c5");
    // The makeup photo is the only picture, so imgs is 1, while pnum below is 2 because it counts
    // the template too.
    EXPECT_EQ(post.value("imgs").toInt(), 1);
    for (const auto& r : server.requestsTo("/qzpd/UploadImg.jsp")) {
        // Uploads for a section carry flag 1, those for a new topic 0.
        EXPECT_EQ(r.params.value("flag").toInt(), 1);
        EXPECT_EQ(r.params.value("pnum").toInt(), 2);
    }
    EXPECT_EQ(server.count("/qzpd/UploadImg.jsp"), 2);
}

TEST_F(ComposeTest, CancelRemovesEveryPendingTask)
{
    server.serveCommunity({});
    // The upload replies are held back, so the photos are still pending when the test cancels.
    server.onJson("/qzpd/UploadImg.jsp", FakeCommunityServer::communityReply("/qzpd/UploadImg.jsp", {}), 5);
    signIn();
    auto vm = topicWithPhotos();
    QList<int32_t> removed;
    QObject::connect(manager.get(), &LVSManager::taskRemoved, [&](const LVSTaskPtr& t) { removed << t->tid(); });
    vm->sendClicked();
    // The photo tasks appear only after the post has been answered, since they need the new
    // topic's id. The three are queued together.
    ASSERT_TRUE(waitUntil([&] { return vm->photoTasks().size() == 3; }));
    // Copied before the cancel, which may change the model's own list.
    const QList<int32_t> pending = vm->photoTasks();
    EXPECT_TRUE(vm->isBusy());
    // While a send is running, going back is ignored and the photos cannot be changed; cancelling
    // is the way out.
    EXPECT_EQ(vm->backAction(), VM::Back::Ignore);
    EXPECT_FALSE(vm->removePhoto(0));  // busy
    vm->cancelUpload();
    EXPECT_FALSE(vm->isBusy());
    EXPECT_FALSE(vm->uploadWindowShown());
    for (int32_t id : pending) EXPECT_TRUE(removed.contains(id)) << id;
    EXPECT_TRUE(vm->articleCreated());  // the topic stays for a resend
    // Cancelling is the member's own choice and is not told as an error.
    EXPECT_TRUE(errors.isEmpty());

    // Leaving the screen cancels a pending post as well.
    server.onJson("/qzpd/Service/WriteComment", FakeCommunityServer::communityReply("/qzpd/Service/WriteComment", {}),
                  5);
    auto comment = make(VM::CommentMode);
    comment->cid = "c1";
    comment->setText("x");
    comment->sendClicked();
    // Read right after the click: the post is queued within sendClicked(), and the id is needed
    // after the screen has gone.
    const int32_t post = comment->postTaskId();
    ASSERT_GT(post, 0);
    comment->disappear();
    EXPECT_TRUE(removed.contains(post));
    EXPECT_FALSE(comment->isBusy());
    EXPECT_FALSE(comment->waitingShown());
}

TEST_F(ComposeTest, ASendDroppedWithTheScreenTellsNothing)
{
    server.serveCommunity({});
    server.onJson("/qzpd/Service/WriteArticle", FakeCommunityServer::communityReply("/qzpd/Service/WriteArticle", {}),
                  5);
    signIn();
    QList<int32_t> removed;
    QObject::connect(manager.get(), &LVSManager::taskRemoved, [&](const LVSTaskPtr& t) { removed << t->tid(); });
    int told = 0;
    // Declared outside the block, as the id is compared after the model is destroyed. The handlers
    // also write to locals that outlive the model.
    int32_t post = 0;
    {
        auto vm = topicWithPhotos();
        QObject::connect(vm.get(), &VM::uploadWindowChanged, [&] { ++told; });
        vm->sendClicked();
        post = vm->postTaskId();
        ASSERT_GT(post, 0);
        // Sending itself opens the upload window and raises the count, so it is reset to catch
        // only what the destructor would tell.
        told = 0;
    }
    EXPECT_EQ(told, 0);
    // The post was still pending, so no upload had been queued, and the destroyed model removes
    // exactly this one task.
    EXPECT_EQ(removed, QList<int32_t>{post});
}
