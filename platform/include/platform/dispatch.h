#pragma once
// Dispatch queues in the style the application is written against:
// a main queue (drained by the Qt event loop of the main thread, or by
// drainMainQueue() in tests), global concurrent queues, private serial
// queues, once-guards, delayed calls that can be cancelled, and an
// injectable clock that delayed calls and "now" are measured with.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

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

// A clock that only moves when told. advance() fires the delayed calls that
// became due (they are submitted to their queues, in due order).
class ManualClock : public Clock {
public:
    explicit ManualClock(double start = 1.0e9) : t_(start) {}
    double now() const override { return t_.load(); }
    void advance(double seconds);
    void set(double t);
private:
    std::atomic<double> t_;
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

} // namespace lv
