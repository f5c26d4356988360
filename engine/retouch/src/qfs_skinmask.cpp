// Skin mask of a skin context: the reduced-scale mask, the skin regions of the
// faces (graph cut, or colour region growing from skin samples), the widening
// of the key points, the fade below the mouth, the cut-out of brows, eyes and
// lips, the colour model of an all-faces context and the final smoothing.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "retouch/internal/qfs_skin_internal.h"

namespace {

inline int32_t Clampi(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Owns a zeroed buffer of n elements for the life of the scope. A count of zero or less still
// allocates one element, so a null p means failure and not an empty request; callers test p before
// they index.
template <class T> struct Arr {
    QMEM_HANDLE h;
    T* p;
    Arr(QMEM_HANDLE hm, int64_t n) : h(hm), p(nullptr)
    {
        const int64_t bytes = (n > 0 ? n : 1) * (int64_t)sizeof(T);
        // The allocator takes a 32-bit size, so a request near or above 2 GB is refused here and
        // leaves p null instead of being cut short by the cast.
        if (bytes < 0x7FFFFF00) p = (T*)QMem_Alloc(hm, (int32_t)bytes);
        if (p) std::memset(p, 0, (size_t)bytes);
    }
    ~Arr()
    {
        if (p) QMem_Free(h, p);
    }
    T& operator[](int64_t i) { return p[i]; }
};

// Does no bounds check: the caller must have x and y inside the mask. Rows are stride bytes apart,
// which may be more than the width.
uint8_t& Px(QIMG_MASK* m, int32_t x, int32_t y)
{
    return m->data[(int64_t)y * m->stride + x];
}

QPOINT Div(QPOINT p, int32_t s)
{
    // Integer division truncates towards zero, so with s = 4 both -3 and 3 land on 0.
    return QPOINT{p.x / s, p.y / s};
}

void FillMask(QIMG_MASK* m, uint8_t v)
{
    // Clears row by row over the width, so padding bytes between width and stride are left as they
    // are.
    for (int32_t y = 0; y < m->height; ++y) std::memset(m->data + (int64_t)y * m->stride, v, (size_t)m->width);
}

// Subtracts a placed makeup mask (image coordinates) from the skin mask.
void Subtract(QIMG_MASK* skin, const QFM_MASK& m, int32_t s)
{
    if (!m.pu8Data) return;
    const QRECT& b = m.rcMask;
    const int32_t mw = b.right - b.left, mh = b.bottom - b.top;
    // The loop runs over mask-scale cells and reads one source pixel out of s in both directions.
    // With s = 4 and a rectangle from 8 to 40 it covers mask columns 2 to 9 and reads source
    // columns 0, 4, up to 28.
    for (int32_t j = 0; j < b.bottom / s - b.top / s; ++j)
        for (int32_t i = 0; i < b.right / s - b.left / s; ++i) {
            const int32_t x = b.left / s + i, y = b.top / s + j;
            if (x < 0 || y < 0 || x >= skin->width || y >= skin->height) continue;
            if (i * s >= mw || j * s >= mh) continue;
            // The difference is formed as a signed int and floored at 0: skin 200 less coverage 80
            // leaves 120, while skin 50 less 80 gives 0 and does not wrap round to 226.
            const int32_t v = Px(skin, x, y) - m.pu8Data[(int64_t)j * s * m.i32Pitch + i * s];
            Px(skin, x, y) = (uint8_t)(v > 0 ? v : 0);
        }
}

// Spreads a 4- or 16-point set over the 95 slots that the fade and the line cut-out read, then
// sets the count to 95. Slots that are not assigned keep what they held, so readers must keep to
// the slots filled here.
void Widen(QFS_FACEPOINTS* f)
{
    QPOINT q[95];
    // The sources are copied first because target and source slots overlap: in the 16-point case
    // slot 3 is written from q[12] while q[3] is still needed for slot 45.
    std::memcpy(q, f->points, sizeof q);
    QPOINT* s = f->points;
    if (f->i32Count == 4) {
        s[39] = q[0];
        s[57] = q[1];
        // With four points the inner ends of the two eye segments are estimated at 2/7 of the
        // distance between the outer points. Outer points at x = 100 and 170 give inner ends at
        // 120 and 150.
        s[45] = QPOINT{q[0].x + (2 * (q[1].x - q[0].x)) / 7, q[0].y + (2 * (q[1].y - q[0].y)) / 7};
        s[51] = QPOINT{q[1].x - (2 * (q[1].x - q[0].x)) / 7, q[1].y - (2 * (q[1].y - q[0].y)) / 7};
        s[75] = q[2];
        s[81] = q[3];
    } else if (f->i32Count == 16) {
        // The 16 key points land on the outline slots the skin features read:
        // contour points at eye height on slots 3 and 15, the nose around 67/70.
        static const int32_t map[15] = {39, 19, 24, 45, 51, 29, 34, 57, 75, 78, 81, 84, 3, 15, 9};
        for (int i = 0; i < 15; ++i) s[map[i]] = q[i];
        // Slots 67 and 70 are set an eighth of the q[0] to q[7] vector either side of q[15], so
        // their midpoint is q[15] again and they turn with the face.
        const QPOINT d = {(q[7].x - q[0].x) / 8, (q[7].y - q[0].y) / 8};
        s[67] = QPOINT{q[15].x - d.x, q[15].y - d.y};
        s[70] = QPOINT{q[15].x + d.x, q[15].y + d.y};
    } else if (f->i32Count != 95) {
        // Any other count has no known layout, so the points are cleared. Lines between zeroed
        // slots shrink to a single point, which QFS_DrawMaskLine does not draw.
        std::memset(s, 0, sizeof f->points);
    }
    f->i32Count = 95;
}

// Finds the skin region nearest the mouth's midpoint, flood-fills it, measures how far skin
// reaches from the mouth towards the chin side, and caps the region's values with a ramp that
// falls to 0 over that distance.
void FadeBelowMouth(QMEM_HANDLE hMem, QIMG_MASK* m, const QFS_FACEPOINTS& f, int32_t s)
{
    const int32_t W = m->width, H = m->height;
    const QPOINT a = Div(f.points[75], s), b = Div(f.points[81], s);
    const QPOINT mid = {(a.x + b.x) / 2, (a.y + b.y) / 2};
    int32_t sx = -1, sy = -1;
    // Searches outwards from the midpoint. Step k looks at the rows k above and k below, over
    // columns up to k to either side, and the first non-zero mask pixel becomes the start of the
    // fill.
    for (int32_t k = 0; k < W / 2 && sx < 0; ++k) {
        const int32_t x0 = mid.x - k > 0 ? mid.x - k : 0, x1 = (mid.x + k + 1 < W ? mid.x + k + 1 : W) - 1;
        for (int32_t x = x0; x <= x1 && sx < 0; ++x) {
            const int32_t rows[2] = {mid.y - k, mid.y + k};
            for (int r = 0; r < 2; ++r) {
                const int32_t y = rows[r];
                if (y < 0 || y >= H) continue;
                if (Px(m, x, y) != 0) {
                    sx = x;
                    sy = y;
                    break;
                }
            }
        }
    }
    // No skin near the mouth means nothing to fade; the mask stays unchanged.
    if (sx < 0) return;
    const int64_t cap = (int64_t)W * H;
    Arr<uint8_t> vis(hMem, cap);
    Arr<int16_t> st(hMem, 2 * cap);
    // The function has no return code, so running out of memory simply leaves the mask unfaded.
    if (!vis.p || !st.p) return;
    int64_t n = 0;
    int32_t minX = sx, maxX = sx, minY = sy, maxY = sy;
    st[0] = (int16_t)sx;
    st[1] = (int16_t)sy;
    n = 1;
    vis[(int64_t)sy * W + sx] = 1;
    while (n > 0) {
        --n;
        const int32_t x = st[2 * n], y = st[2 * n + 1];
        if (x < minX) minX = x;
        if (x > maxX) maxX = x;
        if (y < minY) minY = y;
        if (y > maxY) maxY = y;
        const int32_t nx[4] = {x, x - 1, x + 1, x}, ny[4] = {y + 1, y, y, y - 1};
        for (int k = 0; k < 4; ++k) {
            if (nx[k] < 0 || ny[k] < 0 || nx[k] >= W || ny[k] >= H) continue;
            if (vis[(int64_t)ny[k] * W + nx[k]] || Px(m, nx[k], ny[k]) == 0) continue;
            if (n > cap - 4) break;
            // Pixels are marked when pushed and not when popped, so one pixel enters the stack at
            // most once and the stack cannot outgrow the pixel count.
            vis[(int64_t)ny[k] * W + nx[k]] = 1;
            st[2 * n] = (int16_t)nx[k];
            st[2 * n + 1] = (int16_t)ny[k];
            ++n;
        }
    }
    // A mouth line nearer to horizontal is faded row by row, a steeper one column by column; a tie
    // counts as horizontal.
    const bool overRows = (b.x - a.x < 0 ? a.x - b.x : b.x - a.x) >= (b.y - a.y < 0 ? a.y - b.y : b.y - a.y);
    // The order of the mouth corners gives the side the chin is on. For a = (40, 80) and b = (60,
    // 82) the fade runs down from row 80; with the corners swapped it runs up. For a steep line
    // with b below a it runs towards smaller x.
    const int32_t dir = overRows ? (b.x > a.x ? 1 : -1) : (b.y > a.y ? -1 : 1);
    const int32_t start = overRows ? a.y : a.x;
    // The scan for the end of the skin spans the filled region's extent, stretched where needed to
    // include corner a.
    const int32_t lo = overRows ? (minX < a.x ? minX : a.x) : (minY < a.y ? minY : a.y);
    const int32_t hi = overRows ? (maxX > a.x ? maxX : a.x) : (maxY > a.y ? maxY : a.y);
    const int32_t lineCount = overRows ? H : W, across = overRows ? W : H;
    // These two accessors take (line, position across) and swap the coordinates for the column
    // case, so the code below is written once for both directions.
    auto at = [&](int32_t line, int32_t c) -> uint8_t& { return overRows ? Px(m, c, line) : Px(m, line, c); };
    auto visited = [&](int32_t line, int32_t c) {
        return overRows ? vis[(int64_t)line * W + c] : vis[(int64_t)c * W + line];
    };
    int32_t D = 0;
    // Walks away from the mouth until a line holds no mask value between lo and hi, or the mask
    // ends. D is the number of lines passed and becomes the length of the ramp.
    for (int32_t line = start;; line += dir) {
        if (line <= 0 && dir < 0) {
            D = start;
            break;
        }
        if (line < 0 || line >= lineCount) {
            D = line - start < 0 ? start - line : line - start;
            break;
        }
        bool any = false;
        for (int32_t c = (lo > 0 ? lo : 0); c <= hi && c < across; ++c)
            if (at(line, c) != 0) {
                any = true;
                break;
            }
        if (!any) {
            D = line - start < 0 ? start - line : line - start;
            break;
        }
        if (line + dir <= 0 && dir < 0) {
            D = start;
            break;
        }
    }
    // D is 0 when the starting line itself is empty or on the border; stopping here also keeps the
    // division below valid.
    if (D < 1) return;
    for (int32_t d = 0;; ++d) {
        // The ramp starts at 256, which caps nothing. With D = 50 the cap is 128 at d = 25 and 0
        // at d = 50; at d = 51 it turns negative and the loop ends.
        const int32_t v = 256 - (d * 256) / D;
        const int32_t line = start + dir * d;
        if (v < 0 || line <= 0 || line >= lineCount) break;
        // The cap applies to pixels of the filled region, so skin not connected to it keeps its
        // value. Values are lowered and not raised.
        for (int32_t c = 0; c < across; ++c)
            if (visited(line, c) && at(line, c) > v) at(line, c) = (uint8_t)v;
    }
}

}  // namespace

extern "C" {

int32_t QFS_ColorModelSize(void)
{
    // Counted in int32 bins, not bytes: 4 luma steps by 16 Cb steps by 16 Cr steps. Storage for a
    // model is therefore 4096 bytes.
    return 1024;
}

// Takes image coordinates and divides them by div to reach mask scale. Pixels are pulled down
// towards value along the line and are not raised, so overlapping lines can be drawn in any order.
void QFS_DrawMaskLine(QIMG_MASK* m, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t div, int32_t value)
{
    // The end points are clamped to 2 .. size - 3 below, and that range is empty for a mask
    // narrower or lower than 5 pixels.
    if (!m || !m->data || div == 0 || m->width < 5 || m->height < 5) return;
    x0 = Clampi(x0 / div, 2, m->width - 3);
    x1 = Clampi(x1 / div, 2, m->width - 3);
    y0 = Clampi(y0 / div, 2, m->height - 3);
    y1 = Clampi(y1 / div, 2, m->height - 3);
    // Two ends that fall on the same mask pixel draw nothing. This also ensures that the longer
    // axis has a length above 0 for the slope division.
    if (x0 == x1 && y0 == y1) return;
    const bool xMajor = (x1 - x0 < 0 ? x0 - x1 : x1 - x0) > (y1 - y0 < 0 ? y0 - y1 : y1 - y0);
    int32_t ms = xMajor ? x0 : y0, me = xMajor ? x1 : y1, ns = xMajor ? y0 : x0, ne = xMajor ? y1 : x1;
    // Orders the ends along the longer axis so the loop can count upwards; the minor coordinates
    // must be swapped with them or the line would be mirrored.
    if (me < ms) {
        int32_t t = ms;
        ms = me;
        me = t;
        t = ns;
        ns = ne;
        ne = t;
    }
    // A core of 1.75 mask pixels either side of the exact line takes the value,
    // the next three fade back to 255: a cut with soft edges along its true
    // course (a hard band stepped at every minor-axis step showed as straight,
    // stepped, un-brightened bars in the skin).
    const int32_t slope = (int32_t)(((int64_t)(ne - ns) << 15) / (me - ms));
    for (int32_t k = 0; k <= me - ms; ++k) {
        const int64_t exact = ((int64_t)ns << 15) + (int64_t)k * slope;  // Q15
        const int32_t minor = (int32_t)(exact >> 15);
        // Five pixels either way are enough: the fade ends 4.75 pixels from the exact line, and
        // minor lies less than one pixel below it.
        for (int32_t o = -5; o <= 5; ++o) {
            const int32_t x = xMajor ? ms + k : minor + o, y = xMajor ? minor + o : ms + k;
            if (x < 0 || y < 0 || x >= m->width || y >= m->height) continue;
            const int64_t d = ((int64_t)(minor + o) << 15) - exact, ad = d < 0 ? -d : d;  // Q15
            // 57344 is 1.75, 155648 is 4.75 and 98304 is 3 in Q15. For value 64 and a pixel 3
            // away, f is 106 and the target is 64 + (191 * 106 >> 8) = 143. The distance is
            // measured along the minor axis, not at right angles to the line.
            const int64_t f = ad <= 57344 ? 0 : (ad >= 155648 ? 256 : ((ad - 57344) * 256) / 98304);
            const int32_t t = value + (int32_t)(((255 - value) * f) >> 8);
            uint8_t& p = Px(m, x, y);
            if (p > t) p = (uint8_t)t;
        }
    }
}

// Adds weight w for one packed Y, Cb, Cr colour to the up to eight bins around it, shared out by
// closeness to their centres. Returns the largest bin value it produced, so a caller can follow
// the peak without scanning the model.
int32_t QFS_SplatColorModel(uint32_t colour, int32_t* bins, int32_t w)
{
    const int32_t c[3] = {(int32_t)(colour >> 16 & 0xFF), (int32_t)(colour >> 8 & 0xFF), (int32_t)(colour & 0xFF)};
    const int32_t step[3] = {64, 16, 16}, mul[3] = {256, 16, 1};
    int32_t lo[3], wl[3], wh[3];
    for (int k = 0; k < 3; ++k) {
        const int32_t half = step[k] / 2;
        // The -1 is chosen explicitly because integer division would turn a small negative into 0.
        // For Cb = 100 the lower index is 5 with centre 88, so wh is 12 and wl is 4: the bin at
        // 104 gets three quarters.
        lo[k] = (c[k] - half) >= 0 ? (c[k] - half) / step[k] : -1;  // lower centre index
        const int32_t lc = half + lo[k] * step[k];
        wh[k] = c[k] - lc;
        wl[k] = lc + step[k] - c[k];
    }
    int32_t best = 0;
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int d = 0; d < 2; ++d) {
                const int32_t idx[3] = {lo[0] + a, lo[1] + b, lo[2] + d};
                bool ok = true;
                for (int k = 0; k < 3; ++k) {
                    const int32_t centre = step[k] / 2 + idx[k] * step[k];
                    // Neighbours beyond the first or last centre do not exist. Their share is
                    // dropped and not moved elsewhere, so colours at the ends of a range add less
                    // than w in total.
                    if (centre <= 0 || centre >= 256) ok = false;
                }
                if (!ok) continue;
                const int64_t wt = (int64_t)w * (a ? wh[0] : wl[0]) * (b ? wh[1] : wl[1]) * (d ? wh[2] : wl[2]);
                int32_t& bin = bins[idx[0] * mul[0] + idx[1] * mul[1] + idx[2] * mul[2]];
                // The three step sizes multiply to 64 * 16 * 16 = 2^14, so the shift turns the
                // product of distances back into a fraction of w.
                bin += (int32_t)(wt >> 14);
                if (bin > best) best = bin;
            }
    return best;
}

// With a face mask it learns the skin colours under it, optionally on top of a stored model;
// without one it uses the stored model as it is. It then raises mask pixels by how common their
// colour is. face and mask may be the same object, since learning finishes before the first write.
int32_t QFS_ApplyColorModel(QMEM_HANDLE hMem, const QIMG_IMAGE* img, const QIMG_MASK* face, int32_t* model,
                            QIMG_MASK* mask, int32_t sx, int32_t sy)
{
    if (!img || !mask || !mask->data) return QFS_ERR_NULL;
    Arr<int32_t> local(hMem, 1024);
    if (!local.p) return QFS_ERR_NOMEM;
    int32_t peak = 0;
    auto pix = [&](int32_t x, int32_t y) {
        // The sampled position is held to the last row and column, so a mask reaching past the
        // image reads its edge pixels.
        const int32_t ix = x * sx < img->width ? x * sx : img->width - 1,
                      iy = y * sy < img->height ? y * sy : img->height - 1;
        return QImg_GetPixel(img, ix, iy);
    };
    // Takes the top 2 bits of Y and the top 4 of Cb and Cr, the same layout as in
    // QFS_SplatColorModel. Y 150, Cb 110, Cr 155 gives 2 * 256 + 6 * 16 + 9 = 617.
    auto bin = [](uint32_t c) { return (int32_t)((c >> 22 & 3) * 256 + (c >> 12 & 15) * 16 + (c >> 4 & 15)); };
    if (face && face->data) {
        int64_t sw = 0, scb = 0, scr = 0;
        for (int32_t y = 0; y < face->height; ++y)
            for (int32_t x = 0; x < face->width; ++x) {
                const int32_t v = face->data[(int64_t)y * face->stride + x];
                if (!v) continue;
                const uint32_t c = pix(x, y);
                sw += v;
                scb += (int64_t)v * (c >> 8 & 0xFF);
                scr += (int64_t)v * (c & 0xFF);
            }
        // An empty face mask has nothing to teach, so both the mask and the stored model are left
        // untouched. It also guards the two divisions that follow.
        if (sw == 0) return QFS_OK;
        const int32_t mcb = (int32_t)(scb / sw), mcr = (int32_t)(scr / sw);
        // Older learning fades by an eighth at each update, so the model follows changing light
        // and its bins do not just keep growing.
        if (model)
            for (int32_t i = 0; i < 1024; ++i) local[i] = model[i] * 7 / 8;
        for (int32_t y = 0; y < face->height; ++y)
            for (int32_t x = 0; x < face->width; ++x) {
                const int32_t v = face->data[(int64_t)y * face->stride + x];
                if (!v) continue;
                const uint32_t c = pix(x, y);
                // Chroma is shifted so that the faces' mean lands on 108 and 159 before the skin
                // test, which makes the test follow a colour cast. With means of 120 and 150, a
                // pixel with Cb 125 and Cr 148 is tested as 113 and 157. The unshifted colour goes
                // into the model.
                const int32_t Y = c >> 16 & 0xFF, cb = (c >> 8 & 0xFF) + 108 - mcb, cr = (c & 0xFF) + 159 - mcr;
                if (cb >= 75 && cb <= 140 && cr >= 128 && cr <= 189 && Y >= 32 && cb <= cr) {
                    const int32_t p = QFS_SplatColorModel(c, local.p, v);
                    if (p > peak) peak = p;
                }
            }
    } else if (model) {
        for (int32_t i = 0; i < 1024; ++i) {
            local[i] = model[i];
            if (local[i] > peak) peak = local[i];
        }
    } else {
        return QFS_OK;
    }
    // A peak of 0 means that no colour was accepted or the model is empty. The mask, its box and
    // the stored model then stay as they were, and the division by peak is avoided.
    if (peak > 0) {
        for (int32_t y = 0; y < mask->height; ++y)
            for (int32_t x = 0; x < mask->width; ++x) {
                const int64_t v = (int64_t)local[bin(pix(x, y))] * 255 / peak;
                uint8_t& p = Px(mask, x, y);
                // A bin at half the peak scores 127. Scores up to 64 are ignored and an existing
                // higher value wins. A score can pass 255 because the peak follows the bins
                // touched in this run, and an older bin may still be larger, so it is capped.
                if (v > 64 && v > p) p = (uint8_t)(v > 255 ? 255 : v);
            }
        mask->box = QRECT{0, 0, mask->width, mask->height};
        if (model) std::memcpy(model, local.p, 1024 * 4);
    }
    return QFS_OK;
}

// Erases 4-connected groups of non-zero pixels whose values add up to too little. The work stays
// inside the mask's box, so the box must be up to date and lie within the mask.
int32_t QFS_RemoveSmallBlobs(QMEM_HANDLE hMem, QIMG_MASK* m)
{
    if (!m || !m->data) return QFS_ERR_NULL;
    const QRECT b = m->box;
    const int32_t bw = b.right - b.left, bh = b.bottom - b.top;
    // An empty box marks a mask without content, which is a success and not an error.
    if (bw <= 0 || bh <= 0) return QFS_OK;
    Arr<uint8_t> done(hMem, (int64_t)m->width * m->height);
    Arr<int32_t> st(hMem, 2 * (int64_t)bw * bh);
    Arr<int32_t> members(hMem, (int64_t)bw * bh);
    if (!done.p || !st.p || !members.p) return QFS_ERR_NOMEM;
    for (int32_t y = b.top; y < b.bottom; ++y)
        for (int32_t x = b.left; x < b.right; ++x) {
            if (!Px(m, x, y) || done[(int64_t)y * m->width + x]) continue;
            int64_t n = 0, cnt = 0, sum = 0;
            int32_t minX = x, maxX = x, minY = y, maxY = y;
            st[0] = x;
            st[1] = y;
            n = 1;
            done[(int64_t)y * m->width + x] = 2;
            while (n > 0) {
                --n;
                const int32_t cx = st[2 * n], cy = st[2 * n + 1];
                // Members are stored as y * width + x, so the erase below unpacks them with width
                // and then addresses the data with stride.
                members[cnt++] = cy * m->width + cx;
                sum += Px(m, cx, cy);
                if (cx < minX) minX = cx;
                if (cx > maxX) maxX = cx;
                if (cy < minY) minY = cy;
                if (cy > maxY) maxY = cy;
                const int32_t nx[4] = {cx - 1, cx + 1, cx, cx}, ny[4] = {cy, cy, cy - 1, cy + 1};
                for (int k = 0; k < 4; ++k) {
                    if (nx[k] < b.left || ny[k] < b.top || nx[k] >= b.right || ny[k] >= b.bottom) continue;
                    // Marks are set at push time, so a pixel is stacked once and bw * bh entries
                    // are enough.
                    uint8_t& d = done[(int64_t)ny[k] * m->width + nx[k]];
                    if (d || !Px(m, nx[k], ny[k]) || n >= (int64_t)bw * bh) continue;
                    d = 2;
                    st[2 * n] = nx[k];
                    st[2 * n + 1] = ny[k];
                    ++n;
                }
            }
            // The limit weighs strength as well as size: eight pixels at 255 add up to 2040 and
            // stay, while seven at 255, or fifteen at 128, go.
            if (sum <= 2039)
                for (int64_t i = 0; i < cnt; ++i)
                    m->data[(int64_t)(members[i] / m->width) * m->stride + members[i] % m->width] = 0;
            for (int32_t yy = minY; yy <= maxY; ++yy)
                for (int32_t xx = minX; xx <= maxX; ++xx) done[(int64_t)yy * m->width + xx] = 1;
        }
    return QFS_OK;
}

// Lowers the mask over brows, eyes and lips. With an engine and a 95-point first set it uses the
// engine's real shapes; otherwise it draws straight strokes between the slots of pts.
int32_t QFS_CutFaceParts(QFM_ENGINE* mk, const QFS_KEYPOINTS* sets, const QFS_FACEPOINTS* pts, int32_t count,
                         QIMG_MASK* mask, int32_t s)
{
    if (!mask || !mask->data || s < 1) return QFS_ERR_NULL;
    if (mk && sets && count >= 1 && sets[0].i32Count == 95 && sets[0].pPoints) {
        for (int32_t i = 0; i < count; ++i) {
            if (sets[i].i32Count != 95 || !sets[i].pPoints) continue;
            // The outline must be set before the getters are called, since the masks and curves
            // are read back from the engine for the face set last.
            int32_t rc = QFM_SetInputFaceOutline(mk, sets[i].pPoints, 95);
            QFM_MASK lip, e1, e2;
            if (rc == 0) rc = QFM_GetLipMask(mk, &lip);
            if (rc == 0) rc = QFM_GetEyeMasks(mk, &e1, &e2);
            // An error returns at once with the earlier faces already cut, so the caller has to
            // treat the mask as incomplete.
            if (rc != 0) return rc;
            Subtract(mask, lip, s);
            Subtract(mask, e1, s);
            Subtract(mask, e2, s);
            QFM_POINTLIST b1, b2;
            rc = QFM_GetEyebrowCurves(mk, &b1, &b2);
            if (rc != 0) return rc;
            // A brow comes as a curve and not as a mask, so it is cut as a chain of strokes with
            // value 0. A curve of fewer than two points draws nothing.
            for (const QFM_POINTLIST* c : {&b1, &b2})
                for (int32_t k = 0; k + 1 < c->i32Count; ++k)
                    QFS_DrawMaskLine(mask, c->pPoints[k].x, c->pPoints[k].y, c->pPoints[k + 1].x, c->pPoints[k + 1].y,
                                     s, 0);
        }
        return QFS_OK;
    }
    // These strokes only approximate the parts, so they lower the mask to 128 on the brows and 64
    // on eyes and mouth instead of clearing it. They read slots that Widen fills for 4-point sets
    // in part and for 16-point sets in full.
    if (pts && count >= 1)
        for (int32_t i = 0; i < count; ++i) {
            const QPOINT* p = pts[i].points;
            QFS_DrawMaskLine(mask, p[19].x, p[19].y, p[24].x, p[24].y, s, 128);
            QFS_DrawMaskLine(mask, p[29].x, p[29].y, p[34].x, p[34].y, s, 128);
            QFS_DrawMaskLine(mask, p[39].x, p[39].y, p[45].x, p[45].y, s, 64);
            QFS_DrawMaskLine(mask, p[51].x, p[51].y, p[57].x, p[57].y, s, 64);
            QFS_DrawMaskLine(mask, p[75].x, p[75].y, p[81].x, p[81].y, s, 64);
        }
    return QFS_OK;
}

}  // extern "C"

namespace {

// Declared ahead because QFS_DetectSkinRegions calls it, while its definition needs the helpers
// further down.
int32_t GrowRegions(QMEM_HANDLE hMem, const QIMG_IMAGE* img, const QRECT* faces, int32_t count, const int32_t* angles,
                    const QFS_FACEPOINTS* pts, int32_t s, QIMG_MASK* mask);

}  // namespace

// Fills the mask by colour growing when segment is 0 and by graph cut otherwise. For the graph
// cut, image, face rectangles and points must share one scale, which div carries.
extern "C" int32_t QFS_DetectSkinRegions(QMEM_HANDLE hMem, QFS_SEGMENTER* seg, const QIMG_IMAGE* image,
                                         const QRECT* faces, int32_t count, const int32_t* angles,
                                         const QFS_FACEPOINTS* points, int32_t sx, int32_t sy, QIMG_MASK* mask,
                                         int32_t segment)
{
    if (!image || !faces || !mask || !mask->data) return QFS_ERR_NULL;
    if (!segment) return GrowRegions(hMem, image, faces, count, angles, points, sx, mask);
    // Works on a copy of the descriptor, so resolving the planes does not alter the caller's
    // image.
    QIMG_IMAGE img = *image;
    QImg_ResolvePlanes(&img);
    QFS_SEGIMAGE si;
    std::memset(&si, 0, sizeof si);
    int32_t div = 1;
    QIMG_IMAGE ycc, bgr;
    std::memset(&ycc, 0, sizeof ycc);
    std::memset(&bgr, 0, sizeof bgr);
    int32_t rc = 0;
    // These YUV layouts go to the segmenter at full size without copying pixels, so div stays 1
    // and the faces keep their image coordinates.
    if (img.format == QIMG_NV21 || img.format == QIMG_NV12) {
        si.i32Code = img.format == QIMG_NV21 ? QFS_SEG_NV21 : QFS_SEG_NV12;
        for (int i = 0; i < 2; ++i) {
            si.ppu8Plane[i] = img.plane[i];
            si.pi32Pitch[i] = img.pitch[i];
        }
    } else if (img.format == QIMG_YUYV) {
        si.i32Code = QFS_SEG_YUYV;
        si.ppu8Plane[0] = img.data;
        si.pi32Pitch[0] = img.pitch[0];
    } else {
        // Other formats are first sampled down to mask size and converted to BGR; rectangles and
        // points are then divided by sx to match.
        div = sx;
        rc = QImg_AllocImage(hMem, &ycc, QIMG_YCBCR24, mask->width, mask->height);
        if (rc == 0) rc = QImg_AllocImage(hMem, &bgr, QIMG_BGR24, mask->width, mask->height);
        if (rc == 0) {
            QImg_ToYCbCr24Sampled(&img, &ycc, sx, sy);
            rc = QImg_ConvertImage(&ycc, &bgr);
        }
        si.i32Code = QFS_SEG_BGR24;
        si.ppu8Plane[0] = bgr.data;
        si.pi32Pitch[0] = bgr.pitch[0];
    }
    si.i32Width = div > 1 ? mask->width : img.width;
    si.i32Height = div > 1 ? mask->height : img.height;
    // These arrays back the pointers handed to the segmenter below, so they must stay alive until
    // its call has returned.
    Arr<QRECT> rects(hMem, count);
    Arr<int32_t> ang(hMem, count);
    Arr<QFS_POINTSET> sets(hMem, count);
    Arr<QPOINT> allPts(hMem, (int64_t)count * 95);
    if (rc == 0 && (!rects.p || !ang.p || !sets.p || !allPts.p)) rc = QFS_ERR_NOMEM;
    if (rc == 0) {
        for (int32_t i = 0; i < count; ++i) {
            rects[i] = QRECT{faces[i].left / div, faces[i].top / div, faces[i].right / div, faces[i].bottom / div};
            ang[i] = angles ? angles[i] : 0;
            if (points) {
                // The point buffer has room for 95 points a face, so longer sets are cut to that.
                // A count of 0 or less passes a null pointer.
                const int32_t n = points[i].i32Count > 95 ? 95 : points[i].i32Count;
                for (int32_t k = 0; k < n; ++k) allPts[(int64_t)i * 95 + k] = Div(points[i].points[k], div);
                sets[i].pPoints = n > 0 ? &allPts[(int64_t)i * 95] : nullptr;
                sets[i].i32Count = n;
            }
        }
        QFS_SEGFACES sf = {rects.p, angles ? ang.p : nullptr, points ? sets.p : nullptr, count};
        QFS_SEGMASK sm = {mask->data, mask->stride, mask->width, mask->height};
        // A segmenter passed in is used through the tracked call and stays with the caller.
        // Without one, a temporary is created for this single picture and released here.
        if (seg) {
            rc = QFS_SegmentFacesTracked(seg, &si, &sf, &sm);
        } else {
            QFS_SEGMENTER* own = nullptr;
            rc = QFS_CreateSegmenter(hMem, &own);
            if (rc != 0)
                rc = QFS_ERR_NOMEM;
            else {
                rc = QFS_SegmentFaces(own, &si, &sf, &sm);
                QFS_ReleaseSegmenter(own);
            }
        }
        if (rc == 0) mask->box = QRECT{0, 0, mask->width, mask->height};
    }
    // Reached on success and failure alike. Both structs were zeroed at the start so that this
    // also holds when no image was allocated.
    QImg_FreeImage(hMem, &ycc);
    QImg_FreeImage(hMem, &bgr);
    return rc;
}

namespace {

// x and y are positions in the small crop image, not in the picture. d is the colour distance to
// the mean and stays 0 until PickSeeds fills it.
struct SkinSample {
    int32_t x, y, Y, Cb, Cr, d;
};

// The small YCbCr image of one face's crop, freed with the holder.
struct SmallImage {
    QMEM_HANDLE h;
    QIMG_IMAGE img;
    // Zeroed so that the destructor can also run after a failed allocation.
    explicit SmallImage(QMEM_HANDLE hm) : h(hm) { std::memset(&img, 0, sizeof img); }
    ~SmallImage() { QImg_FreeImage(h, &img); }
};

// The face rectangle widened by an eighth across and ten 32nds along the
// face (by its roll), clipped to the image and aligned inwards to s.
QRECT GrowCrop(const QRECT& fr, int32_t a, const QIMG_IMAGE& img, int32_t s)
{
    int32_t mv, mh;
    // For a face lying on its side, the long direction is horizontal, so the larger margin moves
    // to left and right. An upright face of 320 x 400 grows by 40 on each side and by 125 above
    // and below.
    if (a == 90 || a == 270) {
        mv = (fr.bottom - fr.top) / 8;
        mh = ((fr.right - fr.left) * 10) / 32;
    } else {
        mv = ((fr.bottom - fr.top) * 10) / 32;
        mh = (fr.right - fr.left) / 8;
    }
    int32_t cl = fr.left - mh > 0 ? fr.left - mh : 0, ct = fr.top - mv > 0 ? fr.top - mv : 0;
    int32_t cr = fr.right + mh < img.width ? fr.right + mh : img.width,
            cb = fr.bottom + mv < img.height ? fr.bottom + mv : img.height;
    // The start is rounded up and the end down, so the crop stays inside the image and its offset
    // divides by s exactly: with s = 4, 10 becomes 12 and 31 becomes 28. A tiny face can come out
    // empty, which the caller checks.
    cl = ((cl + s - 1) / s) * s;
    ct = ((ct + s - 1) / s) * s;
    cr = (cr / s) * s;
    cb = (cb / s) * s;
    return QRECT{cl, ct, cr, cb};
}

// Drops the samples inside the eye and mouth boxes and outside the nose
// ellipse of the face's 16 or 95 points (in crop coordinates at scale s);
// returns how many samples are kept (in order).
int32_t DropExclusionZones(const QFS_FACEPOINTS& fp, int32_t cl, int32_t ct, int32_t s, SkinSample* sm, int32_t n)
{
    QPOINT q[95];
    for (int32_t i = 0; i < 95; ++i) q[i] = QPOINT{(fp.points[i].x - cl) / s, (fp.points[i].y - ct) / s};
    QPOINT eye1[4], eye2[4], mouth[4], nose, side1, side2;
    if (fp.i32Count == 95) {
        const QPOINT e1[4] = {q[39], q[42], q[45], q[48]}, e2[4] = {q[51], q[54], q[57], q[60]};
        const QPOINT mo[4] = {q[75], q[78], q[81], q[84]};
        std::memcpy(eye1, e1, sizeof eye1);
        std::memcpy(eye2, e2, sizeof eye2);
        std::memcpy(mouth, mo, sizeof mouth);
        nose = QPOINT{(q[67].x + q[70].x) / 2, (q[67].y + q[70].y) / 2};
        side1 = q[3];
        side2 = q[15];
    } else {
        // 16 points: each eye box spans its corners and two points a quarter
        // of the corner distance above and below their midpoint.
        auto eyeBox = [](QPOINT c0, QPOINT c1, QPOINT* out) {
            // The box turns with the eye because the offsets are the corner vector rotated by a
            // right angle. Corners (20, 40) and (40, 40) give the extra points (30, 35) and (30,
            // 45).
            const QPOINT M = {(c0.x + c1.x) / 2, (c0.y + c1.y) / 2};
            out[0] = c0;
            out[1] = QPOINT{M.x + (c1.y - c0.y) / 4, M.y + (c0.x - c1.x) / 4};
            out[2] = c1;
            out[3] = QPOINT{M.x + (c0.y - c1.y) / 4, M.y + (c1.x - c0.x) / 4};
        };
        eyeBox(q[0], q[3], eye1);
        eyeBox(q[4], q[7], eye2);
        const QPOINT mo[4] = {q[8], q[9], q[10], q[11]};
        std::memcpy(mouth, mo, sizeof mouth);
        nose = q[15];
        side1 = q[12];
        side2 = q[13];
    }
    // Tests against the upright bounding box of the four points, with the right and bottom edges
    // excluded.
    auto in4 = [](const QPOINT* b, int32_t x, int32_t y) {
        int32_t x0 = b[0].x, x1 = b[0].x, y0 = b[0].y, y1 = b[0].y;
        for (int i = 1; i < 4; ++i) {
            x0 = b[i].x < x0 ? b[i].x : x0;
            x1 = b[i].x > x1 ? b[i].x : x1;
            y0 = b[i].y < y0 ? b[i].y : y0;
            y1 = b[i].y > y1 ? b[i].y : y1;
        }
        return x >= x0 && x < x1 && y >= y0 && y < y1;
    };
    QRECT all = {q[0].x, q[0].y, q[0].x, q[0].y};
    const int32_t np = fp.i32Count;
    const int32_t ids16[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // With 16 points the other slots are not part of the set and would stretch the box, so they
    // are left out.
    for (int32_t i = 0; i < (np == 95 ? 95 : 16); ++i) {
        const QPOINT& u = q[np == 95 ? i : ids16[i]];
        all.left = u.x < all.left ? u.x : all.left;
        all.top = u.y < all.top ? u.y : all.top;
        all.right = u.x > all.right ? u.x : all.right;
        all.bottom = u.y > all.bottom ? u.y : all.bottom;
    }
    const QPOINT N = nose;
    auto d2 = [&](QPOINT u) { return (int64_t)(u.x - N.x) * (u.x - N.x) + (int64_t)(u.y - N.y) * (u.y - N.y); };
    // Squared distance from the nose to the nearer of the two side points, so a face turned to one
    // side is limited by its narrow side.
    const int64_t R2 = d2(side1) < d2(side2) ? d2(side1) : d2(side2);
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x = sm[i].x, y = sm[i].y;
        // Samples outside the bounding box of the points are kept without any test.
        if (x < all.left || x >= all.right || y < all.top || y >= all.bottom) {  // outside the zone map
            sm[kept++] = sm[i];
            continue;
        }
        bool zone = in4(eye1, x, y) || in4(eye2, x, y) || in4(mouth, x, y);
        // When the nose falls on a side point there is no usable radius, so the ellipse test is
        // skipped and the eye and mouth boxes alone decide.
        if (R2 >= 1) {
            const int64_t Tt = (3 * R2) / 2;
            int64_t wx, wy, lim;
            if (R2 < Tt) {
                // The ellipse is about 1.22 times as tall as it is wide. For R2 = 400 the limit is
                // 600 * 256 = 153600: a sample 20 across is on the edge and stays, one 24 down
                // stays, one 25 down is dropped. Rounding makes Tt equal R2 when R2 is 1, which
                // the other branch handles.
                wx = (Tt * 256) / R2;
                wy = 256;
                lim = Tt;
            } else {
                wx = 256;
                wy = (R2 * 256) / Tt;
                lim = R2;
            }
            if (wy * (y - N.y) * (y - N.y) + wx * (x - N.x) * (x - N.x) > lim * 256) zone = true;
        }
        // Compacts in place, which works because kept cannot run ahead of i.
        if (!zone) sm[kept++] = sm[i];
    }
    return kept;
}

// Orders the samples by colour distance to the mean (stable) and returns
// how many of the first ones seed the growth: those up to the last close
// one within the first nine tenths, with very bright ones after it moved up.
int32_t PickSeeds(SkinSample* sm, int32_t n, int32_t mY, int32_t mCb, int32_t mCr)
{
    for (int32_t i = 0; i < n; ++i) {
        const int32_t dcb = sm[i].Cb - mCb, dcr = sm[i].Cr - mCr, dy = sm[i].Y - mY;
        // Cr differences weigh twice as much as Cb, and luma counts 1/32 so that shading matters
        // little. Differences of 4 in Cb, 5 in Cr and 20 in Y give 32 + 100 + 12 = 144.
        sm[i].d = 2 * dcb * dcb + 4 * dcr * dcr + ((dy * dy) >> 5);
    }
    for (int32_t i = 0; i < n; ++i) {  // selection sort, stable for equal distances
        int32_t best = i;
        for (int32_t j = i + 1; j < n; ++j)
            if (sm[j].d < sm[best].d) best = j;
        if (best != i) {
            const SkinSample t = sm[best];
            // Shifts the run up by one place instead of swapping, which keeps samples of equal
            // distance in their order.
            for (int32_t j = best; j > i; --j) sm[j] = sm[j - 1];
            sm[i] = t;
        }
    }
    const int32_t kk = (9 * n) / 10;
    int32_t j = 0;
    // The array is sorted, so j ends on the last sample within 512. If none is that close j stays
    // 0, and the nearest sample still serves as a seed.
    for (int32_t i = 0; i < kk; ++i)
        if (sm[i].d <= 512) j = i;
    int32_t w = j;
    for (int32_t i = j; i < kk; ++i)
        if (sm[i].Y >= 241) sm[w++] = sm[i];
    // No samples give no seeds, and the face then adds nothing to the mask.
    return n > 0 ? (w + 1 < n ? w + 1 : n) : 0;
}

// The growth of the skin mask from each seed over the small image (sw x sh
// at mask offset ox, oy), inside the face ellipse wx x^2 + wy y^2 < lim
// around (cx, cy): a pixel takes the score of its colour distance to the
// seed when it beats the mask's value.
void GrowFromSeeds(const QIMG_IMAGE& small, const SkinSample* sm, int32_t seeds, int32_t cx, int32_t cy, int64_t wx,
                   int64_t wy, int64_t lim, int32_t ox, int32_t oy, uint8_t* vis, int16_t* st, QIMG_MASK* mask)
{
    const int32_t sw = small.width, sh = small.height;
    auto P = [&](int32_t x, int32_t y) { return small.data + (int64_t)y * small.pitch[0] + 3 * x; };
    int64_t lastVisited = 2;
    for (int32_t si = 0; si < seeds; ++si) {
        // Clearing is skipped when the previous seed stopped on its own pixel, which saves wiping
        // the whole map for seeds that do not grow. The initial 2 forces a clear for the first
        // seed.
        if (lastVisited > 1) std::memset(vis, 0, (size_t)sw * sh);
        lastVisited = 0;
        const SkinSample& sd = sm[si];
        int64_t top = 0;
        st[0] = (int16_t)sd.x;
        st[1] = (int16_t)sd.y;
        top = 1;
        while (top > 0) {
            --top;
            const int32_t x = st[2 * top], y = st[2 * top + 1];
            // Marks are set when a pixel is popped, so the same pixel can be on the stack several
            // times and the repeats are dropped here.
            if (vis[(int64_t)y * sw + x]) continue;
            vis[(int64_t)y * sw + x] = 1;
            ++lastVisited;
            const int32_t mxp = ox + x, myp = oy + y;
            if (mxp < 0 || myp < 0 || mxp >= mask->width || myp >= mask->height) continue;
            uint8_t& mp = Px(mask, mxp, myp);
            // Pixels scored 220 or more are settled: growth neither changes nor crosses them, so
            // later seeds in a finished area end quickly.
            if (mp > 219) continue;
            if ((int64_t)(x - cx) * (x - cx) * wx + (int64_t)(y - cy) * (y - cy) * wy >= lim) continue;
            const uint8_t* p = P(x, y);
            const int32_t dY = p[0] - sd.Y, dCb = p[1] - sd.Cb, dCr = p[2] - sd.Cr;
            // The comparison is with the seed and not with the neighbouring pixel, so growth
            // cannot drift along a gradual change of colour. Differences of 16 in Y, 3 in Cb and 4
            // in Cr score 255 - 8 - 18 - 64 = 165.
            const int32_t sc = 255 - ((dY * dY) >> 5) - 2 * dCb * dCb - 4 * dCr * dCr;
            // Below 64 the colour is no longer taken as skin. A score lower than the stored value
            // stops this path too, so the best seed wins where regions overlap.
            if (sc < 64 || sc < mp) continue;
            mp = (uint8_t)sc;
            const int32_t nx[4] = {x, x - 1, x + 1, x}, ny[4] = {y + 1, y, y, y - 1};
            for (int q = 0; q < 4; ++q) {
                if (nx[q] < 0 || ny[q] < 0 || nx[q] >= sw || ny[q] >= sh) continue;
                if (vis[(int64_t)ny[q] * sw + nx[q]]) continue;
                // Because repeats are possible, the stack is guarded by its size; close to the
                // limit, further neighbours are not pushed.
                if (top >= (int64_t)sw * sh - 4) break;
                st[2 * top] = (int16_t)nx[q];
                st[2 * top + 1] = (int16_t)ny[q];
                ++top;
            }
        }
    }
}

// Skin of one face grown by colour from samples of its inner ellipse.
int32_t GrowFaceRegion(QMEM_HANDLE hMem, const QIMG_IMAGE& img, const QRECT& fr, int32_t a, const QFS_FACEPOINTS* fp,
                       int32_t s, QIMG_MASK* mask)
{
    const QRECT c = GrowCrop(fr, a, img, s);
    const int32_t cl = c.left, ct = c.top;
    const int32_t sw = (c.right - cl) / s, sh = (c.bottom - ct) / s;
    // A face smaller than one mask pixel is skipped without an error.
    if (sw < 1 || sh < 1) return QFS_OK;
    QIMG_IMAGE sub = img;
    SmallImage hold(hMem);
    QIMG_IMAGE& small = hold.img;
    if (QImg_AllocImage(hMem, &small, QIMG_YCBCR24, sw, sh) != 0) return QFS_ERR_NOMEM;
    // sub is a view that starts at the crop's corner; it shares the picture's pixels and owns
    // nothing.
    QImg_OffsetImage(&sub, cl, ct);
    sub.width = c.right - cl;
    sub.height = c.bottom - ct;
    QImg_ToYCbCr24Sampled(&sub, &small, s, s);
    auto P = [&](int32_t x, int32_t y) { return small.data + (int64_t)y * small.pitch[0] + 3 * x; };
    const int32_t L = (fr.left - cl) / s, T = (fr.top - ct) / s, R = (fr.right - cl) / s, B = (fr.bottom - ct) / s;
    // The steps are a sixteenth of the face rounded up, which gives at most 16 positions in each
    // direction and fits the 256 samples. A face 100 wide gives stx = 7.
    const int32_t cx = (L + R) / 2, cy = (T + B) / 2, stx = (R - L + 15) / 16, sty = (B - T + 15) / 16;
    const int32_t rx = (R - 2 * stx) - cx, ry = B - cy;
    // Faces too small for an inner ellipse are skipped; this also keeps the divisions by rx and ry
    // valid.
    if (rx < 1 || ry < 1 || R - L < 1 || B - T < 1 || stx < 1 || sty < 1) return QFS_OK;
    Arr<SkinSample> sm(hMem, 256);
    if (!sm.p) return QFS_ERR_NOMEM;

    // Skin-coloured samples on a 16 x 16 grid inside the inner ellipse.
    int32_t n = 0;
    // Reciprocals of the squared half axes in Q30, so the ellipse test below compares a sum with 1
    // << 30 and needs no division per sample.
    const int64_t Aq = (1LL << 30) / ((int64_t)rx * rx), Bq = (1LL << 30) / ((int64_t)ry * ry);
    for (int32_t y = T; y < B && n < 256; y += sty)
        for (int32_t x = L + 2 * stx; x < R - 2 * stx && n < 256; x += stx) {
            if (x < 0 || y < 0 || x >= sw || y >= sh) continue;
            if (Aq * (x - cx) * (x - cx) + Bq * (y - cy) * (y - cy) > (1LL << 30)) continue;
            const uint8_t* p = P(x, y);
            // The same chroma and luma limits as in QFS_ApplyColorModel, here on the raw colour
            // because no mean is known yet.
            if (p[1] >= 75 && p[1] <= 140 && p[2] >= 128 && p[2] <= 189 && p[0] >= 32 && p[1] <= p[2])
                sm[n++] = SkinSample{x, y, p[0], p[1], p[2], 0};
        }
    // A face without skin-coloured samples is an error, which GrowRegions passes up and which ends
    // the detection for the other faces as well.
    if (n == 0) return QFS_ERR_NOTHING;
    // Their mean colour (without the brightest, unless all are).
    int64_t sY = 0, sCb = 0, sCr = 0, k = 0;
    for (int32_t i = 0; i < n; ++i)
        if (sm[i].Y <= 219) {
            sY += sm[i].Y;
            sCb += sm[i].Cb;
            sCr += sm[i].Cr;
            ++k;
        }
    // When the samples are all brighter than 219 they are used after all, which also keeps k above
    // 0 for the division.
    if (k == 0)
        for (int32_t i = 0; i < n; ++i) {
            sY += sm[i].Y;
            sCb += sm[i].Cb;
            sCr += sm[i].Cr;
            ++k;
        }
    const int32_t mY = (int32_t)(sY / k), mCb = (int32_t)(sCb / k), mCr = (int32_t)(sCr / k);
    // Runs after the mean is taken, so the mean covers the full grid while the seeds come from the
    // reduced set.
    if (fp && (fp->i32Count == 16 || fp->i32Count == 95)) n = DropExclusionZones(*fp, cl, ct, s, sm.p, n);
    const int32_t seeds = PickSeeds(sm.p, n, mY, mCb, mCr);

    // The growth ellipse: the face's half sizes, doubled along the face.
    int64_t ex2 = (int64_t)(R - cx) * (R - cx), ey2 = (int64_t)(B - cy) * (B - cy);
    // Doubling a squared half size lengthens that axis by about 1.41. A roll within 45 degrees or
    // so of lying sideways lengthens the horizontal one.
    if ((a >= 46 && a <= 135) || (a >= 226 && a <= 315))
        ex2 *= 2;
    else
        ey2 *= 2;
    if (ex2 < 1) ex2 = 1;
    if (ey2 < 1) ey2 = 1;
    int64_t wx, wy, lim;
    if (ex2 > ey2) {
        wx = 64;
        wy = (ex2 * 64) / ey2;
        lim = ex2 * 64;
    } else {
        // The weights scale both axes to one limit with 6 fractional bits. Half sizes 30 and 40 on
        // an upright face give ex2 = 900 and ey2 = 3200, so wx = 227, wy = 64 and lim = 204800:
        // growth reaches 30 columns and 56 rows from the centre.
        wx = (ey2 * 64) / ex2;
        wy = 64;
        lim = ey2 * 64;
    }
    Arr<uint8_t> vis(hMem, (int64_t)sw * sh);
    Arr<int16_t> st(hMem, 2 * (int64_t)sw * sh);
    if (!vis.p || !st.p) return QFS_ERR_NOMEM;
    GrowFromSeeds(small, sm.p, seeds, cx, cy, wx, wy, lim, cl / s, ct / s, vis.p, st.p, mask);
    return QFS_OK;
}

int32_t GrowRegions(QMEM_HANDLE hMem, const QIMG_IMAGE* image, const QRECT* faces, int32_t count, const int32_t* angles,
                    const QFS_FACEPOINTS* pts, int32_t s, QIMG_MASK* mask)
{
    // Growth compares its scores with what the mask holds, so it must start from zero. It is
    // cleared once for all faces, which lets overlapping faces keep the higher score.
    FillMask(mask, 0);
    mask->box = QRECT{0, 0, mask->width, mask->height};
    QIMG_IMAGE img = *image;
    QImg_ResolvePlanes(&img);
    for (int32_t f = 0; f < count; ++f) {
        const int32_t rc =
            GrowFaceRegion(hMem, img, faces[f], angles ? angles[f] : 0, pts ? &pts[f] : nullptr, s, mask);
        if (rc != QFS_OK) return rc;
    }
    return QFS_OK;
}

// The key points of every face copied into the mask's own records (at most
// 95 points each; the count kept as given).
void CopyKeyPoints(const QFS_KEYPOINTS* keys, int32_t n, QFS_FACEPOINTS* fp)
{
    for (int32_t i = 0; i < n; ++i) {
        const int32_t k = keys[i].i32Count > 95 ? 95 : keys[i].i32Count;
        if (k > 0 && keys[i].pPoints) std::memcpy(fp[i].points, keys[i].pPoints, (size_t)k * sizeof(QPOINT));
        // A count above 95 is kept although just 95 points were copied, so that Widen can
        // recognise an unsupported set and clear it.
        fp[i].i32Count = keys[i].i32Count;
    }
}

// The mask's first content: the faces' skin regions when there are faces;
// without faces all skin-coloured candidates (128) or, with a colour model
// to apply, nothing yet.
int32_t SeedSkinMask(QFS_CONTEXT* c, const QIMG_IMAGE* img, const QFS_FACEPOINTS* fp, int32_t s, QIMG_MASK* m)
{
    const int32_t n = c->i32FaceCount;
    if (n >= 1)
        return QFS_DetectSkinRegions(c->hMemory, c->hSegmenter, img, c->prcFace, n, c->pi32Angle, fp, s, s, m,
                                     (c->u32Flags & QFS_FLAG_GRAPHCUT) != 0);
    // With neither faces nor a model, the mask starts at an even 128 with a full box. With a model
    // it starts empty with an empty box, and QFS_ApplyColorModel sets the box once it has written
    // skin.
    if (!c->pi32ColorModel) {
        FillMask(m, 128);
        m->box = QRECT{0, 0, m->width, m->height};
    } else {
        FillMask(m, 0);
        m->box = QRECT{0, 0, 0, 0};
    }
    return QFS_OK;
}

// Skin over the whole image by the faces' colour model (learnt here unless
// the segmenter's is kept), small blobs dropped, the faces' parts cut again.
int32_t ColourModelPass(QFS_CONTEXT* c, QFM_ENGINE* mk, const QIMG_IMAGE* img, const QFS_FACEPOINTS* fp, int32_t s,
                        QIMG_MASK* m)
{
    QMEM_HANDLE h = c->hMemory;
    const int32_t n = c->i32FaceCount;
    if (!c->pi32ColorModel) {
        // The model stays with the context after this call. It is zeroed because learning scales
        // and adds to what is there.
        c->pi32ColorModel = (int32_t*)QMem_Alloc(h, 1024 * 4);
        if (!c->pi32ColorModel) return QFS_ERR_NOMEM;
        std::memset(c->pi32ColorModel, 0, 1024 * 4);
    }
    // The mask serves both as learning weights and as the target. The stored model is read and
    // updated under the keep flag; without it the colours are learnt for this picture alone.
    int32_t rc = QFS_ApplyColorModel(h, img, n >= 1 ? m : nullptr,
                                     (c->u32Flags & QFS_FLAG_KEEPSEGMENTER) ? c->pi32ColorModel : nullptr, m, s, s);
    if (rc == 0 && !(c->u32Flags & QFS_FLAG_KEEPSEGMENTER)) rc = QFS_RemoveSmallBlobs(h, m);
    // The colour pass can raise pixels of parts that were already cut, since lips or lids may
    // match the skin colours, so the cut is repeated.
    if (rc == 0 && n >= 1) rc = QFS_CutFaceParts(mk, c->pKeyPoints, fp, n, m, s);
    return rc;
}

}  // namespace

// Builds the context's mask once and describes it in out. The order matters: regions, widening of
// points, fade, cut, colour pass, smoothing, final cut.
extern "C" int32_t QFS_SkinMaskDetect(QFS_CONTEXT* c, QFM_ENGINE* mk, const QFS_IMAGE* image, QFS_IMAGE* out)
{
    if (!c) return QFS_ERR_NULL;
    // out receives the context's own data pointer and no copy, so it is valid as long as the
    // context keeps this mask. Without a mask the fields come out as zero and null.
    auto fillOut = [&]() {
        if (!out) return;
        std::memset(out, 0, sizeof *out);
        out->i32Width = c->stSkinMask.width;
        out->i32Height = c->stSkinMask.height;
        out->i32Format = 0;
        out->pi32Pitch[0] = c->stSkinMask.stride;
        out->ppu8Plane[0] = c->stSkinMask.data;
    };
    if (c->i32FaceCount < 1 && !(c->u32Flags & QFS_FLAG_ALLFACES)) {
        fillOut();
        return QFS_ERR_NOFACES;
    }
    QIMG_IMAGE img;
    if (image)
        QFS_ToInternalImage(&img, image);
    else
        img = c->stImage;
    // A finished mask is returned as it is, whatever image is passed, so a new picture needs the
    // old mask dropped first.
    if (c->stSkinMask.data) {
        fillOut();
        return QFS_OK;
    }
    if (img.width < 2 || img.height < 2) {
        fillOut();
        return QFS_ERR_SIZE;
    }
    QMEM_HANDLE h = c->hMemory;
    const int32_t n = c->i32FaceCount;
    Arr<QFS_FACEPOINTS> fp(h, c->pKeyPoints ? n : 0);
    if (c->pKeyPoints && !fp.p) return QFS_ERR_NOMEM;
    if (c->pKeyPoints) CopyKeyPoints(c->pKeyPoints, n, fp.p);
    // The scale doubles until the mask has at most 65536 pixels. For 4000 x 3000, s = 8 gives 500
    // * 375 = 187500, and s = 16 gives 250 * 187 = 46750, so 16 is kept.
    int32_t s = 2;
    while ((int64_t)((uint32_t)img.width / (uint32_t)s) * ((uint32_t)img.height / (uint32_t)s) > 65536) s *= 2;
    c->i32MaskScale = s;
    int32_t rc = QImg_CreateMask(h, &c->stSkinMask, img.width / s, img.height / s);
    if (rc != 0) {
        fillOut();
        return QFS_ERR_NOMEM;
    }
    QIMG_MASK* m = &c->stSkinMask;
    // Must run before Widen: the region code tells 16 points from 95 by the count and would read
    // unfilled slots of a widened set.
    rc = SeedSkinMask(c, &img, c->pKeyPoints ? fp.p : nullptr, s, m);
    if (rc == 0 && c->pKeyPoints) {
        for (int32_t i = 0; i < n; ++i) {
            if (fp[i].i32Count == 95) break;
            Widen(&fp[i]);
        }
        for (int32_t i = 0; i < n; ++i) FadeBelowMouth(h, m, fp[i], s);
    }
    if (rc == 0 && n >= 1) rc = QFS_CutFaceParts(mk, c->pKeyPoints, c->pKeyPoints ? fp.p : nullptr, n, m, s);
    if (rc == 0 && (c->u32Flags & QFS_FLAG_ALLFACES))
        rc = ColourModelPass(c, mk, &img, c->pKeyPoints ? fp.p : nullptr, s, m);
    if (rc == 0) rc = QImg_SmoothMask(h, m, m, 8);
    // The final cut-out comes after the smoothing: an 8-pixel window at mask
    // scale is as large as an eye or a lip, so smoothing after the cut would
    // spread the skin around them back over them. The cut-out before the
    // smoothing still gives the soft edge around each part.
    if (rc == 0 && c->pKeyPoints && mk)
        for (int32_t i = 0; i < n && rc == 0; ++i)
            if (c->pKeyPoints[i].i32Count == 95) {
                // Passing one face at a time makes the 95-point test on the first set apply to
                // this face, whatever the other faces have. The null pts rules out the straight
                // strokes here.
                const QFS_KEYPOINTS one = c->pKeyPoints[i];
                rc = QFS_CutFaceParts(mk, &one, nullptr, 1, m, s);
            }
    if (rc != 0) {
        // A partly built mask would be handed out as the finished one by every
        // later call: drop it so the next call starts over and reports again.
        QImg_FreeMask(h, m);
        std::memset(m, 0, sizeof *m);
    }
    // Comes after a failed mask is dropped, so out does not keep a pointer to freed data.
    fillOut();
    return rc;
}
