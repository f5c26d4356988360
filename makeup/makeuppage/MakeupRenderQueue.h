#pragma once
// One serial render queue for a page: at most one render runs at a time, on
// a background worker, over a snapshot of the look; a request made while one
// runs waits, and a newer request for the same face replaces the one waiting
// for that face (a waiting request for another face still runs, so that
// face's look reaches the engine). Only the newest request's result is
// delivered (on the queue's thread), so an older look can never overwrite a
// newer one on screen.
#include "bridge/NivolaParam.h"
#include "platform/image.h"
#include "platform/newest_wins.h"

#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace lv::makeup {

class MakeupRenderQueue : public QObject {
    Q_OBJECT
public:
    // Runs on a worker thread, one call at a time, with the look and the face
    // it was asked for.
    using Renderer = std::function<lv::Image(const NivolaParam&, int face)>;

    explicit MakeupRenderQueue(Renderer renderer, QObject* parent = nullptr);
    // Waits for a running render, so the renderer's objects may go right after.
    ~MakeupRenderQueue() override;

    // Queues a render of `param` (copied) for `face`; returns its number.
    quint64 request(const NivolaParam& param, int face = 0);
    // True from a request until its result (or the newer one's) is delivered.
    bool busy() const { return running_ || !pending_.empty(); }
    quint64 latest() const { return latest_.newest(); }
    // Renders run so far (the superseded waiting ones are never run).
    int rendersRun() const { return runs_; }

signals:
    // The newest request's image (null when the render failed).
    void rendered(quint64 request, const lv::Image& image);
    void idle();

private:
    struct Job {
        quint64 serial;
        NivolaParam param;
        int face;
    };
    void start(Job job);

    struct Worker {
        std::mutex lock;
        std::condition_variable done;
        bool busy = false;
    };
    Renderer renderer_;
    std::shared_ptr<Worker> worker_ = std::make_shared<Worker>();
    bool running_ = false;
    std::vector<Job> pending_;  // at most one a face, in request order
    lv::NewestWins latest_;
    int runs_ = 0;
};

}  // namespace lv::makeup
