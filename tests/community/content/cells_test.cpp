// The course and topic cards' layouts from the cases of their rows: like pill,
// hot tag and blank-prefixed title, promotion card, collapsed unknown types,
// the topic tags' run, level badge, short like counts and the time's place.
#include "social/CourseCells.h"
#include "social/CourseDetailViewHelper.h"

#include <gtest/gtest.h>

using namespace lv;
using namespace lv::community;

namespace {

// 7 points a character, 14 a line, within the bound.
QSizeF fakeSize(const QString& text, const QFont&, QSizeF bound, int lines)
{
    // Wrapping is not modelled: the width is that of the whole text cut at the bound, the height
    // that of all allowed lines. The numbers below rest on this, such as 14 for "12", 21 for "Ann"
    // and 35 for "Title".
    return {std::min(7.0 * text.size(), bound.width()), std::min(14.0 * lines, bound.height())};
}

server::LVSCourse course(int type, int likes, bool hot = false)
{
    server::LVSCourse c;
    c.displayType = type;
    c.likes = likes;
    c.isHot = hot;
    c.title = "Title";
    // The author is a shared pointer that starts out null, so it is filled here before a test
    // reads or changes the nick or level.
    c.author = std::make_shared<server::LVSAuthor>();
    c.author->nick = "Ann";
    return c;
}

}  // namespace

TEST(CourseCells, CourseCardByDisplayType)
{
    EXPECT_EQ(courseRowHeight(1), 259);
    EXPECT_EQ(courseRowHeight(0), 105);
    EXPECT_EQ(courseRowHeight(2), 105);

    // Without likes there is no pill at all, rather than a pill showing 0.
    CourseCellLayout none = layoutCourseCell(course(0, 0), fakeSize);
    EXPECT_FALSE(none.likeShown);
    EXPECT_EQ(none.thumbnail, QRectF(180, 5, 115, 90));
    EXPECT_EQ(none.title.topLeft(), QPointF(8, 15));
    EXPECT_FALSE(none.hotShown);

    CourseCellLayout twelve = layoutCourseCell(course(0, 12), fakeSize);
    ASSERT_TRUE(twelve.likeShown);
    EXPECT_EQ(twelve.likeText, "12");
    // at the thumbnail's top right: (115 - 14 - 33, 5, 14 + 28, 20)
    EXPECT_EQ(twelve.likePill, QRectF(68, 5, 42, 20));
    // The count is placed inside the pill, not the card: it ends at 22 + 14 = 36, 6 points before
    // the pill's right edge at 42.
    EXPECT_EQ(twelve.likeCount, QRectF(22, 4, 14, 14));

    CourseCellLayout hot = layoutCourseCell(course(1, 3, true), fakeSize);
    EXPECT_TRUE(hot.hotShown);
    EXPECT_EQ(hot.hotTag, QRectF(10, 180, 18, 18));
    // The blanks in front push the words clear of the hot tag, which sits at the start of the
    // title.
    EXPECT_TRUE(hot.titleText.startsWith(' '));
    EXPECT_TRUE(hot.titleText.endsWith("Title"));
    EXPECT_EQ(hot.card, QRectF(10, 3, 300, 254));
    EXPECT_EQ(hot.thumbnail, QRectF(5, 5, 290, 162));

    server::LVSCourse promo = course(2, 40);
    promo.description = "Try the new look";
    CourseCellLayout p = layoutCourseCell(promo, fakeSize);
    EXPECT_TRUE(p.promoShown);
    EXPECT_FALSE(p.likeShown);
    EXPECT_TRUE(p.authorIcon.isEmpty());
    EXPECT_EQ(p.thumbnail, QRectF(10, 15, 70, 70));
    // The tag follows the title's measured width, 35 for "Title", so a longer title moves it to
    // the right.
    EXPECT_EQ(p.promoTag, QRectF(35 + 100, 25, 31, 14));
    EXPECT_EQ(p.description.topLeft(), QPointF(90, 50));
    EXPECT_EQ(p.descriptionText, "Try the new look");

    // An unknown type wins over everything else: the course is hot and has 5 likes, yet neither
    // pill nor title is laid out.
    CourseCellLayout odd = layoutCourseCell(course(7, 5, true), fakeSize);
    EXPECT_TRUE(odd.card.isEmpty());
    EXPECT_TRUE(odd.thumbnail.isEmpty());
    EXPECT_FALSE(odd.likeShown);
    EXPECT_FALSE(odd.promoShown);
    EXPECT_TRUE(odd.titleText.isEmpty());
}

TEST(CourseCells, TopicCardTagsAndCounts)
{
    struct Row {
        bool top, essence, hot, pictures;
        bool topShown, essenceShown, hotShown, pictureShown;
        double hotX, pictureX, titleX;
    };
    // The essence, hot and picture tags run from x = 10 in steps of 22, and the title takes the
    // next place: with all three at 10, 32 and 54 it starts at 76. The top tag hides essence and
    // hot but takes no place in the run, so in the first row the picture tag is at 10 and the
    // title at 32.
    const std::vector<Row> rows = {
        {true, true, true, true, true, false, false, true, 0, 10, 32},
        {false, true, true, true, false, true, true, true, 32, 54, 76},
        {false, false, true, false, false, false, true, false, 10, 0, 32},
        {false, false, false, false, false, false, false, false, 0, 0, 10},
    };
    for (const Row& r : rows) {
        server::LVSCourse c = course(0, 5);
        c.isTop = r.top;
        c.isEssence = r.essence;
        c.isHot = r.hot;
        c.haveimg = r.pictures;
        const PlainCourseCellLayout l = layoutPlainCourseCell(c, 320, false, fakeSize);
        EXPECT_EQ(l.topShown, r.topShown);
        EXPECT_EQ(l.essenceShown, r.essenceShown);
        EXPECT_EQ(l.hotShown, r.hotShown);
        EXPECT_EQ(l.pictureShown, r.pictureShown);
        // A hidden tag has 0 in the table as a filler, so its position is compared only when it is
        // shown.
        if (l.hotShown) {
            EXPECT_EQ(l.hotTag.x(), r.hotX);
        }
        if (l.pictureShown) {
            EXPECT_EQ(l.pictureTag.x(), r.pictureX);
        }
        // The title's right edge stays at 288 whatever the tags do. With three tags its width is
        // 320 - 76 - 32 = 212.
        EXPECT_EQ(l.title, QRectF(r.titleX, 14, 320 - r.titleX - 32, 16));
    }
    server::LVSCourse many = course(0, 12000);
    many.author->level = 1;
    const PlainCourseCellLayout l = layoutPlainCourseCell(many, 320, false, fakeSize);
    EXPECT_EQ(l.likeText, "9999+");
    EXPECT_TRUE(l.levelShown);
    EXPECT_EQ(l.nick, QRectF(10, 44, 21, 14));
    // The badge follows the nick with a gap of 4: 10 + 21 + 4 = 35.
    EXPECT_EQ(l.level, QRectF(35, 44, 14, 14));
    // the count ends 10 points inside the card, the icon 16 left of it, the time 8 left of the icon
    EXPECT_EQ(l.likeCount.right(), 300 - 10);
    EXPECT_EQ(l.likeIcon.x(), l.likeCount.x() - 16);
    EXPECT_EQ(l.time.right(), l.likeIcon.x() - 8);
    EXPECT_EQ(l.time.center().y(), l.likeIcon.center().y());
    // the reply date when asked for
    many.replyDate = QDateTime(QDate(2026, 12, 13), QTime(11, 0), Qt::UTC);
    many.publishedDate = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    // The current time is passed in, so the texts do not depend on the clock. The reply is half an
    // hour old and the publication nearly seven years, so the two must read differently.
    const QDateTime now(QDate(2026, 12, 13), QTime(11, 30), Qt::UTC);
    EXPECT_NE(layoutPlainCourseCell(many, 320, true, fakeSize, now).timeText,
              layoutPlainCourseCell(many, 320, false, fakeSize, now).timeText);
}

// The detail helper: one section without rows, whatever detail it is given.
TEST(CourseDetailViewHelper, OneEmptySection)
{
    auto detail = std::make_shared<server::LVSCourseDetail>();
    detail->title = "a course";
    for (const server::LVSCourseDetailPtr& d : {detail, server::LVSCourseDetailPtr()}) {
        const CourseDetailViewHelper helper(d);
        EXPECT_EQ(helper.numberOfSection(), 1);
        EXPECT_EQ(helper.numberOfRowsInSection(0), 0);
    }
    // The list's copies and both helpers are gone after the loop, so the local pointer has to be
    // the last owner.
    EXPECT_EQ(detail.use_count(), 1);  // not kept
}
