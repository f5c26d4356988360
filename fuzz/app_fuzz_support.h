// Shared by the application fuzz targets: a Qt core application and a
// private sandbox folder for the process.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

namespace lvfuzz {

// The sandbox root ($LUMVI_HOME) of this process, made on first use together
// with the core application the platform layer expects.
inline const QString& appHome()
{
    // In memory where the system has it: every stored file is written and
    // synced at once, which on a disk costs more than the reader itself.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/lumvi_fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/lumvi_fuzz-XXXXXX"));
    static const QString home = [] {
        qputenv("LUMVI_HOME", dir.path().toUtf8());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "lumvi_fuzz";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        return dir.path();
    }();
    return home;
}

}  // namespace lvfuzz
