// An outline turned by deg degrees about (200, 250): eyes 100 pixels apart at
// y 200, the nose noseOff pixels along the eye line off their middle, the
// contour on an oval about the face moved contourOff pixels along the eye
// line, a closed mouth 90 pixels wide centred under the eyes.
#pragma once

#include <cmath>

#include "points/internal/qfp_stage.h"

struct TurnedOutline {
    QPOINT p[95] = {};
    double ux = 1, uy = 0;  // along the eye line
    TurnedOutline(double deg, double noseOff, double contourOff = 0)
    {
        const double a = deg * M_PI / 180;
        ux = std::cos(a), uy = std::sin(a);
        auto put = [&](int i, double x, double y) {
            const double dx = x - 200, dy = y - 250;
            p[i].x = (int32_t)lround(200 + dx * ux - dy * uy);
            p[i].y = (int32_t)lround(250 + dx * uy + dy * ux);
        };
        for (int k = 0; k < 19; ++k) {  // from the image-left eye's height round the chin
            const double t = M_PI * k / 18;
            put(k, 200 + contourOff - 110 * std::cos(t), 200 + 130 * std::sin(t));
        }
        for (int i = 19; i < 39; ++i) put(i, i < 29 ? 150 : 250, 170);
        for (int i = 0; i < 12; ++i) {
            const double t = 2 * M_PI * i / 12;
            put(39 + i, 150 + 15 * std::cos(t), 200 + 5 * std::sin(t));
            put(51 + i, 250 + 15 * std::cos(t), 200 + 5 * std::sin(t));
            put(63 + i, 200 + noseOff + 12 * std::cos(t), 250 + 20 * std::sin(t));
        }
        // corners, outer upper and lower lip, inner upper and lower lip
        const double lips[20][2] = {{155, 300}, {170, 292}, {185, 289}, {200, 290}, {215, 289}, {230, 292}, {245, 300},
                                    {230, 310}, {215, 313}, {200, 314}, {185, 313}, {170, 310}, {160, 300}, {180, 298},
                                    {200, 298}, {220, 298}, {240, 300}, {220, 303}, {200, 304}, {180, 303}};
        for (int i = 0; i < 20; ++i) put(75 + i, lips[i][0], lips[i][1]);
    }
    // a point's place along and across the eye line from the turn's centre
    double alongOf(const QPOINT& q) const { return (q.x - 200) * ux + (q.y - 250) * uy; }
    double acrossOf(const QPOINT& q) const { return -(q.x - 200) * uy + (q.y - 250) * ux; }
    // point i's move from before, along and across the eye line
    double along(const QPOINT* before, int i) const { return alongOf(p[i]) - alongOf(before[i]); }
    double across(const QPOINT* before, int i) const { return acrossOf(p[i]) - acrossOf(before[i]); }
};
