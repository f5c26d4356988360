/*
 * Turns a topic into table sections and rows and gives each row its height. Section 0 is the
 * title, sections 1 to n are the floors and section n + 1 is the foundation. rowCount and rowAt
 * rest on the same order of rows, and rowHeight starts from rowAt, so a change to that order has
 * to be made in both the counting and the mapping.
 */
#include "TopicDetailLayout.h"

#include <algorithm>

namespace lv::community {

using server::LVSCourseDetail;

QString floorLabel(int32_t sid)
{
    switch (sid) {
    case 0:
        return QStringLiteral("楼主");
    case 1:
        return QStringLiteral("沙发");
    case 2:
        return QStringLiteral("板凳");
    default:
        return QStringLiteral("%1楼").arg(sid);
    }
}

int TopicDetailLayout::sectionCount(const LVSCourseDetail* t)
{
    return t ? int(t->sections.size()) + 2 : 0;
}

int TopicDetailLayout::rowCount(const LVSCourseDetail* t, int section)
{
    if (!t || section < 0) return 0;
    const int n = int(t->sections.size());
    if (section == 0 || section > n) return 1;
    const auto& s = t->sections[size_t(section - 1)];
    if (!s) return 0;
    const int k = partCount(*s), c = commentCount(*s);
    // With 2 parts and 3 comments: spacer 0, header 1, parts 2 and 3, bar 4, comments 5 to 7, foot
    // 8, so 2 + 4 + 3 = 9 rows. Without comments the bar is last.
    return c > 0 ? k + 4 + c : k + 3;
}

TopicRowRef TopicDetailLayout::rowAt(const LVSCourseDetail* t, int section, int row)
{
    TopicRowRef r;
    // This check also covers a null floor, which has 0 rows, so the floor can be dereferenced
    // further down.
    if (!t || row < 0 || row >= rowCount(t, section)) return r;
    const int n = int(t->sections.size());
    if (section == 0) {
        r.kind = row == 0 ? TopicRow::Title : TopicRow::None;
        return r;
    }
    if (section == n + 1) {
        r.kind = TopicRow::Foundation;
        return r;
    }
    // rowCount gives 1 for sections past the foundation too, so they reach this point and stay
    // None.
    if (section > n + 1) return r;
    const auto& s = *t->sections[size_t(section - 1)];
    const int k = partCount(s), c = commentCount(s);
    r.floor = section - 1;
    if (row == 0)
        r.kind = TopicRow::Spacer;
    else if (row == 1)
        r.kind = TopicRow::FloorHeader;
    else if (row <= k + 1) {
        r.kind = TopicRow::ContentPart;
        r.index = row - 2;
    } else if (row == k + 2)
        r.kind = TopicRow::Bar;
    else if (row < k + 3 + c) {
        r.kind = TopicRow::Comment;
        r.index = row - k - 3;
    } else
        r.kind = TopicRow::Foot;
    return r;
}

// Puts blanks before the comment so that its first line leaves room for the nick and colon, with
// 34 more when the commenter is the topic's author. rowHeight measures this same string, which
// keeps the height in step with the painted text. The nick counts for at most half the inner
// width: 148 at a screen width of 320.
QString TopicDetailLayout::commentBody(const LVSCourseDetail& topic, const server::LVSComment& comment) const
{
    const FontSpec f{12, false};
    double n = m_.width(comment.author ? comment.author->nick : QString(), f, (W_ - 24) / 2);
    const QString aid = comment.author ? comment.author->aid : QString();
    if (topic.author && !aid.isEmpty() && aid == topic.author->aid) n += 34;
    const double colon = m_.width(QStringLiteral("："), f, (W_ - 24) / 2);
    return m_.fillSpace(n + colon, f) + comment.content;
}

double TopicDetailLayout::rowHeight(const LVSCourseDetail* t, int section, int row, bool canLoadMore) const
{
    const TopicRowRef r = rowAt(t, section, row);
    switch (r.kind) {
    case TopicRow::None:
        return 0;
    case TopicRow::Title:
        return m_.height(t->title, {18, false}, W_ - 24, 2, 720) + 40;
    case TopicRow::Foundation:
        return canLoadMore ? 0 : 58;
    case TopicRow::Spacer:
        return 5;
    case TopicRow::FloorHeader:
        return 49;
    case TopicRow::ContentPart: {
        const auto& s = *t->sections[size_t(r.floor)];
        const auto& part = (*s.contentPartList)[size_t(r.index)];
        const double b = r.index == 0 ? 10 : 0;
        if (!part) return b;
        if (part->type == QLatin1String("text")) {
            const FontSpec f{double(std::clamp(t->font.fontSize, 1, 200)), t->font.bold};
            return b + m_.height(part->content, f, W_ - 24, 0, TextMeasure::kUnbounded) + 10;
        }
        if (part->type == QLatin1String("image") || part->type == QLatin1String("makeup")) {
            const auto* pic = dynamic_cast<const server::LVSCourseSecionContentWithThumbnailPart*>(part.get());
            // A part that carries no picture sizes adds no picture height and keeps only its gaps.
            return b + (pic ? pictureHeight(pic->displayWidth, pic->displayHeight, W_ - 24) : 0) + 10;
        }
        return b;
    }
    case TopicRow::Bar:
        return 32;
    case TopicRow::Comment: {
        const auto& s = *t->sections[size_t(r.floor)];
        const auto& cm = (*s.commentList)[size_t(r.index)];
        const double top = r.index == 0 ? 17 : 0;
        return top + (cm ? m_.height(commentBody(*t, *cm), {12, false}, W_ - 52, 0, TextMeasure::kUnbounded) : 0) + 5;
    }
    case TopicRow::Foot: {
        const auto& s = *t->sections[size_t(r.floor)];
        // With fewer comments at hand than the floor's total, the foot gets one line of text,
        // measured by a single letter, plus 25.
        if (commentCount(s) < s.comments) return m_.height(QStringLiteral("A"), {12, false}, W_ - 65, 1, 720) + 25;
        return 15;
    }
    }
    return 0;
}

}  // namespace lv::community
