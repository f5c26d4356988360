// The line between the eyes' middles, the frame the mouth's and eyes' second
// looks read the photo in.
#ifndef LUMVI_QFP_EYELINE_H
#define LUMVI_QFP_EYELINE_H

#include <math.h>
#include <stdint.h>

// The line between the eyes' middles (each the midpoint of its corners): its
// ends (l, r), length d, direction along the eyes (ex, ey) and down the face
// (nx, ny).
struct QFP_EYELINE {
    float lx, ly, rx, ry, d, ex, ey, nx, ny;
};

// false where the eyes lie under 8 pixels apart (too small to read a face by)
inline bool QFP_EyeLineOf(const int32_t p[95][2], QFP_EYELINE* e)
{
    e->lx = 0.5f * (float)(p[39][0] + p[45][0]), e->ly = 0.5f * (float)(p[39][1] + p[45][1]);
    e->rx = 0.5f * (float)(p[51][0] + p[57][0]), e->ry = 0.5f * (float)(p[51][1] + p[57][1]);
    e->d = hypotf(e->rx - e->lx, e->ry - e->ly);
    if (e->d < 8.0f) return false;
    e->ex = (e->rx - e->lx) / e->d, e->ey = (e->ry - e->ly) / e->d;
    e->nx = -e->ey, e->ny = e->ex;
    return true;
}

#endif
