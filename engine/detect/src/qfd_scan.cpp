// Detection scan: the ladder of scale levels, per-level images, the position
// collection from the skin mask and the sub-view scans.
#include <cmath>
#include <cstring>

#include "detect/internal/qfd_internal.h"

namespace {

constexpr double kStep = 0.8333333333333334;

inline QFD_HIT* at(const QCV_SEQ* q, int32_t i)
{
    return static_cast<QFD_HIT*>(QCV_GetSeqElem(q, i));
}

inline int32_t maskAt(const QFD_DETECTOR* d, int32_t row, int32_t col)
{
    const QFD_IMAGE* m = d->maskImage;
    if (row < 0) row = 0;
    if (col < 0) col = 0;
    if (row > m->height - 1) row = m->height - 1;
    if (col > m->width - 1) col = m->width - 1;
    if (m->width < 1 || m->height < 1) return 0;
    return m->data[size_t(row) * m->rowBytes + col];
}

bool unpadded(const QFD_DETECTOR* d)
{
    return int32_t(d->workWidth / d->levelScaleD) > 24 && int32_t(d->workHeight / d->levelScaleD) > 24;
}

// Pads a small level image by 6 pixels on every side.
void padLevel(QFD_DETECTOR* d)
{
    QFD_IMAGE* p = d->planes[0];
    const int32_t W = d->levelWidth, H = d->levelHeight, rb = p->rowBytes;
    uint8_t* b = p->data;
    for (int32_t y = H - 1; y >= 0; --y) std::memmove(b + size_t(y + 6) * rb + 6, b + size_t(y) * rb, size_t(W));
    auto P = [&](int32_t r, int32_t c) -> uint8_t& { return b[size_t(r) * rb + c]; };
    for (int32_t r = 0; r < 6; ++r) {
        std::memcpy(&P(r, 6), &P(6, 6), size_t(W));
        std::memcpy(&P(H + 6 + r, 6), &P(H + 5, 6), size_t(W));
    }
    for (int32_t r = 6; r < H + 6; ++r) {
        std::memset(&P(r, 0), P(r, 6), 6);
        std::memset(&P(r, W + 6), P(r, W + 5), 6);
    }
    for (int32_t r = 0; r < 6; ++r) {
        std::memset(&P(r, 0), (P(r + 6, 0) + P(r, 6)) >> 1, 6);
        std::memset(&P(r, W + 6), (P(r + 6, W + 6) + P(r, W)) >> 1, 6);
    }
    for (int32_t r = H + 6; r < H + 12; ++r) {
        std::memset(&P(r, 0), (P(r - 6, 0) + P(r, 6)) >> 1, 6);
        std::memset(&P(r, W + 6), (P(r - 6, W + 6) + P(r, W)) >> 1, 6);
    }
    d->levelWidth += 12;
    d->levelHeight += 12;
}

void updateMinScale(QFD_DETECTOR* d, const QFD_FACELIST* faces)
{
    for (int32_t i = 0; i < faces->count; ++i) {
        const int32_t w = faces->rects[i][2] - faces->rects[i][0] + 1;
        if (w > d->maxFaceWidth) {
            d->maxFaceWidth = w;
            const double s = float(w * 0.4 * 0.05);
            if (s > d->minScale) d->minScale = s;
        }
    }
}

void listFaceBoxes(const QFD_FACELIST* faces, QCV_SEQ* boxes, const QFD_DETECTOR* d)
{
    QCV_ClearSeq(boxes);
    const int32_t k = int32_t(1024.0f / d->levelScale);
    for (int32_t i = 0; i < faces->count; ++i) {
        if (!faces->state[i]) continue;
        const int32_t* r = faces->rects[i];
        QFD_HIT b = {
            0, 0, (r[0] * k) >> 10, (r[1] * k) >> 10, ((r[2] - r[0] + 1) * k) >> 10, ((r[3] - r[1] + 1) * k) >> 10, 0};
        QCV_SeqPush(boxes, &b);
    }
}

bool insideFaceBox(const QCV_SEQ* boxes, int32_t pos)
{
    const int32_t cx = (pos & 511) + 10, cy = (pos >> 9) + 10;
    for (int32_t i = 0; i < boxes->total; ++i) {
        const QFD_HIT* b = at(boxes, i);
        if (b->x < cx && cx < b->x + b->w && b->y < cy && cy < b->y + b->h) return true;
    }
    return false;
}

// Fresh positions of the level whose window centre lies on skin; at most cap entries.
int32_t collectPositions(const QFD_DETECTOR* d, QFD_CAND* out, int32_t cap, int32_t yMaxQ10, int32_t stepQ10,
                         int32_t xMaxQ10)
{
    const int32_t g = d->levelScaleQ10;
    const bool plain = unpadded(d);
    int32_t n = 0;
    for (int32_t yq = 0; yq <= yMaxQ10; yq += stepQ10) {
        const int32_t y = (yq + 512) >> 10;
        if (!plain && y + 10 >= d->levelHeight - 6) break;
        for (int32_t xq = 512; xq - 512 <= xMaxQ10; xq += stepQ10) {
            const int32_t x = xq >> 10;
            if (!plain && x + 10 >= d->levelWidth - 6) break;
            int32_t row, col;
            if (plain) {
                row = (g * (y + 10)) >> 11;
                col = ((g * 10) >> 11) + ((g * x) >> 11);
            } else {
                row = (g * (y + 4)) >> 11;
                col = ((g * 10) >> 11) + (((x - 6) * g) >> 11);
            }
            if (maskAt(d, row, col) == 1) {
                if (n >= cap) return n;
                out[n++] = {y * 512 + x, 0};
            }
        }
    }
    return n;
}

void recordOne(QFD_DETECTOR* d, int32_t qx, int32_t qy, int32_t score, int32_t view, QCV_SEQ* list)
{
    const int32_t g = d->levelScaleQ10;
    int32_t x, y, size;
    if (unpadded(d)) {
        x = (g * qx + 512) >> 10;
        y = (g * qy + 512) >> 10;
        size = (g * 20 + 512) >> 10;
    } else {
        const int32_t x0 = (g * (qx - 6) + 512) >> 10, y0 = (g * (qy - 6) + 512) >> 10;
        const int32_t s0 = (g * 20 + 512) >> 10;
        const int32_t x1 = x0 + s0 < d->workWidth - 1 ? x0 + s0 : d->workWidth - 1;
        const int32_t y1 = y0 + s0 < d->workHeight - 1 ? y0 + s0 : d->workHeight - 1;
        x = x0 > 0 ? x0 : 0;
        y = y0 > 0 ? y0 : 0;
        size = x1 - x < y1 - y ? x1 - x : y1 - y;
        if (size < 20) return;
    }
    QFD_HIT h = {score, view, x, y, size, size, 1};
    QCV_SeqPush(list, &h);
}

// A passing window becomes a hit; its right or lower neighbour is probed too.
void recordHit(QFD_DETECTOR* d, const QFD_CAND* q, const QFD_CAND* follower, QFD_LUTCASCADE* c, QCV_SEQ* list,
               int32_t score, int32_t j, int32_t t)
{
    const int32_t qx = q->pos & 511, qy = q->pos >> 9;
    const int32_t before = list->total;
    recordOne(d, qx, qy, score, 16 * t + j, list);
    if (list->total == before) return;  // no hit (too small after padding) or the append failed
    const int32_t xMax = d->levelWidth - 20, yMax = d->levelHeight - 20;
    int32_t s;
    if ((!follower || follower->pos != q->pos + 1) && qx + 1 <= xMax) {
        const QFD_CAND r = {q->pos + 1, q->factor};
        if (QFD_RunLutCascadeAt(c, &r, t, &s, 0) >= 1) {
            recordOne(d, qx + 1, qy, s, 16 * t + j, list);
            return;
        }
    }
    if (qy + 1 <= yMax) {
        const QFD_CAND r = {q->pos + 512, q->factor};
        if (QFD_RunLutCascadeAt(c, &r, t, &s, 0) >= 1) recordOne(d, qx, qy + 1, s, 16 * t + j, list);
    }
}

// A window that failed only one of its table's last two stages is kept as a
// near miss while the caller asks for them (the best ones by the stage reached,
// then the margin), in working pixels.
void noteNearMiss(QFD_DETECTOR* d, const QFD_CAND* q, const QFD_LUTCASCADE* c, int32_t r, int32_t score, int32_t view)
{
    if (!d->nearWanted || r >= 1 || -r < c->stageCount - 2) return;
    const int32_t g = d->levelScaleQ10;
    const int32_t qx = q->pos & 511, qy = q->pos >> 9;
    int32_t x, y;
    if (unpadded(d)) {
        x = (g * qx + 512) >> 10;
        y = (g * qy + 512) >> 10;
    } else {
        x = (g * (qx - 6) + 512) >> 10;
        y = (g * (qy - 6) + 512) >> 10;
    }
    const int32_t size = (g * 20 + 512) >> 10;
    const int32_t rank = -r * 4096 + score;
    QFD_HIT h = {rank, view, x, y, size, size, 1};
    const int32_t cap = int32_t(sizeof(d->nearHits) / sizeof(d->nearHits[0]));
    if (d->nearCount < cap) {
        d->nearHits[d->nearCount++] = h;
        return;
    }
    int32_t low = 0;
    for (int32_t i = 1; i < cap; ++i)
        if (d->nearHits[i].score < d->nearHits[low].score) low = i;
    if (d->nearHits[low].score < rank) d->nearHits[low] = h;
}

// Fine branch: 3-stage prefix on fresh positions, the rest of the cascade on the
// survivors, and positions carried to the next level.
void scanSubview(QFD_FACELIST* faces, QFD_LUTCASCADE* c, int32_t t, int32_t count, QCV_SEQ* hitList, QFD_DETECTOR* d,
                 int32_t j)
{
    if (count == 0 || !c) return;
    QFD_CAND* all = d->positions[0];
    const int32_t cap = d->positionEnd[3];
    int32_t start = count;
    for (int32_t tt = 1; tt < t; ++tt)
        for (int32_t jj = 0; jj < 5; ++jj) start += d->carried[tt - 1][jj];
    for (int32_t jj = 0; jj < j; ++jj) start += d->carried[t - 1][jj];
    listFaceBoxes(faces, d->faceBoxes, d);
    const bool haveBoxes = d->faceBoxes->total > 0;
    const int32_t xMax = d->levelWidth - 20, yMax = d->levelHeight - 20;
    int32_t score;
    if (d->carriedLevel == 0) {
        const int32_t saved = c->stageCount;
        c->stageCount = saved < 3 ? saved : 3;
        int32_t prev = -1;
        bool prevFailed = true;
        int32_t ns = 0;
        for (int32_t i = 0; i < count; ++i) {
            const QFD_CAND& p = all[i];
            if (p.factor == 0) continue;
            if (haveBoxes && insideFaceBox(d->faceBoxes, p.pos)) continue;
            if (p.pos - prev <= 1 && prevFailed) continue;
            const int32_t r = QFD_RunLutCascadeAt(c, &p, t, &score, 0);
            prev = p.pos;
            prevFailed = r < 1;
            if (r >= 1 && start + ns < cap)  // survivors stay inside the position block
                all[start + ns++] = p;
        }
        c->stageCount = saved;
        int32_t carried = 0;
        for (int32_t i = 0; i < ns; ++i) {
            const QFD_CAND q = all[start + i];
            const int32_t r = QFD_RunLutCascadeAt(c, &q, t, &score, 3);
            noteNearMiss(d, &q, c, r, score, 16 * t + j);
            bool carry = false;
            if (r >= 1) {
                recordHit(d, &q, i + 1 < ns ? &all[start + i + 1] : nullptr, c, hitList, score, j, t);
                carry = true;
            } else if (r < -10) {
                carry = true;
            }
            if (carry) {
                const int32_t x = q.pos & 511, y = q.pos >> 9;
                const int32_t nx = ((x * 78643 + 32768) >> 16) + 2, ny = ((y * 78643 + 32768) >> 16) + 2;
                if (nx < 512)  // positions keep x in 9 bits
                    all[start + carried++] = {ny * 512 + nx, q.factor};
            }
        }
        d->carried[t - 1][j] += carried;
    } else {
        const int32_t n = d->carried[t - 1][j];
        for (int32_t i = 0; i < n && start + i < cap; ++i) {
            const QFD_CAND& q = all[start + i];
            const int32_t x = q.pos & 511, y = q.pos >> 9;
            if (x > xMax || y > yMax) continue;
            if (haveBoxes && insideFaceBox(d->faceBoxes, q.pos)) continue;
            const int32_t r = QFD_RunLutCascadeAt(c, &q, t, &score, 3);
            if (r > 0)
                recordHit(d, &q, i + 1 < n ? &all[start + i + 1] : nullptr, c, hitList, score, j, t);
            else
                noteNearMiss(d, &q, c, r, score, 16 * t + j);
        }
    }
}

// Coarse branch: 2-stage prefix, then the full cascade on the survivors.
void scanSubviewPlain(QFD_FACELIST* faces, QFD_LUTCASCADE* c, int32_t t, int32_t count, QCV_SEQ* hitList,
                      QFD_DETECTOR* d, int32_t j)
{
    if (count == 0 || !c) return;
    QFD_CAND* buf = d->positions[t - 1];
    const int32_t cap = d->positionEnd[t - 1] - int32_t(buf - d->positions[0]);
    const int32_t saved = c->stageCount;
    c->stageCount = saved < 2 ? saved : 2;
    listFaceBoxes(faces, d->faceBoxes, d);
    const bool haveBoxes = d->faceBoxes->total > 0;
    int32_t prev = -1, score;
    bool prevFailed = true;
    int32_t ns = 0;
    for (int32_t i = 0; i < count; ++i) {
        const QFD_CAND& p = buf[i];
        if (p.factor == 0 || (haveBoxes && insideFaceBox(d->faceBoxes, p.pos))) continue;
        if (p.pos - prev <= 1 && prevFailed) continue;
        const int32_t r = QFD_RunLutCascadeAt(c, &p, t, &score, 0);
        prev = p.pos;
        prevFailed = r < 1;
        if (r >= 1 && count + ns < cap) buf[count + ns++] = p;
    }
    c->stageCount = saved;
    for (int32_t i = 0; i < ns; ++i) {
        const QFD_CAND& q = buf[count + i];
        const int32_t r = QFD_RunLutCascadeAt(c, &q, t, &score, 2);
        if (r >= 1)
            recordHit(d, &q, i + 1 < ns ? &buf[count + i + 1] : nullptr, c, hitList, score, j, t);
        else
            noteNearMiss(d, &q, c, r, score, 16 * t + j);
    }
}

// Upright scan with the stump model when no lookup-table model is built in:
// every skin position of the level, the whole cascade at scale 1.
void scanStumpLevel(QFD_FACELIST* faces, QFD_DETECTOR* d, int32_t t, int32_t stepQ10, QCV_SEQ* hitList)
{
    QFD_STUMPCASCADE* c = d->scanStump;
    const int32_t lw = d->levelWidth, lh = d->levelHeight;
    QFD_IMAGE src = *d->planes[0];
    src.width = lw;
    src.height = lh;
    QFD_IMAGE sum = *d->scanSums;
    sum.width = lw + 1;
    sum.height = lh + 1;
    QFD_Integral(&src, &sum, nullptr);
    // The cascade reads sums with the full image's row length and the level's squares.
    c->sum.rows = lh + 1;
    c->sum.cols = lw + 1;
    c->sqsum.rows = lh + 1;
    c->sqsum.cols = lw + 1;
    QFD_SetStumpWindow(c, 1.0);
    listFaceBoxes(faces, d->faceBoxes, d);
    const bool haveBoxes = d->faceBoxes->total > 0;
    const int32_t g = d->levelScaleQ10;
    const bool plain = unpadded(d);
    const int32_t level = c->levelCount - 1;
    int32_t score;
    for (int32_t yq = 0; yq <= (lh - 20) << 10; yq += stepQ10) {
        const int32_t y = (yq + 512) >> 10;
        if (!plain && y + 10 >= lh - 6) break;
        int32_t prevX = -10;
        bool prevFailed = false;
        for (int32_t xq = 512; xq - 512 <= (lw - 20) << 10; xq += stepQ10) {
            const int32_t x = xq >> 10;
            if (!plain && x + 10 >= lw - 6) break;
            const int32_t row = plain ? (g * (y + 10)) >> 11 : (g * (y + 4)) >> 11;
            const int32_t col = plain ? ((g * 10) >> 11) + ((g * x) >> 11) : ((g * 10) >> 11) + (((x - 6) * g) >> 11);
            if (maskAt(d, row, col) != 1) continue;
            const int32_t pos = y * 512 + x;
            if (haveBoxes && insideFaceBox(d->faceBoxes, pos)) continue;
            if (x - prevX <= 1 && prevFailed) continue;
            const int32_t r = QFD_RunStumpCascade(c, x, y, t, level, &score);
            prevX = x;
            prevFailed = r == 0 || r == -1;  // rejected by the first two stages: skip the neighbour
            if (r >= 1) recordOne(d, x, y, score, 16 * t, hitList);
        }
    }
}

// Faces in the list found in quarter turn t (the view codes the last regrouping takes for t).
int32_t facesInTurn(const QFD_FACELIST* faces, int32_t t)
{
    int32_t n = 0;
    for (int32_t i = 0; i < faces->count; ++i)
        if (faces->state[i] && faces->view[i] >= 16 * t - 1 && faces->view[i] < 16 * t + 15) ++n;
    return n;
}

// Frees the slots of the faces found in turns other than t: once t is
// fixed, they were the losing side of the choice.
void dropOtherTurns(QFD_FACELIST* faces, int32_t t)
{
    for (int32_t i = 0; i < faces->count; ++i) {
        if (!faces->state[i] || (faces->view[i] >= 16 * t - 1 && faces->view[i] < 16 * t + 15)) continue;
        faces->state[i] = faces->verified[i] = faces->view[i] = 0;
        std::memset(faces->rects[i], 0, sizeof(faces->rects[i]));
    }
}

// No turn was fixed, so no face passed the confirmation: the upright-view
// face that came closest fixes its turn after all (a face weakly confirmed in
// one turn only is still the photo's best answer).
void takeReserve(QFD_FACELIST* faces, QFD_DETECTOR* d)
{
    for (int32_t i = 0; i < faces->count; ++i)
        if (faces->state[i]) return;
    if (faces->count >= faces->capacity) return;
    const int32_t i = faces->count++;
    faces->state[i] = 1;
    faces->verified[i] = 1;
    faces->view[i] = d->reserveView;
    std::memcpy(faces->rects[i], d->reserveBox, sizeof(faces->rects[i]));
    d->found = 1;
    d->turn = (d->reserveView + 1) / 16;
    d->tookReserve = 1;
}

void levelStep(QFD_DETECTOR* d, const int32_t* counts, int32_t n)
{
    d->levelScaleD *= kStep;
    if (d->levelScaleD <= d->altScale) {
        d->carriedLevel ^= 1;
        bool empty = true;
        for (int32_t i = 0; i < n; ++i)
            if (counts[i]) empty = false;
        if (d->carriedLevel == 1 && empty) {
            d->carriedLevel = 0;
            d->levelScaleD *= kStep;
        }
    }
}

// The per-scan lists, in the order they are created and cleared.
constexpr int32_t kScanLists = 11;
void ScanLists(QFD_DETECTOR* d, QCV_SEQ** lists[kScanLists])
{
    QCV_SEQ** all[kScanLists] = {&d->hits,          &d->faceBoxes,     &d->others,        &d->candidates[1],
                                 &d->candidates[2], &d->candidates[3], &d->candidates[4], &d->subHits[1],
                                 &d->subHits[2],    &d->subHits[3],    &d->subHits[4]};
    for (int32_t i = 0; i < kScanLists; ++i) lists[i] = all[i];
}

// Creates the per-scan lists in the storage; on failure none is kept.
bool CreateScanLists(QFD_DETECTOR* d, QCV_STORAGE* storage)
{
    QCV_SEQ** lists[kScanLists];
    ScanLists(d, lists);
    for (QCV_SEQ** l : lists) {
        *l = QCV_CreateSeq(sizeof(QFD_HIT), storage);
        if (!*l) {
            for (QCV_SEQ** k : lists) *k = nullptr;
            return false;
        }
    }
    return true;
}

// Size, images and integrals of the current ladder level; a level that does
// not fit the work buffers (with its padding when small) is skipped.
void PrepareLevel(QFD_DETECTOR* d, QFD_FACELIST* faces)
{
    const int32_t L = d->L;
    updateMinScale(d, faces);
    d->levelScale = float(d->levelScaleD);
    d->levelWidth = int32_t(d->workWidth / d->levelScaleD);
    d->levelHeight = int32_t(d->workHeight / d->levelScaleD);
    d->levelScaleQ10 = int32_t(d->levelScaleD * 1024);
    d->levelUsable = 1;
    if (d->levelWidth > L) d->levelWidth = L;
    if (d->levelHeight > L) d->levelHeight = L;
    const bool small = d->levelHeight < 25 || d->levelWidth < 25;
    if (small && (d->levelWidth + 12 > L || d->levelHeight + 12 > L)) d->levelUsable = 0;
    if (d->levelWidth < 1 || d->levelHeight < 1) d->levelUsable = 0;
    if (d->levelUsable) {
        QFD_PrepareImages(d, faces, 0);
        if (small && d->levelUsable) padLevel(d);
    }
    if (!d->levelUsable) {
        d->levelWidth = 0;
        d->levelHeight = 0;
        return;
    }
    QFD_Integral16Sq64(d->planes[0]->data, d->planes[0]->rowBytes, reinterpret_cast<int16_t*>(d->sums16->data),
                       d->sums16->rowBytes,
                       d->carriedLevel == 1 ? nullptr : reinterpret_cast<int32_t*>(d->squareSums->data),
                       d->squareSums->rowBytes, d->levelWidth, d->levelHeight);
    for (int k = 1; k <= 3; ++k) QFD_BlockMeans(d->planes[k], d->sums16, d->levelWidth, d->levelHeight, k);
}

// Quarter turn t at a level the lookup-table models scan from the carried
// window positions (collected afresh on a level that carries none).
void ScanCarriedLevel(QMEM_HANDLE pool, QFD_DETECTOR* d, QFD_FACELIST* faces, int32_t t, bool multi,
                      QFD_LUTCASCADE* factorCascade)
{
    const int32_t xMax = d->levelWidth - 20, yMax = d->levelHeight - 20;
    const int32_t step = d->levelScaleQ10 <= 1843 ? 1536 : 1024;
    if (d->carriedLevel == 0 && (t == 1 || d->found || !multi)) {
        if (xMax >= 0 && yMax >= 0) {
            for (int k = 0; k < 5; ++k)
                if (d->lut[k]) QFD_SetLutWindow(d->lut[k], 1.0);
            std::memset(d->carried, 0, sizeof(d->carried));
            d->positionCount[0] =
                collectPositions(d, d->positions[0], d->positionEnd[3] / 2, yMax << 10, step, xMax << 10);
            if (factorCascade)
                QFD_WindowFactors(factorCascade, factorCascade->levelCount - 1, d->positions[0], d->positionCount[0]);
        } else {
            d->positionCount[0] = 0;
        }
    }
    if (xMax >= 0 && yMax >= 0) {
        for (int32_t j = 0; j < 5; ++j) scanSubview(faces, d->lut[j], t, d->positionCount[0], d->hits, d, j);
        QFD_GroupHits(pool, d->hits, d->candidates[t], d);
    }
}

// Quarter turn t at a level scanned fresh: the stump model, or every
// sub-view's lookup-table model over the turn's own positions; the carried
// level flips after the last fresh level of the turn.
void ScanFreshLevel(QMEM_HANDLE pool, QFD_DETECTOR* d, QFD_FACELIST* faces, int32_t t, int32_t mode,
                    QFD_LUTCASCADE* factorCascade)
{
    const int32_t xMax = d->levelWidth - 20, yMax = d->levelHeight - 20;
    const int32_t step = d->levelScaleQ10 <= 1843 ? 1536 : 1024;
    QCV_SEQ* Lj[5] = {d->hits, d->subHits[1], d->subHits[2], d->subHits[3], d->subHits[4]};
    if (xMax >= 0 && yMax >= 0) {
        std::memset(d->carried[t - 1], 0, sizeof(d->carried[t - 1]));
        if (d->scanStump) {
            scanStumpLevel(faces, d, t, step, d->hits);
            QFD_GroupHits(pool, d->hits, d->candidates[t], d);
        } else {
            for (int k = 0; k < 5; ++k)
                if (d->lut[k]) QFD_SetLutWindow(d->lut[k], 1.0);
            QFD_CAND* buf = d->positions[t - 1];
            const int32_t cap = d->positionEnd[t - 1] - int32_t(buf - d->positions[0]);
            d->positionCount[t - 1] = collectPositions(d, buf, cap, yMax << 10, step, xMax << 10);
            if (factorCascade)
                QFD_WindowFactors(factorCascade, factorCascade->levelCount - 1, buf, d->positionCount[t - 1]);
            for (int32_t j = 0; j < 5; ++j) {
                scanSubviewPlain(faces, d->lut[j], t, d->positionCount[t - 1], Lj[j], d, j);
                QFD_GroupHits(pool, Lj[j], d->candidates[t], d);
            }
        }
    }
    if (std::fabs(d->altScale * 1.2 - d->levelScaleD) < 2.220446049250313e-16) {
        bool flip;
        if (mode >= 3 && mode <= 7)
            flip = true;
        else if (mode == 2)
            flip = t == 3;
        else if (mode == 8)
            flip = t == 4;
        else
            flip = d->candidates[t]->total > 0;
        if (flip) d->carriedLevel ^= 1;
    }
}

// The turn choice of one level while no quarter turn is fixed.
struct TurnChoice {
    int32_t bestTurn = 0, bestFaces = 0, tied = 0;

    // Counts the faces turn t holds after its scan.
    void Weigh(QFD_DETECTOR* d, const QFD_FACELIST* faces, int32_t t)
    {
        for (int32_t i = 0; i < faces->count; ++i) d->stateTotal += faces->state[i];
        if (faces->count > 0 && d->stateTotal != 0 && d->found == 0) {
            const int32_t n = facesInTurn(faces, t);
            if (n > bestFaces) {
                bestFaces = n;
                bestTurn = t;
                tied = 0;
            } else if (n == bestFaces && n > 0) {
                tied = 1;
            }
        }
    }
};

// Fixes the quarter turn holding the most faces at the level (a tie waits
// one level; a second tie fixes the earlier turn) and drops the others' faces.
void FixTurn(QFD_DETECTOR* d, QFD_FACELIST* faces, const TurnChoice& c, int32_t* tiedBefore)
{
    if (d->found != 0 || c.bestFaces <= 0) return;
    if (!c.tied || *tiedBefore) {
        d->found = 1;
        d->turn = c.bestTurn;
        dropOtherTurns(faces, c.bestTurn);
    }
    *tiedBefore = c.tied;
}

// Moves the ladder on: after the last turn of a round (no turn fixed) or in
// the fixed turn, one step per level; otherwise one plain step.
void StepLadder(QFD_DETECTOR* d, int32_t P, bool multi)
{
    bool stepped = false;
    if (d->turn >= P && !(multi && d->found)) {
        if (multi) d->turn = 1;
        levelStep(d, &d->carried[0][0], 20);
        stepped = true;
    }
    if (d->found) {
        levelStep(d, d->carried[d->turn - 1], 5);
        stepped = true;
    }
    if (!stepped) d->levelScaleD *= kStep;  // every level moves the ladder on
}

}  // namespace

int32_t QFD_ScanImage(QMEM_HANDLE pool, QFD_HANDLE handle, QCV_STORAGE* storage, QFD_FACES_CALLBACK onFaces, void* user)
{
    QFD_DETECTOR* d = handle->detector;
    QFD_FACELIST* faces = handle->faces;
    d->onFaces = onFaces;
    d->user = user;
    d->partialCalls = 0;
    const int32_t mode = d->orientMode;
    int32_t P = 1;
    if (mode == 2)
        P = 3;
    else if (mode == 8)
        P = 4;
    else if (mode >= 3 && mode <= 6)
        d->turn = mode - 2;
    const bool multi = mode == 2 || mode == 8;
    if (!CreateScanLists(d, storage)) return QFACE_NO_MEMORY;
    std::memset(d->carried, 0, sizeof(d->carried));
    d->reserveSupport = 0;
    d->fixCount = 0;
    d->fixSupport = 0;
    d->tookReserve = 0;
    d->choosingTurn = multi;
    d->positionCount[0] = 0;
    d->carriedLevel = 0;
    d->mergeTag = 1;
    d->nearCount = 0;
    if (d->altScale <= 0)
        d->altScale = d->levelScaleD / 1.2 / 1.2;
    else
        d->altScale = d->altScale / 1.2 / 1.2 / 1.2;
    // Without lookup-table models every level is scanned fresh with the stump model.
    if (d->scanStump) d->altScale = 0;
    // further levels fresh (the turned copies), counted as the ladder's
    // first carried level is, so that the carried levels below keep their order
    for (int32_t i = 0; i < d->freshLevels; ++i) d->altScale /= 1.2;
    QFD_LUTCASCADE* factorCascade = nullptr;
    for (int j = 0; j < 5 && !factorCascade; ++j) factorCascade = d->lut[j];
    int32_t tiedBefore = 0;
    do {
        PrepareLevel(d, faces);
        // While no quarter turn is fixed, every turn of the round is scanned at
        // the level; a turn is fixed once it holds more faces than any other
        // (on a tie the next level decides; a second tie fixes the earlier
        // turn), not merely when the first face appears: one false or
        // upside-down face in a turn tried earlier would otherwise lose every
        // face of the photo's own turn. The faces of the other turns found
        // until then are dropped.
        TurnChoice choice;
        for (int32_t p = 0; p < P; ++p) {
            if (multi && d->found != 0 && p > 0) break;  // once a face fixed the quarter turn, one pass per level
            if (multi && d->found == 0) d->turn = p + 1;
            const int32_t t = d->turn;
            if (d->levelScaleD <= d->altScale)
                ScanCarriedLevel(pool, d, faces, t, multi, factorCascade);
            else
                ScanFreshLevel(pool, d, faces, t, mode, factorCascade);
            QFD_MatchCandidates(faces, d, d->candidates[t], d->others, pool, &d->results, onFaces, user);
            QFD_VerifyFaces(pool, faces, d);
            if (multi) choice.Weigh(d, faces, t);
        }
        if (multi) FixTurn(d, faces, choice, &tiedBefore);
        // Once a face fixed the quarter turn (the last one of the round
        // included), the ladder goes on in that turn, one step per level.
        StepLadder(d, P, multi);
    } while (d->minScale <= d->levelScaleD);
    d->choosingTurn = 0;
    d->turnFixedInScan = multi && d->found == 1;
    if (multi && d->found == 0 && d->reserveSupport > 0) takeReserve(faces, d);
    QFD_FinishScan(pool, faces, d);
    QCV_SEQ** lists[kScanLists];
    ScanLists(d, lists);
    for (QCV_SEQ** l : lists) {
        QCV_ClearSeq(*l);
        *l = nullptr;
    }
    return QFACE_OK;
}
