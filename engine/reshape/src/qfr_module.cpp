// Reshape module: the object, the per-call flow over the faces, and the
// per-face set-up every feature shares (roll, upright frame, work
// rectangle, frame points, anchors, region list).
#include <cmath>
#include <cstring>

#include "reshape/internal/qfr_internal.h"

namespace {

const QFF_VERSION kVersion = {
    1, 2, 16521, 11, "Lumvi reshape 2.16521.11", "2026-12-13", "Lumvi imaging engine: face reshape"};

// Points per face. QFR_Process steps through the caller's flat point array in strides of this
// size, and the fixed point indices used here, the highest being 81, all fall inside it.
constexpr int32_t kPoints = 95;

int32_t Min(int32_t a, int32_t b)
{
    return a < b ? a : b;
}
int32_t Max(int32_t a, int32_t b)
{
    return a > b ? a : b;
}
int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}
int32_t Abs(int32_t v)
{
    return v < 0 ? -v : v;
}

// Skips the work when both sides are the same rows. Only rowBytes of each row are written, so
// padding up to dstPitch is left as it was.
void CopyRows(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t rowBytes, int32_t rows)
{
    if (dst == src && dstPitch == srcPitch) return;
    for (int32_t y = 0; y < rows; ++y)
        std::memmove(dst + (size_t)y * dstPitch, src + (size_t)y * srcPitch, (size_t)rowBytes);
}

// Angle of the line from point 39 to point 57 in whole degrees, 0 to 359. The arctangent is taken
// on absolute values, and the signs then pick the quadrant: (100, 100) gives 45, (-100, 100) gives
// 135, (100, -100) gives 315.
int32_t RollOf(const QPOINT* p)
{
    const int32_t dx = p[57].x - p[39].x, dy = p[57].y - p[39].y;
    int32_t angle;
    if (dx == 0) {
        angle = dy > 0 ? 90 : 270;
    } else if (dy == 0) {
        angle = dx > 0 ? 0 : 180;
    } else {
        const double A = std::atan2((double)Abs(dy), (double)Abs(dx)) * (double)57.29578f;
        double a;
        if (dx > 0 && dy > 0)
            a = A;
        else if (dx < 0 && dy > 0)
            a = 180.0 - A;
        else if (dx < 0)
            a = 180.0 + A;
        else
            a = 360.0 - A;
        angle = (int32_t)(a + 0.5);
    }
    // Rounding can reach 360: dx 1000, dy -1 gives about 359.94, which rounds to 360 and wraps to
    // 0, so BuildRegions sees no roll.
    return (angle + 360) % 360;
}

// True when two of the four points lie within 2 pixels of each other on both axes: (10, 10) and
// (12, 8) count as one point, (10, 10) and (13, 10) do not.
bool Degenerate(const QPOINT* g)
{
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            if (Abs(g[i].x - g[j].x) <= 2 && Abs(g[i].y - g[j].y) <= 2) return true;
    return false;
}

// Work rectangle (even edges, inside the upright image Wp x Hp) around the
// outer eye corners and the mouth corners.
QRECT WorkRect(const QPOINT* p, int32_t Wp, int32_t Hp)
{
    const int idx[4] = {39, 57, 75, 81};
    int32_t minY = Hp, maxY = 0, minX = Wp, maxX = 0;
    for (int k : idx) {
        minY = Min(minY, p[k].y);
        maxY = Max(maxY, p[k].y);
        minX = Min(minX, p[k].x);
        maxX = Max(maxX, p[k].x);
    }
    const int32_t h = maxY - minY, w = maxX - minX;
    QRECT work;
    // The margins are 3/5 of the height above, 2/5 below and 2/5 of the width on each side. Odd
    // top and left edges round up, odd bottom and right edges down, so rounding never widens the
    // rectangle. With y from 100 to 180, top is 52 and bottom 212.
    work.top = (minY - 3 * h / 5 + 1) & ~1;
    work.bottom = (maxY + 2 * h / 5) & ~1;
    work.left = (minX - 2 * w / 5 + 1) & ~1;
    work.right = (maxX + 2 * w / 5) & ~1;
    // Gives a collapsed rectangle two pixels before the image limits apply. Points outside the
    // image can still leave it empty afterwards.
    if (work.bottom <= work.top) work.bottom = work.top + 2;
    if (work.right <= work.left) work.right = work.left + 2;
    if (work.top < 0) work.top = 0;
    if (work.left < 0) work.left = 0;
    if (work.right > Wp) work.right = Wp & ~1;
    if (work.bottom > Hp) work.bottom = Hp & ~1;

    return work;
}

// Frame points f0..f11: the eyes' corners and lids, the mouth's corners,
// top and bottom, inside the upright image.
void FramePoints(const QPOINT* p, int32_t Wp, int32_t Hp, QPOINT f[12])
{
    const int32_t x1 = p[39].x, y1 = p[39].y, y2 = p[57].y;
    int32_t x2 = p[57].x;
    // Keeps the two outer corners at least 6 apart, so that t below is at least 1 and the inner
    // points f3 and f4 move off the corners.
    if (Abs(x2 - x1) <= 5) x2 = x1 + 6;
    const int32_t t = 3 * (x2 - x1) / 10, u = 3 * (y2 - y1) / 10;
    // V is six times the mean vertical distance from the eye corners to the mouth corners. With
    // eyes at y 100 and mouth at y 200, V is 600, giving k 33, m 27 and n 10. The divisions
    // truncate at each step, so regrouping them changes the results.
    const int32_t V = 3 * ((p[75].y + p[81].y) - y1 - y2);
    const int32_t k = ((V / 20) * 10) / 9, m = ((V / 20) * 9) / 10, n = V / 60;
    f[0] = {x1, y1};
    f[3] = {x1 + t, y1 + u};
    f[1] = {x1 - y1 / 10, f[3].y - k};
    f[2] = {f[3].x + y1 / 10, f[3].y - m};
    f[4] = {x2 - t, y2 - u};
    f[5] = {f[4].x - f[4].y / 10, f[4].y - m};
    f[6] = {x2 + y2 / 10, f[4].y - k};
    f[7] = {x2, y2};
    f[8] = p[75];
    f[9] = {(p[75].x + p[81].x) / 2, (p[75].y + p[81].y) / 2 - n};
    f[10] = p[81];
    f[11] = {f[9].x, (p[75].y + p[81].y) / 2 + 2 * n};
    // Points beyond the image collapse onto its border here, which lets the Degenerate tests that
    // follow notice a face lying largely outside.
    for (int32_t i = 0; i < 12; ++i) {
        f[i].x = Clamp(f[i].x, 0, Wp - 1);
        f[i].y = Clamp(f[i].y, 0, Hp - 1);
    }
}

// Anchors a0..a23 from the frame points and the face's points.
void PlaceAnchors(const QPOINT* p, const QPOINT f[12], QPOINT* a)
{
    // S and U sit a quarter and three quarters of the way from point 45 to point 51: x 100 and 140
    // give 110 and 130.
    const int32_t S = p[45].x + (p[51].x - p[45].x) / 4, U = p[51].x - (p[51].x - p[45].x) / 4;
    a[0] = f[0];
    a[1] = f[7];
    a[2] = f[8];
    a[3] = f[10];
    a[4] = p[19];
    a[5] = p[24];
    a[6] = f[3];
    a[7] = f[4];
    a[8] = p[34];
    a[9] = p[29];
    a[10] = f[9];
    a[11] = f[11];
    a[12] = {S, p[45].y + 2 * (p[67].y - p[45].y) / 3};
    a[13] = {U, p[51].y + 2 * (p[70].y - p[51].y) / 3};
    a[14] = p[67];
    a[15] = p[70];
    a[16] = p[3];
    a[17] = p[15];
    // Anchors 18, 19, 21 and 22 are not assigned here and keep the zeros BuildRegions wrote
    // beforehand.
    a[20] = {S, p[45].y - (p[67].y - p[45].y) / 6};
    a[23] = {U, p[51].y - (p[70].y - p[51].y) / 6};
}

// The type's regions clipped to the work rectangle and the image, the first
// three kept as the object's regions.
int32_t ListTypeRegions(QFR_OBJECT* o, const QFR_IMAGE* img, QRECT work, int32_t Wp, int32_t Hp, bool mouth)
{
    const QPOINT* a = o->set.anchors;
    work.left = Max(work.left, 0);
    work.top = Max(work.top, 0);
    work.right = Min(work.right, Min(Wp, img->width));
    work.bottom = Min(work.bottom, Min(Hp, img->height));
    QFR_REGIONSET& set = o->set;
    set.work = work;
    set.mouthDegenerate = mouth ? 1 : 0;
    const int32_t rc = QFR_BuildTypeRegions(o, o->type, set.mouthDegenerate);
    if (rc != QFR_OK) return rc;
    if (o->type == QFR_TYPE_NOSE) {
        o->shade.intensity = o->intensity;
        // As PlaceAnchors sets these two, the width is U - S, about half the distance between
        // points 45 and 51.
        o->shade.noseWidth = a[23].x - a[20].x;
    }
    // Appends from regionCount, which BuildRegions has reset to 0. The clipped rectangle goes back
    // into the node as well, because QFR_WarpRegion finds the node by comparing rectangles byte
    // for byte.
    for (QFR_REGION* r = set.head; r && o->regionCount < 3; r = r->next) {
        QRECT c = r->rect;
        c.left = Max(c.left, 0);
        c.top = Max(c.top, 0);
        c.right = Min(c.right, Wp);
        c.bottom = Min(c.bottom, Hp);
        r->rect = c;
        o->regions[o->regionCount++] = c;
    }
    return QFR_OK;
}

// Per face: checks, roll, upright frame, work rectangle, frame points,
// anchors and the region list.
int32_t BuildRegions(QFR_OBJECT* o, const QFR_IMAGE* img, const QPOINT* pts, QRECT faceRect)
{
    if (img->width <= 0 || img->height <= 0 || img->layout < 1 || img->layout > 3) return QFR_BAD_ARG;
    if (img->layout == 3 && (img->width & 1)) return QFR_BAD_ARG;
    if (o->intensity > 100 || !pts) return QFR_BAD_ARG;
    QPOINT* p = (QPOINT*)QMem_Alloc(o->mem, (int32_t)sizeof(QPOINT) * kPoints);
    if (!p) return QFR_NO_MEMORY;
    // Works on a copy because the points are turned in place below, while the caller's array is
    // const.
    std::memcpy(p, pts, sizeof(QPOINT) * kPoints);
    o->width = img->width;
    o->height = img->height;
    o->layout = img->layout;

    // Must be measured before the rotation; everything computed from p afterwards is in upright
    // coordinates.
    const int32_t roll = RollOf(p);
    int32_t Wp = img->width, Hp = img->height;
    if (roll != 0) QFR_RotateToUpright(img->width, img->height, -roll, &faceRect, 1, p, kPoints, &Wp, &Hp);
    o->roll = roll;
    o->Wp = Wp;
    o->Hp = Hp;
    QFR_MakeTurn(&o->turn, img->width, img->height, roll);
    QRECT work = WorkRect(p, Wp, Hp);
    QPOINT f[12];
    FramePoints(p, Wp, Hp, f);
    const bool eye1 = Degenerate(&f[0]), eye2 = Degenerate(&f[4]), mouth = Degenerate(&f[8]);
    // One or two collapsed features are accepted; the face is refused only when both eyes and the
    // mouth have collapsed.
    if (eye1 && eye2 && mouth) {
        QMem_Free(o->mem, p);
        return QFR_BAD_ARG;
    }
    QPOINT* a = o->set.anchors;
    std::memset(a, 0, sizeof o->set.anchors);
    PlaceAnchors(p, f, a);
    QMem_Free(o->mem, p);

    o->regionCount = 0;
    // These two types use a single lens rectangle and never build a region list, matching the
    // early branch in QFR_WarpRegion.
    if (o->type == QFR_TYPE_SLENDER || o->type == QFR_TYPE_EYE) {
        std::memcpy(o->radial.anchors, a, sizeof o->radial.anchors);
        o->radial.type = o->type;
        QRECT r = work;
        QFR_LensRect(o, &r, Min(Wp, img->width), Min(Hp, img->height));
        o->radial.rect = r;
        o->regions[0] = r;
        o->regionCount = 1;
        return QFR_OK;
    }
    return ListTypeRegions(o, img, work, Wp, Hp, mouth);
}

}  // namespace

extern "C" {

int32_t QFR_Create(QMEM_HANDLE mem, int32_t type, QFR_HANDLE* out)
{
    if (!out || type < 1 || type > 6) return QFR_BAD_ARG;
    QFR_OBJECT* o = (QFR_OBJECT*)QMem_Alloc(mem, (int32_t)sizeof(QFR_OBJECT));
    if (!o) return QFR_NO_MEMORY;
    // Zeroing leaves the region list, region count and thread pool empty until they are set.
    std::memset(o, 0, sizeof *o);
    o->mem = mem;
    o->type = type;
    o->intensity = 50;
    *out = o;
    return QFR_OK;
}

int32_t QFR_SetIntensity(QFR_HANDLE h, int32_t intensity)
{
    if (!h) return QFR_BAD_ARG;
    h->intensity = Clamp(intensity, 0, 100);
    return QFR_OK;
}

// Stores the pointer only. QFR_Destroy does not release the pool, so it stays the caller's to
// manage.
int32_t QFR_SetThreadPool(QFR_HANDLE h, QTHR_POOL* pool)
{
    if (!h) return QFR_BAD_ARG;
    h->threads = pool;
    return QFR_OK;
}

int32_t QFR_Process(QFR_HANDLE h, QFR_IMAGE* in, const QFR_FACES* faces, QFR_IMAGE* out)
{
    if (!h || !in || !faces || !in->data) return QFR_BAD_ARG;
    if (in->width <= 0 || in->height <= 0) return QFR_BAD_ARG;
    const int32_t px = QFR_PixelBytes(in->layout);
    if (in->pitch < in->width * px) return QFR_BAD_ARG;
    // A null out, out equal to in, or a shared data pointer all mean working in place, and dst is
    // then null.
    const bool separate = out && out != in && out->data != in->data;
    if (separate) {
        if (out->width != in->width || out->height != in->height || out->layout != in->layout || !out->data ||
            out->pitch < out->width * px)
            return QFR_BAD_ARG;
        // Copied before the early returns below, so out holds the complete picture even with zero
        // intensity or no faces.
        CopyRows(out->data, out->pitch, in->data, in->pitch, in->width * px, in->height);
    }
    if (h->intensity == 0) return QFR_OK;
    if (faces->count < 0 || faces->pointCount < 0) return QFR_BAD_ARG;
    if (faces->count == 0) return QFR_OK;
    // pointCount is the total over all faces: two faces need 190.
    if (!faces->rects || faces->pointCount != kPoints * faces->count) return QFR_BAD_ARG;
    QFR_IMAGE* dst = separate ? out : nullptr;
    for (int32_t i = 0; i < faces->count; ++i) {
        // A missing point array is passed on as null and refused by BuildRegions.
        const QPOINT* pts = faces->points ? faces->points + (size_t)i * kPoints : nullptr;
        int32_t rc = BuildRegions(h, separate ? out : in, pts, faces->rects[i]);
        for (int32_t r = 0; rc == QFR_OK && r < h->regionCount; ++r) {
            const QRECT& q = h->regions[r];
            if (q.right <= q.left || q.bottom <= q.top) continue;
            rc = QFR_WarpRegion(h, in, dst, &q);
        }
        // Runs on failure too, so a list left by a failed build or warp is released before
        // returning.
        QFR_FreeRegions(h->mem, &h->set);
        if (rc != QFR_OK) return rc;
        // Each warp reads in and writes out, so the result so far is copied back for the next face
        // to build on. With several faces the caller's input pixels are therefore overwritten;
        // with one face they are not touched here.
        if (separate && i + 1 < faces->count)
            CopyRows(in->data, in->pitch, out->data, out->pitch, in->width * px, in->height);
    }
    return QFR_OK;
}

int32_t QFR_Destroy(QFR_HANDLE h)
{
    if (!h) return QFR_BAD_ARG;
    // The list goes first, since both its head and the allocator handle live inside the object.
    QFR_FreeRegions(h->mem, &h->set);
    QMem_Free(h->mem, h);
    return QFR_OK;
}

void QFR_GetVersion(QFF_VERSION* out)
{
    if (out) *out = kVersion;
}

}  // extern "C"

int32_t QFR_WarpRegion(QFR_OBJECT* o, QFR_IMAGE* in, QFR_IMAGE* out, const QRECT* region)
{
    if (!o || !in || !region || !in->data) return QFR_BAD_ARG;
    if (out && (out->width != in->width || out->height != in->height)) return QFR_BAD_ARG;
    if (o->type == QFR_TYPE_SLENDER || o->type == QFR_TYPE_EYE) return QFR_LensWarp(o, in, out, region);
    // The first node whose rectangle equals region decides the warp; if none matches, nothing is
    // drawn and QFR_OK is returned.
    for (QFR_REGION* r = o->set.head; r; r = r->next) {
        if (std::memcmp(&r->rect, region, sizeof(QRECT)) != 0) continue;
        if (o->type == QFR_TYPE_NOSE) return QFR_NoseShade(o, in, out, r);
        return QFR_FieldWarp(o, in, out, r);
    }
    return QFR_OK;
}
