// An outline with eyes 100 pixels apart (their corners' middles at (120, 200)
// and (220, 200)), each eye's twelve points on an ellipse 40 wide and 16
// high, turned by deg about (170, 200), and key points on those corners;
// placeNose puts the nose's twelve points 60 pixels below the eyes' middle,
// `nose` pixels along the eye line from it.
#pragma once

#include <cmath>

#include "qfp.h"

struct TurnedEyes {
    QPOINT outline[95] = {};
    QPOINT keys[16] = {};
    double ux = 1, uy = 0;  // along the eyes
    QPOINT turn(double x, double y) const
    {
        return QPOINT{(int32_t)lround(170 + (x - 170) * ux - (y - 200) * uy),
                      (int32_t)lround(200 + (x - 170) * uy + (y - 200) * ux)};
    }
    explicit TurnedEyes(double deg)
    {
        ux = cos(deg * M_PI / 180), uy = sin(deg * M_PI / 180);
        for (int e = 0; e < 2; ++e) {
            const int first = e ? 51 : 39;
            const double cx = e ? 220 : 120;
            // image-left eye from its outer corner, the other from its inner one
            for (int i = 0; i < 12; ++i) {
                const double a = M_PI * i / 6;
                outline[first + i] = turn(cx - 20 * cos(a), 200 - 8 * sin(a));
            }
        }
        keys[0] = outline[39], keys[3] = outline[45], keys[4] = outline[51], keys[7] = outline[57];
    }
    TurnedEyes& placeNose(double nose)
    {
        for (int i = 63; i < 75; ++i) outline[i] = turn(170 + nose, 260 + (i - 63));
        return *this;
    }
    // a point's place along and across the eye line (from the turn's centre)
    double along(const QPOINT& p) const { return (p.x - 170) * ux + (p.y - 200) * uy; }
    double across(const QPOINT& p) const { return -(p.x - 170) * uy + (p.y - 200) * ux; }
};
