#include "MakeupRenderQueue.h"

#include "platform/dispatch.h"

namespace lv::makeup {

MakeupRenderQueue::MakeupRenderQueue(Renderer renderer, QObject* parent)
    : QObject(parent), renderer_(std::move(renderer)) {}

MakeupRenderQueue::~MakeupRenderQueue() = default;

quint64 MakeupRenderQueue::request(const NivolaParam& param) {
    const quint64 serial = ++latest_;
    if (running_) pending_ = Job{serial, param};
    else start(Job{serial, param});
    return serial;
}

void MakeupRenderQueue::start(Job job) {
    running_ = true;
    ++runs_;
    auto shared = std::make_shared<Job>(std::move(job));
    Renderer renderer = renderer_;
    lv::runInBackground(
        this,
        [renderer, shared]() -> lv::Image { return renderer ? renderer(shared->param) : lv::Image(); },
        [this, serial = shared->serial](lv::Image image) {
            running_ = false;
            if (serial == latest_) emit rendered(serial, image);
            if (pending_) {
                Job next = std::move(*pending_);
                pending_.reset();
                start(std::move(next));
            } else {
                emit idle();
            }
        });
}

}  // namespace lv::makeup
