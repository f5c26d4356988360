#include "platform/dispatch.h"
#include "platform/thread_pool.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRunnable>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace lv {

namespace {

// The main thread is the thread that ran static initialisation (the one that
// runs main()), unless a Qt application object lives elsewhere.
const std::thread::id g_mainThreadId = std::this_thread::get_id();

QThreadPool* workerPool()
{
    // Never destroyed: a pool destroyed at exit would wait for blocked work.
    // Task requests block a thread for a whole exchange, hence the width.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(64);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

thread_local const void* t_currentSerial = nullptr;

}  // namespace

// ---- Clock ----
double SystemClock::now() const
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

Clock* Clock::system()
{
    static SystemClock* clock = new SystemClock;  // stateless
    return clock;
}

void ManualClock::advance(double seconds)
{
    set(t_.load() + seconds);
}

void ManualClock::set(double t)
{
    t_.store(t);
    for (;;) {
        Timer due;
        {
            std::lock_guard<std::mutex> lk(mutex_);
            if (timers_.empty() || timers_.begin()->first > t) break;
            due = std::move(timers_.begin()->second);
            timers_.erase(timers_.begin());
        }
        if (due.cancelled->load()) continue;
        auto cancelled = due.cancelled;
        runOnTheDispatch(due.context.data(), [cancelled, call = std::move(due.call)] {
            if (!cancelled->load()) call();
        });
    }
}

void ManualClock::add(double due, Timer timer)
{
    std::lock_guard<std::mutex> lk(mutex_);
    timers_.emplace(due, std::move(timer));
}

int ManualClock::pendingCalls() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return int(timers_.size());
}

bool isMainThread()
{
    if (QCoreApplication* app = QCoreApplication::instance()) return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == g_mainThreadId;
}

// ---- context-bound calls ----
namespace {

// The hand-over objects publish their call with a release store once it is
// built; the receiving thread reads the flag with an acquire load before it
// runs or destroys the call. The flag carries no information for the program
// (Qt's queue already orders the two threads); it shows ThreadSanitizer the
// order Qt's uninstrumented queue keeps.
class Published {
public:
    void publish() { flag_.store(true, std::memory_order_release); }
    void take() const { (void)flag_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> flag_{false};
};

QEvent::Type callEventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// A call posted to a thread's anchor.
class CallEvent final : public QEvent {
public:
    explicit CallEvent(std::unique_ptr<detail::Handover> call) : QEvent(callEventType()), call_(std::move(call))
    {
        published_.publish();
    }
    ~CallEvent() override { published_.take(); }  // also when dropped unrun
    void run()
    {
        published_.take();
        if (call_) call_->run();
    }

private:
    std::unique_ptr<detail::Handover> call_;
    Published published_;
};

// Runs the calls posted to its thread, in posting order with the thread's
// other posted events.
class CallAnchor final : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() != callEventType()) return QObject::event(e);
        static_cast<CallEvent*>(e)->run();
        return true;
    }
};

// The anchor of the application's thread (a child of the application object,
// made on first use), or null for any other thread.
QObject* anchorOf(QThread* thread)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !thread || thread != app->thread()) return nullptr;
    static std::mutex mutex;
    static QPointer<CallAnchor> anchor;
    std::lock_guard<std::mutex> lk(mutex);
    if (!anchor) {
        auto* a = new CallAnchor;
        if (a->thread() != thread) a->moveToThread(thread);
        a->setParent(app);
        anchor = a;
    }
    return anchor.data();
}

// A background work item on the pool.
class Job final : public QRunnable {
public:
    explicit Job(std::function<void()> work) : work_(std::move(work)) { published_.publish(); }
    ~Job() override { published_.take(); }
    void run() override
    {
        published_.take();
        if (work_) work_();
    }

private:
    std::function<void()> work_;
    Published published_;
};

void startJob(std::function<void()> work, int priority)
{
    workerPool()->start(new Job(std::move(work)), priority);
}

}  // namespace

bool detail::postToThread(QThread* thread, std::unique_ptr<Handover>& call)
{
    QObject* anchor = anchorOf(thread);
    if (!anchor) return false;
    QCoreApplication::postEvent(anchor, new CallEvent(std::move(call)));
    return true;
}

void detail::postCall(QObject* context, std::unique_ptr<Handover> call)
{
    if (!context) return;
    QPointer<QObject> guard(context);
    std::unique_ptr<Handover> guarded = handover([guard, call = std::move(call)] {
        if (guard) call->run();
    });
    if (postToThread(context->thread(), guarded)) return;
    // A context on a thread without an anchor (an exchange running on a pool
    // thread): Qt's own queued call, which drops the call with the context.
    // The call is built and posted under a mutex the receiving thread takes
    // before it reads the call, which orders the two for the thread build.
    static std::mutex posting;
    std::lock_guard<std::mutex> lk(posting);
    QMetaObject::invokeMethod(
        context,
        [c = std::shared_ptr<Handover>(std::move(guarded))] {
            {
                std::lock_guard<std::mutex> taken(posting);
            }
            c->run();
        },
        Qt::QueuedConnection);
}

DelayedCall after(double seconds, QObject* context, std::function<void()> f, Clock* clock)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    if (!context || !f) return DelayedCall(cancelled);
    seconds = std::max(0.0, seconds);
    if (auto* manual = dynamic_cast<ManualClock*>(clock)) {
        manual->add(manual->now() + seconds, ManualClock::Timer{context, std::move(f), cancelled});
        return DelayedCall(cancelled);
    }
    const double ms = std::min(seconds * 1000.0, double(std::numeric_limits<int>::max()));
    // Precise: a coarse timer (Qt's default from 2 s up) may fire up to 5 % late,
    // 150 ms on a 3 s minimum that the user sits through.
    QTimer::singleShot(std::chrono::milliseconds(qint64(std::ceil(ms))), Qt::PreciseTimer, context,
                       [cancelled, f = std::move(f)] {
                           if (!cancelled->load()) f();
                       });
    return DelayedCall(cancelled);
}

QThreadPool* backgroundPool()
{
    return workerPool();
}

void startOn(QThreadPool* pool, std::function<void()> work, int priority)
{
    if (pool) pool->start(new Job(std::move(work)), priority);
}

void runBands(int count, int helpers, const std::function<void(int band)>& band, QThreadPool* pool)
{
    if (count <= 0 || !band) return;
    if (!pool) pool = workerPool();
    // Kept alive by the helpers: one that starts after the caller returned
    // finds no band left and touches nothing of the caller's.
    struct Shared {
        std::function<void(int)> band;
        int count = 0;
        std::atomic<int> next{0}, done{0};
        std::mutex mutex;
        std::condition_variable finished;
        void run()
        {
            for (int k; (k = next.fetch_add(1)) < count;) {
                band(k);
                if (done.fetch_add(1) + 1 == count) {
                    std::lock_guard<std::mutex> hold(mutex);
                    finished.notify_all();
                }
            }
        }
    };
    auto shared = std::make_shared<Shared>();
    shared->band = band;
    shared->count = count;
    for (int i = std::clamp(helpers, 0, count - 1); i > 0; --i) pool->start(new Job([shared] { shared->run(); }));
    shared->run();
    // Only the bands helpers are running are waited for.
    std::unique_lock<std::mutex> hold(shared->mutex);
    shared->finished.wait(hold, [&] { return shared->done.load() == count; });
}

void runInBackground(std::function<void()> work, QueuePriority priority)
{
    const int prio = priority == QueuePriority::Background ? -10 : int(priority);
    startJob(std::move(work), prio);
}

// ---- serial queues ----
struct SerialQueue::State : std::enable_shared_from_this<SerialQueue::State> {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::function<void()>> pending;
    bool running = false;

    void submit(std::function<void()> block)
    {
        bool start = false;
        {
            std::lock_guard<std::mutex> lk(mutex);
            pending.push_back(std::move(block));
            if (!running) {
                running = true;
                start = true;
            }
        }
        if (start) startJob([self = shared_from_this()] { self->drain(); }, 0);
    }
    void drain()
    {
        const void* saved = t_currentSerial;
        t_currentSerial = this;
        for (;;) {
            std::function<void()> b;
            {
                std::lock_guard<std::mutex> lk(mutex);
                if (pending.empty()) {
                    running = false;
                    idle.notify_all();
                    break;
                }
                b = std::move(pending.front());
                pending.pop_front();
            }
            if (b) b();
        }
        t_currentSerial = saved;
    }
};

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {}

SerialQueue::~SerialQueue()
{
    if (isCurrent()) return;  // destroyed by its own block: the pool keeps the state alive
    std::unique_lock<std::mutex> lk(state_->mutex);
    state_->idle.wait(lk, [this] { return !state_->running; });
}

void SerialQueue::async(std::function<void()> block)
{
    state_->submit(std::move(block));
}

void SerialQueue::async(QObject* context, std::function<void()> block, std::function<void()> done)
{
    QPointer<QObject> guard(context);
    QThread* home = context ? context->thread() : nullptr;
    state_->submit([guard, home, block = std::move(block), done = std::move(done)] {
        if (block) block();
        if (done) postGuarded(home, guard, done);
    });
}

void SerialQueue::sync(const std::function<void()>& block)
{
    if (isCurrent()) {
        block();
        return;
    }
    std::promise<void> finished;
    std::exception_ptr error;
    state_->submit([&] {
        try {
            block();
        } catch (...) {
            error = std::current_exception();
        }
        finished.set_value();
    });
    finished.get_future().wait();
    if (error) std::rethrow_exception(error);
}

bool SerialQueue::isCurrent() const
{
    return t_currentSerial == state_.get();
}

}  // namespace lv
