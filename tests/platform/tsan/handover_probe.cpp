// Shows what the thread build sees across the dispatch calls: "clean" hands a
// value from the pool to the main thread as the application does (no report
// expected: the hand-over orders the write before the read), "race" also
// writes the value on the pool after handing it over (a report on
// writeAfterHandOver expected). Run by CTest in the tsan preset only.
#include <QCoreApplication>
#include <QTimer>

#include <cstring>

#include "platform/dispatch.h"

namespace {

// Written on the pool thread, read on the main thread.
int g_value = 0;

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
        lv::post(&context, [] {
            const int seen = g_value;
            QCoreApplication::exit(seen > 0 ? 0 : 1);
        });
        // Nothing orders this write before the read on the main thread.
        if (race) writeAfterHandOver();
    });
    QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(2); });
    const int rc = app.exec();
    lv::backgroundPool()->waitForDone();
    return rc;
}
