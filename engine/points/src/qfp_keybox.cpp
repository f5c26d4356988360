// The face's box from its key points: the eye centres and the mouth corners
// the key-point cascades find give the face's scale and place far better than
// a detector window, whose side jumps with its scale steps.
#include <math.h>
#include <string.h>

#include <cmath>

#include "points/internal/qfp_stage.h"
#include "qfp.h"

namespace {

// The key points seen as they are and in the working image's mirror image.
// The locator's searches run left to right: a face and its mirror image got
// key points, and boxes, some pixels apart, the box of the mirror image always
// further left. When both looks' eyes and mouth pass the checks and ask for
// about the same box (agree), their points are averaged, the mirror look's
// mirrored back; when only the mirror look's pass, its points are taken;
// otherwise the first look stays (two looks far apart average to eyes
// between brow and eye, which still pass the checks).
bool agree(const QRECT& a, const QRECT& b);
int32_t seedBothWays(QMEM_HANDLE hMem, const QFP_CROPIMAGE* work, const QFP_CROPBOX& box, QPOINT* k)
{
    const int32_t r = QFP_SeedKeyPoints(hMem, work, box.left, box.top, box.width, box.height, k);
    const int32_t W = work->i32Width, H = work->i32Height;
    if (r != QFACE_OK || work->u32Format != QSVL_PAF_YUYV || W % 2 || W < 2 || H < 1) return r;
    auto* mirror = static_cast<uint8_t*>(QMem_Alloc(hMem, (int32_t)((int64_t)W * 2 * H)));
    if (!mirror) return r;
    QFP_MirrorCrop(work, mirror);
    const QFP_CROPIMAGE m{QSVL_PAF_YUYV, mirror, W, H, W * 2};
    const int32_t mleft = W - box.left - box.width;
    QPOINT b[QFP_KEY_POINTS];
    const int32_t rm = QFP_SeedKeyPoints(hMem, &m, mleft, box.top, box.width, box.height, b);
    QMem_Free(hMem, mirror);
    if (rm != QFACE_OK) return r;
    QPOINT a[QFP_KEY_POINTS];
    memcpy(a, k, sizeof(a));
    constexpr int32_t kFaceParts = QFP_KEYS_EYES | QFP_KEYS_MOUTH;
    const bool passA = !(QFP_CheckKeyPoints(a, box.left, box.top, box.width, box.height) & kFaceParts),
               passB = !(QFP_CheckKeyPoints(b, mleft, box.top, box.width, box.height) & kFaceParts);
    static const int kMirrorKey[QFP_KEY_POINTS] = {7, 6, 5, 4, 3, 2, 1, 0, 10, 9, 8, 11, 13, 12, 14, 15};
    QPOINT p[QFP_KEY_POINTS];
    for (int i = 0; i < QFP_KEY_POINTS; ++i) p[i] = {W - 1 - b[kMirrorKey[i]].x, b[kMirrorKey[i]].y};
    if (passB && !passA) {  // the mirror look alone found a face: its points (the mirror image's first look's)
        memcpy(k, p, sizeof(p));
        return r;
    }
    if (!passA || !passB) return r;
    auto boxOf = [](const QPOINT* q, QRECT* out) {
        return QFP_BoxOfEyesAndMouth((q[0].x + q[3].x) * 0.5, (q[0].y + q[3].y) * 0.5, (q[4].x + q[7].x) * 0.5,
                                     (q[4].y + q[7].y) * 0.5, (q[8].x + q[10].x) * 0.5, (q[8].y + q[10].y) * 0.5, 2,
                                     out) != 0;
    };
    QRECT ba{}, bb{};
    if (!boxOf(a, &ba) || !boxOf(p, &bb) || !agree(ba, bb)) return r;
    for (int i = 0; i < QFP_KEY_POINTS; ++i) k[i] = {(a[i].x + p[i].x + 1) >> 1, (a[i].y + p[i].y + 1) >> 1};
    return r;
}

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
    if (r == QFACE_OK) r = seedBothWays(hMem, &work, box, k);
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
    // the outline fit's own box for these eyes and this mouth
    const bool found = QFP_BoxOfEyesAndMouth((p[0].x + p[3].x) * 0.5, (p[0].y + p[3].y) * 0.5, (p[4].x + p[7].x) * 0.5,
                                             (p[4].y + p[7].y) * 0.5, (p[8].x + p[10].x) * 0.5,
                                             (p[8].y + p[10].y) * 0.5, 2, keyBox) != 0;
    return found ? QFACE_OK : QFACE_MISSING;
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
