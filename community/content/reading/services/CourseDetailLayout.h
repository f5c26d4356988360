#pragma once
// The course detail table: which sections and rows a course has, what each
// row is, and how high it is. Pure computations over the course record, so
// that the screen and the tests share them.
//
// Sections: 0 the header; 1 .. N one per course section (spacer, p content
// parts, the like and reply bar, c comments and a closing row when c > 0);
// N + 1 the related courses when there are any (spacer, title, r courses);
// last the latest comments (spacer, title, m comments, closing row).
#include "TextMeasure.h"

#include "server/lvs_models.h"

namespace lv::community {

inline constexpr double kScreenWidth = 320;

// The height of a picture drawn `contentWidth` wide: floor(contentWidth x
// displayHeight / displayWidth) when both sizes are positive, else 0. The
// sizes come from the server: the result is at most 8 x contentWidth.
double pictureHeight(int32_t displayWidth, int32_t displayHeight, double contentWidth);

enum class CourseRow {
    None,
    Header,
    Spacer,
    ContentPart,     // index: the part
    Bar,             // like and reply
    SectionComment,  // index: the comment
    SectionClosing,
    RelatedTitle,
    RelatedCourse,  // index: the related course
    LatestTitle,
    LatestComment,  // index: the comment
    LatestClosing,
};

struct CourseRowRef {
    CourseRow kind = CourseRow::None;
    int section = -1;  // index into the course's sections (course sections only)
    int index = -1;    // part, comment or related course index
};

class CourseDetailLayout {
public:
    explicit CourseDetailLayout(const TextMeasure& measure, double screenWidth = kScreenWidth)
        : m_(measure), W_(screenWidth)
    {
    }

    static int sectionCount(const server::LVSCourseDetail* course);
    static int rowCount(const server::LVSCourseDetail* course, int section);
    static CourseRowRef rowAt(const server::LVSCourseDetail* course, int section, int row);
    // The table section of the latest comments (-1 without a course).
    static int latestSection(const server::LVSCourseDetail* course);
    // The table section of course section `index`.
    static int tableSectionOf(int index) { return index + 1; }

    double rowHeight(const server::LVSCourseDetail* course, int section, int row) const;

    // The comment text of a section comment: blanks as wide as the name (34
    // more for the course author's badge) and the colon, then the content.
    QString commentBody(const server::LVSCourseDetail& course, const server::LVSComment& comment) const;
    double headerTitleHeight(const QString& title) const;
    double width() const { return W_; }

private:
    const TextMeasure& m_;
    double W_;
};

// Number of content parts and comments of a section (absent lists count 0).
int partCount(const server::LVSCourseSecion& s);
int commentCount(const server::LVSCourseSecion& s);

}  // namespace lv::community
