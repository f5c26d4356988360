// The share button of the detail screens: the share sheet over the screen
// with the loaded course's page (title, description, thumbnail, link), one
// sheet at a time, the owner's waiting view while the thumbnail is fetched,
// nothing before the course arrived.
#include "reading_fixture.h"

#include "coursedetail/CourseDetailViewController.h"

#include <QCoreApplication>
#include <QPushButton>

using namespace lv;
using namespace lv::community;

namespace {

const char* kSharedCourseInfo = "/qzpd/Service/CourseInfo";

QByteArray sharedCourseReply()
{
    const QVariantMap d{
        {"cid", "c9"},
        {"title", "眼妆 Smoky eyes 👁"},
        {"description", "三步画出烟熏妆"},
        {"thumburl", "http://img.example.com/t/9.jpg?v=2"},
        {"shareurl", "http://m.example.com/share/c9"},
        {"author", QVariantMap{{"userid", "au"}, {"nickname", "作者"}}},
        {"section", QVariantList{QVariantMap{{"sectionid", 1}, {"list", QVariantList{}}}}},
    };
    return listReply({d});
}

struct SheetCall {
    QWidget* host = nullptr;
    SharePage page;
    QPointer<QWidget> sheet;
    std::function<void(bool)> waiting;
};

}  // namespace

TEST_F(ReadingTest, ShareButtonOpensTheSheetWithTheCoursePage)
{
    script(kSharedCourseInfo, {sharedCourseReply()}, 0.2);
    std::vector<SheetCall> calls;
    ReadingServices rs;
    rs.community.manager = manager.get();
    rs.env = env;
    rs.makeShareSheet = [&calls](QWidget* host, const SharePage& page, std::function<void(bool)> waiting) {
        auto* sheet = new QWidget(host);
        calls.push_back({host, page, sheet, std::move(waiting)});
        return sheet;
    };
    CourseDetailViewController screen(rs, "c9");
    screen.resize(320, 568);
    auto* share = screen.findChild<QPushButton*>("shareButton");
    ASSERT_TRUE(share);

    share->click();  // the course is still loading: no sheet
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(waitUntil([&] { return screen.viewModel()->course() != nullptr; }));

    share->click();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].host, &screen);
    EXPECT_EQ(calls[0].page.title, QString::fromUtf8("眼妆 Smoky eyes 👁"));
    EXPECT_EQ(calls[0].page.description, QString::fromUtf8("三步画出烟熏妆"));
    EXPECT_EQ(calls[0].page.thumbnailUrl, "http://img.example.com/t/9.jpg?v=2");
    EXPECT_EQ(calls[0].page.shareUrl, "http://m.example.com/share/c9");
    EXPECT_EQ(screen.shareView(), calls[0].sheet.data());

    // The sheet's waiting view is the screen's own; the screen outlives it safely.
    calls[0].waiting(true);
    calls[0].waiting(false);

    // A second tap replaces the first sheet.
    share->click();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(screen.shareView(), calls[1].sheet.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(calls[0].sheet.isNull());
    EXPECT_FALSE(calls[1].sheet.isNull());
}

TEST(SharePageTest, TakesTheFourFieldsOfTheCourse)
{
    server::LVSCourseDetail c;
    c.title = "t";
    c.description = "d";
    c.thumbnailUrl = "http://x/y.jpg";
    c.shareUrl = "http://x/s";
    c.url = "http://x/other";
    const SharePage p = sharePageOf(c);
    EXPECT_EQ(p.title, "t");
    EXPECT_EQ(p.description, "d");
    EXPECT_EQ(p.thumbnailUrl, "http://x/y.jpg");
    EXPECT_EQ(p.shareUrl, "http://x/s");
}
