// Face crops of the segmentation: face copies and their preparation, the crop
// rectangle and scale of a face, cutting and resampling the crop for every
// image code, image decimation and conversion, and pasting a face's result
// back into the mask.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "retouch/internal/qfs_segment.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

inline int32_t Clampi(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Row sizes are rounded up to a multiple of 4 bytes: 5 pixels of 3 bytes take 15, and (15 + 3) / 4
// * 4 gives 16.
int32_t Pitch24(int32_t w)
{
    return ((3 * w + 3) / 4) * 4;
}
int32_t Pitch33(int32_t w)
{
    return ((2 * w + 3) / 4) * 4;
}

// Positions and weights are fixed point with 8 fraction bits. Other image codes, or a source under
// 2 pixels in either direction, leave d untouched and still return 0.
int32_t ResizeBilinear24(const QFS_SEGIMAGE* s, QFS_SEGIMAGE* d)
{
    if (s->i32Code != QFS_SEG_BGR24 || d->i32Code != QFS_SEG_BGR24) return 0;
    const int32_t sw = s->i32Width, sh = s->i32Height, dw = d->i32Width, dh = d->i32Height;
    if (sw < 2 || sh < 2 || dw < 1 || dh < 1) return 0;
    for (int32_t y = 0; y < dh; ++y) {
        const int32_t sy = (int32_t)(((int64_t)y * sh * 256) / dh);
        int32_t iy = sy >> 8;
        // The second row of the blend is iy + 1, so iy stops at sh - 2. At equal sizes with sh =
        // 100 the last row has sy = 99 * 256, iy = 98 and weights 0 and 256, which reads row 99
        // exactly.
        if (iy > sh - 2) iy = sh - 2;
        const int32_t wy1 = sy - iy * 256, wy0 = 256 - wy1;
        const uint8_t* r0 = s->ppu8Plane[0] + (int64_t)iy * s->pi32Pitch[0];
        const uint8_t* r1 = r0 + s->pi32Pitch[0];
        uint8_t* o = d->ppu8Plane[0] + (int64_t)y * d->pi32Pitch[0];
        for (int32_t x = 0; x < dw; ++x) {
            const int32_t sx = (int32_t)(((int64_t)x * sw * 256) / dw);
            int32_t ix = sx >> 8;
            if (ix > sw - 2) ix = sw - 2;
            const int32_t wx1 = sx - ix * 256, wx0 = 256 - wx1;
            for (int c = 0; c < 3; ++c) {
                const int32_t p00 = r0[3 * ix + c], p01 = r0[3 * ix + 3 + c], p10 = r1[3 * ix + c],
                              p11 = r1[3 * ix + 3 + c];
                // Each pair of weights adds up to 256, so the four products add up to 65536, which
                // the division removes again.
                o[3 * x + c] =
                    (uint8_t)((p00 * wx0 * wy0 + p01 * wx1 * wy0 + p10 * wx0 * wy1 + p11 * wx1 * wy1) / 65536);
            }
        }
    }
    return 0;
}

// cs and rs are the source steps per output pixel with 16 fraction bits. Output is built in pairs
// of two pixels sharing one chroma sample, and rows that fall outside the source are skipped,
// leaving the output row as it was.
void ResizeNearestYUYV(const QFS_SEGIMAGE* s, QFS_SEGIMAGE* d, int32_t left, int32_t top, int32_t cs, int32_t rs)
{
    const int32_t dw = d->i32Width, dh = d->i32Height;
    if (dw <= 1) return;
    const int32_t rowBytes = 2 * s->i32Width;
    for (int32_t y = 0; y < dh; ++y) {
        const int32_t sy = top + (int32_t)(((int64_t)y * rs) >> 16);
        if (sy < 0 || sy >= s->i32Height) continue;
        // left is rounded down to an even pixel so that the row starts on a whole 4-byte pair;
        // otherwise luma and chroma bytes would swap roles.
        const uint8_t* row = s->ppu8Plane[0] + (int64_t)sy * s->pi32Pitch[0] + 4 * (left / 2);
        const int32_t avail = rowBytes - 4 * (left / 2);
        uint8_t* o = d->ppu8Plane[0] + (int64_t)y * d->pi32Pitch[0];
        const int64_t lastPair = (int64_t)(avail / 4 - 1) * 4;  // first byte of the last whole pair
        if (lastPair < 0) continue;
        for (int32_t j = 0; j < dw / 2; ++j) {
            // hh is the source position of the pair's first pixel and l the byte position of its
            // second. With cs = 1.5 (0x18000) and j = 1, hh is 3.0, so yb = 6 and l = 9: luma
            // comes from bytes 6 and 8, which are pixels 3 and 4, and chroma from bytes 9 and 11
            // of the pair holding pixel 4.
            const int64_t hh = (int64_t)2 * j * cs;
            int64_t l = (hh + cs) >> 15;
            int64_t yb = 2 * (hh >> 16);
            // Both offsets are held within the last whole pair, so the chroma lookups below cannot
            // run past the row.
            if (l > lastPair + 3) l = lastPair + 3;
            if (yb > lastPair + 2) yb = lastPair + 2;
            o[4 * j] = row[yb & ~int64_t(1)];
            o[4 * j + 2] = row[l & ~int64_t(1)];
            o[4 * j + 1] = row[(l & ~int64_t(3)) + 1];
            o[4 * j + 3] = row[l | 3];
        }
    }
}

}  // namespace

extern "C" {

// Fills in the size, code and pitches and allocates the planes. The record is zeroed first, so one
// that still owns planes must be freed before it is passed in.
int32_t QFS_AllocSegImage(QMEM_HANDLE hMem, QFS_SEGIMAGE* img, int32_t code, int32_t w, int32_t h)
{
    if (!img) return QFS_SEG_NULL;
    std::memset(img, 0, sizeof *img);
    img->i32Code = code;
    img->i32Width = w;
    img->i32Height = h;
    // An empty size is a success for these codes and leaves both plane pointers null, so a return
    // of 0 alone does not promise pixels.
    if (w <= 0 || h <= 0) return code == 16 || code == 32 || code == 33 || code == 48 || code == 49 ? 0 : QFS_SEG_CODE;
    int64_t bytes;
    switch (code) {
    case QFS_SEG_BGR24:
    case QFS_SEG_YCC24:
        img->pi32Pitch[0] = Pitch24(w);
        bytes = (int64_t)img->pi32Pitch[0] * h;
        break;
    case QFS_SEG_YUYV:
        img->pi32Pitch[0] = Pitch33(w);
        bytes = (int64_t)img->pi32Pitch[0] * h;
        break;
    case QFS_SEG_NV21:
    case QFS_SEG_NV12:
        img->pi32Pitch[0] = ((w + 3) / 4) * 4;
        // The second plane holds two bytes for each pair of pixels: a width of 7 gives 3 pairs, 6
        // bytes, and a pitch of 8.
        img->pi32Pitch[1] = (((w / 2) * 2 + 3) / 4) * 4;
        bytes = (int64_t)img->pi32Pitch[0] * h;
        break;
    default:
        return QFS_SEG_CODE;
    }
    // The size is computed in 64 bits and checked here because the allocator takes a 32-bit count.
    if (bytes > 0x7FFFFF00) return QFS_SEG_NOMEM;
    img->ppu8Plane[0] = (uint8_t*)QMem_Alloc(hMem, (int32_t)bytes);
    if (!img->ppu8Plane[0]) return QFS_SEG_NOMEM;
    if (code == QFS_SEG_NV21 || code == QFS_SEG_NV12) {
        const int32_t cb = img->pi32Pitch[1] * (h / 2);
        // An image one row high has no chroma rows; asking for 4 bytes keeps the request above
        // zero, so a null result can only mean failure.
        img->ppu8Plane[1] = (uint8_t*)QMem_Alloc(hMem, cb > 0 ? cb : 4);
        if (!img->ppu8Plane[1]) {
            QFS_FreeSegImage(hMem, img);
            return QFS_SEG_NOMEM;
        }
    } else {
        // The packed codes start out black or zero because the resizers may leave pixels
        // unwritten; the two-plane codes are not cleared.
        std::memset(img->ppu8Plane[0], 0, (size_t)bytes);
    }
    return QFS_SEG_OK;
}

// Clears the plane pointers but keeps size and code, so a repeated call is harmless.
void QFS_FreeSegImage(QMEM_HANDLE hMem, QFS_SEGIMAGE* img)
{
    if (!img) return;
    for (int i = 0; i < 2; ++i)
        if (img->ppu8Plane[i]) {
            QMem_Free(hMem, img->ppu8Plane[i]);
            img->ppu8Plane[i] = nullptr;
        }
}

// An empty mask is a success with null data. Otherwise the mask starts at zero, which the pasting
// of faces relies on, since it only ever raises values.
int32_t QFS_AllocSegMask(QMEM_HANDLE hMem, QFS_SEGMASK* m, int32_t w, int32_t h)
{
    if (!m) return QFS_SEG_NULL;
    m->i32Width = w;
    m->i32Height = h;
    m->i32Pitch = ((w + 3) / 4) * 4;
    m->pu8Data = nullptr;
    const int64_t n = (int64_t)m->i32Pitch * h;
    if (n <= 0) return QFS_SEG_OK;
    if (n > 0x7FFFFF00) return QFS_SEG_NOMEM;
    m->pu8Data = (uint8_t*)QMem_Alloc(hMem, (int32_t)n);
    if (!m->pu8Data) return QFS_SEG_NOMEM;
    std::memset(m->pu8Data, 0, (size_t)n);
    return QFS_SEG_OK;
}

void QFS_FreeSegMask(QMEM_HANDLE hMem, QFS_SEGMASK* m)
{
    if (m && m->pu8Data) {
        QMem_Free(hMem, m->pu8Data);
        m->pu8Data = nullptr;
    }
}

// i32Count must still match pPoints when this runs. The whole record is zeroed at the end, so it
// can be freed twice or filled again.
void QFS_FreeFaces(QMEM_HANDLE hMem, QFS_SEGFACES* f)
{
    if (!f) return;
    if (f->pPoints) {
        for (int32_t i = 0; i < f->i32Count; ++i)
            if (f->pPoints[i].pPoints) QMem_Free(hMem, f->pPoints[i].pPoints);
        QMem_Free(hMem, f->pPoints);
    }
    if (f->prcFace) QMem_Free(hMem, f->prcFace);
    if (f->pi32Angle) QMem_Free(hMem, f->pi32Angle);
    std::memset(f, 0, sizeof *f);
}

// Divides every coordinate by fx or fy. c is overwritten without freeing what it held, and it
// stays empty when there are no faces or a factor is not positive.
int32_t QFS_CopyFacesScaled(QMEM_HANDLE hMem, float fx, float fy, const QFS_SEGFACES* s, QFS_SEGFACES* c)
{
    if (!s || !c || !s->prcFace) return QFS_SEG_NULL;
    std::memset(c, 0, sizeof *c);
    if (s->i32Count < 1) return QFS_SEG_NOFACES;
    if (fx <= 0 || fy <= 0) return QFS_SEG_BADVALUE;
    const int32_t n = s->i32Count;
    // The reciprocals have 10 fraction bits and are truncated, so results can fall just short:
    // with fx = 3, kx is 341 and 300 becomes 102300 >> 10 = 99, while fx = 2 gives exactly 512.
    const int32_t kx = (int32_t)(1024.0f / fx), ky = (int32_t)(1024.0f / fy);
    auto X = [&](int32_t v) { return (int32_t)(((int64_t)v * kx) >> 10); };
    auto Y = [&](int32_t v) { return (int32_t)(((int64_t)v * ky) >> 10); };
    c->i32Count = n;
    c->prcFace = (QRECT*)QMem_Alloc(hMem, n * 16);
    c->pi32Angle = (int32_t*)QMem_Alloc(hMem, n * 4);
    c->pPoints = (QFS_POINTSET*)QMem_Alloc(hMem, n * (int32_t)sizeof(QFS_POINTSET));
    if (!c->prcFace || !c->pi32Angle || !c->pPoints) {
        QFS_FreeFaces(hMem, c);
        return QFS_SEG_NOMEM;
    }
    std::memset(c->pPoints, 0, (size_t)n * sizeof(QFS_POINTSET));
    for (int32_t i = 0; i < n; ++i) {
        const QRECT& r = s->prcFace[i];
        c->prcFace[i] = QRECT{X(r.left), Y(r.top), X(r.right), Y(r.bottom)};
        // The copy gets an angle array even if the source has none, which gives QFS_PrepareFaces a
        // place to store the angles it works out.
        c->pi32Angle[i] = s->pi32Angle ? s->pi32Angle[i] : 0;
        if (s->pPoints && s->pPoints[i].i32Count > 0 && s->pPoints[i].pPoints) {
            const int32_t k = s->pPoints[i].i32Count;
            c->pPoints[i].pPoints = (QPOINT*)QMem_Alloc(hMem, k * 8);
            if (!c->pPoints[i].pPoints) {
                QFS_FreeFaces(hMem, c);
                return QFS_SEG_NOMEM;
            }
            c->pPoints[i].i32Count = k;
            for (int32_t j = 0; j < k; ++j)
                c->pPoints[i].pPoints[j] = QPOINT{X(s->pPoints[i].pPoints[j].x), Y(s->pPoints[i].pPoints[j].y)};
        }
    }
    return QFS_SEG_OK;
}

// A factor of 1 gives a multiplier of 1024, which the shift by 10 cancels exactly, so coordinates
// come through unchanged.
int32_t QFS_CopyFaces(QMEM_HANDLE hMem, const QFS_SEGFACES* s, QFS_SEGFACES* c)
{
    return QFS_CopyFacesScaled(hMem, 1.0f, 1.0f, s, c);
}

// Works in place: clamps rectangles and points to the picture, grows each rectangle to cover its
// points, and derives the face angle from two reference points. Since it modifies its input, it
// belongs on a copy when the caller's values must survive.
int32_t QFS_PrepareFaces(QFS_SEGFACES* f, int32_t W, int32_t H)
{
    if (!f || !f->prcFace) return QFS_SEG_NULL;
    for (int32_t i = 0; i < f->i32Count; ++i) {
        QRECT& r = f->prcFace[i];
        r.left = Clampi(r.left, 0, W - 1);
        r.right = Clampi(r.right, 0, W - 1);
        r.top = Clampi(r.top, 0, H - 1);
        r.bottom = Clampi(r.bottom, 0, H - 1);
        if (!f->pPoints || !f->pPoints[i].pPoints) continue;
        QFS_POINTSET& ps = f->pPoints[i];
        // The extremes start inverted, so a face with a point array but a count of 0 keeps its
        // clamped rectangle.
        int32_t minx = W - 1, maxx = 0, miny = H - 1, maxy = 0;
        for (int32_t j = 0; j < ps.i32Count; ++j) {
            QPOINT& p = ps.pPoints[j];
            p.x = Clampi(p.x, 0, W - 1);
            p.y = Clampi(p.y, 0, H - 1);
            if (p.x < minx) minx = p.x;
            if (p.x > maxx) maxx = p.x;
            if (p.y < miny) miny = p.y;
            if (p.y > maxy) maxy = p.y;
        }
        r.left = r.left < minx ? r.left : minx;
        if (r.left < 0) r.left = 0;
        r.right = r.right > maxx ? r.right : maxx;
        if (r.right > W - 1) r.right = W - 1;
        r.top = r.top < miny ? r.top : miny;
        if (r.top < 0) r.top = 0;
        r.bottom = r.bottom > maxy ? r.bottom : maxy;
        if (r.bottom > H - 1) r.bottom = H - 1;
        const QPOINT* p = ps.pPoints;
        QPOINT L, R;
        // The number of points tells which layout is in use, and so where L and R are found:
        // directly for 4, as midpoints of two points for 16 and 95. With any other count the given
        // angle is kept.
        if (ps.i32Count == 4) {
            L = p[0];
            R = p[1];
        } else if (ps.i32Count == 16) {
            L = QPOINT{(p[0].x + p[3].x) / 2, (p[0].y + p[3].y) / 2};
            R = QPOINT{(p[4].x + p[7].x) / 2, (p[4].y + p[7].y) / 2};
        } else if (ps.i32Count == 95) {
            L = QPOINT{(p[39].x + p[45].x) / 2, (p[39].y + p[45].y) / 2};
            R = QPOINT{(p[51].x + p[57].x) / 2, (p[51].y + p[57].y) / 2};
        } else {
            continue;
        }
        // dy is taken upside down because image rows grow downward, so angles run
        // counterclockwise. L = (100,100) and R = (150,50) give dx = 50, dy = 50 and about 45
        // degrees.
        const int32_t dx = R.x - L.x, dy = L.y - R.y;
        int32_t a;
        if (dx == 0)
            a = dy > 0 ? 90 : 270;
        else if (dy == 0)
            a = dx > 0 ? 0 : 180;
        else {
            const float q = (float)dy / (float)dx;
            const int32_t t = (int32_t)((double)(QFS_ATan(q) * 180.0f) / kPi);
            // The arctangent alone covers only -90 to 90 degrees. dx = -50, dy = -50 also has a
            // quotient of 1 and becomes about 225; dx = 50, dy = -50 gives about -45 and becomes
            // 315.
            a = dx < 0 ? t + 180 : (dy < 0 ? t + 360 : t);
        }
        if (f->pi32Angle) f->pi32Angle[i] = a;
    }
    return QFS_SEG_OK;
}

// Enlarges the face rectangle by an amount that depends on its angle a in degrees. Within T
// degrees of a right angle fixed margins are used; otherwise the margins follow the slanted
// direction of the face.
int32_t QFS_FaceCropRect(const QRECT* face, int32_t a, int32_t W, int32_t H, int32_t T, QRECT* out)
{
    if (!face || !out) return QFS_SEG_BADVALUE;
    const int32_t l = face->left, t = face->top, r = face->right, b = face->bottom, w = r - l, h = b - t;
    QRECT o;
    auto near = [&](int32_t c) { return (a - c < 0 ? c - a : a - c) < T; };
    if (near(0) || near(90) || near(180) || near(270) || near(360)) {
        if (a < 46 || (a >= 135 && a <= 225) || a >= 315) {
            // A face from (100,100) to (200,220) at angle 0 has w = 100 and h = 120, so it grows
            // by 25 on each side, 72 above and 120 below. Near 180 degrees the larger margin moves
            // to the top.
            const int32_t mx = (int32_t)(0.25 * w);
            o.left = l - mx;
            o.right = r + mx;
            if (a < 46 || a > 314) {
                o.top = t - (int32_t)(0.6 * h);
                o.bottom = b + h;
            } else {
                o.top = t - h;
                o.bottom = b + (int32_t)(0.6 * h);
            }
        } else {
            // For faces lying on their side the roles of the axes swap: near 90 degrees the full
            // width is added on the right, near 270 on the left.
            const int32_t my = (int32_t)(0.25 * h);
            o.top = t - my;
            o.bottom = b + my;
            if (a <= 134) {
                o.left = l - (int32_t)(0.6 * w);
                o.right = r + w;
            } else {
                o.left = l - w;
                o.right = r + (int32_t)(0.6 * w);
            }
        }
    } else {
        const float th = (float)(a * kPi / 180.0);
        float L;
        // These exact angles arrive here only when T is 0 or less, since otherwise the test above
        // has caught them.
        if (a == 0 || a == 180)
            L = (float)h;
        else if (a == 90 || a == 270)
            L = (float)w;
        else {
            const float phi = QFS_ATan(h != 0 ? (float)w / (float)h : 1e6f);
            const float pi = (float)kPi;
            // L is the length of the line through the middle of the box in the face's direction.
            // phi marks the corner: beyond it the line leaves through the left and right sides and
            // w limits it, otherwise h does.
            if ((phi < th && th < pi - phi) || (phi + pi < th && th < 2 * pi - phi)) {
                const float s = QFS_Sin(th);
                L = (float)w / (s < 0 ? -s : s);
            } else {
                const float c = QFS_Cos(th);
                L = (float)h / (c < 0 ? -c : c);
            }
        }
        const float s = QFS_Sin(th), c = QFS_Cos(th);
        const int32_t dx = (int32_t)(L * s), dy = (int32_t)(L * c);
        // The box grows by L one way and by a third of L the other. For w = h = 100 and a = 60, L
        // is about 115, so roughly 100 is added on the right, 33 on the left, 57 below and 19
        // above.
        const int32_t ux = (int32_t)((double)L * (-1.0 / 3.0) * s), uy = (int32_t)((double)L * (-1.0 / 3.0) * c);
        o.left = l + (ux < dx ? ux : dx);
        o.right = r + (ux > dx ? ux : dx);
        o.top = t + (uy < dy ? uy : dy);
        o.bottom = b + (uy > dy ? uy : dy);
    }
    if (o.left < 0) o.left = 0;
    if (o.top < 0) o.top = 0;
    if (o.right > W - 1) o.right = W - 1;
    if (o.bottom > H - 1) o.bottom = H - 1;
    *out = o;
    return QFS_SEG_OK;
}

// Rotates the two corner offsets of the box and takes the larger absolute value per axis. Sizes go
// in as pixel counts but come out as distances: 101 by 51 turned by 90 degrees gives 50 by 100.
int32_t QFS_RotatedBoxSize(int32_t w, int32_t h, int32_t a, int32_t* ow, int32_t* oh)
{
    const float th = (float)(a * kPi / 180.0);
    const float c = QFS_Cos(th), s = QFS_Sin(th);
    const float W1 = (float)(w - 1), H1 = (float)(h - 1);
    auto m2 = [](float x, float y) {
        return (x < 0 ? -x : x) > (y < 0 ? -y : y) ? (x < 0 ? -x : x) : (y < 0 ? -y : y);
    };
    *ow = (int32_t)((double)m2(W1 * c + H1 * s, H1 * s - W1 * c) + 0.5);
    *oh = (int32_t)((double)m2(W1 * s + H1 * c, H1 * c - W1 * s) + 0.5);
    return 0;
}

// Chooses the factor by which a crop is reduced, aiming at about 20000 pixels. Later limits
// override earlier ones: lo and floorScale raise the factor, hi caps both, and the final floor of
// 1 rules out enlarging.
int32_t QFS_FaceCropScale(const QRECT* crop, int32_t fs, int32_t a, float floorScale, float* out)
{
    if (!crop || !out) return QFS_SEG_NULL;
    int32_t W = crop->right - crop->left, H = crop->bottom - crop->top;
    if (a >= 20 && a <= 340) QFS_RotatedBoxSize(W, H, a, &W, &H);
    // These bounds keep fs divided by the factor between 45 and 65 once fs is at least 45. A crop
    // of 600 by 400 asks for sqrt(12) = 3.46, but with fs = 130 hi is 2.89, so 2.89 is used and
    // 130 shrinks to 45.
    const float lo = (float)(fs / 65.0), hi = (float)(fs / 45.0);
    float s = QFS_SqrtF((float)W * (float)H / 20000.0f);
    if (lo > s) s = lo;
    if (floorScale > s) s = floorScale;
    if (hi < s) s = hi;
    if (s < 1) s = 1;
    *out = s;
    return QFS_SEG_OK;
}

// d must already be allocated with the same size and the wanted code.
int32_t QFS_ConvertSegImage(const QFS_SEGIMAGE* s, QFS_SEGIMAGE* d)
{
    if (!s || !d) return QFS_SEG_NULL;
    if (s->i32Width != d->i32Width || s->i32Height != d->i32Height) return QFS_SEG_BADVALUE;
    // Equal codes return success without copying a pixel, so a caller that needs a copy has to
    // make it itself.
    if (s->i32Code == d->i32Code) return QFS_SEG_OK;
    const int32_t w = s->i32Width, h = s->i32Height;
    const int32_t sc = s->i32Code, dc = d->i32Code;
    if ((sc == QFS_SEG_NV21 || sc == QFS_SEG_NV12) && dc == QFS_SEG_YUYV) {
        if (w < 2 || h < 2) return QFS_SEG_OK;
        const int32_t pairs = w / 2 > 1 ? w / 2 : 1;
        // One chroma sample serves a block of 2 by 2 pixels, so it is written into both output
        // rows. NV21 stores Cr before Cb and NV12 the reverse, while the packed output wants Cb
        // first.
        for (int32_t r = 0; r < h / 2; ++r) {
            const uint8_t* c = s->ppu8Plane[1] + (int64_t)r * s->pi32Pitch[1];
            for (int32_t k = 0; k < pairs; ++k) {
                const uint8_t cb = sc == QFS_SEG_NV21 ? c[2 * k + 1] : c[2 * k];
                const uint8_t cr = sc == QFS_SEG_NV21 ? c[2 * k] : c[2 * k + 1];
                for (int dy = 0; dy < 2; ++dy) {
                    const uint8_t* yl = s->ppu8Plane[0] + (int64_t)(2 * r + dy) * s->pi32Pitch[0];
                    uint8_t* o = d->ppu8Plane[0] + (int64_t)(2 * r + dy) * d->pi32Pitch[0] + 4 * k;
                    o[0] = yl[2 * k];
                    o[1] = cb;
                    o[2] = yl[2 * k + 1];
                    o[3] = cr;
                }
            }
        }
        return QFS_SEG_OK;
    }
    const uint8_t* sp = s->ppu8Plane[0];
    uint8_t* dp = d->ppu8Plane[0];
    if (sc == QFS_SEG_BGR24 && dc == QFS_SEG_YUYV)
        QFS_BGRToYUYV(sp, s->pi32Pitch[0], dp, d->pi32Pitch[0], w, h);
    else if (sc == QFS_SEG_BGR24 && dc == QFS_SEG_YCC24)
        QFS_BGRToYCbCr(sp, s->pi32Pitch[0], dp, d->pi32Pitch[0], w, h);
    else if (sc == QFS_SEG_YCC24 && dc == QFS_SEG_BGR24)
        QFS_YCbCrToBGR(sp, s->pi32Pitch[0], dp, d->pi32Pitch[0], w, h);
    else if (sc == QFS_SEG_YUYV && dc == QFS_SEG_BGR24)
        QFS_YUYVToBGR(sp, s->pi32Pitch[0], dp, d->pi32Pitch[0], w, h);
    else
        return QFS_SEG_CODE;
    return QFS_SEG_OK;
}

// Cuts rectangle E, given in source pixels, and shrinks it by s into a newly allocated image.
// Two-plane input comes out as YUYV, while YUYV and BGR24 keep their code. For other codes out
// stays empty and the result is still success.
int32_t QFS_CropFaceImage(QMEM_HANDLE hMem, const QFS_SEGIMAGE* img, const QRECT* E, QFS_SEGIMAGE* out, float s)
{
    if (!img || !E || !out) return QFS_SEG_NULL;
    if (s == 0) return QFS_SEG_BADVALUE;
    std::memset(out, 0, sizeof *out);
    const int32_t W = img->i32Width, H = img->i32Height;
    const int32_t code = img->i32Code;
    if (code == QFS_SEG_NV21 || code == QFS_SEG_NV12) {
        const int32_t cw = (int32_t)((E->right - E->left) / s), ch = (int32_t)((E->bottom - E->top) / s);
        QFS_SEGIMAGE mid;
        int32_t rc = QFS_AllocSegImage(hMem, &mid, code, cw, ch);
        if (rc != 0) return rc;
        // step is s with 8 fraction bits, and adding 128 rounds to the nearest pixel: s = 2.5
        // gives 640, and output row 3 reads (1920 + 128) >> 8 = 8 rows below the top.
        const int32_t step = (int32_t)(s * 256);
        for (int32_t y = 0; y < ch; ++y) {
            const int32_t sy = Clampi(E->top + ((y * step + 128) >> 8), 0, H - 1);
            for (int32_t x = 0; x < cw; ++x) {
                const int32_t sx = Clampi(E->left + ((x * step + 128) >> 8), 0, W - 1);
                mid.ppu8Plane[0][(int64_t)y * mid.pi32Pitch[0] + x] =
                    img->ppu8Plane[0][(int64_t)sy * img->pi32Pitch[0] + sx];
            }
        }
        if (cw >= 2 && ch >= 2)
            for (int32_t y = 0; y < ch / 2; ++y) {
                // Source and output chroma are both half size, so the step stays the same and only
                // the offset and the limits are halved.
                const int32_t sy = Clampi(E->top / 2 + ((y * step + 128) >> 8), 0, H / 2 - 1);
                for (int32_t x = 0; x < cw / 2; ++x) {
                    const int32_t sx = Clampi(E->left / 2 + ((x * step + 128) >> 8), 0, W / 2 - 1);
                    const uint8_t* c = img->ppu8Plane[1] + (int64_t)sy * img->pi32Pitch[1] + 2 * sx;
                    uint8_t* o = mid.ppu8Plane[1] + (int64_t)y * mid.pi32Pitch[1] + 2 * x;
                    o[0] = c[0];
                    o[1] = c[1];
                }
            }
        // The two-plane copy is only an intermediate; it is freed whether or not the packed image
        // could be allocated.
        rc = QFS_AllocSegImage(hMem, out, QFS_SEG_YUYV, cw, ch);
        if (rc == 0) QFS_ConvertSegImage(&mid, out);
        QFS_FreeSegImage(hMem, &mid);
        return rc;
    }
    if (code == QFS_SEG_YUYV) {
        const int32_t left = Clampi(E->left, 0, W - 1), top = Clampi(E->top, 0, H - 1);
        const int32_t right = Clampi(E->right, 0, W), bottom = Clampi(E->bottom, 0, H);
        const int32_t cw = (int32_t)((right - left) / s), ch = (int32_t)((bottom - top) / s);
        if (cw <= 0 || ch <= 0) return QFS_SEG_BADVALUE;
        int32_t rc = QFS_AllocSegImage(hMem, out, QFS_SEG_YUYV, cw, ch);
        if (rc != 0) return rc;
        // The steps are recomputed from the whole-number output size so that it spans the crop:
        // 101 pixels reduced by 2 give 50 columns and a step of 2.02. Ending at W - 1 keeps the
        // last sample inside the picture.
        const int32_t cs = (int32_t)((((int64_t)(right < W - 1 ? right : W - 1) - left) << 16) / cw);
        const int32_t rs = (int32_t)((((int64_t)(bottom < H - 1 ? bottom : H - 1) - top) << 16) / ch);
        ResizeNearestYUYV(img, out, left, top, cs, rs);
        return QFS_SEG_OK;
    }
    if (code == QFS_SEG_BGR24) {
        // Here the whole picture is reduced first and the crop is cut from the result, so the
        // rectangle has to be scaled to the small image as well. Memory and time therefore depend
        // on the picture size, not on the crop.
        QFS_SEGIMAGE small;
        int32_t rc = QFS_AllocSegImage(hMem, &small, QFS_SEG_BGR24, (int32_t)(W / s), (int32_t)(H / s));
        if (rc != 0) return rc;
        ResizeBilinear24(img, &small);
        int32_t l = (int32_t)(E->left / s), t = (int32_t)(E->top / s), r = (int32_t)(E->right / s),
                b = (int32_t)(E->bottom / s);
        r = r > small.i32Width ? small.i32Width : r;
        b = b > small.i32Height ? small.i32Height : b;
        l = l < 0 ? 0 : l;
        t = t < 0 ? 0 : t;
        if (r - l < 1 || b - t < 1) {  // the crop lies outside the reduced image: no crop
            QFS_FreeSegImage(hMem, &small);
            // out is still all zero from the start of the function, so callers must check for a
            // null plane as well as the result.
            return QFS_SEG_OK;
        }
        rc = QFS_AllocSegImage(hMem, out, QFS_SEG_BGR24, r - l, b - t);
        if (rc == 0)
            for (int32_t y = 0; y < b - t; ++y)
                std::memcpy(out->ppu8Plane[0] + (int64_t)y * out->pi32Pitch[0],
                            small.ppu8Plane[0] + (int64_t)(t + y) * small.pi32Pitch[0] + 3 * l, (size_t)(r - l) * 3);
        QFS_FreeSegImage(hMem, &small);
        return rc;
    }
    return QFS_SEG_OK;
}

// Reduces s into the already allocated d by picking single pixels, without averaging. gx and gy
// apply only to the two-plane codes; the others derive their steps from the two sizes.
int32_t QFS_DecimateImage(QMEM_HANDLE hMem, const QFS_SEGIMAGE* s, QFS_SEGIMAGE* d, int32_t gx, int32_t gy)
{
    if (!s || !d) return QFS_SEG_NULL;
    if (s->i32Code != d->i32Code) return QFS_SEG_BADVALUE;
    const int32_t dw = d->i32Width, dh = d->i32Height, sw = s->i32Width, sh = s->i32Height;
    if (dw <= 0 || dh <= 0) return QFS_SEG_OK;
    switch (s->i32Code) {
    case QFS_SEG_YUYV:
        ResizeNearestYUYV(s, d, 0, 0, (int32_t)(((int64_t)sw << 16) / dw), (int32_t)(((int64_t)sh << 16) / dh));
        break;
    case QFS_SEG_BGR24: {
        if (sw == dw && sh == dh) {
            // One block copy covers all rows, which depends on both images having the same pitch,
            // as those from QFS_AllocSegImage do at equal width.
            std::memcpy(d->ppu8Plane[0], s->ppu8Plane[0], (size_t)sh * s->pi32Pitch[0]);
            break;
        }
        const int64_t dx = ((int64_t)sw << 16) / dw, dy = ((int64_t)sh << 16) / dh;
        for (int32_t y = 0; y < dh; ++y)
            for (int32_t x = 0; x < dw; ++x)
                std::memcpy(d->ppu8Plane[0] + (int64_t)y * d->pi32Pitch[0] + 3 * x,
                            s->ppu8Plane[0] + ((y * dy) >> 16) * s->pi32Pitch[0] + 3 * ((x * dx) >> 16), 3);
        break;
    }
    case QFS_SEG_NV21:
    case QFS_SEG_NV12:
        // The source must cover the full grid of gx by gy steps. If it does not, d keeps its old
        // contents and the call still reports success.
        if (sw >= gx * dw && sh >= gy * dh) {
            for (int32_t y = 0; y < dh; ++y)
                for (int32_t x = 0; x < dw; ++x)
                    d->ppu8Plane[0][(int64_t)y * d->pi32Pitch[0] + x] =
                        s->ppu8Plane[0][(int64_t)(gy * y) * s->pi32Pitch[0] + gx * x];
            if (dw >= 2 && dh >= 2)
                for (int32_t y = 0; y < dh / 2; ++y)
                    for (int32_t x = 0; x < dw / 2; ++x) {
                        // Chroma positions use the same steps on half-size planes and are held to
                        // the last sample.
                        const int32_t sx = (gx * x) < sw / 2 ? gx * x : sw / 2 - 1,
                                      sy = (gy * y) < sh / 2 ? gy * y : sh / 2 - 1;
                        std::memcpy(d->ppu8Plane[1] + (int64_t)y * d->pi32Pitch[1] + 2 * x,
                                    s->ppu8Plane[1] + (int64_t)sy * s->pi32Pitch[1] + 2 * sx, 2);
                    }
        }
        break;
    default:
        break;
    }
    return QFS_SEG_OK;
}

// Scales the result P of one face up to rectangle R of the mask with nearest samples.
int32_t QFS_PasteFaceMask(const QFS_PLANE* P, const QRECT* R, QFS_SEGMASK* m)
{
    if (!P || !R || !m || !m->pu8Data) return QFS_SEG_NULL;
    const int32_t Mw = m->i32Width, Mh = m->i32Height;
    const int32_t x0 = Clampi(R->left, 0, Mw - 1), x1 = Clampi(R->right, 0, Mw);
    const int32_t y0 = Clampi(R->top, 0, Mh - 1), y1 = Clampi(R->bottom, 0, Mh);
    if (x1 - x0 < 1 || P->width < 1) return QFS_SEG_OK;
    // The width alone sets the scale for both axes. If R is 200 wide and P 100, ratio is 2 and
    // step 512, so mask column 5 reads result column 5 * 512 >> 10 = 2.
    const float ratio = (float)(R->right - R->left) / (float)P->width;
    if (ratio <= 0) return QFS_SEG_OK;
    const int32_t step = (int32_t)(1024.0f / ratio);
    for (int32_t i = 0; i < y1 - y0; ++i) {
        const int32_t pr = (i * step) >> 10;
        // pr never decreases as i grows, so no later row could be in range either.
        if (pr >= P->height) break;
        uint8_t* o = m->pu8Data + (int64_t)(y0 + i) * m->i32Pitch;
        for (int32_t j = 0; j < x1 - x0; ++j) {
            const int32_t pc = (j * step) >> 10;
            if (pc >= P->width) continue;
            const uint8_t v = P->rows[pr][pc];
            // Keeping the larger value lets overlapping faces be pasted in any order without one
            // erasing another.
            if (v > o[x0 + j]) o[x0 + j] = v;
        }
    }
    return QFS_SEG_OK;
}

// Moves a rectangle to the origin (ox, oy) and divides it by e: left = 130 with ox = 30 and e =
// 2.5 becomes 40. left and top are held to real pixels, while right and bottom may equal W and H
// because they are exclusive ends.
int32_t QFS_MapRect(const QRECT* s, QRECT* o, int32_t W, int32_t H, int32_t ox, int32_t oy, float e)
{
    if (!s || !o || e <= 0) return QFS_SEG_NULL;
    o->left = Clampi((int32_t)((s->left - ox) / e), 0, W - 1);
    o->top = Clampi((int32_t)((s->top - oy) / e), 0, H - 1);
    o->right = Clampi((int32_t)((s->right - ox) / e), 0, W);
    o->bottom = Clampi((int32_t)((s->bottom - oy) / e), 0, H);
    return QFS_SEG_OK;
}

int32_t QFS_MergeMaskMax(const QFS_SEGMASK* s, QFS_SEGMASK* d)
{
    if (!s || !d || !s->pu8Data || !d->pu8Data) return QFS_SEG_NULL;
    if (s->i32Width != d->i32Width || s->i32Height != d->i32Height) return QFS_SEG_BADVALUE;
    for (int32_t y = 0; y < s->i32Height; ++y)
        for (int32_t x = 0; x < s->i32Width; ++x) {
            const uint8_t v = s->pu8Data[(int64_t)y * s->i32Pitch + x];
            // A nonzero source value replaces the one in d, whichever is larger: 40 over 200
            // leaves 40. Zeros leave d alone.
            if (v) d->pu8Data[(int64_t)y * d->i32Pitch + x] = v;
        }
    return QFS_SEG_OK;
}

// Finds the smallest rectangle around all pixels equal to v, with right and bottom inclusive.
int32_t QFS_ValueBox(const QFS_SEGMASK* m, int32_t v, QRECT* out)
{
    if (!m || !out) return QFS_SEG_NULL;
    // Starting from an inverted box lets the first hit set all four sides. If right is still -1 at
    // the end nothing was found, and the result is all zeros, the same as for a single hit at the
    // origin.
    QRECT r = {m->i32Width, m->i32Height, -1, -1};
    for (int32_t y = 0; y < m->i32Height; ++y)
        for (int32_t x = 0; x < m->i32Width; ++x)
            if (m->pu8Data[(int64_t)y * m->i32Pitch + x] == v) {
                if (x < r.left) r.left = x;
                if (x > r.right) r.right = x;
                if (y < r.top) r.top = y;
                if (y > r.bottom) r.bottom = y;
            }
    if (r.right < 0) r = QRECT{0, 0, 0, 0};
    *out = r;
    return QFS_SEG_OK;
}

}  // extern "C"
