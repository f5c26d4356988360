#pragma once
// Work on a thread pool of the caller's own (the global queues are
// runInBackground in dispatch.h).
#include <functional>

class QThreadPool;

namespace lv {

// Runs `work` on `pool` in a runnable whose hand-over the thread build sees,
// as runInBackground does (dispatch.cpp).
void startOn(QThreadPool* pool, std::function<void()> work, int priority = 0);

}  // namespace lv
