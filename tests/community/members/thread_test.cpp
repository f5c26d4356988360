// The comment thread of a message: the section request (none without a
// section id, loaded, failed, cancelled when the screen goes), the rows by
// message type, floor labels, where the title link leads and whom a reply answers.
#include "member_fixture.h"

#include "thread/LookupReplyViewModel.h"

#include "TextMeasure.h"

#include <QSignalSpy>

using namespace lv::members;
using namespace lv::server;
using Original = LookupReplyViewModel::Original;

namespace {

LVSMyMessagePtr message(int type, int32_t sectionId, int contentType = 201, QString url = {})
{
    auto m = std::make_shared<LVSMyMessage>();
    m->type = type;
    m->cid = "c1";
    m->sectionId = sectionId;
    m->contentType = contentType;
    m->url = std::move(url);
    m->comment = std::make_shared<LVSComment>();
    m->comment->commentId = "k1";
    m->comment->content = "nice";
    return m;
}

class ThreadTest : public membertest::MemberTest {};

}  // namespace

TEST_F(ThreadTest, SectionRequestAndRows)
{
    server.serveCommunity({});
    signIn();
    // No section id: nothing asked, the comment alone.
    LookupReplyViewModel alone(manager.get(), message(0, -1));
    alone.reloadSection();
    EXPECT_EQ(alone.sectionTaskId(), -1);
    EXPECT_EQ(alone.sectionRows(), 1);
    EXPECT_TRUE(alone.isCommentRow(0));

    // Type 2: no comment row; the parts come with the section.
    LookupReplyViewModel joined(manager.get(), message(2, 1));
    EXPECT_EQ(joined.sectionRows(), 0);
    QSignalSpy loaded(&joined, &LookupReplyViewModel::sectionLoaded);
    joined.reloadSection();
    EXPECT_GT(joined.sectionTaskId(), 0);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() == 1; }));
    EXPECT_EQ(joined.sectionTaskId(), -1);
    EXPECT_EQ(joined.partCount(), 1);
    EXPECT_EQ(joined.sectionRows(), 1);
    EXPECT_FALSE(joined.isCommentRow(0));
    const auto params = server.requestsTo("/qzpd/Service/SectionInfo").at(0).params;
    EXPECT_EQ(params.value("cid").toString(), "c1");

    // Types 0 and 1: the parts, then the comment.
    LookupReplyViewModel reply(manager.get(), message(1, 0));
    EXPECT_EQ(reply.sectionRows(), 1);
    EXPECT_TRUE(reply.isCommentRow(0));
    LookupReplyViewModel unknown(manager.get(), message(5, 0));
    EXPECT_EQ(unknown.sectionRows(), 0);
    EXPECT_FALSE(unknown.canReply());

    // A failure is told; leaving cancels an outstanding request.
    server.onJson("/qzpd/Service/SectionInfo", R"({"code":-3})");
    QSignalSpy failed(&reply, &LookupReplyViewModel::sectionFailed);
    reply.reloadSection();
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }));
    EXPECT_FALSE(reply.section());
    server.onJson("/qzpd/Service/SectionInfo", R"({"code":1})", 5);
    QList<int32_t> removed;
    QObject::connect(manager.get(), &LVSManager::taskRemoved, [&](const LVSTaskPtr& t) { removed << t->tid(); });
    reply.reloadSection();
    const int32_t pending = reply.sectionTaskId();
    ASSERT_GT(pending, 0);
    reply.stopReloadSection();
    EXPECT_EQ(removed, QList<int32_t>{pending});
    EXPECT_EQ(reply.sectionTaskId(), -1);
}

TEST(ThreadRules, FloorsLinksAndReplies)
{
    EXPECT_EQ(LookupReplyViewModel::floorText(0), "楼主");
    EXPECT_EQ(LookupReplyViewModel::floorText(1), "沙发");
    EXPECT_EQ(LookupReplyViewModel::floorText(2), "板凳");
    EXPECT_EQ(LookupReplyViewModel::floorText(7), "7楼");
    struct Row {
        int type;
        int contentType;
        QString url;
        Original original;
    };
    const Row rows[] = {
        {2, 0, "", Original::TopicDetail},         {0, 100, "", Original::Nothing},
        {0, 100, "http://w", Original::WebCourse}, {1, 102, "http://w", Original::WebCourse},
        {0, 101, "", Original::CourseDetail},      {1, 200, "", Original::CourseDetail},
        {0, 201, "", Original::TopicDetail},       {1, 7, "", Original::Nothing},
        {4, 201, "", Original::Nothing},
    };
    for (const Row& row : rows) {
        LookupReplyViewModel vm(nullptr, message(row.type, 0, row.contentType, row.url));
        EXPECT_EQ(vm.original(), row.original) << row.type << " " << row.contentType;
    }
    LookupReplyViewModel reply(nullptr, message(1, 0));
    ASSERT_TRUE(reply.replyTarget());
    EXPECT_EQ(reply.replyTarget()->commentId, "k1");
    EXPECT_FALSE(LookupReplyViewModel(nullptr, message(2, 0)).replyTarget());
    auto noId = message(0, 0);
    noId->comment->commentId.clear();
    EXPECT_FALSE(LookupReplyViewModel(nullptr, noId).replyTarget());
}

// Row heights by the layout: the title block, a first picture part of a
// course section (10 + floor(296 x 400 / 600) + 10 on a 320-point screen),
// the first part of a member topic under its author line, the comment row,
// the comment alone and the reply section.
TEST_F(ThreadTest, RowHeights)
{
    server.serveCommunity({});
    server.onJson(
        "/qzpd/Service/SectionInfo",
        R"({"code":1,"sectionid":1,"list":[{"type":"image","viewurl":"http://127.0.0.1:9/img/a.png","thumb_w":600,)"
        R"("thumb_h":400},{"type":"text","content":"abc"},{"type":"video","content":"v"}]})");
    signIn();
    lv::community::FixedTextMeasure m;  // 6 x 14 per character at 12 points
    const QString link = "查看原文 >";
    struct Row {
        int contentType;
        int section, row;
        double height;
    };
    auto course = message(0, 1, 101);
    course->title = "ab";
    course->comment->author = std::make_shared<LVSAuthor>();
    course->comment->author->nick = "Ann";
    LookupReplyViewModel vm(manager.get(), course);
    QSignalSpy loaded(&vm, &LookupReplyViewModel::sectionLoaded);
    vm.reloadSection();
    ASSERT_TRUE(waitUntil([&] { return loaded.count() == 1; }));
    ASSERT_EQ(vm.rowCount(1), 4);  // three parts, then the comment
    EXPECT_EQ(vm.rowCount(0), 1);
    EXPECT_EQ(vm.rowCount(2), 1);
    const double title = 14 * 18 / 12.0, linkHeight = 14.0;
    const double nick = 14, content = 14;  // "Ann", "nice" at 12 points on one line
    const Row rows[] = {
        {101, 0, 0, title + 30 + linkHeight + 15}, {101, 1, 0, 10 + 197 + 10},
        {101, 1, 1, 0 + 14 * 16 / 12.0 + 10},      {101, 1, 2, 0},  // a video part: nothing drawn
        {101, 1, 3, nick + 16 + content + 8},      {101, 2, 0, 120},
    };
    for (const Row& row : rows)
        EXPECT_DOUBLE_EQ(vm.rowHeight(row.section, row.row, m, 320, link), row.height) << row.section << "." << row.row;
    EXPECT_EQ(vm.partTop(0), 10);
    EXPECT_EQ(vm.partTop(1), 0);

    // A member topic's first part starts under the author line.
    LookupReplyViewModel topic(manager.get(), message(0, 1, 201));
    QSignalSpy topicLoaded(&topic, &LookupReplyViewModel::sectionLoaded);
    topic.reloadSection();
    ASSERT_TRUE(waitUntil([&] { return topicLoaded.count() == 1; }));
    EXPECT_DOUBLE_EQ(topic.rowHeight(1, 0, m, 320, link), 49 + 197 + 10);

    // The comment alone: its content at 13 points, plus 74.
    LookupReplyViewModel alone(manager.get(), message(1, -1));
    EXPECT_DOUBLE_EQ(alone.rowHeight(1, 0, m, 320, link), 14 * 13 / 12.0 + 74);
}
