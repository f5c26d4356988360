// A community list on the main thread, in the receiver table screen over its
// list source (rows drawn as cards), offscreen at 320 x 568:
//
// BM_AppendPage: 100 next pages of 10 rows arriving one after the other
//   (the task's completion: merge, row insertion, state report, footer),
//   each followed by the table's layout and paint; counters: the longest and
//   the 99th percentile of one page's main-thread time (ms).
// BM_Scroll1000: a list of 1,000 rows flung from top to bottom at 60 points
//   a frame (scroll, the header and footer fed, paint); counters: the
//   longest and the 99th percentile of one frame's main-thread time (ms).
// The "_cpu" counters are the same in the main thread's CPU time (apart from
// waiting for a core on a busy machine).
// A main thread that never blocks longer than 16 ms keeps every frame.
#include "content/services/ListViewReceiver.h"
#include "social/TableViewController.h"

#include "kit/Metrics.h"
#include "kit/NavigationController.h"
#include "server/lv_image_cache.h"
#include "server/lvs_manager.h"
#include "server/server_config.h"
#include "server/zn_mockup.h"
#include "support/fake_community_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

using namespace lv;
using namespace lv::community;

namespace {

const QString kSecret = QStringLiteral("00112233445566778899AABBCCDDEEFF");

// CPU time of the calling thread (ms): the work itself, apart from waiting
// for a core on a busy machine.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

class PagedSource : public ListViewReceiver {
public:
    using ListViewReceiver::ListViewReceiver;

protected:
    int32_t onLoad() override { return queue({}); }
    int32_t onLoadMore() override { return queue(QStringLiteral("x")); }

private:
    int32_t queue(const QString& previous)
    {
        auto r = manager()->getCourseListWithPreviousId(previous, 10, 100);
        return r ? r->taskId : -1;
    }
};

// A card per row: title, author, like count.
class Cards : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex&) const override { return {o.rect.width(), 74}; }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override
    {
        const auto c = i.data(ListViewReceiver::kItemRole).value<server::LVSCoursePtr>();
        const QRect r = o.rect.adjusted(10, 5, -10, 0);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(kit::colorWith("d9d9d9"));
        p->setBrush(Qt::white);
        p->drawRoundedRect(r, 5, 5);
        p->setPen(kit::colorWith("4c4c4c"));
        p->drawText(r.adjusted(10, 8, -10, -30), Qt::AlignLeft | Qt::AlignVCenter, c ? c->title : QString());
        p->setPen(kit::colorWith("324974"));
        p->drawText(r.adjusted(10, 38, -60, -8), Qt::AlignLeft | Qt::AlignVCenter,
                    c && c->author ? c->author->nick : "");
        p->setPen(kit::colorWith("d490c3"));
        p->drawText(r.adjusted(10, 38, -10, -8), Qt::AlignRight | Qt::AlignVCenter, c ? QString::number(c->likes) : "");
        p->restore();
    }
};

class ListScreen : public TableViewReceiverViewController {
public:
    using TableViewReceiverViewController::TableViewReceiverViewController;

protected:
    TableViewReceiver* beginWorking() override { return new PagedSource(services().manager, QString(), this, this); }
    QAbstractItemDelegate* makeCellDelegate() override { return new Cards(this); }
};

QVariantList page(int n, int from)
{
    QVariantList out;
    for (int i = 0; i < n; ++i) {
        auto c = std::make_shared<server::LVSCourse>();
        c->cid = QString::number(from + i);
        c->title = QStringLiteral("Soft pink lips for spring, look %1").arg(from + i);
        c->author = std::make_shared<server::LVSAuthor>();
        c->author->nick = QStringLiteral("Member %1").arg((from + i) % 17);
        c->likes = (from + i) * 7 % 1000;
        out << QVariant::fromValue(c);
    }
    return out;
}

// The community facade against a fake server that never answers: the
// benchmark ends each page's task itself, as the manager does when it arrives.
struct Setup {
    Setup() : server(kSecret)
    {
        lv::test::FakeHttpResponse hang;
        hang.hang = true;
        server.http().setFallback([hang](const lv::test::FakeHttpRequest&) { return hang; });
        server::ServerConfig cfg;
        cfg.apiHost = cfg.webHost = server.baseUrl();
        cfg.signingSecret = kSecret;
        server::LVSManager::Services s;
        s.schedule = &schedule;
        s.diskImageCache = server::LVImageCache::createAt(dir.filePath("cache"));
        s.libraryFolder = dir.filePath("Library");
        s.endpoints = std::make_shared<const server::ZNMockup>(cfg, dir.filePath("mockup.json"));
        manager = std::make_unique<server::LVSManager>(s);
        CommunityServices services;
        services.manager = manager.get();
        screen = new ListScreen(services);
        nav = std::make_unique<kit::NavigationController>(screen);
        nav->resize(320, 568);
        nav->show();
        QCoreApplication::processEvents();
    }
    ~Setup()
    {
        nav.reset();
        schedule.removeAllTask();
    }
    // Ends the source's bound task with a page.
    void arrive(const QVariantList& rows, int total)
    {
        const int32_t tid = screen->receiver()->boundTaskId();
        server::LVSTaskPtr task;
        for (const auto& list : {schedule.queuedTasks(), schedule.runningTasks()})
            for (const auto& t : list)
                if (t->tid() == tid) task = t;
        auto r = std::make_shared<server::LVSTaskResponse>();
        r->result = rows;
        r->totalNumber = total;
        emit manager->taskCompleted(task, r);
        schedule.removeTask(tid);
    }

    QTemporaryDir dir;
    lv::test::FakeCommunityServer server;
    server::LVSTaskSchedule schedule;
    std::unique_ptr<server::LVSManager> manager;
    ListScreen* screen = nullptr;
    std::unique_ptr<kit::NavigationController> nav;
};

void report(benchmark::State& state, std::vector<double> ms, const char* name, bool count = true)
{
    std::sort(ms.begin(), ms.end());
    state.counters[std::string(name) + "_max_ms"] = ms.back();
    state.counters[std::string(name) + "_p99_ms"] = ms[size_t(ms.size() * 0.99)];
    if (count) state.counters[std::string(name) + "s"] = double(ms.size());
}

void BM_AppendPage(benchmark::State& state)
{
    for (auto _ : state) {
        Setup s;
        s.arrive(page(10, 0), 2000);
        std::vector<double> ms, cpu;
        QElapsedTimer total;
        total.start();
        for (int p = 1; p <= 100; ++p) {
            s.screen->receiver()->more();
            QElapsedTimer t;
            t.start();
            const double cpu0 = threadCpuMs();
            s.arrive(page(10, p * 10), 2000);
            s.screen->contentView()->viewport()->repaint();
            ms.push_back(t.nsecsElapsed() / 1e6);
            cpu.push_back(threadCpuMs() - cpu0);
        }
        state.SetIterationTime(total.nsecsElapsed() / 1e9);
        report(state, ms, "page");
        report(state, cpu, "page_cpu", false);
    }
}

void BM_Scroll1000(benchmark::State& state)
{
    for (auto _ : state) {
        Setup s;
        s.arrive(page(10, 0), 1000);
        for (int p = 1; p < 100; ++p) {
            s.screen->receiver()->more();
            s.arrive(page(10, p * 10), 1000);
        }
        CommunityTableView* table = s.screen->contentView();
        QCoreApplication::processEvents();
        QScrollBar* bar = table->verticalScrollBar();
        std::vector<double> ms, cpu;
        QElapsedTimer total;
        total.start();
        for (int y = 0; y <= bar->maximum(); y += 60) {
            QElapsedTimer t;
            t.start();
            const double cpu0 = threadCpuMs();
            bar->setValue(y);
            table->viewport()->repaint();
            ms.push_back(t.nsecsElapsed() / 1e6);
            cpu.push_back(threadCpuMs() - cpu0);
            // a next page asked near the end is left running: nothing arrives
        }
        state.SetIterationTime(total.nsecsElapsed() / 1e9);
        state.counters["rows"] = double(table->model()->rowCount());
        report(state, ms, "frame");
        report(state, cpu, "frame_cpu", false);
    }
}

}  // namespace

BENCHMARK(BM_AppendPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Scroll1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication a(argc, argv);
    kit::setAnimationsEnabled(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
