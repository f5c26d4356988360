#pragma once
// Work on a thread pool of the caller's own (the global queues are
// runInBackground in dispatch.h).
#include <functional>

class QThreadPool;

namespace lv {

// Runs `work` on `pool` in a runnable whose hand-over the thread build sees,
// as runInBackground does (dispatch.cpp).
void startOn(QThreadPool* pool, std::function<void()> work, int priority = 0);

// Runs band(0) .. band(count - 1), each once, on the calling thread and on up
// to `helpers` runnables of `pool` (null: the background pool), each runner
// taking the next band not yet taken; returns when every band has run. The
// caller never waits for a helper to start: a helper kept from a processor by
// other load costs it at most the band that helper is running, and a helper
// that starts after the bands ran out does nothing.
void runBands(int count, int helpers, const std::function<void(int band)>& band, QThreadPool* pool = nullptr);

}  // namespace lv
