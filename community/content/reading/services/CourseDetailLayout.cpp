/*
 * Maps a course record to table sections and rows and computes each row's height. rowCount() sets
 * the limits, rowAt() turns a position into a kind and an index within them, and rowHeight()
 * switches on that kind. The three must change together, because rowHeight() indexes the course's
 * lists with no further range check. The margins and font sizes used here also have to agree with
 * the row painters.
 */
#include "CourseDetailLayout.h"

#include <algorithm>
#include <cmath>

namespace lv::community {

using server::LVSCourseDetail;

// At a content width of 296, a 640 x 480 picture gives 222, while a 100 x 5000 one would give
// 14800 and is held at 8 x 296 = 2368.
double pictureHeight(int32_t displayWidth, int32_t displayHeight, double contentWidth)
{
    if (displayWidth <= 0 || displayHeight <= 0 || contentWidth <= 0) return 0;
    const double h = std::floor(contentWidth * double(displayHeight) / double(displayWidth));
    return std::min(h, 8 * contentWidth);
}

int partCount(const server::LVSCourseSecion& s)
{
    return s.contentPartList ? int(s.contentPartList->size()) : 0;
}
int commentCount(const server::LVSCourseSecion& s)
{
    return s.commentList ? int(s.commentList->size()) : 0;
}

int CourseDetailLayout::sectionCount(const LVSCourseDetail* c)
{
    if (!c) return 0;
    // The 2 are the header and the latest comments. Three course sections with related courses
    // make 6: header 0, sections 1 to 3, related 4, latest 5.
    return int(c->sections.size()) + 2 + (c->relativeCourseList.empty() ? 0 : 1);
}

int CourseDetailLayout::latestSection(const LVSCourseDetail* c)
{
    return c ? sectionCount(c) - 1 : -1;
}

int CourseDetailLayout::rowCount(const LVSCourseDetail* c, int section)
{
    if (!c || section < 0 || section >= sectionCount(c)) return 0;
    const int N = int(c->sections.size());
    if (section == 0) return 1;
    if (section <= N) {
        const auto& s = c->sections[size_t(section - 1)];
        // A null section has no rows at all, not even a spacer; rowAt() relies on this when it
        // dereferences the section.
        if (!s) return 0;
        const int p = partCount(*s), cc = commentCount(*s);
        // The 2 are the spacer and the bar. Two parts and three comments give 2 + 2 + (3 + 1) = 8
        // rows; without comments the closing row goes too, leaving 4.
        return p + 2 + (cc > 0 ? cc + 1 : 0);
    }
    // Tested before the related courses, since N + 1 is the latest section when there are none of
    // those.
    if (section == latestSection(c)) return int(c->lastComments.size()) + 3;
    return int(c->relativeCourseList.size()) + 2;
}

CourseRowRef CourseDetailLayout::rowAt(const LVSCourseDetail* c, int section, int row)
{
    CourseRowRef r;
    // This check guards all the indexing below and covers a null course, for which rowCount() is
    // 0. A position out of range keeps the kind None, whose height is 0.
    if (row < 0 || row >= rowCount(c, section)) return r;
    const int N = int(c->sections.size());
    if (section == 0) {
        r.kind = CourseRow::Header;
        return r;
    }
    if (section <= N) {
        const auto& s = *c->sections[size_t(section - 1)];
        const int p = partCount(s), cc = commentCount(s);
        r.section = section - 1;
        if (row == 0) {
            r.kind = CourseRow::Spacer;
        } else if (row <= p) {
            r.kind = CourseRow::ContentPart;
            r.index = row - 1;
        } else if (row == p + 1) {
            // With p = 2 and cc = 3 the rows run: 0 spacer, 1 and 2 parts, 3 bar, 4 to 6 comments,
            // 7 closing.
            r.kind = CourseRow::Bar;
        } else if (row < p + 2 + cc) {
            r.kind = CourseRow::SectionComment;
            r.index = row - p - 2;
        } else {
            // Reached only when there are comments, because otherwise rowCount() ends at the bar.
            r.kind = CourseRow::SectionClosing;
        }
        return r;
    }
    if (section == latestSection(c)) {
        const int m = int(c->lastComments.size());
        if (row == 0)
            r.kind = CourseRow::Spacer;
        else if (row == 1)
            r.kind = CourseRow::LatestTitle;
        else if (row < m + 2) {
            r.kind = CourseRow::LatestComment;
            r.index = row - 2;
        } else
            r.kind = CourseRow::LatestClosing;
        return r;
    }
    if (row == 0)
        r.kind = CourseRow::Spacer;
    else if (row == 1)
        r.kind = CourseRow::RelatedTitle;
    else {
        r.kind = CourseRow::RelatedCourse;
        r.index = row - 2;
    }
    return r;
}

double CourseDetailLayout::headerTitleHeight(const QString& title) const
{
    return m_.height(title, {18, false}, W_ - 24, 2, 720);
}

QString CourseDetailLayout::commentBody(const LVSCourseDetail& course, const server::LVSComment& comment) const
{
    const FontSpec f{12, false};
    const QString nick = comment.author ? comment.author->nick : QString();
    // The name is held to half the text width, the same limit paintSectionComment() uses when it
    // draws the name over these blanks. A name 40 wide by the course author with a colon 12 wide
    // needs 40 + 34 + 12 = 86 of blank space.
    double n = m_.width(nick, f, (W_ - 24) / 2);
    const QString aid = comment.author ? comment.author->aid : QString();
    if (course.author && !aid.isEmpty() && aid == course.author->aid) n += 34;
    const double colon = m_.width(QStringLiteral("："), f, (W_ - 24) / 2);
    return m_.fillSpace(n + colon, f) + comment.content;
}

double CourseDetailLayout::rowHeight(const LVSCourseDetail* c, int section, int row) const
{
    const CourseRowRef r = rowAt(c, section, row);
    const double oneLine12 = m_.height(QStringLiteral("A"), {12, false}, W_ - 65, 1, 720);
    const double oneLine16 = m_.height(QStringLiteral("A"), {16, false}, W_ - 24, 1, 720);
    switch (r.kind) {
    case CourseRow::None:
        return 0;
    case CourseRow::Header:
        return headerTitleHeight(c->title) + 87;
    case CourseRow::Spacer:
        return 5;
    case CourseRow::ContentPart: {
        const auto& s = *c->sections[size_t(r.section)];
        const auto& part = (*s.contentPartList)[size_t(r.index)];
        // Only the first part of a section has a gap above it.
        const double base = r.index == 0 ? 10 : 0;
        if (!part) return base;
        if (part->type == QLatin1String("text")) {
            // The server's font size is clamped exactly as in paintContentPart(); if the two
            // differed, the painted text would not fit its row.
            const FontSpec f{double(std::clamp(c->font.fontSize, 1, 200)), c->font.bold};
            return base + m_.height(part->content, f, W_ - 24, 0, TextMeasure::kUnbounded) + 10;
        }
        if (part->type == QLatin1String("image") || part->type == QLatin1String("makeup")) {
            // A part that calls itself a picture but is no thumbnail part gets a picture height of
            // 0.
            const auto* pic = dynamic_cast<const server::LVSCourseSecionContentWithThumbnailPart*>(part.get());
            const double h = pic ? pictureHeight(pic->displayWidth, pic->displayHeight, W_ - 24) : 0;
            return base + h + 10;
        }
        return base;
    }
    case CourseRow::Bar:
        return 32;
    case CourseRow::SectionComment: {
        const auto& s = *c->sections[size_t(r.section)];
        const auto& cm = (*s.commentList)[size_t(r.index)];
        // The first comment's row also holds the arrow, which ends at 17 in paintSectionComment().
        const double top = r.index == 0 ? 17 : 0;
        // W_ - 52 is the width the painter wraps the body at; the blanks are measured along with
        // the text because they shift its line breaks.
        const double t = cm ? m_.height(commentBody(*c, *cm), {12, false}, W_ - 52, 0, TextMeasure::kUnbounded) : 0;
        return top + t + 5;
    }
    case CourseRow::SectionClosing: {
        const auto& s = *c->sections[size_t(r.section)];
        // The taller form has room for the "more" strip, shown when the section counts more
        // comments than it carries.
        return commentCount(s) < s.comments ? oneLine12 + 10 + 15 : 15;
    }
    case CourseRow::RelatedTitle:
        return oneLine16 + 10 + 7;
    case CourseRow::RelatedCourse:
        // The last related course is 8 higher than the others.
        return r.index == int(c->relativeCourseList.size()) - 1 ? 84 : 76;
    case CourseRow::LatestTitle:
        return oneLine16 + 10 + 15;
    case CourseRow::LatestComment: {
        const auto& cm = c->lastComments[size_t(r.index)];
        return (cm ? m_.height(cm->content, {13, false}, W_ - 34, 0, TextMeasure::kUnbounded) : 0) + 59 + 15;
    }
    case CourseRow::LatestClosing: {
        const int m = int(c->lastComments.size());
        if (m == 0) return 137;
        // No "more" line when the total is below 6 or all comments are already here. With 40
        // comments in total and 6 loaded, the taller form below applies.
        if (c->comments < 6 || c->comments == m) return 10;
        return oneLine12 + 10 + 20;
    }
    }
    return 0;
}

}  // namespace lv::community
