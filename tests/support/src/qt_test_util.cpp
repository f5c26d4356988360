/*
 * Pumps the calling thread's event loop for tests and writes their files.
 */
#include "support/qt_test_util.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace lv::test {

bool waitUntil(const std::function<bool()>& done, double seconds)
{
    QDeadlineTimer deadline(qint64(seconds * 1000));
    for (;;) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Tested before the deadline, so even 0 seconds gives one round of events and one check.
        if (done()) return true;
        if (deadline.hasExpired()) return false;
        QThread::msleep(1);
    }
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

void processPostedEvents()
{
    // Repeated rounds reach events posted by other events, with no condition to wait for as in
    // waitUntil().
    for (int i = 0; i < 8; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

}  // namespace lv::test
