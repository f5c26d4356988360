/*
 * Keeps one process-wide animation switch, and turns hex text into colours.
 */
#include "kit/Metrics.h"

#include <atomic>

namespace lv::kit {
namespace {
std::atomic<bool> g_animations{true};
}

int duration(int ms)
{
    return g_animations.load() ? ms : 0;
}
bool animationsEnabled()
{
    return g_animations.load();
}
void setAnimationsEnabled(bool on)
{
    g_animations.store(on);
}

QColor colorWith(const QString& hex)
{
    QString h = hex.startsWith('#') ? hex.mid(1) : hex;
    bool ok = false;
    uint v = h.toUInt(&ok, 16);
    // The length counts too: "fff" parses as hex but lacks six digits, so it gives black.
    if (!ok || h.size() != 6) return QColor(Qt::black);
    return QColor((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
}

}  // namespace lv::kit
