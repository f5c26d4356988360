/*
 * Face colour model (face histogram and inside/outside ratio map) and the
 * colour search that follows a face by mean shift on the back-projection.
 */
#include <stdlib.h>
#include <string.h>

#include "track/internal/qft_internal.h"

namespace {

// Learns which colours set a face apart from its surroundings and finds the face again by them.
// QFT_BuildFaceModels counts colour bins inside and around the face box and keeps the inner
// histogram and a 0 to 255 ratio map in the face's model slot. QFT_ColourSearch paints the ratio
// map into the shared back projection, slides a window towards its centre of mass and accepts the
// place if its colours still match the histogram. QFT_TrackAllColour does this for the faces in
// turn, then drops overlaps and closes gaps. A face needs a model before it can be searched for.
enum { BINS_COLOUR = 0, BINS_DARK = 1, BINS_GREY = 2 };

inline int32_t Lv(int32_t v)
{
    return v / 24;
}

// Spends all 11 levels on chroma near neutral: 108 to 111 gives 0, 128 gives 5, and 148 or more
// gives 10. Lv would put 128 and 140 into the same level, whereas here they are 5 and 8.
inline int32_t Dk(int32_t v)
{
    int32_t t = (v - 108) >> 2;
    return t < 0 ? 0 : t > 10 ? 10 : t;
}

// Three levels of 0 to 10 form a base-11 number, so colour bins run from 0 to 1330. Grey uses luma
// alone and gives 0 to 63. The histogram and ratio arrays must be at least that long, as nothing
// checks the index later.
inline int32_t Bin(int32_t kind, int32_t y, int32_t cb, int32_t cr)
{
    if (kind == BINS_GREY) return y >> 2;
    if (kind == BINS_DARK) return 121 * Lv(y) + 11 * Dk(cb) + Dk(cr);
    return 121 * Lv(y) + 11 * Lv(cb) + Lv(cr);
}

// Calls fn with the bin of every pixel in r, whose right and bottom edges are inclusive. There is
// no bounds check, so r must already lie inside the planes; an empty r simply does nothing. In
// grey mode the chroma planes may be null because they are not touched.
template <typename Fn>
void WalkRegion(const QRECT* r, int32_t kind, const QFT_PLANE* g, const QFT_PLANE* cb, const QFT_PLANE* cr, Fn fn)
{
    for (int32_t y = r->top; y <= r->bottom; ++y) {
        const uint8_t* gr = g->data + (size_t)y * g->pitch;
        const uint8_t* br = kind == BINS_GREY ? nullptr : cb->data + (size_t)(y >> 1) * cb->pitch;
        const uint8_t* rr = kind == BINS_GREY ? nullptr : cr->data + (size_t)(y >> 1) * cr->pitch;
        for (int32_t x = r->left; x <= r->right; ++x) {
            // Chroma has half the luma resolution. Columns are paired from the region's left edge,
            // not from column 0: with left = 5, both x = 5 and x = 6 read chroma column 2.
            int32_t c = (r->left >> 1) + ((x - r->left) >> 1);
            int32_t bin = kind == BINS_GREY ? gr[x] >> 2 : Bin(kind, gr[x], br[c], rr[c]);
            fn(x, y, bin);
        }
    }
}

// Adds to the counts already in hist, so the caller must zero it first. FaceHistograms relies on
// this to gather four bands into one histogram.
void Hist(int32_t kind, const QRECT* r, int32_t* hist, const QFT_PLANE* g, const QFT_PLANE* cb, const QFT_PLANE* cr)
{
    WalkRegion(r, kind, g, cb, cr, [&](int32_t, int32_t, int32_t bin) { hist[bin]++; });
}

// The cast to a byte needs ratio values of at most 255, which the scaling by 522240 / m
// guarantees.
void BackProject(int32_t kind, const QRECT* r, QFT_PLANE* bp, const int32_t* ratio, const QFT_PLANE* g,
                 const QFT_PLANE* cb, const QFT_PLANE* cr)
{
    if (r->right < r->left || r->bottom < r->top) return;
    WalkRegion(r, kind, g, cb, cr,
               [&](int32_t x, int32_t y, int32_t bin) { bp->data[(size_t)y * bp->pitch + x] = (uint8_t)ratio[bin]; });
}

void Clip(QRECT* r, int32_t w, int32_t h)
{
    if (r->left < 0) r->left = 0;
    if (r->top < 0) r->top = 0;
    if (r->right > w - 1) r->right = w - 1;
    if (r->bottom > h - 1) r->bottom = h - 1;
}

// Grey wins over the other kinds because that format is binned without chroma. The model and the
// search must use the same kind, since a bin number means a different colour in each.
int32_t BinKind(const QFT_CONTEXT* ctx, const QFT_FACE* f)
{
    if (ctx->format == QSVL_PAF_UYVY_ALT) return BINS_GREY;
    if (ctx->enhanced || (f->dark & 1)) return BINS_DARK;
    return BINS_COLOUR;
}

// The stretched copy is cached by the address of its source, so new pixels in the same plane go
// unnoticed until stretchDone is cleared. There is one buffer: asking for another source
// overwrites the image an earlier call returned.
const QFT_PLANE* Stretched(QFT_CONTEXT* ctx, const QFT_PLANE* src)
{
    if (!(ctx->stretchDone && ctx->stretchSource == src)) {
        QFT_RemapTone(src, &ctx->stretchImage, ctx->remapTable, 2);
        ctx->stretchDone = 1;
        ctx->stretchSource = src;
    }
    return &ctx->stretchImage;
}

/* The face box in tracking-image pixels. */
QRECT TrackBox(const QFT_CONTEXT* ctx, const QFT_FACE* f)
{
    // invFull is a Q10 factor and 512 rounds to nearest: with invFull = 512, a coordinate of 101
    // becomes 52224 >> 10 = 51.
    QRECT b;
    b.left = (f->left * ctx->invFull + 512) >> 10;
    b.top = (f->top * ctx->invFull + 512) >> 10;
    b.right = (f->right * ctx->invFull + 512) >> 10;
    b.bottom = (f->bottom * ctx->invFull + 512) >> 10;
    return b;
}

// Picks the part of the box expected to be face, in steps of an eighth of its width. For a frontal
// face with turn 1, a box of 0..79 gives e = 10, columns 10..69 and rows 10..99, so the region
// runs past the box on the chin side. The result can leave the image and must be clipped.
QRECT InnerRegion(const QRECT* b, int32_t view, int32_t turn)
{
    const int32_t l = b->left, t = b->top, r = b->right, bt = b->bottom;
    const int32_t e = (r - l + 1) >> 3;
    QRECT q;
    // Views other than 1 and 2 share the first table, and turns outside 1 to 4 are treated as turn
    // 1.
    int32_t v = (view == 1 || view == 2) ? view : 0;
    static const int8_t tab[3][4][8] = {
        /* view 0, 3, 4: x0 (l+a*e), x1 (r+b*e), y0 (t+c*e), y1 (b+d*e) */
        {{1, 0, -1, 0, 1, 0, 2, 0},
         {1, 0, 2, 0, 1, 0, -1, 0},
         {-2, 0, -1, 0, 1, 0, -1, 0},
         {1, 0, -1, 0, -2, 0, -1, 0}},
        {{-1, 0, -3, 0, 1, 0, 2, 0},
         {1, 0, 2, 0, 3, 0, 1, 0},
         {-2, 0, -1, 0, -1, 0, -3, 0},
         {-1, 0, -3, 0, -2, 0, -1, 0}},
        {{3, 0, 1, 0, 1, 0, 2, 0}, {1, 0, 2, 0, -1, 0, -3, 0}, {-2, 0, -1, 0, 3, 0, 1, 0}, {3, 0, 1, 0, -2, 0, -1, 0}}};
    int32_t tn = (turn >= 1 && turn <= 4) ? turn - 1 : 0;
    const int8_t* c = tab[v][tn];
    q.left = l + c[0] * e;
    q.right = r + c[2] * e;
    q.top = t + c[4] * e;
    q.bottom = bt + c[6] * e;
    return q;
}

int32_t RectArea(const QRECT* r)
{
    if (r->right < r->left || r->bottom < r->top) return 0;
    return (r->right - r->left + 1) * (r->bottom - r->top + 1);
}

/* Inner histogram into hist and outer bands into scratch; returns the
 * outer histogram's scale s (Q10) or -1 when the regions are empty. */
int32_t FaceHistograms(const QFT_CONTEXT* ctx, const QFT_FACE* f, int32_t kind, const QFT_PLANE* g, const QFT_PLANE* cb,
                       const QFT_PLANE* cr, int32_t* hist, int32_t* scratch, int32_t n)
{
    const int32_t W = g->width, H = g->height;
    QRECT b = TrackBox(ctx, f);
    QRECT in = InnerRegion(&b, f->view, ctx->turn);
    Clip(&in, W, H);
    memset(hist, 0, sizeof(int32_t) * n);
    memset(scratch, 0, sizeof(int32_t) * n);
    // Both arrays are already zeroed here, so a return of -1 for an empty region also wipes the
    // histogram passed in.
    int32_t innerArea = RectArea(&in);
    if (innerArea <= 0) return -1;
    Hist(kind, &in, hist, g, cb, cr);
    int32_t half = (b.right - b.left + 1) >> 1;
    // The bands reach half a box width outwards and include the box's own edge rows and columns.
    // That is why the outer area below subtracts the box without its one-pixel border.
    QRECT bands[4] = {{b.left - half, b.top - half, b.right + half, b.top},
                      {b.left - half, b.bottom, b.right + half, b.bottom + half},
                      {b.left - half, b.top, b.left, b.bottom},
                      {b.right, b.top, b.right + half, b.bottom}};
    for (QRECT& band : bands) {
        Clip(&band, W, H);
        if (RectArea(&band) > 0) Hist(kind, &band, scratch, g, cb, cr);
    }
    QRECT big = {b.left - half, b.top - half, b.right + half, b.bottom + half};
    Clip(&big, W, H);
    QRECT bc = b;
    Clip(&bc, W, H);
    int32_t outerArea = RectArea(&big) - (bc.right - bc.left - 1) * (bc.bottom - bc.top - 1);
    if (outerArea <= 0) return -1;
    // Scales the outer counts to the size of the inner region so that bins compare directly. A
    // 40-pixel frontal box well inside the image has 1350 inner and 6400 - 1444 = 4956 outer
    // pixels, so s = 278 and an outer count of 100 becomes 27.
    int32_t s = (int32_t)(((int64_t)innerArea << 10) / outerArea);
    for (int32_t k = 0; k < n; ++k) scratch[k] = (int32_t)(((int64_t)s * scratch[k]) >> 10);
    return s;
}

}  // namespace

void QFT_HistColour(const QRECT* r, int32_t* hist, const QFT_PLANE* g, const QFT_PLANE* cb, const QFT_PLANE* cr)
{
    Hist(BINS_COLOUR, r, hist, g, cb, cr);
}

void QFT_HistColourDark(const QRECT* r, int32_t* hist, const QFT_PLANE* g, const QFT_PLANE* cb, const QFT_PLANE* cr)
{
    Hist(BINS_DARK, r, hist, g, cb, cr);
}

void QFT_HistGrey(const QRECT* r, int32_t* hist, const QFT_PLANE* g)
{
    Hist(BINS_GREY, r, hist, g, nullptr, nullptr);
}

void QFT_BackProjectColour(const QRECT* r, QFT_PLANE* bp, const int32_t* ratio, const QFT_PLANE* g, const QFT_PLANE* cb,
                           const QFT_PLANE* cr)
{
    BackProject(BINS_COLOUR, r, bp, ratio, g, cb, cr);
}

void QFT_BackProjectColourDark(const QRECT* r, QFT_PLANE* bp, const int32_t* ratio, const QFT_PLANE* g,
                               const QFT_PLANE* cb, const QFT_PLANE* cr)
{
    BackProject(BINS_DARK, r, bp, ratio, g, cb, cr);
}

void QFT_BackProjectGrey(const QRECT* r, QFT_PLANE* bp, const int32_t* ratio, const QFT_PLANE* g)
{
    BackProject(BINS_GREY, r, bp, ratio, g, nullptr, nullptr);
}

// Replaces outer, in place, by how much more common each bin is inside than outside, with 128
// meaning equal. Inner 7 against outer 3 gives (8 << 7) / 4 = 256. Ratios above 16 are capped at
// 2048, and the added 1 avoids division by zero. The returned maximum can be 0, which callers must
// replace before dividing by it.
int32_t QFT_RatioHistogram(int32_t n, int32_t scale, int32_t* outer, const int32_t* inner)
{
    (void)scale;
    int32_t m = 0;
    for (int32_t k = 0; k < n; ++k) {
        int32_t o = outer[k], i = inner[k], r;
        if (i <= o)
            r = 0;
        else if (i + 1 > 16 * (o + 1))
            r = 2048;
        else
            r = ((i + 1) << 7) / (o + 1);
        outer[k] = r;
        if (r > m) m = r;
    }
    return m;
}

// With r = 522240 / m, where m is the largest ratio, the shift by 11 maps m to about 255, as
// 522240 is 255 * 2048. For m = 1000, r is 522 and the top bin becomes 254. With average set, old
// and new maps count half each, which damps sudden changes.
void QFT_ScaleModel(int32_t r, int32_t n, const int32_t* outer, int32_t* modelRatio, int32_t average)
{
    for (int32_t k = 0; k < n; ++k) {
        int32_t v = (int32_t)(((int64_t)r * outer[k]) >> 11);
        modelRatio[k] = average ? (modelRatio[k] + v) >> 1 : v;
    }
}

// Chooses the planes for building a model (purpose 1), refreshing it (2) or searching (0). Only
// luma is ever swapped for its stretched version; chroma stays as it is. A remapped face that is
// modelled from the scan image skips the stretch unless its dark bit asks for it.
void QFT_TrackingImages(QFT_CONTEXT* ctx, const QFT_FACE* f, int32_t purpose, const QFT_PLANE** g, const QFT_PLANE** cb,
                        const QFT_PLANE** cr)
{
    int32_t useScan = ctx->scanKind == 0 && (ctx->remapMode == 0 || !ctx->detectFrame || ctx->enhanced);
    if (purpose == 1 && ctx->scanKind == 0 && f->remap) useScan = 1;
    if (useScan) {
        *g = &ctx->scanImage;
        *cb = &ctx->cbImage;
        *cr = &ctx->crImage;
    } else {
        *g = &ctx->fullImage;
        *cb = &ctx->fullCb;
        *cr = &ctx->fullCr;
    }
    if (f->remap && !(purpose == 1 && useScan)) {
        *g = Stretched(ctx, *g);
    } else if ((f->dark & 1) && !ctx->enhanced) {
        *g = Stretched(ctx, *g);
    }
}

// A burst starts when faces appear after a frame without any and ends when none are left.
// prevFaceCount must be updated last, because the first test compares against the previous call.
void QFT_BurstBookkeeping(QFT_CONTEXT* ctx, const QFT_FACESTATE* fs)
{
    if (fs->count > 0 && ctx->prevFaceCount == 0) {
        ctx->burstActive = 1;
        ctx->burstKind = ctx->scanKind;
        ctx->burstCount = 0;
        if (ctx->scanKind == 2) ctx->quadrantDetect = -1;
    }
    if (fs->count == 0) ctx->burstActive = 0;
    ctx->prevFaceCount = fs->count;
}

// Gives shown faces without a model a new one and refreshes the models of the others where
// allowed. Returns 1 if some face found no free slot; the remaining faces are still handled.
int32_t QFT_BuildFaceModels(QFT_CONTEXT* ctx, QFT_FACESTATE* fs)
{
    QFT_BurstBookkeeping(ctx, fs);

    int32_t rc = 0;
    for (int32_t i = 0; i < fs->count; ++i) {
        QFT_FACE* f = &fs->faces[i];
        const int32_t kind = BinKind(ctx, f);
        const int32_t n = kind == BINS_GREY ? 64 : QFT_MODEL_BINS;
        if (f->age >= 1 && f->shown && f->modelSlot == 0) {
            const QFT_PLANE *g, *cb, *cr;
            QFT_TrackingImages(ctx, f, 1, &g, &cb, &cr);
            int32_t slot = -1;
            for (int32_t k = 0; k < fs->maxFaces; ++k)
                if (!fs->modelUsed[k]) {
                    slot = k;
                    break;
                }
            if (slot < 0) {
                rc = 1;
                continue;
            }
            // modelSlot counts from 1 so that 0 can mean no model. The slot stays claimed even if
            // the histograms below turn out empty; the zeroed ratio map then gives the search
            // nothing to climb.
            f->modelSlot = slot + 1;
            fs->modelUsed[slot] = 1;
            int32_t* hist = fs->models + (size_t)slot * QFT_MODEL_SIZE;
            int32_t* ratio = hist + QFT_MODEL_BINS;
            if (FaceHistograms(ctx, f, kind, g, cb, cr, hist, fs->scratch, n) < 0) {
                memset(ratio, 0, sizeof(int32_t) * QFT_MODEL_BINS);
                continue;
            }
            int32_t m = 0;
            for (int32_t k = 0; k < n; ++k) {
                int32_t o = fs->scratch[k], in = hist[k], r;
                // Unlike QFT_RatioHistogram, this test lets equal counts through, so a bin that is
                // empty on both sides gets 128 instead of 0. With a top ratio of 2048 that ends up
                // as (255 * 128) >> 11 = 15 in the map.
                if (in < o)
                    r = 0;
                else if (in + 1 > 16 * (o + 1))
                    r = 2048;
                else
                    r = ((in + 1) << 7) / (o + 1);
                fs->scratch[k] = r;
                if (r > m) m = r;
            }
            if (m == 0) m = 1;
            int32_t sc = 522240 / m;
            for (int32_t k = 0; k < n; ++k) ratio[k] = (sc * fs->scratch[k]) >> 11;
        } else if (f->modelSlot > 0 && f->colourTrack == 0) {
            const QFT_PLANE *g, *cb, *cr;
            QFT_TrackingImages(ctx, f, 2, &g, &cb, &cr);
            int32_t* hist = fs->models + (size_t)(f->modelSlot - 1) * QFT_MODEL_SIZE;
            int32_t* ratio = hist + QFT_MODEL_BINS;
            int32_t s = FaceHistograms(ctx, f, kind, g, cb, cr, hist, fs->scratch, n);
            if (s < 0) continue;
            int32_t m = QFT_RatioHistogram(n, s, fs->scratch, hist);
            if (m == 0) m = 1;
            // A dark value of 2 or more replaces the ratio map outright instead of averaging it
            // with the old one.
            QFT_ScaleModel(522240 / m, n, fs->scratch, ratio, f->dark < 2);
        }
    }
    if (fs->count > 0) {
        ctx->remapCounter = 0;
        ctx->remapMode = 0;
    }
    return rc;
}

void QFT_Moments(const QFT_PLANE* image, const QRECT* window, int64_t* m00, int64_t* m10, int64_t* m01)
{
    int64_t a = 0, bx = 0, by = 0;
    for (int32_t y = window->top; y <= window->bottom; ++y) {
        const uint8_t* r = image->data + (size_t)y * image->pitch;
        // Positions count from 1 within the window, so a uniform window of width 4 has its mean at
        // 2.5, which is (w + 1) / 2. MeanShift subtracts exactly that centre.
        int64_t j = y - window->top + 1;
        for (int32_t x = window->left; x <= window->right; ++x) {
            int64_t p = r[x];
            a += p;
            bx += p * (x - window->left + 1);
            by += p * j;
        }
    }
    *m00 = a;
    *m10 = bx;
    *m01 = by;
}

/* The window around the box, lengthened by a quarter of the box towards the
 * chin of the turned face and, for side views, shifted a quarter sideways.
 * ext, shx and shy receive the lengthening and the shift. */
static void WidenWindow(const QRECT* box, int32_t turn, int32_t view, int32_t W, int32_t H, QRECT* winRef,
                        int32_t* extRef, int32_t* shxRef, int32_t* shyRef)
{
    QRECT win = *winRef;
    // A quarter of the box width serves as both the lengthening and the side shift. Each is cut at
    // the image border and the amount really applied is reported, so the caller can undo it: with
    // W = 320, right = 300 and q = 30, ext is 19.
    const int32_t q = (box->right - box->left + 1) >> 2;
    int32_t ext = 0, shx = 0, shy = 0;
    switch (turn) {
    case 2: {
        int32_t r = win.right + q > W - 1 ? W - 1 : win.right + q;
        ext = r - win.right;
        win.right = r;
        break;
    }
    case 3: {
        int32_t l = win.left - q < 0 ? 0 : win.left - q;
        ext = win.left - l;
        win.left = l;
        break;
    }
    case 4: {
        int32_t t = win.top - q < 0 ? 0 : win.top - q;
        ext = win.top - t;
        win.top = t;
        break;
    }
    default: {
        int32_t b = win.bottom + q > H - 1 ? H - 1 : win.bottom + q;
        ext = b - win.bottom;
        win.bottom = b;
        break;
    }
    }
    if (view == 1 || view == 2) {
        int32_t dir; /* +1 right/down, -1 left/up */
        int32_t horizontal = turn == 1 || turn == 4;
        if (horizontal)
            dir = view == 1 ? -1 : 1;
        else if (turn == 2)
            dir = view == 1 ? 1 : -1;
        else
            dir = view == 1 ? -1 : 1;
        int32_t amount = q;
        if (horizontal) {
            // Shortening the shift, rather than clipping the window, keeps its size unchanged.
            if (dir < 0 && win.left - amount < 0) amount = win.left;
            if (dir > 0 && win.right + amount > W - 1) amount = W - 1 - win.right;
            shx = dir * amount;
            win.left += shx;
            win.right += shx;
        } else {
            if (dir < 0 && win.top - amount < 0) amount = win.top;
            if (dir > 0 && win.bottom + amount > H - 1) amount = H - 1 - win.bottom;
            shy = dir * amount;
            win.top += shy;
            win.bottom += shy;
        }
    }
    *winRef = win;
    *extRef = ext;
    *shxRef = shx;
    *shyRef = shy;
}

/* Zeroes the back projection over the window grown by its width on every side. */
static void ClearBackProjection(QFT_PLANE* bp, const QRECT* win, int32_t w, int32_t W, int32_t H)
{
    QRECT clr = {win->left - w, win->top - w, win->right + w, win->bottom + w};
    Clip(&clr, W, H);
    for (int32_t y = clr.top; y <= clr.bottom; ++y)
        memset(bp->data + (size_t)y * bp->pitch + clr.left, 0, (size_t)(clr.right - clr.left + 1));
}

/* Up to five mean-shift rounds of the w x h window over the back projection,
 * kept inside the image and within half the width of where it started. */
static void MeanShift(int32_t kind, QRECT* winRef, int32_t w, int32_t h, QFT_PLANE* bp, const int32_t* ratio,
                      const QFT_PLANE* g, const QFT_PLANE* cb, const QFT_PLANE* cr, int32_t W, int32_t H)
{
    QRECT win = *winRef;
    int32_t sumDx = 0, sumDy = 0;
    for (int32_t round = 0; round < 5; ++round) {
        int64_t m00, m10, m01;
        QFT_Moments(bp, &win, &m00, &m10, &m01);
        // No pixel in the window has a model colour, so there is no direction to move in and the
        // window stays put.
        if (m00 <= 0) break;
        // The cast drops the fraction, so an offset below one pixel counts as arrived. With w = 40
        // the centre is 20.5, and a mean of 25.3 moves the window by 4.
        int32_t dx = (int32_t)((double)m10 / (double)m00 - (double)(w + 1) / 2.0);
        int32_t dy = (int32_t)((double)m01 / (double)m00 - (double)(h + 1) / 2.0);
        QRECT moved = {win.left + dx, win.top + dy, win.right + dx, win.bottom + dy};
        // Pushing both edges by the same amount keeps the window size: -3..36 becomes 0..39.
        if (moved.left < 0) {
            moved.right -= moved.left;
            moved.left = 0;
        }
        if (moved.top < 0) {
            moved.bottom -= moved.top;
            moved.top = 0;
        }
        if (moved.right > W - 1) {
            moved.left -= moved.right - (W - 1);
            moved.right = W - 1;
        }
        if (moved.bottom > H - 1) {
            moved.top -= moved.bottom - (H - 1);
            moved.bottom = H - 1;
        }
        if (moved.left < 0) moved.left = 0;
        if (moved.top < 0) moved.top = 0;
        // Measured after the border correction, so a window pinned against the border ends the
        // loop.
        int32_t mdx = moved.left - win.left, mdy = moved.top - win.top;
        if (mdx == 0 && mdy == 0) break;
        int32_t tx = sumDx + mdx, ty = sumDy + mdy;
        // Limits the total distance from the start, not the single step. For w = 40 the bound is
        // 400: a total of (12, 16) is accepted, while (15, 15) gives 450 and leaves the window at
        // its last accepted place.
        if (tx * tx + ty * ty > ((w * w) >> 2)) break;
        sumDx = tx;
        sumDy = ty;
        win = moved;
        // The next round takes its moments from the back projection, so the newly covered pixels
        // must be painted first.
        BackProject(kind, &win, bp, ratio, g, cb, cr);
    }
    *winRef = win;
}

/* Whether the colours of the face region below the window (towards the chin)
 * intersect the face's model histogram enough; scratch receives the region's
 * histogram of n bins. */
static int32_t MatchesModel(int32_t kind, const QRECT* winRef, int32_t turn, const int32_t* hist, int32_t* scratch,
                            int32_t n, const QFT_PLANE* g, const QFT_PLANE* cb, const QFT_PLANE* cr, int32_t W,
                            int32_t H)
{
    const QRECT win = *winRef;
    // The region has the shape InnerRegion gives for a frontal view, an eighth in on three sides
    // and two eighths out at the chin, so its histogram is comparable with the model's.
    const int32_t d = (win.right + 1 - win.left) >> 3;
    QRECT chk;
    switch (turn) {
    case 2:
        chk = {win.left + d, win.top + d, win.right + 2 * d, win.bottom - d};
        break;
    case 3:
        chk = {win.left - 2 * d, win.top + d, win.right - d, win.bottom - d};
        break;
    case 4:
        chk = {win.left + d, win.top - 2 * d, win.right - d, win.bottom - d};
        break;
    default:
        chk = {win.left + d, win.top + d, win.right - d, win.bottom + 2 * d};
        break;
    }
    Clip(&chk, W, H);
    int32_t area = RectArea(&chk);
    if (area <= 0) return 0;
    memset(scratch, 0, sizeof(int32_t) * n);
    Hist(kind, &chk, scratch, g, cb, cr);
    int64_t I = 0;
    // Sums the smaller of the two counts per bin, which is the number of pixels the histograms
    // have in common.
    for (int32_t k = 0; k < n; ++k) I += hist[k] < scratch[k] ? hist[k] : scratch[k];
    int32_t fct = 6;
    if (kind == BINS_GREY) {
        int32_t span = win.right - win.left;
        fct = span < 20 ? 6 : span < 32 ? 7 : 8;
    }
    // More than 60 percent of the region must match, so an area of 1350 needs at least 811 common
    // pixels. Grey bins tell less apart, so wider windows must reach 70 or 80 percent.
    return 10 * I > (int64_t)fct * area ? 1 : 0;
}

/* Moves the box to the window (its side shift undone where it fits) when
 * that moves it by more than a pixel, keeping its width. */
static void MoveBoxToWindow(QRECT* box, QRECT win, int32_t enhanced, int32_t shx, int32_t shy, int32_t W, int32_t H)
{
    if (!enhanced) {
        // Only the corner is moved back, since the box below is rebuilt from that corner and its
        // own width. An axis where the unshifted window would leave the image keeps its shift.
        int32_t nl = win.left - shx, nt = win.top - shy;
        if (nl >= 0 && nl + (win.right - win.left) <= W - 1) win.left = nl;
        if (nt >= 0 && nt + (win.bottom - win.top) <= H - 1) win.top = nt;
    }
    int32_t dl = win.left - box->left, dt = win.top - box->top;
    // Ignoring a total move of one pixel stops jitter. The box then stays bit for bit the same,
    // which QFT_ColourFollow tests for.
    if (abs(dl) + abs(dt) > 1) {
        int32_t bw = box->right - box->left + 1;
        box->left = win.left;
        box->top = win.top;
        box->right = win.left + bw - 1;
        box->bottom = win.top + bw - 1;
        if (box->right > W - 1) box->right = W - 1;
        if (box->bottom > H - 1) box->bottom = H - 1;
    }
}

// Returns 1 and may move box if the face was found. Returns 0 with box untouched if there is no
// model, the box lies outside the image or the colours do not match. Overwrites the back
// projection and fs->scratch.
int32_t QFT_ColourSearch(QFT_FACESTATE* fs, QRECT* box, QFT_CONTEXT* ctx, int32_t slot, int32_t view)
{
    const QFT_FACE* f = &fs->faces[slot];
    if (f->modelSlot <= 0) return 0;
    const int32_t* hist = fs->models + (size_t)(f->modelSlot - 1) * QFT_MODEL_SIZE;
    const int32_t* ratio = hist + QFT_MODEL_BINS;
    const QFT_PLANE *g, *cb, *cr;
    QFT_TrackingImages(ctx, f, 0, &g, &cb, &cr);
    const int32_t kind = BinKind(ctx, f);
    const int32_t n = kind == BINS_GREY ? 64 : QFT_MODEL_BINS;
    const int32_t W = g->width, H = g->height;
    QFT_PLANE* bp = &ctx->backProj;
    const int32_t turn = ctx->turn;

    QRECT win = *box;
    Clip(&win, W, H);
    if (win.right < win.left || win.bottom < win.top) return 0;
    int32_t ext = 0, shx = 0, shy = 0;
    if (!ctx->enhanced) WidenWindow(box, turn, view, W, H, &win, &ext, &shx, &shy);
    const int32_t w = win.right - win.left + 1, h = win.bottom - win.top + 1;
    ClearBackProjection(bp, &win, w, W, H);
    BackProject(kind, &win, bp, ratio, g, cb, cr);
    MeanShift(kind, &win, w, h, bp, ratio, g, cb, cr, W, H);
    // The chin lengthening is removed before the check because MatchesModel adds its own chin
    // margin. The side shift stays until MoveBoxToWindow takes it out.
    if (!ctx->enhanced) {
        switch (turn) {
        case 2:
            win.right -= ext;
            break;
        case 3:
            win.left += ext;
            break;
        case 4:
            win.top += ext;
            break;
        default:
            win.bottom -= ext;
            break;
        }
    }
    if (!MatchesModel(kind, &win, turn, hist, fs->scratch, n, g, cb, cr, W, H)) return 0;
    MoveBoxToWindow(box, win, ctx->enhanced, shx, shy, W, H);
    return 1;
}

// Takes a box in tracking pixels and compares it in frame pixels. Returns 0 if another live face
// covers more than a third of it: for an area of 900, an overlap of 300 passes and 301 fails.
int32_t QFT_CheckOverlap(const QRECT* box, const QFT_FACESTATE* fs, int32_t slot, const QFT_CONTEXT* ctx)
{
    QRECT b;
    b.left = (box->left * ctx->stepFull + 512) >> 10;
    b.top = (box->top * ctx->stepFull + 512) >> 10;
    b.right = (box->right * ctx->stepFull + 512) >> 10;
    b.bottom = (box->bottom * ctx->stepFull + 512) >> 10;
    int64_t own = (int64_t)(b.right - b.left + 1) * (b.bottom - b.top + 1);
    for (int32_t i = 0; i < fs->count; ++i) {
        if (i == slot || !fs->faces[i].status) continue;
        const QFT_FACE* o = &fs->faces[i];
        int32_t l = b.left > o->left ? b.left : o->left;
        int32_t t = b.top > o->top ? b.top : o->top;
        int32_t r = b.right < o->right ? b.right : o->right;
        int32_t bt = b.bottom < o->bottom ? b.bottom : o->bottom;
        if (r < l || bt < t) continue;
        int64_t inter = (int64_t)(r - l + 1) * (bt - t + 1);
        if (inter * 3 > own) return 0;
    }
    return 1;
}

// Moves one face to where its colours are found, or gives it up through QFT_LoseFace if it has no
// model, the search fails or it runs into another face.
int32_t QFT_ColourFollow(QFT_FACESTATE* fs, QFT_CONTEXT* ctx, int32_t slot)
{
    QFT_FACE* f = &fs->faces[slot];
    int32_t limit = f->shown ? 1073741822 : 536870911;
    if (f->colourTrack > limit || f->modelSlot == 0) {
        QFT_LoseFace(fs, slot);
        return 0;
    }
    QRECT tb = TrackBox(ctx, f);
    QRECT start = tb;
    if (!QFT_ColourSearch(fs, &tb, ctx, slot, f->view) || !QFT_CheckOverlap(&tb, fs, slot, ctx)) {
        QFT_LoseFace(fs, slot);
        return 0;
    }
    QRECT nb;
    // An unmoved box is rebuilt from the frame coordinates, avoiding the rounding of a trip
    // through the smaller scale. The result is square about the centre: 100..139 becomes 100..140
    // and then stays there.
    if (memcmp(&tb, &start, sizeof(QRECT)) == 0) {
        int32_t h = (f->right - f->left + 1) >> 1;
        int32_t cx = (f->left + f->right + 1) >> 1, cy = (f->top + f->bottom + 1) >> 1;
        nb = {cx - h, cy - h, cx + h, cy + h};
    } else {
        nb.left = (tb.left * ctx->stepFull + 512) >> 10;
        nb.top = (tb.top * ctx->stepFull + 512) >> 10;
        nb.right = (tb.right * ctx->stepFull + 512) >> 10;
        nb.bottom = (tb.bottom * ctx->stepFull + 512) >> 10;
    }
    f->status = 1;
    f->age++;
    f->colourTrack++;
    // On the second sighting the change from the first box gives the starting speeds used by the
    // smoothing.
    if (f->age == 2) {
        f->sizeVel = (nb.right - nb.left) - (f->right - f->left);
        f->cxVel = ((nb.left + nb.right + 1) >> 1) - ((f->left + f->right + 1) >> 1);
        f->cyVel = ((nb.top + nb.bottom + 1) >> 1) - ((f->top + f->bottom + 1) >> 1);
    }
    // Must come before the new box is stored, because it records the box still held in f.
    QFT_ShiftHistory(f);
    f->left = nb.left;
    f->top = nb.top;
    f->right = nb.right;
    f->bottom = nb.bottom;
    return 1;
}

void QFT_TrackAllColour(QFT_FACESTATE* fs, QFT_CONTEXT* ctx)
{
    // Clearing every status first means QFT_CheckOverlap sees just the faces already followed in
    // this pass, so lower slots take precedence.
    for (int32_t i = 0; i < fs->count; ++i) fs->faces[i].status = 0;
    for (int32_t i = 0; i < fs->count; ++i) QFT_ColourFollow(fs, ctx, i);
    for (int32_t i = 0; i < fs->count; ++i) {
        if (!fs->faces[i].status) continue;
        QRECT bi = {fs->faces[i].left, fs->faces[i].top, fs->faces[i].right, fs->faces[i].bottom};
        for (int32_t j = i + 1; j < fs->count; ++j) {
            if (!fs->faces[j].status) continue;
            QRECT bj = {fs->faces[j].left, fs->faces[j].top, fs->faces[j].right, fs->faces[j].bottom};
            if (QFT_BoxOverlap(&bj, &bi) & 2) QFT_LoseFace(fs, j);
        }
    }
    // Compaction moves faces between slots, so it has to wait until the index loops are done.
    QFT_CompactFaces(fs, ctx);
}
