#include "platform/dispatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <thread>
#include <cmath>
#include <limits>

namespace lv {

namespace {

// The main thread is the thread that ran static initialisation (the one that
// runs main()), unless a Qt application object lives elsewhere.
const std::thread::id g_mainThreadId = std::this_thread::get_id();

thread_local DispatchQueue* t_currentQueue = nullptr;

struct CurrentQueueScope {
    DispatchQueue* saved;
    explicit CurrentQueueScope(DispatchQueue* q) : saved(t_currentQueue) { t_currentQueue = q; }
    ~CurrentQueueScope() { t_currentQueue = saved; }
};

std::mutex g_clockMutex;
std::shared_ptr<Clock> g_clock;

QThreadPool* workerPool() {
    // Never destroyed: a pool destroyed at exit would wait for blocked work.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(64);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

// ---- main queue ----
class MainQueue final : public DispatchQueue {
public:
    void async(Block block) override {
        bool post = false;
        {
            std::lock_guard<std::mutex> lk(mutex_);
            pending_.push_back(std::move(block));
            if (!wakeupPosted_) { wakeupPosted_ = true; post = true; }
        }
        if (post) {
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, [] { drainMainQueue(); }, Qt::QueuedConnection);
        }
    }
    void sync(const Block& block) override {
        if (isMainThread()) { CurrentQueueScope s(this); block(); return; }
        std::promise<void> done;
        async([&] { block(); done.set_value(); });
        done.get_future().wait();
    }
    bool isCurrent() const override { return isMainThread(); }
    std::string label() const override { return "main"; }

    int drain() {
        int ran = 0;
        for (;;) {
            std::deque<Block> batch;
            {
                std::lock_guard<std::mutex> lk(mutex_);
                wakeupPosted_ = false;
                batch.swap(pending_);
            }
            if (batch.empty()) return ran;
            CurrentQueueScope s(this);
            for (auto& b : batch) { if (b) b(); ++ran; }
        }
    }

private:
    std::mutex mutex_;
    std::deque<Block> pending_;
    bool wakeupPosted_ = false;
};

MainQueue& mainQueueImpl() {
    static auto* q = new std::shared_ptr<MainQueue>(std::make_shared<MainQueue>());
    return **q;
}
QueueRef mainQueueRef() {
    static QueueRef ref = mainQueueImpl().shared_from_this();
    return ref;
}

// ---- global queues ----
class GlobalQueue final : public DispatchQueue {
public:
    explicit GlobalQueue(QueuePriority p) : priority_(p) {}
    void async(Block block) override {
        int prio = priority_ == QueuePriority::Background ? -10 : int(priority_);
        workerPool()->start([this, b = std::move(block)] {
            CurrentQueueScope s(this);
            b();
        }, prio);
    }
    void sync(const Block& block) override { CurrentQueueScope s(this); block(); }
    bool isCurrent() const override { return t_currentQueue == this; }
    std::string label() const override { return "global." + std::to_string(int(priority_)); }
private:
    QueuePriority priority_;
};

// ---- serial queues ----
class SerialDispatchQueue final : public DispatchQueue {
public:
    explicit SerialDispatchQueue(std::string label) : label_(std::move(label)) {}
    void async(Block block) override {
        bool start = false;
        {
            std::lock_guard<std::mutex> lk(mutex_);
            pending_.push_back(std::move(block));
            if (!running_) { running_ = true; start = true; }
        }
        if (start) {
            auto self = std::static_pointer_cast<SerialDispatchQueue>(shared_from_this());
            workerPool()->start([self] { self->drain(); });
        }
    }
    void sync(const Block& block) override {
        if (isCurrent()) { block(); return; }
        std::promise<void> done;
        std::exception_ptr error;
        async([&] {
            try { block(); } catch (...) { error = std::current_exception(); }
            done.set_value();
        });
        done.get_future().wait();
        if (error) std::rethrow_exception(error);
    }
    bool isCurrent() const override { return t_currentQueue == this; }
    std::string label() const override { return label_; }

private:
    void drain() {
        CurrentQueueScope s(this);
        for (;;) {
            Block b;
            {
                std::lock_guard<std::mutex> lk(mutex_);
                if (pending_.empty()) { running_ = false; return; }
                b = std::move(pending_.front());
                pending_.pop_front();
            }
            if (b) b();
        }
    }
    std::string label_;
    std::mutex mutex_;
    std::deque<Block> pending_;
    bool running_ = false;
};

// ---- delayed calls ----
class Scheduler {
public:
    static Scheduler& instance() {
        static auto* s = new Scheduler;  // lives until exit; its thread is detached
        return *s;
    }
    void add(double due, QueueRef queue, Block block, std::shared_ptr<std::atomic<bool>> cancelled) {
        {
            std::lock_guard<std::mutex> lk(mutex_);
            entries_.emplace(due, Entry{std::move(queue), std::move(block), std::move(cancelled)});
            if (!started_) {
                started_ = true;
                std::thread([this] { run(); }).detach();
            }
        }
        cv_.notify_all();
    }
    // Submits every entry due at `now`, in due order.
    void fireDue(double now) {
        std::vector<Entry> due;
        {
            std::lock_guard<std::mutex> lk(mutex_);
            while (!entries_.empty() && entries_.begin()->first <= now) {
                due.push_back(std::move(entries_.begin()->second));
                entries_.erase(entries_.begin());
            }
        }
        for (auto& e : due) submit(std::move(e));
    }
    void wake() { cv_.notify_all(); }

private:
    struct Entry {
        QueueRef queue;
        Block block;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    static void submit(Entry e) {
        if (e.cancelled->load()) return;
        auto cancelled = e.cancelled;
        e.queue->async([cancelled, b = std::move(e.block)] {
            if (!cancelled->load()) b();
        });
    }
    void run() {
        std::unique_lock<std::mutex> lk(mutex_);
        for (;;) {
            if (entries_.empty()) { cv_.wait(lk); continue; }
            auto clock = Clock::current();
            double now = clock->now();
            double due = entries_.begin()->first;
            if (due <= now) {
                lk.unlock();
                fireDue(now);
                lk.lock();
                continue;
            }
            if (dynamic_cast<SystemClock*>(clock.get()))
                cv_.wait_for(lk, std::chrono::duration<double>(std::min(due - now, 1.0)));
            else
                cv_.wait_for(lk, std::chrono::milliseconds(200));  // manual clocks fire from advance()
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::multimap<double, Entry> entries_;
    bool started_ = false;
};

} // namespace

// ---- Clock ----
double SystemClock::now() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::shared_ptr<Clock> Clock::current() {
    std::lock_guard<std::mutex> lk(g_clockMutex);
    if (!g_clock) g_clock = std::make_shared<SystemClock>();
    return g_clock;
}

void Clock::setCurrent(std::shared_ptr<Clock> clock) {
    {
        std::lock_guard<std::mutex> lk(g_clockMutex);
        g_clock = clock ? std::move(clock) : std::make_shared<SystemClock>();
    }
    Scheduler::instance().wake();
}

void ManualClock::advance(double seconds) { set(t_.load() + seconds); }

void ManualClock::set(double t) {
    t_.store(t);
    if (Clock::current().get() == this) Scheduler::instance().fireDue(t);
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

void ManualClock::add(double due, Timer timer) {
    std::lock_guard<std::mutex> lk(mutex_);
    timers_.emplace(due, std::move(timer));
}

int ManualClock::pendingCalls() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return int(timers_.size());
}

// ---- queues ----
DelayedCall DispatchQueue::after(double seconds, Block block) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    double due = Clock::nowSeconds() + std::max(0.0, seconds);
    Scheduler::instance().add(due, shared_from_this(), std::move(block), cancelled);
    return DelayedCall(cancelled);
}

QueueRef DispatchQueue::main() { return mainQueueRef(); }

QueueRef DispatchQueue::global(QueuePriority p) {
    static QueueRef high = std::make_shared<GlobalQueue>(QueuePriority::High);
    static QueueRef def = std::make_shared<GlobalQueue>(QueuePriority::Default);
    static QueueRef low = std::make_shared<GlobalQueue>(QueuePriority::Low);
    static QueueRef bg = std::make_shared<GlobalQueue>(QueuePriority::Background);
    switch (p) {
    case QueuePriority::High: return high;
    case QueuePriority::Low: return low;
    case QueuePriority::Background: return bg;
    default: return def;
    }
}

QueueRef DispatchQueue::createSerial(const std::string& label) {
    return std::make_shared<SerialDispatchQueue>(label);
}

DispatchQueue* DispatchQueue::currentQueue() { return t_currentQueue; }

void runOnTheDispatch(const QueueRef& queue, Block block) {
    if (!queue) return;
    if (queue->isCurrent()) block();
    else queue->async(std::move(block));
}

bool isMainThread() {
    if (QCoreApplication* app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == g_mainThreadId;
}

int drainMainQueue() { return mainQueueImpl().drain(); }

bool runMainQueueUntil(const std::function<bool()>& done, double timeoutSeconds) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        drainMainQueue();
        if (done()) return true;
        if (timer.elapsed() > qint64(timeoutSeconds * 1000)) return false;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ---- context-bound calls ----
DelayedCall after(double seconds, QObject* context, std::function<void()> f, Clock* clock) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    if (!context || !f) return DelayedCall(cancelled);
    seconds = std::max(0.0, seconds);
    if (auto* manual = dynamic_cast<ManualClock*>(clock)) {
        manual->add(manual->now() + seconds, ManualClock::Timer{context, std::move(f), cancelled});
        return DelayedCall(cancelled);
    }
    const double ms = std::min(seconds * 1000.0, double(std::numeric_limits<int>::max()));
    QTimer::singleShot(std::chrono::milliseconds(qint64(std::ceil(ms))), context, [cancelled, f = std::move(f)] {
        if (!cancelled->load()) f();
    });
    return DelayedCall(cancelled);
}

QThreadPool* backgroundPool() { return workerPool(); }

void runInBackground(std::function<void()> work, QueuePriority priority) {
    int prio = priority == QueuePriority::Background ? -10 : int(priority);
    workerPool()->start(std::move(work), prio);
}

namespace {
thread_local const void* t_currentSerial = nullptr;
}

struct SerialQueue::State : std::enable_shared_from_this<SerialQueue::State> {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::function<void()>> pending;
    bool running = false;

    void submit(std::function<void()> block) {
        bool start = false;
        {
            std::lock_guard<std::mutex> lk(mutex);
            pending.push_back(std::move(block));
            if (!running) { running = true; start = true; }
        }
        if (start) workerPool()->start([self = shared_from_this()] { self->drain(); });
    }
    void drain() {
        const void* saved = t_currentSerial;
        t_currentSerial = this;
        for (;;) {
            std::function<void()> b;
            {
                std::lock_guard<std::mutex> lk(mutex);
                if (pending.empty()) { running = false; idle.notify_all(); break; }
                b = std::move(pending.front());
                pending.pop_front();
            }
            if (b) b();
        }
        t_currentSerial = saved;
    }
};

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {}

SerialQueue::~SerialQueue() {
    if (isCurrent()) return;  // destroyed by its own block: the pool keeps the state alive
    std::unique_lock<std::mutex> lk(state_->mutex);
    state_->idle.wait(lk, [this] { return !state_->running; });
}

void SerialQueue::async(std::function<void()> block) { state_->submit(std::move(block)); }

void SerialQueue::async(QObject* context, std::function<void()> block, std::function<void()> done) {
    QPointer<QObject> guard(context);
    state_->submit([guard, block = std::move(block), done = std::move(done)] {
        if (block) block();
        if (QObject* c = guard.data(); c && done) post(c, done);
    });
}

void SerialQueue::sync(const std::function<void()>& block) {
    if (isCurrent()) { block(); return; }
    std::promise<void> finished;
    std::exception_ptr error;
    state_->submit([&] {
        try { block(); } catch (...) { error = std::current_exception(); }
        finished.set_value();
    });
    finished.get_future().wait();
    if (error) std::rethrow_exception(error);
}

bool SerialQueue::isCurrent() const { return t_currentSerial == state_.get(); }

} // namespace lv
