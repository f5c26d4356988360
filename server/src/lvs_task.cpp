#include "server/lvs_task.h"

#include <atomic>

namespace lv::server {
namespace {
// Process-wide task id counter; the first task of a run gets 1.
std::atomic<int32_t> gTaskCounter{0};
}  // namespace

LVSTask::LVSTask(LVSTaskRequestPtr request) : tid_(++gTaskCounter), request_(std::move(request)) {}

int32_t LVSTask::peekNextTaskId()
{
    return gTaskCounter.load() + 1;
}

}  // namespace lv::server
