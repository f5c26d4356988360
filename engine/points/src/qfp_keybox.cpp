// The face's box from its key points: the eye centres and the mouth corners
// the key-point cascades find give the face's scale and place far better than
// a detector window, whose side jumps with its scale steps.
#include <math.h>
#include <string.h>

#include <cmath>

#include "points/internal/qfp_stage.h"
#include "qfp.h"

namespace {

// One look: the key points in the box, checked, and the box they ask for.
int32_t lookOnce(QMEM_HANDLE hMem, const QSVL_OFFSCREEN* image, int32_t left, int32_t top, int32_t right,
                 int32_t bottom, int32_t padded, QRECT* keyBox, QPOINT* keys16)
{
    const int64_t w = (int64_t)right - left, h = (int64_t)bottom - top;
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return QFACE_BAD_ARG;
    QFP_CROPIMAGE work{};
    work.pu8Plane = static_cast<uint8_t*>(QMem_Alloc(hMem, QFP_WORK_AREA_SIZE));
    if (!work.pu8Plane) return QFACE_NO_MEMORY;
    QFP_CROPBOX box{};
    QFP_CROPXFORM xform{};
    QFP_CROPINFO info{};
    QPOINT k[QFP_KEY_POINTS];
    int32_t r = QFP_CropFaceEx(hMem, image, &work, 1, left, top, (int32_t)w, (int32_t)h, &box, &xform, &info, padded);
    if (r == QFACE_OK) r = QFP_SeedKeyPoints(hMem, &work, box.left, box.top, box.width, box.height, k);
    QMem_Free(hMem, work.pu8Plane);
    if (r != QFACE_OK) return r;
    // eyes or mouth that no face can have (on the brows, in the background,
    // on the beard) give no box
    if (QFP_CheckKeyPoints(k, box.left, box.top, box.width, box.height) & (QFP_KEYS_EYES | QFP_KEYS_MOUTH))
        return QFACE_MISSING;
    // back into the caller's image
    const double s = (double)info.srcSide / info.dstWidth;
    QPOINT p[QFP_KEY_POINTS];
    for (int i = 0; i < QFP_KEY_POINTS; ++i)
        p[i] = {info.x0 + (int32_t)lround(k[i].x * s), info.y0 + (int32_t)lround(k[i].y * s)};
    if (keys16) memcpy(keys16, p, sizeof(p));
    // the box in which the average face's eyes and mouth sit where these are
    // (eye middles 0.395 of the side apart at 0.31 of its height, the mouth
    // corners 0.465 of the side below them), the outline fit's own convention
    const double lx = (p[0].x + p[3].x) * 0.5, ly = (p[0].y + p[3].y) * 0.5;
    const double rx = (p[4].x + p[7].x) * 0.5, ry = (p[4].y + p[7].y) * 0.5;
    const double ex = (lx + rx) * 0.5, ey = (ly + ry) * 0.5;
    const double mx = (p[8].x + p[10].x) * 0.5, my = (p[8].y + p[10].y) * 0.5;
    const double iod = std::hypot(rx - lx, ry - ly), em = std::hypot(mx - ex, my - ey);
    if (iod < 2 || em < 2) return QFACE_MISSING;
    const double side = 0.5 * (iod / 0.395 + em / 0.465);
    keyBox->left = (int32_t)lround(ex - 0.5 * side);
    keyBox->top = (int32_t)lround(ey - 0.31 * side);
    keyBox->right = keyBox->left + (int32_t)lround(side);
    keyBox->bottom = keyBox->top + (int32_t)lround(side);
    return QFACE_OK;
}

// Two boxes of one face: sides within kAgreeSide of each other, centres
// within kAgreeCentre of the side.
constexpr double kAgreeSide = 0.10, kAgreeCentre = 0.08;
bool agree(const QRECT& a, const QRECT& b)
{
    const double sa = (double)a.right - a.left, sb = (double)b.right - b.left;
    const double d = std::hypot(0.5 * ((double)a.left + a.right - b.left - b.right),
                                0.5 * ((double)a.top + a.bottom - b.top - b.bottom));
    return sa > 0 && sb > 0 && std::fabs(sb / sa - 1) <= kAgreeSide && d <= kAgreeCentre * sa;
}

constexpr int kLooks = 3;

}  // namespace

extern "C" {

int32_t QFP_KeyPointBox(QMEM_HANDLE hMem, const QSVL_OFFSCREEN* image, int32_t left, int32_t top, int32_t right,
                        int32_t bottom, int32_t padded, QRECT* keyBox, QPOINT* keys16)
{
    if (!hMem || !image || !keyBox) return QFACE_BAD_ARG;
    // The locator finds eyes and mouth well in a box about the face's size;
    // from a box far larger or shifted it may take a brow for an eye and still
    // pass the checks. So it looks again in the box the key points ask for,
    // until two looks agree (at most kLooks): the box is the last look's.
    QRECT box{left, top, right, bottom}, next{};
    QPOINT keys[QFP_KEY_POINTS];
    for (int look = 0; look < kLooks; ++look) {
        const int32_t r = lookOnce(hMem, image, box.left, box.top, box.right, box.bottom, padded, &next, keys);
        if (r != QFACE_OK) return r;
        if (look > 0 && agree(box, next)) {
            *keyBox = next;
            if (keys16) memcpy(keys16, keys, sizeof(keys));
            return QFACE_OK;
        }
        box = next;
    }
    return QFACE_MISSING;
}

}  // extern "C"
