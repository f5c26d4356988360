// The one entry of every application test program (lumvi_add_qt_test): a
// QApplication on the main thread, offscreen, for the whole run, and a
// scratch sandbox ($LUMVI_HOME) so that nothing lands in the user's folders.
#include <QApplication>
#include <QTemporaryDir>
#include <QThreadPool>

#include "platform/dispatch.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("LUMVI_HOME", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Work a test left running in the background (a save, a download) posts
    // back to objects of the main thread: let it end and deliver before the
    // application goes.
    lv::backgroundPool()->waitForDone(30000);
    QThreadPool::globalInstance()->waitForDone(30000);
    QCoreApplication::sendPostedEvents();
    return result;
}
