// Graph construction for the skin cut: terminal capacities from the colour
// energy, neighbour capacities from colour differences, max-flow, and the
// read-back of the cut into an 8-bit plane (255 skin, 0 background).
#include <cstdint>
#include <cstring>

#include "retouch/internal/qfs_segment.h"

namespace {

// Labels the pixels of a colour crop as skin or background by a minimum cut on the pixel grid.
// Both builders check sizes against this limit, add nodes, weigh each node towards source (skin)
// or sink (background) by its colour, link right and lower neighbours, run max-flow and read the
// sides back. QFS_BuildGraphCut makes a node of every pixel and learns colours from the crop
// itself; QFS_BuildGraphCutBand makes nodes of pixels marked 128 and takes a ready colour model.
// Nodes must exist before weights or arcs name them, and the result plane is written after a
// successful max-flow.
constexpr int32_t kMaxNodes = 81920;

struct Pix {
    int32_t c0, c1, c2;
};

// Channels of crop pixel (x, y): bytes of a 24-bit pixel, or Y, Cb, Cr of a packed pair.
Pix At(const QFS_SEGIMAGE* img, int32_t x, int32_t y)
{
    const uint8_t* row = img->ppu8Plane[0] + (int64_t)y * img->pi32Pitch[0];
    if (img->i32Code == QFS_SEG_YUYV) {
        // Four bytes hold two pixels: x = 5 reads the group at byte 8 and takes its second luma,
        // p[2]. Both pixels of a group return the same p[1] and p[3].
        const uint8_t* p = row + 4 * (x / 2);
        return {p[(x & 1) ? 2 : 0], p[1], p[3]};
    }
    return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
}

// 29491200 / (d^2 + 1) and 3276800 / (d^2 + 1) for luma differences d of 0 .. 255.
struct LumaCosts {
    int32_t whole[256], band[256];
};
constexpr LumaCosts MakeLumaCosts()
{
    LumaCosts c{};
    for (int32_t d = 0; d < 256; ++d) {
        c.whole[d] = 29491200 / (d * d + 1);
        c.band[d] = 3276800 / (d * d + 1);
    }
    return c;
}
constexpr LumaCosts kLumaCosts = MakeLumaCosts();

// Capacity between two adjacent pixels: high for like colours, so the cut prefers to run along
// colour edges. The + 1 keeps equal colours from dividing by zero. Even the largest differences
// leave a positive capacity (453 for luma 0 against 255 in the whole cut), so linked pixels are
// never fully apart. Packed crops compare luma alone, since neighbours may share their chroma.
int32_t Neighbour(const QFS_SEGIMAGE* img, const Pix& p, const Pix& q, bool band)
{
    if (img->i32Code == QFS_SEG_YUYV) {
        const int32_t d = p.c0 > q.c0 ? p.c0 - q.c0 : q.c0 - p.c0;
        return band ? kLumaCosts.band[d] : kLumaCosts.whole[d];
    }
    const int32_t d0 = p.c0 - q.c0, d1 = p.c1 - q.c1, d2 = p.c2 - q.c2;
    return (band ? 9830400 : 147456000) / (d0 * d0 + d1 * d1 + d2 * d2 + 1);
}

bool Usable(const QFS_SEGIMAGE* img, int32_t x)
{
    // packed crops have no pixel for the last column of an odd width
    return img->i32Code != QFS_SEG_YUYV || x < (img->i32Width & ~1);
}

}  // namespace

extern "C" {

// T's values steer the cut here but do not fix it: 255 adds to the skin side, 0 to the background
// side, and neighbours can still outvote either. O is left untouched on every error return.
int32_t QFS_BuildGraphCut(QMEM_HANDLE hMem, const QFS_SEGIMAGE* crop, QFS_PLANE* T, QFS_PLANE* O)
{
    if (!crop || !T || !O || !crop->ppu8Plane[0]) return QFS_SEG_NULL;
    const int32_t w = crop->i32Width, h = crop->i32Height;
    if (T->width != w || T->height != h || O->width != w || O->height != h) return QFS_SEG_BADVALUE;
    // The product is taken in 64 bits so that a huge crop cannot wrap past the test. A crop of 286
    // x 286 passes (81806 with the 10 spare nodes), and 4 * w * h below then fits 32 bits.
    if ((int64_t)w * h + 10 > kMaxNodes) return QFS_SEG_TOOLARGE;
    const bool packed = crop->i32Code == QFS_SEG_YUYV;
    if (!packed && crop->i32Code != QFS_SEG_BGR24 && crop->i32Code != QFS_SEG_YCC24) return QFS_SEG_BADVALUE;

    QFS_PLANE* F = QFS_AllocPlane(hMem, w, h, 8, 1);
    if (!F) return QFS_SEG_NOMEM;
    bool any = false;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const bool s = T->rows[y][x] == 255;
            F->rows[y][x] = s ? 255 : 0;
            any |= s;
        }
    // Without a pixel marked 255 there is no skin colour to learn from, so the caller gets
    // QFS_SEG_EMPTY before any statistics are made.
    if (!any) {
        QFS_FreePlane(hMem, &F);
        return QFS_SEG_EMPTY;
    }
    QFS_COLORSTATS S;
    std::memset(&S, 0, sizeof S);
    QFS_ColorStats(crop, F, &S);
    // bg is copied while data is still null. Copied after the allocation it would share fg's bins,
    // and the clean-up below would free them twice.
    QFS_HISTOGRAM fg = {{packed ? 4 : 16, 16, 16}, 0, nullptr}, bg = fg;
    int32_t rc = QFS_AllocHistogram(hMem, &fg);
    if (rc == 0) rc = QFS_AllocHistogram(hMem, &bg);
    if (rc == 0)
        rc = packed ? QFS_SplatHistogramsYUYV(crop, F, 255, 0, &fg, &bg)
                    : QFS_SplatHistograms24(crop, F, 255, 0, &fg, &bg);
    const int32_t P = fg.peak;
    // Guards the division by P below. It can happen although a pixel was marked: in a packed crop
    // 5 wide with just column 4 marked, the splat reads columns 0 to 3 and the peak stays 0.
    if (rc == 0 && P == 0) rc = QFS_SEG_EMPTY;
    QFS_GRAPH g;
    // Zeroed first because QFS_GraphFree at the end also runs when an earlier step failed and the
    // graph was never set up.
    std::memset(&g, 0, sizeof g);
    if (rc == 0) rc = QFS_GraphInit(hMem, &g, w * h + 10, 4 * w * h);
    if (rc == 0) {
        // The returned index is dropped: everything below takes y * w + x as the node number, so
        // one node per pixel must be added in this order.
        for (int32_t i = 0; i < w * h; ++i) QFS_GraphAddNode(&g);
        // Scaled by the peak so that hv * K is at most 10 << 24, or 20 << 24 for packed crops,
        // whatever the number of skin pixels.
        const int64_t K = (packed ? 335544320LL : 167772160LL) / P;
        const float lnP = QFS_Ln(P);
        // A bin's count gives its pixels' term: worked out once a bin.
        const int32_t bins = fg.bins[0] * fg.bins[1] * fg.bins[2];
        // Failing to get this table is not an error; the pixel loop then works the same term out
        // for itself. A change to the formula must be made in both places.
        int64_t* binTerm = (int64_t*)QMem_Alloc(hMem, bins * 8);
        if (binTerm)
            for (int32_t b = 0; b < bins; ++b) {
                const int32_t hv = fg.data[b];
                binTerm[b] = hv != 0 ? (int64_t)(int32_t)((double)(lnP - QFS_Ln(hv)) + 0.5) * 52428 : 786420;
            }
        int64_t inv[3];
        // Inverse spread with 16 fraction bits; the + 1 covers a channel without variation. With
        // S.var 99 the factor is 655, and a difference of 20 gives 400 * 655 >> 16 = 3.
        for (int k = 0; k < 3; ++k) inv[k] = 65536 / ((int64_t)S.var[k] + 1);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // Such a pixel keeps its node, so the numbering holds, but gets no colour weight
                // of its own.
                if (!Usable(crop, x)) continue;
                const Pix p = At(crop, x, y);
                const int64_t d0 = p.c0 - S.mean[0], d1 = p.c1 - S.mean[1], d2 = p.c2 - S.mean[2];
                const int64_t d = d0 * d0 * inv[0] + d1 * d1 * inv[1] + d2 * d2 * inv[2];
                const int64_t gg = 167772160LL / ((d >> 16) + 1);
                const int32_t bin = packed ? ((p.c0 * 4) >> 8) * 256 + ((p.c1 * 16) >> 8) * 16 + ((p.c2 * 16) >> 8)
                                           : ((p.c0 * 16) >> 8) * 256 + ((p.c1 * 16) >> 8) * 16 + ((p.c2 * 16) >> 8);
                const int32_t hv = fg.data[bin];
                // Skin evidence, histogram plus closeness to the mean: at most 20 for a 24-bit
                // crop and 30 for a packed one, before the mask's bonus.
                int64_t a = (hv * K + gg) >> 24;
                const int64_t t0 = binTerm   ? binTerm[bin]
                                   : hv != 0 ? (int64_t)(int32_t)((double)(lnP - QFS_Ln(hv)) + 0.5) * 52428
                                             : 786420;
                // Background evidence: 13107 and 52428 are about 0.2 and 0.8 of 65536, weighing
                // half the scaled distance against the log term. A colour at the mean in the
                // fullest bin gives 0, one at the mean in an empty bin gives 786420 >> 16 = 11.
                int64_t z = ((d >> 17) * 13107 + t0) >> 16;
                const int32_t t = T->rows[y][x];
                if (t == 255)
                    a += 100;
                else if (t == 0) {
                    z += 50;
                    a = 0;
                } else if (t == 100) {
                    // Probable pixels join the skin only through their
                    // neighbours, in 24-bit crops as in packed ones: hair of
                    // skin-like colour above the brows would else pull
                    // itself in by colour alone.
                    a = 0;
                }
                // 32000 << 16 still fits a signed 32-bit weight; 32768 << 16 would not.
                if (z > 32000) z = 32000;
                if (z < 0) z = 0;
                QFS_AddTerminalWeights(&g, y * w + x, (int32_t)(a << 16), (int32_t)(z << 16));
            }
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const Pix p = At(crop, x, y);
                if (y + 1 < h) {
                    const int32_t c = Neighbour(crop, p, At(crop, x, y + 1), false);
                    QFS_GraphAddArcPair(&g, y * w + x, (y + 1) * w + x, c, c);
                }
                if (x + 1 < w) {
                    const int32_t c = Neighbour(crop, p, At(crop, x + 1, y), false);
                    QFS_GraphAddArcPair(&g, y * w + x, y * w + x + 1, c, c);
                }
            }
        QMem_Free(hMem, binTerm);
    }
    QFS_FreeHistogram(hMem, &fg);
    QFS_FreeHistogram(hMem, &bg);
    QFS_FreePlane(hMem, &F);
    if (rc == 0) rc = QFS_MaxFlow(hMem, &g, w * h + 10);
    // A node that max-flow leaves in neither tree counts as skin, since just the sink side is
    // written as 0.
    if (rc == 0)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) O->rows[y][x] = QFS_InSinkTree(&g, y * w + x) ? 0 : 255;
    QFS_GraphFree(hMem, &g);
    return rc;
}

// Decides the 128 pixels alone; T's 255 stays 255 and any other value becomes 0. Band pixels get
// no arc to those settled neighbours, so colour and other band pixels settle them.
int32_t QFS_BuildGraphCutBand(QMEM_HANDLE hMem, const QFS_SEGIMAGE* crop, const QFS_PLANE* T, const QFS_COLORMODEL* M,
                              QFS_PLANE* R)
{
    if (!crop || !T || !M || !R || !M->fg || !M->bg) return QFS_SEG_NULL;
    const int32_t w = crop->i32Width, h = crop->i32Height;
    if (T->width != w || T->height != h || R->width != w || R->height != h) return QFS_SEG_BADVALUE;
    const bool packed = crop->i32Code == QFS_SEG_YUYV;
    int32_t v = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) v += T->rows[y][x] == 128;
    if (v + 50 > kMaxNodes) return QFS_SEG_TOOLARGE;
    QFS_PLANE* idx = QFS_AllocPlane(hMem, w, h, 32, 1);
    if (!idx) return QFS_SEG_NOMEM;
    QFS_GRAPH g;
    int32_t rc = QFS_GraphInit(hMem, &g, v + 50, 4 * v + 50);
    if (rc != 0) {
        QFS_FreePlane(hMem, &idx);
        return rc;
    }
    auto node = [&](int32_t x, int32_t y) -> int32_t& { return ((int32_t*)idx->rows[y])[x]; };
    // Pixels outside the band hold -1, which the loops below test before using an index.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) node(x, y) = T->rows[y][x] == 128 ? QFS_GraphAddNode(&g) : -1;
    const int32_t n = M->n;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (node(x, y) < 0 || !Usable(crop, x)) continue;
            const Pix p = At(crop, x, y);
            // The packed form matches the bin layout of Count in qfs_hist.cpp when M->n is 32: c0
            // >> 3 equals (c0 * 32) >> 8. The range test below drops an index the model has no bin
            // for.
            const int32_t bin = packed ? (p.c0 >> 3) * 1024 + (p.c1 >> 3) * 32 + (p.c2 >> 3)
                                       : (((p.c0 * n) >> 8) * n + ((p.c1 * n) >> 8)) * n + ((p.c2 * n) >> 8);
            if (bin < 0 || bin >= n * n * n) continue;
            // The costs are crossed on purpose: a colour rare in the background is dear to cut
            // from the skin side, and the reverse.
            QFS_AddTerminalWeights(&g, node(x, y), QFS_CountCost(M->bg[bin], M->bgCount),
                                   QFS_CountCost(M->fg[bin], M->fgCount));
        }
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (node(x, y) < 0) continue;
            const Pix p = At(crop, x, y);
            if (y + 1 < h && node(x, y + 1) >= 0) {
                const int32_t c = Neighbour(crop, p, At(crop, x, y + 1), true);
                QFS_GraphAddArcPair(&g, node(x, y), node(x, y + 1), c, c);
            }
            if (x + 1 < w && node(x + 1, y) >= 0) {
                const int32_t c = Neighbour(crop, p, At(crop, x + 1, y), true);
                QFS_GraphAddArcPair(&g, node(x, y), node(x + 1, y), c, c);
            }
        }
    rc = QFS_MaxFlow(hMem, &g, v + 50);
    if (rc == 0)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const int32_t t = T->rows[y][x];
                R->rows[y][x] = t == 128 ? (QFS_InSinkTree(&g, node(x, y)) ? 0 : 255) : (t == 255 ? 255 : 0);
            }
    QFS_GraphFree(hMem, &g);
    QFS_FreePlane(hMem, &idx);
    return rc;
}

}  // extern "C"
