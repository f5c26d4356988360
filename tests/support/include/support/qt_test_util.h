#pragma once
// Helpers every Qt test program shares (linked through lumvi_add_qt_test).
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace lv::test {

// Runs the event loop of the calling thread until `done` answers true or
// `seconds` of real time pass; true when `done` answered true.
bool waitUntil(const std::function<bool()>& done, double seconds = 10.0);

// Processes the events already posted to the calling thread (and those they
// post), without waiting for timers.
void processPostedEvents();

// Writes the bytes to a file (making its folder); false when it cannot.
bool writeFile(const QString& path, const QByteArray& bytes);

// A scratch folder for one test, removed with the object.
class ScratchDir {
public:
    ScratchDir() = default;
    QString path() const { return dir_.path(); }
    // A path below the folder ("a/b.txt" gives <folder>/a/b.txt).
    QString file(const QString& relative) const { return dir_.filePath(relative); }
    bool isValid() const { return dir_.isValid(); }

private:
    QTemporaryDir dir_;
};

}  // namespace lv::test
