/*
 * Reports zero rows for any section and ignores the detail it is given.
 */
#include "social/CourseDetailViewHelper.h"

namespace lv::community {

CourseDetailViewHelper::CourseDetailViewHelper(const server::LVSCourseDetailPtr& detail)
{
    Q_UNUSED(detail);
}

int CourseDetailViewHelper::numberOfRowsInSection(int section) const
{
    Q_UNUSED(section);
    return 0;
}

}  // namespace lv::community
