/* Tile contexts of the base-level transfer: an image processed window by
 * window (each window loaded with its margins, changed, and stored back in
 * place) would read the already stored, changed samples of the windows
 * before it in its left and top margins. A tile context keeps the original
 * samples of those overlaps, saved when each window is loaded, and puts them
 * back into the margins of the windows that follow, so that every window sees
 * the image as it was: with margins wide enough for the work done on the
 * levels, the tiled result is the untiled one.
 *
 * Windows go left to right along a row of windows, rows top to bottom, each
 * at least as large as the margins. The context holds the last `top margin`
 * rows of the current and of the previous row of windows (the full width),
 * and the last `left margin` columns of the previous window of the row. */
#include "qimg.h"
#include "qimg_internal.h"

struct __tag_QIMG_TILE {
    int32_t fullW, fullH; /* the plane's image extent */
    int32_t ml, mt;       /* overlap: the base level's left and top margins */
    int32_t started;
    int32_t rowY0, rowY1; /* the current row of windows */
    uint8_t* bandPrev;    /* mt rows of the previous row's windows, from row bandPrevY */
    uint8_t* bandCur;     /* mt rows of the current row's windows, from row bandCurY */
    int32_t bandPrevY, bandCurY, bandPrevValid;
    uint8_t* column; /* ml columns of the previous window, image columns colX - ml .. colX - 1 */
    int32_t colX;    /* -1: no window before in this row */
};

namespace {

/* Geometry of a level's window in image coordinates (clipped to the image). */
struct Win {
    int32_t x0, y0, x1, y1;
};

Win windowOf(const QIMG_BPLANE* lv)
{
    Win w{lv->originX, lv->originY, lv->originX + lv->width - lv->margin.left - lv->margin.right,
          lv->originY + lv->height - lv->margin.top - lv->margin.bottom};
    if (w.x1 > lv->limitX) w.x1 = lv->limitX;
    if (w.y1 > lv->limitY) w.y1 = lv->limitY;
    return w;
}

inline uint8_t* sampleAt(const QIMG_BPLANE* lv, int32_t X, int32_t Y)
{
    return (uint8_t*)lv->data + (intptr_t)(Y - lv->originY + lv->margin.top) * lv->stride +
           (X - lv->originX + lv->margin.left);
}

/* Starts the row of windows of a window at row y (a window above the current
 * row starts the image again). */
void beginWindow(QIMG_TILE* t, const Win& w)
{
    if (t->started && w.y0 == t->rowY0) return;
    if (t->started && w.y0 == t->rowY1) {
        uint8_t* b = t->bandPrev;
        t->bandPrev = t->bandCur;
        t->bandCur = b;
        t->bandPrevY = t->bandCurY;
        t->bandPrevValid = 1;
    } else {
        t->bandPrevValid = 0;
    }
    t->started = 1;
    t->rowY0 = w.y0;
    t->rowY1 = w.y1;
    t->colX = -1;
}

}  // namespace

namespace qimg {

void tileRestore(QIMG_TILE* t, const QIMG_BPLANE* lv)
{
    const Win w = windowOf(lv);
    beginWindow(t, w);
    /* the margins' image area */
    int32_t X0 = lv->originX - lv->margin.left, Y0 = lv->originY - lv->margin.top;
    int32_t X1 = w.x1 + lv->margin.right, Y1 = w.y1 + lv->margin.bottom;
    X0 = X0 < 0 ? 0 : X0;
    Y0 = Y0 < 0 ? 0 : Y0;
    X1 = X1 > lv->limitX ? lv->limitX : X1;
    Y1 = Y1 > lv->limitY ? lv->limitY : Y1;
    /* rows above the window: the previous row of windows */
    if (t->bandPrevValid)
        for (int32_t Y = Y0 < t->bandPrevY ? t->bandPrevY : Y0; Y < w.y0 && Y < t->bandPrevY + t->mt; ++Y)
            for (int32_t X = X0; X < X1 && X < t->fullW; ++X)
                *sampleAt(lv, X, Y) = t->bandPrev[(intptr_t)(Y - t->bandPrevY) * t->fullW + X];
    /* columns left of the window, beside it: the previous window of the row */
    if (t->colX == w.x0)
        for (int32_t Y = w.y0; Y < w.y1 && Y < t->fullH; ++Y)
            for (int32_t X = X0 > t->colX - t->ml ? X0 : t->colX - t->ml; X < w.x0; ++X)
                *sampleAt(lv, X, Y) = t->column[(intptr_t)Y * t->ml + (X - (t->colX - t->ml))];
}

void tileSave(QIMG_TILE* t, const QIMG_BPLANE* lv)
{
    const Win w = windowOf(lv);
    /* the window's last mt rows, for the next row of windows */
    t->bandCurY = w.y1 - t->mt;
    for (int32_t Y = w.y1 - t->mt; Y < w.y1; ++Y) {
        if (Y < w.y0) continue;
        for (int32_t X = w.x0; X < w.x1 && X < t->fullW; ++X)
            t->bandCur[(intptr_t)(Y - t->bandCurY) * t->fullW + X] = *sampleAt(lv, X, Y);
    }
    /* its last ml columns, for the next window of the row */
    for (int32_t Y = w.y0; Y < w.y1 && Y < t->fullH; ++Y)
        for (int32_t X = w.x1 - t->ml; X < w.x1; ++X)
            if (X >= w.x0) t->column[(intptr_t)Y * t->ml + (X - (w.x1 - t->ml))] = *sampleAt(lv, X, Y);
    t->colX = w.x1;
}

}  // namespace qimg

extern "C" {

int32_t QImg_TileCreate(QMEM_HANDLE handle, QIMG_TILE** out, const QIMG_BPLANE* level)
{
    if (!out) return QERR_NULL_ARG;
    *out = nullptr;
    if (!level || level->limitX < 1 || level->limitY < 1 || level->margin.left < 0 || level->margin.top < 0)
        return QERR_SIZE;
    const int64_t band = (int64_t)level->margin.top * level->limitX;
    const int64_t column = (int64_t)level->margin.left * level->limitY;
    const int64_t bytes = (int64_t)sizeof(QIMG_TILE) + 2 * band + column + 8;
    if (bytes > 0x7FFFFFF0) return QERR_SIZE;
    auto* t = (QIMG_TILE*)QImg_Alloc(handle, (int32_t)bytes);
    if (!t) return QERR_NO_MEMORY;
    QImg_MemSet(t, 0, (int32_t)bytes);
    t->fullW = level->limitX;
    t->fullH = level->limitY;
    t->ml = level->margin.left;
    t->mt = level->margin.top;
    t->bandPrev = (uint8_t*)(t + 1);
    t->bandCur = t->bandPrev + band;
    t->column = t->bandCur + band;
    t->colX = -1;
    *out = t;
    return QERR_NONE;
}

void QImg_TileRelease(QMEM_HANDLE handle, QIMG_TILE** tile)
{
    if (!tile || !*tile) return;
    QImg_Free(handle, *tile);
    *tile = nullptr;
}

}  // extern "C"
