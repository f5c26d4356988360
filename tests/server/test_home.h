#pragma once
// A scratch sandbox for one test: Documents/ and Library/ under a temporary folder.
#include "platform/paths.h"

#include <QDir>
#include <QTemporaryDir>

class ScratchHome {
public:
    ScratchHome() {
        QDir(dir_.path()).mkpath("Documents");
        QDir(dir_.path()).mkpath("Library");
        lv::Sandbox::setRootForTesting(dir_.path());
    }
    ~ScratchHome() { lv::Sandbox::setRootForTesting(QString()); }
    QString path() const { return dir_.path(); }
    QString documents() const { return lv::Sandbox::documentsDir(); }
    QString library() const { return lv::Sandbox::libraryDir(); }

private:
    QTemporaryDir dir_;
};
