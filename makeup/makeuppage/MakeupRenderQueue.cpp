/*
 * Runs renders in the background and passes on the newest result. request either starts a job or
 * parks it in pending_, and the completion callback in start takes the next one from there.
 * running_, pending_ and runs_ have no lock, so request belongs on the thread that receives
 * results; Worker holds the state shared with the background thread.
 */
#include "MakeupRenderQueue.h"

#include "platform/dispatch.h"

namespace lv::makeup {

MakeupRenderQueue::MakeupRenderQueue(Renderer renderer, QObject* parent)
    : QObject(parent), renderer_(std::move(renderer))
{
}

MakeupRenderQueue::~MakeupRenderQueue()
{
    std::unique_lock<std::mutex> hold(worker_->lock);
    // Waits for the running render only; parked jobs are started by the completion callback and
    // are not waited for.
    worker_->done.wait(hold, [this] { return !worker_->busy; });
}

quint64 MakeupRenderQueue::request(const NivolaParam& param, int face)
{
    const quint64 serial = latest_.next();
    if (!running_) {
        start(Job{serial, param, face});
        return serial;
    }
    for (Job& waiting : pending_)
        if (waiting.face == face) {
            // Takes over the waiting job's slot. If 1 runs for face 0 and 2 (face 0), 3 (face 1)
            // and 4 (face 0) follow, pending_ holds 4, 3.
            waiting = Job{serial, param, face};
            return serial;
        }
    pending_.push_back(Job{serial, param, face});
    return serial;
}

void MakeupRenderQueue::start(Job job)
{
    running_ = true;
    ++runs_;
    auto shared = std::make_shared<Job>(std::move(job));
    Renderer renderer = renderer_;
    // A shared copy, because the worker still calls notify_all after clearing busy, when the
    // destructor may already have returned.
    std::shared_ptr<Worker> worker = worker_;
    {
        std::lock_guard<std::mutex> hold(worker->lock);
        // Set before dispatch, so a destructor running before the worker has begun still waits.
        worker->busy = true;
    }
    lv::runInBackground(
        this,
        [renderer, shared, worker]() -> lv::Image {
            lv::Image out = renderer ? renderer(shared->param, shared->face) : lv::Image();
            {
                std::lock_guard<std::mutex> hold(worker->lock);
                worker->busy = false;
            }
            worker->done.notify_all();
            return out;
        },
        [this, serial = shared->serial](lv::Image image) {
            running_ = false;
            if (latest_.isNewest(serial)) emit rendered(serial, image);
            if (!pending_.empty()) {
                Job next = std::move(pending_.front());
                pending_.erase(pending_.begin());
                start(std::move(next));
            } else {
                emit idle();
            }
        });
}

}  // namespace lv::makeup
