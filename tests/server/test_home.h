#pragma once
// A scratch sandbox for one test: Documents/ and Library/ under a temporary folder.
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

class ScratchHome {
public:
    ScratchHome() {
        QDir(dir_.path()).mkpath("Documents");
        QDir(dir_.path()).mkpath("Library");
        qputenv("LUMVI_HOME", dir_.path().toUtf8());
    }
    ~ScratchHome() { qunsetenv("LUMVI_HOME"); }
    QString path() const { return dir_.path(); }
    QString documents() const { return dir_.path() + "/Documents"; }
    QString library() const { return dir_.path() + "/Library"; }

private:
    QTemporaryDir dir_;
};
