#pragma once
// Dispatch queues in the style the application is written against:
// a main queue (drained by the Qt event loop of the main thread, or by
// drainMainQueue() in tests), global concurrent queues, private serial
// queues, once-guards, delayed calls that can be cancelled, and an
// injectable clock that delayed calls and "now" are measured with.
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

class QThreadPool;

namespace lv {

using Block = std::function<void()>;

// ---- Clock -----------------------------------------------------------------
// Seconds since 1970 (double). The system clock is the default; tests install a
// ManualClock so that delayed calls and time-dependent code are deterministic.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;

    // The clock used by the process (never null).
    static std::shared_ptr<Clock> current();
    // Installs a clock; nullptr restores the system clock.
    static void setCurrent(std::shared_ptr<Clock> clock);
    static double nowSeconds() { return current()->now(); }
};

class SystemClock : public Clock {
public:
    double now() const override;
};

class DelayedCall;

// A clock that only moves when told. advance() fires the delayed calls that
// became due (they are submitted to their queues, in due order).
//
// Delayed calls made with after(..., clock) on a manual clock wait for it:
// advance() runs the ones that became due, in due order, at once when the
// caller is on their context's thread, else posted there.
class ManualClock : public Clock {
public:
    explicit ManualClock(double start = 1.0e9) : t_(start) {}
    double now() const override { return t_.load(); }
    void advance(double seconds);
    void set(double t);
    // Delayed calls waiting for this clock (cancelled ones included until due).
    int pendingCalls() const;

private:
    friend class DelayedCall;
    friend DelayedCall after(double, QObject*, std::function<void()>, Clock*);
    struct Timer {
        QPointer<QObject> context;
        std::function<void()> call;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    void add(double due, Timer timer);
    std::atomic<double> t_;
    mutable std::mutex mutex_;
    std::multimap<double, Timer> timers_;
};

// ---- Queues ----------------------------------------------------------------
class DispatchQueue;
using QueueRef = std::shared_ptr<DispatchQueue>;

enum class QueuePriority { High = 2, Default = 0, Low = -2, Background = -32768 };

// Handle to a delayed call; cancel() before it fired keeps it from running.
class DelayedCall {
public:
    DelayedCall() = default;
    explicit DelayedCall(std::shared_ptr<std::atomic<bool>> c) : cancelled_(std::move(c)) {}
    void cancel() { if (cancelled_) cancelled_->store(true); }
    bool valid() const { return cancelled_ != nullptr; }
private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    virtual ~DispatchQueue() = default;

    // Runs the block later on this queue.
    virtual void async(Block block) = 0;
    // Runs the block on this queue and waits for it. Called from a block that
    // already runs on this queue, it runs the block at once (no deadlock).
    // main()->sync from another thread needs the main thread to drain the queue.
    virtual void sync(const Block& block) = 0;
    // True when the calling code runs on this queue.
    virtual bool isCurrent() const = 0;
    virtual std::string label() const = 0;

    // Runs the block on this queue once `seconds` have passed on the current clock.
    DelayedCall after(double seconds, Block block);

    static QueueRef main();
    static QueueRef global(QueuePriority p = QueuePriority::Default);
    static QueueRef createSerial(const std::string& label);
    // The queue whose block is running on this thread, or null.
    static DispatchQueue* currentQueue();
};

// Runs the block at once when the caller is already on `queue`, otherwise
// submits it asynchronously.
void runOnTheDispatch(const QueueRef& queue, Block block);

// True on the thread that runs the main queue.
bool isMainThread();

// Runs every block queued on the main queue so far (and those they queue),
// on the calling thread, which must be the main thread. Returns how many ran.
// Tests use it instead of spinning an event loop.
int drainMainQueue();
// Drains the main queue until `done` answers true or `timeoutSeconds` of real
// time pass (also processing Qt events when an application object exists).
bool runMainQueueUntil(const std::function<bool()>& done, double timeoutSeconds = 5.0);

// ---- Once ------------------------------------------------------------------
using OnceFlag = std::once_flag;
template <class F> void dispatchOnce(OnceFlag& flag, F&& f) { std::call_once(flag, std::forward<F>(f)); }

// ---- Context-bound calls -----------------------------------------------------
// Every call that comes back to a screen or a service names a context QObject:
// the call runs on the context's thread (the main thread's event loop for
// objects living there), and never once the context is destroyed.

// Runs `f` later on the thread of `context`; nothing when `context` is null or
// is destroyed first. Calls posted to one context run in posting order.
template <class F>
void post(QObject* context, F&& f) {
    if (!context) return;
    QMetaObject::invokeMethod(context, std::forward<F>(f), Qt::QueuedConnection);
}

// Runs `f` at once when the caller is on the thread of `context`, else posts it.
template <class F>
void runOnTheDispatch(QObject* context, F&& f) {
    if (!context) return;
    if (context->thread() == QThread::currentThread()) std::forward<F>(f)();
    else post(context, std::forward<F>(f));
}

// Runs `f` on the thread of `context` after `seconds`, measured on `clock`
// (null: the system's timers, QTimer::singleShot). The call is dropped when
// the handle is cancelled or the context dies before it fires.
DelayedCall after(double seconds, QObject* context, std::function<void()> f, Clock* clock = nullptr);

// The pool that runs background work (global queues, serial queues).
QThreadPool* backgroundPool();

// Runs `work` on the background pool.
void runInBackground(std::function<void()> work, QueuePriority priority = QueuePriority::Default);

// Runs `work` on the background pool and hands its result to `done` on the
// thread of `context` (dropped when the context died meanwhile).
template <class Work, class Done>
void runInBackground(QObject* context, Work work, Done done, QueuePriority priority = QueuePriority::Default) {
    QPointer<QObject> guard(context);
    runInBackground(
        [guard, work = std::move(work), done = std::move(done)]() mutable {
            if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
                work();
                if (QObject* c = guard.data()) post(c, std::move(done));
            } else {
                auto result = work();
                if (QObject* c = guard.data())
                    post(c, [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
            }
        },
        priority);
}

// A private serial queue: blocks run one at a time, in submission order, on
// the background pool.
class SerialQueue {
public:
    explicit SerialQueue(std::string label = {});
    ~SerialQueue();  // waits for the blocks already submitted
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> block);
    // Runs the block on the queue and waits for it; at once when called from
    // a block of this queue. Exceptions of the block reach the caller.
    void sync(const std::function<void()>& block);
    // Runs the block on the queue, then `done` on the thread of `context`.
    void async(QObject* context, std::function<void()> block, std::function<void()> done);
    bool isCurrent() const;
    const std::string& label() const { return label_; }

private:
    struct State;
    std::string label_;
    std::shared_ptr<State> state_;
};

// Runs `f` once per flag, whatever thread calls first; the others wait for it.
template <class F> void once(OnceFlag& flag, F&& f) { std::call_once(flag, std::forward<F>(f)); }

} // namespace lv
