// Shows what the thread build sees across the dispatch calls: "clean" hands a
// value from the pool to the main thread as the application does (no report
// expected: the hand-over orders the write before the read), "race" also
// writes the value on the pool after handing it over (a report on
// writeAfterHandOver expected). Run by CTest in the tsan preset only.
#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/dispatch.h"

namespace {

// Written on the pool thread, read on the main thread.
int g_value = 0;
// Makes the main thread read after the pool's late write, without ordering
// the two for the sanitizer (relaxed loads and stores synchronise nothing).
std::atomic<bool> g_written{false};

__attribute__((noinline)) void writeAfterHandOver()
{
    g_value = 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool race = argc > 1 && std::strcmp(argv[1], "race") == 0;
    QCoreApplication app(argc, argv);
    QObject context;
    lv::runInBackground([race, &context] {
        g_value = 1;
        lv::post(&context, [race] {
            while (race && !g_written.load(std::memory_order_relaxed)) std::this_thread::yield();
            const int seen = g_value;
            QCoreApplication::exit(seen > 0 ? 0 : 1);
        });
        // Nothing orders this write before the read on the main thread.
        if (race) writeAfterHandOver();
        g_written.store(true, std::memory_order_relaxed);
    });
    QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(2); });
    const int rc = app.exec();
    lv::backgroundPool()->waitForDone();
    return rc;
}
