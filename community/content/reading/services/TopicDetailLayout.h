#pragma once
// The topic detail table: the title, one block of rows per floor (spacer,
// header, k content parts, the like and reply bar, c comments and a foot when
// c > 0) and the foundation row, with their heights.
#include "CourseDetailLayout.h"

namespace lv::community {

enum class TopicRow {
    None,
    Title,
    Spacer,
    FloorHeader,
    ContentPart,  // index: the part
    Bar,
    Comment,  // index: the comment
    Foot,
    Foundation,
};

struct TopicRowRef {
    TopicRow kind = TopicRow::None;
    int floor = -1;  // index into the topic's sections
    int index = -1;
};

// "楼主", "沙发", "板凳", else "<n>楼".
QString floorLabel(int32_t sid);

class TopicDetailLayout {
public:
    explicit TopicDetailLayout(const TextMeasure& measure, double screenWidth = kScreenWidth)
        : m_(measure), W_(screenWidth)
    {
    }

    static int sectionCount(const server::LVSCourseDetail* topic);
    static int rowCount(const server::LVSCourseDetail* topic, int section);
    static TopicRowRef rowAt(const server::LVSCourseDetail* topic, int section, int row);
    static int foundationSection(const server::LVSCourseDetail* topic) { return topic ? sectionCount(topic) - 1 : -1; }

    // canLoadMore: more floors may come (the foundation row then has no height).
    double rowHeight(const server::LVSCourseDetail* topic, int section, int row, bool canLoadMore = false) const;
    QString commentBody(const server::LVSCourseDetail& topic, const server::LVSComment& comment) const;

private:
    const TextMeasure& m_;
    double W_;
};

}  // namespace lv::community
