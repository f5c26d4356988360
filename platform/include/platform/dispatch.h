#pragma once
// Asynchronous calls over Qt, in the forms the application is written against.
//
// Every call that comes back to a screen or a service names a context
// QObject: it runs on the context's thread (the main thread's event loop for
// objects living there, the "main queue"), and never once the context is
// destroyed. Background work runs on one thread pool (the "global queues");
// private serial queues keep their order; delayed calls are cancellable by a
// handle or by the death of their context, and follow an injectable clock.
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

class QThreadPool;

namespace lv {

using Block = std::function<void()>;

class DelayedCall;

// ---- Clock -----------------------------------------------------------------
// Seconds since 1970 (double). Services take the clock they measure with
// (AppContext::clock()); tests hand them a ManualClock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;

    // The system clock (never null, lives for the process).
    static Clock* system();
    // Seconds since 1970 on the system clock.
    static double nowSeconds() { return system()->now(); }
};

class SystemClock : public Clock {
public:
    double now() const override;
};

// A clock that only moves when told.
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

// Handle to a delayed call; cancel() before it fired keeps it from running.
// Copies share the call.
class DelayedCall {
public:
    DelayedCall() = default;
    explicit DelayedCall(std::shared_ptr<std::atomic<bool>> c) : cancelled_(std::move(c)) {}
    void cancel()
    {
        if (cancelled_) cancelled_->store(true);
    }
    bool valid() const { return cancelled_ != nullptr; }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

enum class QueuePriority { High = 2, Default = 0, Low = -2, Background = -32768 };

// True on the thread that runs the application's event loop.
bool isMainThread();

// ---- Context-bound calls -----------------------------------------------------

namespace detail {
// A call handed to another thread. Qt's queues and thread pool synchronise
// inside Qt's own libraries, which ThreadSanitizer does not see; a hand-over
// therefore travels in an object of ours (an event for an event loop, a
// runnable for the pool) that publishes the call through an atomic once it is
// built and takes it through that atomic before running or destroying it.
struct Handover {
    virtual ~Handover() = default;
    virtual void run() = 0;
};

template <class F> struct HandoverOf final : Handover {
    explicit HandoverOf(F&& fn) : f(std::forward<F>(fn)) {}
    void run() override { f(); }
    std::decay_t<F> f;
};

template <class F> std::unique_ptr<Handover> handover(F&& f)
{
    return std::make_unique<HandoverOf<F>>(std::forward<F>(f));
}

// Posts `call` to run on the thread of `context` unless `context` is
// destroyed first.
void postCall(QObject* context, std::unique_ptr<Handover> call);

// Posts `call` to run on `thread`; false, `call` untouched, when `thread` has
// no anchor (only the application's thread has one).
bool postToThread(QThread* thread, std::unique_ptr<Handover>& call);
}  // namespace detail

// Runs `f` later on the thread of `context`; nothing when `context` is null or
// is destroyed first. Calls posted to one context run in posting order.
template <class F> void post(QObject* context, F&& f)
{
    if (!context) return;
    detail::postCall(context, detail::handover(std::forward<F>(f)));
}

// Runs `f` at once when the caller is on the thread of `context`, else posts it.
template <class F> void runOnTheDispatch(QObject* context, F&& f)
{
    if (!context) return;
    if (context->thread() == QThread::currentThread())
        std::forward<F>(f)();
    else
        post(context, std::forward<F>(f));
}

// Runs `f` later on `home`, the thread of the object `guard` held when it was
// taken, unless the object is gone by then. For callers on other threads
// than the object's: the guard is read on `home` only, so the object cannot be
// destroyed between the check and the call (a check on the calling thread
// would race with its destruction).
template <class T, class F> void postGuarded(QThread* home, const QPointer<T>& guard, F&& f)
{
    auto call = detail::handover([guard, f = std::forward<F>(f)]() mutable {
        if (guard) f();
    });
    if (detail::postToThread(home, call)) return;
    // A thread without an anchor: the object must outlive the call to post.
    if (T* c = guard.data()) detail::postCall(c, std::move(call));
}

// Runs `f` at once when the caller is on `home` and the object is alive, else
// posts it as postGuarded does.
template <class T, class F> void runOnTheDispatch(QThread* home, const QPointer<T>& guard, F&& f)
{
    if (home == QThread::currentThread()) {
        if (guard) std::forward<F>(f)();
    } else {
        postGuarded(home, guard, std::forward<F>(f));
    }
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
void runInBackground(QObject* context, Work work, Done done, QueuePriority priority = QueuePriority::Default)
{
    QPointer<QObject> guard(context);
    QThread* home = context ? context->thread() : nullptr;
    runInBackground(
        [guard, home, work = std::move(work), done = std::move(done)]() mutable {
            if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
                work();
                postGuarded(home, guard, std::move(done));
            } else {
                auto result = work();
                postGuarded(home, guard, [done = std::move(done), result = std::move(result)]() mutable {
                    done(std::move(result));
                });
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

// ---- Once ------------------------------------------------------------------
using OnceFlag = std::once_flag;
// Runs `f` once per flag, whatever thread calls first; the others wait for it.
template <class F> void once(OnceFlag& flag, F&& f)
{
    std::call_once(flag, std::forward<F>(f));
}

}  // namespace lv
