#pragma once
// The rows of a course's detail as one table section. No screen lays a
// course's detail out through it yet: it has one section and no rows.
#include "server/lvs_models.h"

namespace lv::community {

class CourseDetailViewHelper {
public:
    // The detail is only looked at, not kept.
    explicit CourseDetailViewHelper(const server::LVSCourseDetailPtr& detail);

    int numberOfSection() const { return 1; }
    int numberOfRowsInSection(int section) const;
};

}  // namespace lv::community
