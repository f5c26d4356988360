// Colour model blend: a three-byte model (bytes blue, green, red) multiplied
// into a luma-chroma image pair by pair, the RGB product computed directly in
// Y, Cb, Cr with combined Q15 matrices; an 8-bit model goes through the colour
// blend of a mask instead.
#include <cstdint>

#include "makeup/internal/qfm_draw.h"
#include "makeup/internal/qfm_math.h"

namespace {

// The entry point clips the model to the image on even coordinates, finds the two luma and two
// chroma bytes of each pixel pair for the layout in hand, and passes their values to the luma and
// chroma helpers. These mix the original with the product by weight and bring the result back to a
// byte through this clamp. The pair is copied before anything is written, because both helpers
// need the unblended values. On the multiply path an unlisted layout leaves the image as it was.
inline int32_t Clamp255(int64_t v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : (int32_t)v);
}

struct Pair {
    int32_t y0, y1, u, v;  // u, v centred on 0
};

// Sums are formed in 64 bits: with out-of-gamut chroma the luma sum can pass
// the 32-bit range by a small margin; inside the gamut the results are those
// of 32-bit arithmetic.
inline int32_t NewLuma(int64_t Y, int64_t U, int64_t V, const uint8_t* m, int64_t d, int64_t W)
{
    const int64_t t = (Y * (3735 * m[0] + 19234 * m[1] + 9797 * m[2]) + U * (7590 * m[0] - 7578 * m[1]) +
                       V * (11169 * m[2] - 11175 * m[1])) >>
                      15;
    // The shift by 16 removes both the weight's 256 and a further 256 for the model byte. With Y =
    // 200, neutral chroma, a model of 128 in all three bytes and d = 128, t is 25598 and the
    // result 149.
    return Clamp255((Y * W + d * t) >> 16);
}

inline void NewChroma(const Pair& p, const uint8_t* m, int64_t d, int64_t W, int32_t* cb, int32_t* cr)
{
    // One chroma pair serves two pixels, so it is computed from their mean luma. In both rows the
    // luma coefficients add up to 1, so a grey model puts no tint on a grey image.
    const int64_t U = p.u, V = p.v, Yb = (p.y0 + p.y1) / 2;
    const int64_t tu = (U * (29030 * m[0] + 3731 * m[1]) + Yb * (14286 * m[0] - 9469 * m[1] - 4816 * m[2]) +
                        V * (5502 * m[1] - 5491 * m[2])) >>
                       15;
    const int64_t tv = (U * (6648 * m[1] - 6658 * m[0]) + Yb * (20152 * m[2] - 3276 * m[0] - 16875 * m[1]) +
                        V * (9804 * m[1] + 22973 * m[2])) >>
                       15;
    *cb = Clamp255(128 + ((U * W + d * tu) >> 16));
    *cr = Clamp255(128 + ((V * W + d * tv) >> 16));
}

}  // namespace

extern "C" void QFM_BlendColorModel(QSVL_OFFSCREEN* img, const QSVL_OFFSCREEN* model, int32_t x, int32_t y,
                                    int32_t weight, int32_t color, int32_t mode)
{
    if (!img || !model || !img->ppu8Plane[0] || !model->ppu8Plane[0]) return;
    const int32_t mw = model->i32Width, mh = model->i32Height;
    if (mw <= 0 || mh <= 0) return;
    if (model->u32PixelArrayFormat == QFM_FMT_GRAY) {
        const QFM_MASK mask = {model->ppu8Plane[0], model->pi32Pitch[0], {x, y, x + mw, y + mh}};
        // A mask left of or above the image is drawn only where it overlaps.
        QFM_MASK view = mask;
        const QRECT inside = {0, 0, img->i32Width, img->i32Height};
        QFM_ClipMask(&view, &mask, &inside);
        if (view.rcMask.right > view.rcMask.left && view.rcMask.bottom > view.rcMask.top)
            QFM_BlendColorThroughMask(img, &view, color, weight, mode);
        return;
    }
    if (model->u32PixelArrayFormat != QFM_FMT_MODEL24 || mode != QFM_BLEND_MULTIPLY) return;
    // Pairs start on even columns and rows, so a partly covered pair at an edge is left out. With
    // x = 3, a model 10 wide and an image 20 wide, columns 4 to 11 are drawn.
    const int32_t x0 = x < 0 ? 0 : (x + 1) & ~1, y0 = y < 0 ? 0 : (y + 1) & ~1;
    // The sum is compared in 64 bits, so an offset near the 32-bit limit can't wrap; the narrow
    // sum is used only when it is below the image width.
    const int32_t x1 = (int32_t)((int64_t)x + mw < img->i32Width ? x + mw : img->i32Width) & ~1;
    const int32_t y1 = (int32_t)((int64_t)y + mh < img->i32Height ? y + mh : img->i32Height) & ~1;
    if (x0 >= x1 || y0 >= y1) return;
    // W and 256 * d always add up to 65536, so weight 0 returns the original values exactly.
    const int64_t d = weight < 0 ? 0 : (weight > 256 ? 256 : weight), W = (256 - d) * 256;
    const uint32_t code = img->u32PixelArrayFormat;
    uint8_t* const* P = img->ppu8Plane;
    const int32_t* pitch = img->pi32Pitch;
    for (int32_t Y = y0; Y < y1; ++Y) {
        const uint8_t* mrow = model->ppu8Plane[0] + (int64_t)(Y - y) * model->pi32Pitch[0];
        uint8_t* row = P[0] + (int64_t)Y * pitch[0];
        for (int32_t X = x0; X < x1; X += 2) {
            const uint8_t* m = mrow + 3 * (X - x);
            const uint8_t* m2 = m + 3;
            // A near-white model pixel leaves the whole pair untouched. The arithmetic would not:
            // at full weight a model of 255 turns a luma of 200 into 199.
            if (m[0] >= 254 && m[1] >= 254 && m[2] >= 254) continue;
            uint8_t *py0, *py1, *pcb, *pcr;
            bool chroma = true;
            switch (code) {
            case QFM_FMT_YUYV:
                py0 = row + 2 * X;
                py1 = py0 + 2;
                pcb = py0 + 1;
                pcr = py0 + 3;
                break;
            case QFM_FMT_YVYU2:
                py1 = row + 2 * X;
                py0 = py1 + 2;
                pcr = py1 + 1;
                pcb = py1 + 3;
                break;
            case QFM_FMT_P422:
                py0 = row + X;
                py1 = py0 + 1;
                pcb = P[1] + (int64_t)Y * pitch[1] + X / 2;
                pcr = P[2] + (int64_t)Y * pitch[2] + X / 2;
                break;
            case QFM_FMT_SP422:
                py0 = row + X;
                py1 = py0 + 1;
                pcb = P[1] + (int64_t)Y * pitch[1] + X;
                pcr = pcb + 1;
                break;
            case QFM_FMT_P420:
                py0 = row + X;
                py1 = py0 + 1;
                pcb = P[1] + (int64_t)(Y / 2) * pitch[1] + X / 2;
                pcr = P[2] + (int64_t)(Y / 2) * pitch[2] + X / 2;
                // Two rows share this chroma, and both need it unblended for their luma. It is
                // therefore written on the odd row, after the even row has read it; the even row
                // limits above keep the two rows together.
                chroma = (Y & 1) != 0;
                break;
            case QFM_FMT_NV12:
            case QFM_FMT_NV21: {
                py0 = row + X;
                py1 = py0 + 1;
                uint8_t* c = P[1] + (int64_t)(Y / 2) * pitch[1] + X;
                pcb = code == QFM_FMT_NV12 ? c : c + 1;
                pcr = code == QFM_FMT_NV12 ? c + 1 : c;
                chroma = (Y & 1) != 0;
                break;
            }
            default:
                return;  // other layouts draw nothing
            }
            const Pair p = {*py0, *py1, *pcb - 128, *pcr - 128};
            *py0 = (uint8_t)NewLuma(p.y0, p.u, p.v, m, d, W);
            *py1 = (uint8_t)NewLuma(p.y1, p.u, p.v, m2, d, W);
            if (chroma) {
                int32_t cb, cr;
                NewChroma(p, m, d, W, &cb, &cr);
                *pcb = (uint8_t)cb;
                *pcr = (uint8_t)cr;
            }
        }
    }
    (void)color;
}
