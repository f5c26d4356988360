#pragma once
// Geometry and timing shared by every screen. Screens lay out in points of a
// 320 x 568 logical phone screen; the window scales that to its own size.
// Animation durations come from here, and are 0 when animations are off
// (tests and screenshots).
#include <QColor>
#include <QSize>
#include <QString>

namespace lv::kit {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 568;
inline constexpr int kNavigationHeight = 44;

// Milliseconds of an animation of `ms`, or 0 with animations off.
int duration(int ms);
bool animationsEnabled();
void setAnimationsEnabled(bool on);

// "d490c3" or "#d490c3" as a colour; black for text that is not hex.
QColor colorWith(const QString& hex);

}  // namespace lv::kit
