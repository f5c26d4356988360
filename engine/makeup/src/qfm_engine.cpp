// Per-face makeup engine: creation and release, image and point input, the
// point sets derived from the face outline, the caches and what drops them,
// and the model data blob reader.
#include <cstdint>
#include <cstring>

#include "makeup/internal/qfm_engine.h"

namespace {

const QFF_VERSION kVersion = {
    1, 2, 0, 144, "Lumvi makeup 2.0.144", "2026-12-12", "Lumvi imaging engine: makeup rendering"};

// Compares raw bytes, so callers must test the new points against the stored ones before copying
// them over. Once copied, the two sides match and stale caches would be kept.
bool SamePoints(const QPOINT* a, const QPOINT* b, int32_t n)
{
    return std::memcmp(a, b, sizeof(QPOINT) * (size_t)n) == 0;
}

// Integer division drops the half towards zero: 3 and 6 give 4, -3 and 0 give -1.
QPOINT Mid(QPOINT a, QPOINT b)
{
    return QPOINT{(a.x + b.x) / 2, (a.y + b.y) / 2};
}

// Clears the flag along with the buffer, so a flag left set can never vouch for circles that are
// gone.
void DropIrisCircles(QFM_ENGINE* e)
{
    if (e->iris) QMem_Free(e->hMem, e->iris);
    e->iris = nullptr;
    e->irisGiven = 0;
}

// The caches own the buffers of their regions and masks: free those first.
void DropIrisData(QFM_ENGINE* e)
{
    if (e->irisRegions) {
        QFM_FreeIrisRegions(e->hMem, e->irisRegions);
        QMem_Free(e->hMem, e->irisRegions);
    }
    if (e->irisMasks) {
        QFM_FreeIrisMasks(e->hMem, e->irisMasks);
        QMem_Free(e->hMem, e->irisMasks);
    }
    e->irisRegions = nullptr;
    e->irisMasks = nullptr;
}

// Masks and regions of the iris go only when a box really changes, so feeding the same face twice
// keeps them. With fromEyePoints set, circles marked by irisGiven survive a changed box; the
// others are dropped with it.
void StoreEyeBoxes(QFM_ENGINE* e, const QRECT box[2], bool fromEyePoints)
{
    if (std::memcmp(box, e->eyeBox, sizeof e->eyeBox) != 0) {
        DropIrisData(e);
        if (fromEyePoints && !e->irisGiven) DropIrisCircles(e);
        std::memcpy(e->eyeBox, box, sizeof e->eyeBox);
    }
}

// Reads eyePts, so it has to run after StoreEyes has put the new points there.
void BoxesFromEyes(QFM_ENGINE* e)
{
    QRECT box[2];
    for (int i = 0; i < 2; ++i) {
        QRECT r = {e->eyePts[i][0].x, e->eyePts[i][0].y, e->eyePts[i][0].x, e->eyePts[i][0].y};
        for (int k = 1; k < 4; ++k) {
            const QPOINT& p = e->eyePts[i][k];
            if (p.x < r.left) r.left = p.x;
            if (p.y < r.top) r.top = p.y;
            if (p.x > r.right) r.right = p.x;
            if (p.y > r.bottom) r.bottom = p.y;
        }
        // The box is half open: points spanning x 10 to 30 give left 10 and right 31, a width of
        // 21 that still holds the last point.
        r.right += 1;
        r.bottom += 1;
        box[i] = r;
    }
    StoreEyeBoxes(e, box, true);
}

// Compares each eye by itself: when one eye moves, only its mask is dropped, but the iris circles,
// held in one buffer, go for both. Also clears the flags of the finer lid data, which a caller
// with a full outline must set again afterwards.
void StoreEyes(QFM_ENGINE* e, const QPOINT eyes[2][4])
{
    for (int i = 0; i < 2; ++i)
        if (!SamePoints(eyes[i], e->eyePts[i], 4)) {
            QFM_DropEyeMask(e, i);
            DropIrisCircles(e);
        }
    std::memcpy(e->eyePts, eyes, sizeof e->eyePts);
    e->eyeGiven = 1;
    e->upperLidGiven = 0;  // the outline with the whole lid sets it again
    e->eyeOpeningGiven = 0;
}

// Copies the bytes because blob fields follow variable-length data and may lie at any address. The
// value is taken in the machine's own byte order.
int32_t ReadI32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Walks one blob record at `pos`; fills `m`, the values pointer and count and the
// record's end. Returns 0 or a model error for a record that does not fit.
int32_t ParseRecord(const uint8_t* blob, int64_t len, int64_t pos, int32_t* kind, QFM_MODEL* m, const uint8_t** values,
                    int32_t* valueCount, int64_t* end)
{
    // Captures pos by reference, so each call measures from the current position. The 64-bit sum
    // keeps a large size field from wrapping past the length test.
    auto need = [&](int64_t bytes) { return pos + bytes <= len; };
    if (!need(8)) return QFM_ERR_BLOB;
    *kind = ReadI32(blob + pos);
    int32_t n = ReadI32(blob + pos + 4);
    pos += 8;
    // The extra 4 bytes are the value count behind the anchors, read next: with n = 2 the record
    // needs 16 + 4 = 20 more bytes here. The cap also bounds the anchor loops.
    if (n < 0 || n > 4096 || !need((int64_t)8 * n + 4)) return QFM_ERR_BLOB;
    // Zeroes the plane slots the format does not use, leaving them null.
    std::memset(m, 0, sizeof *m);
    // The anchors and planes are not copied; the model points into the blob, so the blob must
    // outlive each model read from it.
    m->pAnchors = n > 0 ? (QPOINT*)(blob + pos) : nullptr;
    m->i32AnchorCount = n;
    pos += (int64_t)8 * n;
    int32_t vc = ReadI32(blob + pos);
    pos += 4;
    // The 12 bytes are width, height and format. Three values therefore need 12 + 12 = 24 bytes
    // from here.
    if (vc < 0 || vc > 4096 || !need((int64_t)4 * vc + 12)) return QFM_ERR_BLOB;
    // QFM_SetModelData writes these values straight into the engine's colour arrays, which are
    // handled as four entries each; a longer list would run past them.
    if ((*kind == QFM_KIND_BLUSH || *kind == QFM_KIND_SHADOW) && vc > 4) return QFM_ERR_BLOB;
    *values = blob + pos;
    *valueCount = vc;
    pos += (int64_t)4 * vc;
    m->i32Width = ReadI32(blob + pos);
    m->i32Height = ReadI32(blob + pos + 4);
    m->u32Format = (uint32_t)ReadI32(blob + pos + 8);
    pos += 12;
    int32_t planes = 0, bpp = 1;
    // The blob holds the short format codes: 51 is one plane of three bytes per pixel, and 17 to
    // 20 are one to four planes of one byte. QFM_SetModel maps them to the long codes when it
    // stores the model.
    if (m->u32Format == 51) {
        planes = 1;
        bpp = 3;
    } else if (m->u32Format >= 17 && m->u32Format <= 20)
        planes = (int32_t)m->u32Format - 16;
    // A model is only usable with its pixels: records without them are refused.
    if (planes == 0) return QFM_ERR_BLOB;
    if (m->i32Width < 1 || m->i32Height < 1 || m->i32Width > 8192 || m->i32Height > 8192) return QFM_ERR_BLOB;
    for (int32_t i = 0; i < planes; ++i) {
        if (!need(4)) return QFM_ERR_BLOB;
        int32_t pitch = ReadI32(blob + pos);
        pos += 4;
        // A row must hold its pixels: a three-byte format 100 wide needs a pitch of 300 or more.
        // As the width is at least 1, the pitch is positive too, and pos can only move forward.
        if (pitch < (int64_t)m->i32Width * bpp || pitch > 65536) return QFM_ERR_BLOB;
        int64_t bytes = (int64_t)pitch * m->i32Height;
        if (!need(bytes)) return QFM_ERR_BLOB;
        m->pi32Pitch[i] = pitch;
        m->ppu8Plane[i] = (uint8_t*)(blob + pos);
        pos += bytes;
    }
    // Anchors far outside the model make every placement loop over their span.
    if (!QFM_AnchorsInside(m)) return QFM_ERR_BLOB;
    *end = pos;
    return 0;
}

}  // namespace

// Drops what is built from the lip points, not the points themselves. Freed lists are left null
// with a count of 0, so dropping twice is harmless for them.
void QFM_DropLipCaches(QFM_ENGINE* e)
{
    QFM_FreeMask(e->hMem, &e->lipMask);
    QFM_FreeMask(e->hMem, &e->renderLipMask);
    QFM_FreePointList(e->hMem, &e->lipCurve[0]);
    QFM_FreePointList(e->hMem, &e->lipCurve[1]);
}

// The built flag goes with the mask, so the eye no longer counts as done once its mask is freed.
void QFM_DropEyeMask(QFM_ENGINE* e, int32_t eye)
{
    QFM_FreeMask(e->hMem, &e->eyeMask[eye]);
    e->eyeBuilt[eye] = 0;
}

extern "C" {

const QFF_VERSION* QFM_GetVersion(void)
{
    return &kVersion;
}

// A code without an entry passes through unchanged. None of the results is itself an entry, so
// mapping a code twice gives the same as mapping it once.
uint32_t QFM_MapFormatCode(uint32_t c)
{
    switch (c) {
    case 0x11:
        return 0x10100011;
    case 0x12:
        return 0x10100012;
    case 0x13:
        return 0x10100013;
    case 0x14:
        return 0x10100014;
    case 0x23:
        return 0x21200013;
    case 0x123:
        return 0x25200013;
    case 0x723:
        return 0x22200013;
    case 0x623:
        return 0x24200013;
    case 0x923:
        return 0x23200013;
    case 0x523:
        return 0x30200013;
    case 0x423:
        return 0x50200013;
    case 0xA23:
        return 0x36200013;
    case 0x223:
        return 0x51200013;
    case 0x323:
        return 0x52200013;
    case 0xB23:
        return 0x10200013;
    case 0x823:
        return 0x00200013;
    case 0x33:
        return 0x00700013;
    case 0x133:
        return 0x00600013;
    case 0x233:
        return 0x01600013;
    default:
        return c;
    }
}

// Copies the image description alone; the pixels stay in the caller's buffers, which must live as
// long as the copy is used.
int32_t QFM_MapImageFormat(QSVL_OFFSCREEN* out, const QSVL_OFFSCREEN* in)
{
    if (!out || !in) return QFM_ERR_NULL;
    *out = *in;
    out->u32PixelArrayFormat = QFM_MapFormatCode(in->u32PixelArrayFormat);
    return 0;
}

// Takes a as flat x, y pairs: point i sits at a[2i] and a[2i + 1]. With n = 0 the sets count as
// equal.
int32_t QFM_EqualPoints(const int32_t* a, const QPOINT* b, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        if (a[2 * i] != b[i].x || a[2 * i + 1] != b[i].y) return 0;
    return 1;
}

int32_t QFM_FreePointList(QMEM_HANDLE hMem, QFM_POINTLIST* list)
{
    if (!list) return 0;
    if (list->pPoints) QMem_Free(hMem, list->pPoints);
    list->pPoints = nullptr;
    list->i32Count = 0;
    return 0;
}

// If the allocation fails the caller's pointer is set to null, not left as it was. Levels not set
// here start at 0.
int32_t QFM_InitialEngine(QMEM_HANDLE hMem, QFM_ENGINE** out)
{
    if (!out) return QFM_ERR_NULL;
    QFM_ENGINE* e = (QFM_ENGINE*)QMem_Alloc(hMem, (int32_t)sizeof(QFM_ENGINE));
    *out = e;
    if (!e) return QFM_ERR_NOMEM;
    // The zeroing is what lets the setters and QFM_ReleaseEngine run on a fresh engine: they free
    // only non-null buffers and compare new points with the stored ones.
    std::memset(e, 0, sizeof *e);
    e->hMem = hMem;
    e->shadowLevel[0] = 50;
    e->sparkleLevel[0] = 50;
    e->glitterLevel = 50;
    e->shadowColor[0] = 0x45423E;
    e->shadowCount = 1;
    e->lineLevel = 50;
    e->lashLevel = 50;
    e->blushLevel[0] = 50;
    e->blushColor[0] = 0x6D80E1;
    e->blushCount = 1;
    e->irisLevel = 50;
    e->lensLevel = 50;
    e->catchLevel = 50;
    e->lipstickLevel = 50;
    e->glossLevel = 50;
    e->lipstickColor = 0x7D6EED;
    e->browLevel = 50;
    e->browThickness = 50;
    return 0;
}

// The description is allocated once and then overwritten for later images. Iris circles and masks
// belong to the old picture, so they go even when the new image has the same size.
int32_t QFM_SetInputImage(QFM_ENGINE* e, const QSVL_OFFSCREEN* image)
{
    if (!e || !image) return QFM_ERR_NULL;
    if (!e->image) {
        e->image = (QSVL_OFFSCREEN*)QMem_Alloc(e->hMem, (int32_t)sizeof(QSVL_OFFSCREEN));
        if (!e->image) return QFM_ERR_NOMEM;
    }
    QFM_MapImageFormat(e->image, image);
    DropIrisData(e);
    DropIrisCircles(e);
    return 0;
}

// Takes outlines of 16, 26 or 95 points; any other count is refused before anything is changed.
// Each layout sets the flags for the point sets it can supply and clears those of sets it lacks,
// so later steps do not mix two faces.
int32_t QFM_SetInputFaceOutline(QFM_ENGINE* e, const QPOINT* P, int32_t count)
{
    if (!e || !P) return QFM_ERR_NULL;
    if (count == 16) {
        e->browGiven = 0;
        e->browOutlineGiven = 0;
        e->eyeGiven = 0;
        e->upperLidGiven = 0;
        e->cheekPts[0][0] = P[12];
        e->cheekPts[0][1] = P[0];
        e->cheekPts[0][2] = P[8];
        e->cheekPts[1][0] = P[13];
        e->cheekPts[1][1] = P[7];
        e->cheekPts[1][2] = P[10];
        e->cheekGiven = 1;
        QFM_DropEyeMask(e, 0);
        QFM_DropEyeMask(e, 1);
        DropIrisCircles(e);
        e->lipMode = 1;
        if (!SamePoints(P + 8, e->lipPts, 4)) QFM_DropLipCaches(e);
        std::memcpy(e->lipPts, P + 8, 4 * sizeof(QPOINT));
        e->lipOutlineGiven = 0;
        QRECT box[2];
        for (int i = 0; i < 2; ++i) {
            // Uses points 0 and 3 for the first eye, 4 and 7 for the second, in either order.
            // Points (40, 50) and (20, 54) give the box 20, 50, 41, 55, half open like the one in
            // BoxesFromEyes.
            const QPOINT a = P[i * 4], b = P[i * 4 + 3];
            box[i] = QRECT{a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, (a.x > b.x ? a.x : b.x) + 1,
                           (a.y > b.y ? a.y : b.y) + 1};
        }
        StoreEyeBoxes(e, box, false);
        return 0;
    }
    if (count == 26) {
        e->browGiven = 0;
        e->browOutlineGiven = 0;
        e->cheekGiven = 0;
        // Each eye is stored as corner, upper lid middle, other corner, lower lid middle.
        // GetEyeOpening draws its lid arcs through the points in this order, so it must be the
        // same for all layouts.
        const QPOINT eyes[2][4] = {{P[4], P[22], P[6], P[23]}, {P[8], P[24], P[10], P[25]}};
        StoreEyes(e, eyes);
        // This layout gives no lip points, so mode 0 marks the lips as unset; a following outline
        // of 95 points turns it into mode 2.
        e->lipMode = 0;
        e->lipOutlineGiven = 0;
        QFM_DropLipCaches(e);
        BoxesFromEyes(e);
        return 0;
    }
    if (count != 95) return QFM_ERR_POINTCOUNT;
    e->browPts[0][0] = P[19];
    e->browPts[0][1] = Mid(P[21], P[26]);
    e->browPts[0][2] = P[24];
    e->browPts[1][0] = P[29];
    e->browPts[1][1] = Mid(P[32], P[37]);
    e->browPts[1][2] = P[34];
    e->browGiven = 1;
    std::memcpy(e->browOutline[0], P + 19, sizeof e->browOutline[0]);
    std::memcpy(e->browOutline[1], P + 29, sizeof e->browOutline[1]);
    e->browOutlineGiven = 1;
    const QPOINT eyes[2][4] = {{P[39], P[42], P[45], P[48]}, {P[51], P[54], P[57], P[60]}};
    // Must come before the lid arrays and their flags are set below, because it clears
    // upperLidGiven and eyeOpeningGiven.
    StoreEyes(e, eyes);
    std::memcpy(e->upperLid[0], P + 39, sizeof e->upperLid[0]);
    std::memcpy(e->upperLid[1], P + 51, sizeof e->upperLid[1]);
    for (int i = 0; i < 2; ++i) {
        const int32_t c = i == 0 ? 39 : 51;
        e->lowerLid[i][0] = P[c];
        // The outline runs round the eye, so the lower lid is read backwards to go from the same
        // first corner as the upper one. For c = 39, k = 1 takes point 50 and k = 5 takes point
        // 46; the corners 39 and 45 are shared.
        for (int k = 1; k < 6; ++k) e->lowerLid[i][k] = P[c + 12 - k];
        e->lowerLid[i][6] = P[c + 6];
    }
    e->upperLidGiven = 1;
    // Tested before the copy below, while eyeOpening still holds the previous outline. The eye
    // boxes alone would miss a lid that changes shape inside the same box.
    if (std::memcmp(e->eyeOpening[0], P + 39, sizeof e->eyeOpening[0]) != 0 ||
        std::memcmp(e->eyeOpening[1], P + 51, sizeof e->eyeOpening[1]) != 0)
        DropIrisData(e);  // the iris masks are cut to the opening
    std::memcpy(e->eyeOpening[0], P + 39, sizeof e->eyeOpening[0]);
    std::memcpy(e->eyeOpening[1], P + 51, sizeof e->eyeOpening[1]);
    e->eyeOpeningGiven = 1;
    e->cheekPts[0][0] = P[3];
    e->cheekPts[0][1] = P[39];
    e->cheekPts[0][2] = P[75];
    e->cheekPts[1][0] = P[15];
    e->cheekPts[1][1] = P[57];
    e->cheekPts[1][2] = P[81];
    e->cheekGiven = 1;
    // Only an unset mode is replaced: mode 1 or 3, chosen earlier, stays in force for the new
    // outline.
    if (e->lipMode == 0) e->lipMode = 2;
    const QPOINT lips[6] = {P[75], P[78], P[81], P[84], P[89], P[93]};
    const QPOINT outer[7] = {P[75], P[77], P[78], P[79], P[81], P[83], P[85]};
    const QPOINT inner[7] = {P[87], P[88], P[89], P[90], P[91], P[92], P[94]};
    bool changed = false;
    // Only the points the current mode uses decide whether the caches go; a moved inner lip point
    // does not matter in mode 1. All sets are stored below in any case, ready for a change of
    // mode.
    if (e->lipMode == 1)
        changed = !SamePoints(lips, e->lipPts, 4);
    else if (e->lipMode == 2)
        changed = !SamePoints(lips, e->lipPts, 6);
    else if (e->lipMode == 3)
        changed = !SamePoints(outer, e->lipContour[0], 7) || !SamePoints(inner, e->lipContour[1], 7);
    if (changed) QFM_DropLipCaches(e);
    std::memcpy(e->lipPts, lips, sizeof lips);
    std::memcpy(e->lipContour[0], outer, sizeof outer);
    std::memcpy(e->lipContour[1], inner, sizeof inner);
    std::memcpy(e->lipOutline, P + 75, sizeof e->lipOutline);
    e->lipOutlineGiven = 1;
    BoxesFromEyes(e);
    return 0;
}

int32_t QFM_SetLipKeyPts(QFM_ENGINE* e, const QFM_POINTLIST* first, const QFM_POINTLIST* second, int32_t mode)
{
    if (!e || !first || !second) return QFM_ERR_NULL;
    const int32_t a = first->i32Count, b = second->i32Count;
    // Mode 1 takes 4 points, mode 2 takes 4 and 2, mode 3 takes 7 and 7. Both lists must be passed
    // even in mode 1, where the second has a count of 0. A mismatch is refused before any point is
    // stored.
    bool ok = (mode == 1 && a == 4 && b == 0) || (mode == 2 && a == 4 && b == 2) || (mode == 3 && a == 7 && b == 7);
    if (!ok || (a > 0 && !first->pPoints) || (b > 0 && !second->pPoints)) return QFM_ERR_LIPMODE;
    bool changed = false;
    if (mode == 1 || mode == 2) {
        if (!SamePoints(first->pPoints, e->lipPts, 4)) changed = true;
        std::memcpy(e->lipPts, first->pPoints, 4 * sizeof(QPOINT));
        if (mode == 2) {
            if (!SamePoints(second->pPoints, e->lipPts + 4, 2)) changed = true;
            std::memcpy(e->lipPts + 4, second->pPoints, 2 * sizeof(QPOINT));
        }
    } else {
        if (!SamePoints(first->pPoints, e->lipContour[0], 7)) changed = true;
        if (!SamePoints(second->pPoints, e->lipContour[1], 7)) changed = true;
        std::memcpy(e->lipContour[0], first->pPoints, 7 * sizeof(QPOINT));
        std::memcpy(e->lipContour[1], second->pPoints, 7 * sizeof(QPOINT));
    }
    // Key points of another mouth than the outline's leave no outline to follow.
    if (changed) e->lipOutlineGiven = 0;
    // Comes after the outline test on purpose: a change of mode with the same points rebuilds the
    // caches but keeps the outline, since the mouth is still the same.
    if (mode != e->lipMode) {
        e->lipMode = mode;
        changed = true;
    }
    if (changed) QFM_DropLipCaches(e);
    return 0;
}

int32_t QFM_EnableAdaptiveLipMask(QFM_ENGINE* e, int32_t on)
{
    if (!e) return QFM_ERR_NULL;
    // Brought to 0 or 1 first, so that passing 1 and then 5 does not count as a change and drop
    // the mask.
    on = on ? 1 : 0;
    if (on != e->adaptiveLip) {
        e->adaptiveLip = on;
        QFM_FreeMask(e->hMem, &e->renderLipMask);
    }
    return 0;
}

// No anchors at all is accepted. In a model 100 wide, x may run from 0 to 99. Width and height
// must already be checked, as both callers do.
int32_t QFM_AnchorsInside(const QFM_MODEL* m)
{
    if (m->i32AnchorCount < 0 || m->i32AnchorCount > 4096) return 0;
    if (m->i32AnchorCount > 0 && !m->pAnchors) return 0;
    for (int32_t i = 0; i < m->i32AnchorCount; ++i) {
        const QPOINT p = m->pAnchors[i];
        if (p.x < 0 || p.y < 0 || p.x >= m->i32Width || p.y >= m->i32Height) return 0;
    }
    return 1;
}

// A negative anchors value accepts any count; otherwise the count must match exactly. Both the
// short and the long format codes are understood, as the format is mapped first.
int32_t QFM_CheckModelRecord(const QFM_MODEL* m, int32_t anchors)
{
    if (!m) return QFM_ERR_NULL;
    const uint32_t f = QFM_MapFormatCode(m->u32Format);
    if (f == 0) return 0;  // an empty slot
    int32_t planes, bpp = 1;
    if (f == QFM_FMT_MODEL24 || f == QFM_FMT_RGB24B) {
        planes = 1;
        bpp = 3;
    } else if (f >= QFM_FMT_GRAY && f <= QFM_FMT_PLANES4) {
        // The low four bits of these codes are the plane count: 0x10100013 has three.
        planes = (int32_t)(f & 0xF);
    } else {
        return QFM_ERR_MODEL_PLANE;
    }
    if (m->i32Width < 1 || m->i32Height < 1 || m->i32Width > 8192 || m->i32Height > 8192) return QFM_ERR_MODEL_PLANE;
    for (int32_t i = 0; i < planes; ++i)
        if (!m->ppu8Plane[i] || m->pi32Pitch[i] < (int64_t)m->i32Width * bpp) return QFM_ERR_MODEL_PLANE;
    if (anchors >= 0 && m->i32AnchorCount != anchors) return QFM_ERR_POINTCOUNT;
    if (!QFM_AnchorsInside(m)) return QFM_ERR_POINTCOUNT;
    return 0;
}

// Stores the record but not what it points to: the caller keeps ownership of the anchors and
// pixels and must keep them alive while the engine holds the model. An empty record is accepted
// and clears the slot.
int32_t QFM_SetModel(QFM_ENGINE* e, int32_t kind, const QFM_MODEL* model)
{
    if (!e || !model) return QFM_ERR_NULL;
    if (kind < 0 || kind >= QFM_KIND_COUNT) return QFM_ERR_NO_MODEL;
    const int32_t rc = QFM_CheckModelRecord(model, -1);
    if (rc != 0) return rc;
    QFM_MODEL m = *model;
    m.u32Format = QFM_MapFormatCode(model->u32Format);
    // Compares the pointers, sizes and format, not the pixels behind them, so new pixels drawn
    // into the same buffer do not drop the masks.
    if (std::memcmp(&m, &e->models[kind], sizeof m) != 0) {
        // Masks drawn from an older shape model must not outlive it.
        if (kind == QFM_KIND_EYEREGION) {
            QFM_DropEyeMask(e, 0);
            QFM_DropEyeMask(e, 1);
        } else if (kind == QFM_KIND_LIPSHAPE) {
            QFM_FreeMask(e->hMem, &e->lipMask);
            QFM_FreeMask(e->hMem, &e->renderLipMask);
        }
    }
    e->models[kind] = m;
    return 0;
}

int32_t QFM_SetModelData(QFM_ENGINE* e, const uint8_t* blob, int32_t length)
{
    if (!e) return QFM_ERR_NULL;
    // Checked before the blob pointer, so an empty blob may be null and changes nothing.
    if (length < 1) return 0;
    if (!blob) return QFM_ERR_NULL;
    // First pass: every record must lie inside the blob and carry its pixels;
    // a malformed blob changes nothing.
    int64_t pos = 0;
    while (pos < length) {
        int32_t kind, vc;
        QFM_MODEL m;
        const uint8_t* values;
        int64_t end;
        int32_t rc = ParseRecord(blob, length, pos, &kind, &m, &values, &vc, &end);
        if (rc != 0) return rc;
        pos = end;
    }
    pos = 0;
    while (pos < length) {
        int32_t kind, vc;
        QFM_MODEL m;
        const uint8_t* values;
        int64_t end;
        // The result needs no test: the first pass accepted the same bytes from the same
        // positions.
        ParseRecord(blob, length, pos, &kind, &m, &values, &vc, &end);
        pos = end;
        // Kinds this engine does not know are stepped over, though the first pass still checked
        // their layout. If a kind occurs twice, the later record wins.
        if (kind < 0 || kind >= QFM_KIND_COUNT) continue;
        QFM_SetModel(e, kind, &m);
        if (kind == QFM_KIND_BLUSH || kind == QFM_KIND_SHADOW) {
            int32_t* colors = kind == QFM_KIND_BLUSH ? e->blushColor : e->shadowColor;
            // The colours replace the first vc entries and the count follows. With vc = 0 the old
            // entries stay in the array but the count says none are in use.
            for (int32_t i = 0; i < vc; ++i) colors[i] = ReadI32(values + 4 * i);
            if (kind == QFM_KIND_BLUSH)
                e->blushCount = vc;
            else
                e->shadowCount = vc;
        }
    }
    return 0;
}

int32_t QFM_GetLipMode(const QFM_ENGINE* e)
{
    return e ? e->lipMode : 0;
}

// The copy shares the anchor and plane pointers with the engine, so it must not be freed or
// outlive their buffers. A slot never set comes back zeroed, with result 0.
int32_t QFM_GetModel(const QFM_ENGINE* e, int32_t kind, QFM_MODEL* out)
{
    if (!e || !out) return QFM_ERR_NULL;
    if (kind < 0 || kind >= QFM_KIND_COUNT) return QFM_ERR_NO_MODEL;
    *out = e->models[kind];
    return 0;
}

// Any kind other than blush answers with the shadow colours. All four entries are copied, but only
// the first count of them are in use.
int32_t QFM_GetColors(const QFM_ENGINE* e, int32_t kind, int32_t colors[4], int32_t* count)
{
    if (!e || !colors || !count) return QFM_ERR_NULL;
    const int32_t* src = kind == QFM_KIND_BLUSH ? e->blushColor : e->shadowColor;
    std::memcpy(colors, src, 4 * sizeof(int32_t));
    *count = kind == QFM_KIND_BLUSH ? e->blushCount : e->shadowCount;
    return 0;
}

// The pool is borrowed: QFM_ReleaseEngine does not free it, so its owner must.
int32_t QFM_SetThreadPool(QFM_ENGINE* e, QTHR_POOL* pool)
{
    if (!e) return QFM_ERR_NULL;
    e->threads = pool;
    return 0;
}

void QFM_ReleaseEngine(QFM_ENGINE* e)
{
    if (!e) return;
    // Kept apart because the handle is stored inside the engine, which is itself freed last. The
    // models' pixels and anchors are not freed here, as they belong to whoever supplied them.
    QMEM_HANDLE h = e->hMem;
    DropIrisData(e);
    DropIrisCircles(e);
    QFM_FreeMask(h, &e->eyeMask[0]);
    QFM_FreeMask(h, &e->eyeMask[1]);
    QFM_DropLipCaches(e);
    QFM_FreePointList(h, &e->browCurve[0]);
    QFM_FreePointList(h, &e->browCurve[1]);
    if (e->catchPositions) QMem_Free(h, e->catchPositions);
    if (e->image) QMem_Free(h, e->image);
    QMem_Free(h, e);
}

}  // extern "C"

extern "C" const unsigned char makeup_basic_dat[];
extern "C" const unsigned int makeup_basic_dat_size;

// Hands out the built-in array itself, not a copy, so it must not be freed. It lives as long as
// the program, which suits QFM_SetModelData, whose models keep pointing into the blob.
extern "C" int32_t QFM_GetBasicModelData(const uint8_t** data, int32_t* length)
{
    if (!data || !length) return QFM_ERR_NULL;
    *data = makeup_basic_dat;
    *length = (int32_t)makeup_basic_dat_size;
    return 0;
}
