#pragma once
// Shared set-up of the camera tests: settings over a scratch file, the
// frame-file camera, a manual clock and a recording analytics peer.
#include "common/DataSourceController.h"
#include "common/GlobalConfig.h"
#include "platform/camera.h"
#include "platform/dispatch.h"
#include "services/ShellPorts.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

namespace cameratest {

struct RecordingAnalytics : lv::shell::Analytics {
    QStringList events;
    void event(const QString& name, const QVariantMap&) override { events << name; }
};

struct Settings {
    QTemporaryDir dir;
    std::unique_ptr<GlobalConfig> config = std::make_unique<GlobalConfig>(dir.filePath("GlobalConfig.data"));
};

// A small asymmetric frame: a red block at the top left, blue at the bottom right.
inline QImage markedFrame(int w = 40, int h = 30)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::gray);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) img.setPixel(x, y, qRgb(255, 0, 0));
    for (int y = h - 6; y < h; ++y)
        for (int x = w - 4; x < w; ++x) img.setPixel(x, y, qRgb(0, 0, 255));
    return img;
}

inline void drain(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Moves a manual clock in small steps, so calls scheduled by calls that
// fall due run on time too.
inline void tick(lv::ManualClock& clock, double seconds, double step = 0.01)
{
    const double end = clock.now() + seconds;
    while (clock.now() + step < end + 1e-9) clock.advance(step);
    if (end > clock.now()) clock.set(end);
}

}  // namespace cameratest
