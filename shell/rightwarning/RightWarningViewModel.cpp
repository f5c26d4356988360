/*
 * Chooses the steps shown for a refused permission, and decides from the workflow's current
 * feature whether back closes the whole flow.
 */
#include "rightwarning/RightWarningViewModel.h"

namespace lv::shell {

RightWarningViewModel::RightWarningViewModel(int kind, Workflow* workflow, QObject* parent)
    : QObject(parent), kind_(kind >= 0 && kind <= 2 ? kind : 0), workflow_(workflow)
{
}

QVector<RightWarningViewModel::Step> RightWarningViewModel::steps() const
{
    if (kind_ == 2) return {};
    if (kind_ == 1)
        return {{"right_unlock_step_1", 0},
                {"right_unlock_step_2", 1},
                {"right_unlock_step_camera", 5},
                {"right_unlock_step_4", 3}};
    return {
        {"right_unlock_step_1", 0}, {"right_unlock_step_2", 1}, {"right_unlock_step_3", 2}, {"right_unlock_step_4", 3}};
}

bool RightWarningViewModel::backClosesFlow() const
{
    // Without a workflow the feature counts as 0, which lies outside 5..8, so back goes back as
    // usual.
    const int f = workflow_ ? workflow_->faceType() : 0;
    return f >= 5 && f <= 8;
}

}  // namespace lv::shell
