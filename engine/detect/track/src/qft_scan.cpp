/*
 * Detection scan of the tracker: the multi-scale window scan over the
 * prepared scan image with its prefilter, skip mask, neighbour suppression
 * and cost budget, the hit recording, and the two detection-frame drivers.
 */
#include <string.h>

#include "track/internal/qft_internal.h"

namespace {

// Indexed by 1 - result in CostOf: entry 0 is an accepted window (result 1) and later entries are
// rejections with ever lower results. Acceptance costs 793, the same as the lowest rejection
// entry.
const int32_t kCost[15] = {793, 3, 13, 28, 48, 78, 123, 178, 243, 318, 403, 493, 593, 693, 793};

// Corner points {x, y} of a grid of 4 x 4 pixel cells inside the 20 pixel window, one set per
// turn. Sets 2 to 4 are set 1 with axes swapped, swapped and mirrored, or mirrored. For example
// {8, 4} becomes {4, 8}, {16, 12} and {12, 16}. The point order matches across sets, so
// ListWindows can use one formula for the four turns.
const uint8_t kPrefilter[4][12][2] = {
    {{4, 4}, {8, 4}, {12, 4}, {16, 4}, {4, 8}, {8, 8}, {12, 8}, {16, 8}, {4, 12}, {8, 12}, {12, 12}, {16, 12}},
    {{4, 4}, {4, 8}, {4, 12}, {4, 16}, {8, 4}, {8, 8}, {8, 12}, {8, 16}, {12, 4}, {12, 8}, {12, 12}, {12, 16}},
    {{16, 16}, {16, 12}, {16, 8}, {16, 4}, {12, 16}, {12, 12}, {12, 8}, {12, 4}, {8, 16}, {8, 12}, {8, 8}, {8, 4}},
    {{16, 16}, {12, 16}, {8, 16}, {4, 16}, {16, 12}, {12, 12}, {8, 12}, {4, 12}, {16, 8}, {12, 8}, {8, 8}, {4, 8}}};

inline QFT_SCANWORK* Work(const QFT_CONTEXT* ctx)
{
    return (QFT_SCANWORK*)ctx->scan;
}

// Result 0 costs 3, -1 costs 13, and results of -13 or lower share the last entry. Results above 1
// are clamped to the entry for 1.
int32_t CostOf(int32_t result)
{
    int32_t i = 1 - result;
    if (i < 0) i = 0;
    if (i > 14) i = 14;
    return kCost[i];
}

void StoreClear(QFT_HITSTORE* s)
{
    s->count = 0;
}

/* Unconsumed hits of the list into a store, group 0 and hits 1. */
void StoreFrom(QFT_HITSTORE* s, const QFT_HITLIST* list, int32_t resetGroup)
{
    s->count = 0;
    // Stops at the store's capacity, so further hits are dropped without an error.
    for (int32_t k = 0; k < list->total && s->count < s->capacity; ++k) {
        const QFT_HIT* h = QFT_HitAt(list, k);
        // Group -1 marks a hit already consumed by the grouping.
        if (h->group == -1) continue;
        QFT_HIT c = *h;
        if (resetGroup) {
            c.group = 0;
            c.hits = 1;
        }
        s->items[s->count++] = c;
    }
}

}  // namespace

// Falls back to the model of view 0 both for a view outside 0..4 and for a view whose model is
// absent. The result is null when model 0 is absent too.
QFD_LUTCASCADE* QFT_ViewModel(const QFT_CONTEXT* ctx, int32_t view)
{
    if (view < 0 || view > 4) view = 0;
    QFD_LUTCASCADE* m = (QFD_LUTCASCADE*)ctx->models[view];
    return m ? m : (QFD_LUTCASCADE*)ctx->models[0];
}

// Allocates the scan buffers from the arena once, sized for the full scan image, and smaller
// levels reuse them. On failure it returns null without undoing earlier allocations, and ctx->scan
// is set only when everything succeeded.
QFT_SCANWORK* QFT_CreateScanWork(QFT_CONTEXT* ctx, QFD_ARENA* arena)
{
    QFT_SCANWORK* w = (QFT_SCANWORK*)QFD_ArenaAlloc((int32_t)sizeof(QFT_SCANWORK), arena);
    if (!w) return nullptr;
    memset(w, 0, sizeof(*w));
    const int32_t W = ctx->scanW, H = ctx->scanH;
    const int32_t rb = QFD_ImageRowBytes(W, QFD_DEPTH_8U, 1);
    // One block holds the four planes back to back, and each header below points at its own slice
    // of rb * H bytes.
    uint8_t* planes = (uint8_t*)QFD_ArenaAlloc(4 * rb * H, arena);
    if (!planes) return nullptr;
    memset(planes, 0, (size_t)4 * rb * H);
    for (int32_t l = 0; l < 4; ++l) {
        w->level[l] = QFD_CreateImageHeader(W, H, QFD_DEPTH_8U, 1, planes + (size_t)l * rb * H, arena);
        if (!w->level[l]) return nullptr;
    }
    // The width is 256 whatever W is, because window positions are packed as y * 256 + x and are
    // used directly as offsets into this table.
    w->sum16 = QFD_CreateImage(256, H + 3, QFD_DEPTH_16S, 1, arena);
    // The squared sums are bound once for both the full level and the small patch, so the table
    // takes the larger of the two sizes.
    int32_t sqCols = W + 1 > QFT_PATCH + 1 ? W + 1 : QFT_PATCH + 1;
    int32_t sqRows = H + 1 > QFT_PATCH + 1 ? H + 1 : QFT_PATCH + 1;
    w->sqsum = QFD_CreateImage(sqCols, sqRows, QFD_DEPTH_32S, 1, arena);
    const int32_t prb = QFD_ImageRowBytes(QFT_PATCH, QFD_DEPTH_8U, 1);
    uint8_t* pp = (uint8_t*)QFD_ArenaAlloc(4 * prb * QFT_PATCH, arena);
    w->patchSum16 = QFD_CreateImage(QFT_PATCH + 1, QFT_PATCH + 4, QFD_DEPTH_16S, 1, arena);
    if (!w->sum16 || !w->sqsum || !pp || !w->patchSum16) return nullptr;
    memset(w->sum16->data, 0, (size_t)w->sum16->rowBytes * w->sum16->height);
    memset(w->sqsum->data, 0, (size_t)w->sqsum->rowBytes * w->sqsum->height);
    memset(w->patchSum16->data, 0, (size_t)w->patchSum16->rowBytes * w->patchSum16->height);
    memset(pp, 0, (size_t)4 * prb * QFT_PATCH);
    for (int32_t l = 0; l < 4; ++l) {
        w->patch[l] =
            QFD_CreateImageHeader(QFT_PATCH, QFT_PATCH, QFD_DEPTH_8U, 1, pp + (size_t)l * prb * QFT_PATCH, arena);
        if (!w->patch[l]) return nullptr;
    }
    // Room for a full listing at scale 1.0, where windows are 2 pixels apart. A 160 x 120 scan
    // gives 69 * 49 = 3381. Windows promoted to the next level share this same array after the
    // listed ones.
    int32_t q = ((W - 21) >> 1) * ((H - 21) >> 1);
    if (q < 1) q = 1;
    w->windowCapacity = q;
    for (int32_t t = 0; t < 4; ++t) {
        w->windows[t] = (QFD_CAND*)QFD_ArenaAlloc(q * (int32_t)sizeof(QFD_CAND), arena);
        if (!w->windows[t]) return nullptr;
    }
    const int32_t storeCap = 2 * ctx->maxFaces + 1;
    for (int32_t t = 0; t < 4; ++t) {
        w->turnStore[t].items = (QFT_HIT*)QFD_ArenaAlloc(storeCap * (int32_t)sizeof(QFT_HIT), arena);
        w->scaleStore[t].items = (QFT_HIT*)QFD_ArenaAlloc(storeCap * (int32_t)sizeof(QFT_HIT), arena);
        if (!w->turnStore[t].items || !w->scaleStore[t].items) return nullptr;
        w->turnStore[t].capacity = w->scaleStore[t].capacity = storeCap;
    }
    ctx->scan = w;
    return w;
}

// Points the loaded cascades at the shared scan and patch buffers, so QFT_CreateScanWork must have
// succeeded first. Absent views are skipped. A refused binding returns at once and leaves earlier
// models bound.
int32_t QFT_BindModels(QFT_CONTEXT* ctx)
{
    QFT_SCANWORK* w = Work(ctx);
    for (int32_t v = 0; v < 5; ++v) {
        QFD_LUTCASCADE* m = (QFD_LUTCASCADE*)ctx->models[v];
        if (!m) continue;
        if (QFD_SetLutCascadeImagesPacked(m, w->patchSum16, w->sqsum, w->sum16, w->level, w->patch) != 0)
            return QFACE_BAD_ARG;
        QFD_SetLutWindow(m, 1.0);
    }
    return QFACE_OK;
}

// The struct lives inside the storage it describes, so releasing that storage frees the struct and
// its sequences together. This is also why a failed sequence needs only the one release.
QFT_FRAMELISTS* QFT_CreateFrameLists(QMEM_HANDLE pool, const QFT_CONTEXT* ctx)
{
    QCV_STORAGE* st = QCV_CreateStorage(pool, 0);
    if (!st) return nullptr;
    QFT_FRAMELISTS* l = (QFT_FRAMELISTS*)QCV_StorageAlloc(st, (int32_t)sizeof(QFT_FRAMELISTS));
    if (!l) {
        QCV_ReleaseStorage(&st);
        return nullptr;
    }
    l->storage = st;
    l->failed = 0;
    l->hits = QCV_CreateSeq((int32_t)sizeof(QFT_HIT), st);
    l->cands = QCV_CreateSeq((int32_t)sizeof(QFT_HIT), st);
    l->newCands = QCV_CreateSeq((int32_t)sizeof(QFT_HIT), st);
    l->patchHits = QCV_CreateSeq((int32_t)sizeof(QFT_HIT), st);
    l->occupied = QCV_CreateSeq((int32_t)sizeof(QFT_BOX), st);
    if (!l->hits || !l->cands || !l->newCands || !l->patchHits || !l->occupied) {
        QCV_ReleaseStorage(&st);
        return nullptr;
    }
    return l;
}

void QFT_ReleaseFrameLists(QMEM_HANDLE pool, QFT_FRAMELISTS* lists)
{
    if (!lists) return;
    // The handle is copied out first because the struct holding it is itself part of the storage
    // being released.
    QCV_STORAGE* st = lists->storage;
    QCV_ReleaseStorage(&st);
}

// Rebuilds the boxes of the known faces in pixels of the current level. It has to run again after
// a change of level or of the face set, since InOccupied compares them with level positions.
static void ListOccupied(QFT_FACESTATE* fs, QFT_CONTEXT* ctx, QFT_FRAMELISTS* lists)
{
    QFT_SCANWORK* w = Work(ctx);
    QCV_ClearSeq(lists->occupied);
    // Scan to level factor with 10 fraction bits. At scale 1.2 it is 853, so a scan size of 40
    // becomes (40 * 853) >> 10 = 33.
    int32_t r = (int32_t)(1024.0 / w->scale);
    for (int32_t i = 0; i < fs->count; ++i) {
        const QFT_FACE* f = &fs->faces[i];
        // The box is square and takes its size from the face width alone; the height only affects
        // the centre.
        int32_t s0 = f->right - f->left + 1;
        int32_t cx, cy, s;
        QFT_MapToScan((f->left + f->right + 1) >> 1, (f->top + f->bottom + 1) >> 1, s0, ctx, &cx, &cy, &s);
        QFT_BOX b;
        b.x = ((cx - s / 2) * r) >> 10;
        b.y = ((cy - s / 2) * r) >> 10;
        b.w = b.h = (s * r) >> 10;
        QFT_Push(lists, lists->occupied, &b);
    }
}

static int32_t InOccupied(const QCV_SEQ* occupied, int32_t pos)
{
    // Tests the centre of the 20 pixel window, not its overlap. A centre exactly on the edge of a
    // box counts as outside.
    int32_t x = (pos & 0xFF) + 10, y = (pos >> 8) + 10;
    for (int32_t k = 0; k < occupied->total; ++k) {
        const QFT_BOX* b = (const QFT_BOX*)QCV_GetSeqElem(occupied, k);
        if (x > b->x && x < b->x + b->w && y > b->y && y < b->y + b->h) return 1;
    }
    return 0;
}

// Turns the table points into offsets in the 256 wide integral, such as {8, 4} to 4 * 256 + 8 =
// 1032. A turn outside 1..4 uses the set of turn 1.
static void PrefilterPoints(int32_t* points, int32_t turn)
{
    int32_t t = (turn >= 1 && turn <= 4) ? turn - 1 : 0;
    for (int32_t k = 0; k < 12; ++k) points[k] = kPrefilter[t][k][1] * 256 + kPrefilter[t][k][0];
}

static inline int32_t Box16(const uint16_t* I, int32_t a, int32_t b, int32_t c, int32_t d)
{
    // The 16-bit integral may wrap, but the difference modulo 65536 is still exact while the box
    // sum stays below 65536. The largest box here has 12 x 8 pixels, at most 24480.
    return (uint16_t)(I[a] + I[b] - I[c] - I[d]);
}

/* Lists the windows of a rectangle of level pixels [x0, x1) x [y0, y1). */
static void ListWindows(QFT_CONTEXT* ctx, QFD_CAND* list, int32_t* count, int32_t capacity, const int32_t* p,
                        int32_t y0, int32_t y1, int32_t step, int32_t x0, int32_t x1, int32_t skipSecond)
{
    QFT_SCANWORK* w = Work(ctx);
    const uint16_t* I = (const uint16_t*)w->sum16->data;
    const QFT_PLANE* mask = &ctx->maskImage;
    // Level to scan factor with 10 fraction bits. The shifts by 11 below divide by a further 2
    // because the mask has half the scan resolution.
    const int32_t rp = (int32_t)(1024.0 * w->scale);
    for (int32_t Y = y0 << 10; Y < (y1 << 10); Y += step) {
        // Positions advance in 1/1024 pixel and are rounded, so a step of 1536 visits 0, 2, 3, 5
        // and so on.
        int32_t y = (Y + 512) >> 10;
        if (y >= y1 || y > w->levelH - 22) break;
        // The mask is looked up at the window centre, 10 pixels from its origin. At scale 1.2 the
        // factor is 1228, so y = 20 gives (1228 * 30) >> 11 = 17.
        int32_t mrow = (rp * (y + 10)) >> 11;
        if (mrow >= mask->height) break;
        const uint8_t* mr = mask->data + (size_t)mrow * mask->pitch;
        for (int32_t X = x0 << 10; X < (x1 << 10); X += step) {
            int32_t x = (X + 512) >> 10;
            if (x >= x1 || x > w->levelW - 22) break;
            int32_t mcol = ((rp * 10) >> 11) + ((x * rp) >> 11);
            // Only mask value 1 lets a window through; other values skip it before the box sums
            // are read.
            if (mcol >= mask->width || mr[mcol] != 1) continue;
            const uint16_t* b = I + y * 256 + x;
            // Sums the two outer cells of the first row and subtracts the cells next to them in
            // the second row, as seen in turn 1. Windows whose first row is brighter are dropped.
            int32_t t1 = Box16(b, p[5], p[0], p[1], p[4]) - Box16(b, p[4], p[9], p[5], p[8]) +
                         Box16(b, p[2], p[7], p[3], p[6]) - Box16(b, p[6], p[11], p[7], p[10]);
            if (t1 > 0) continue;
            if (!skipSecond) {
                // Compares the whole 12 x 8 area with three times its middle third. A positive
                // value means the middle is darker than the area's average, and the window is
                // dropped.
                int32_t t2 = Box16(b, p[0], p[11], p[8], p[3]) - 3 * Box16(b, p[1], p[10], p[9], p[2]);
                if (t2 > 0) continue;
            }
            // A full list ends the listing, so the remaining windows of this rectangle are not
            // tested.
            if (*count >= capacity) return;
            // Column in the low 8 bits, row above them. Windows of one rectangle come out in row
            // order, which the neighbour search in RunViewOnList relies on.
            list[*count].pos = (y << 8) | x;
            list[*count].factor = 0;
            ++*count;
        }
    }
}

// Carries the arguments of one detection call through the scan helpers. It owns nothing and lives
// on the stack of Detect.
struct ScanCall {
    QMEM_HANDLE pool;
    QFT_CONTEXT* ctx;
    QFT_FACESTATE* fs;
    QFT_FRAMELISTS* lists;
    QFT_FACERES* result;
    QFT_FACES_CALLBACK onFaces;
    void* onFacesUser;
};

/* Records a hit of the window at level position (x, y). Returns 1 when the
 * grouping reported every slot full and matched. */
static int32_t RecordHit(ScanCall* sc, int32_t x, int32_t y, int32_t score, int32_t view, int32_t boundsTest,
                         int32_t* added)
{
    QFT_CONTEXT* ctx = sc->ctx;
    QFT_SCANWORK* w = Work(ctx);
    // Maps the window from level to scan pixels, rounding in 10-bit fixed point. At scale 1.2 and
    // x = 50 the centre is 60 + 12 = 72 and the size is 24.
    int32_t o = (int32_t)(1024.0 * w->scale);
    int32_t cx = ((o * x + 512) >> 10) + ((o * 20 + 512) >> 11);
    int32_t cy = ((o * y + 512) >> 10) + ((o * 20 + 512) >> 11);
    int32_t s = (o * 20 + 512) >> 10;
    int32_t fx, fy, fsz;
    QFT_MapToFrame(cx, cy, s, ctx, &fx, &fy, &fsz);
    int32_t half = fsz >> 1;
    *added = 0;
    // A window reaching outside the frame is rejected with -1 and nothing added. The extra probes
    // of TakeHit switch this test off.
    if (boundsTest && (fx - half < 0 || fx + half > ctx->frameW - 1 || fy - half < 0 || fy + half > ctx->frameH - 1))
        return -1;
    QFT_HIT h = {score, view, fx - half, fy - half, fsz, 0, 1};
    if (!QFT_Push(sc->lists, sc->lists->hits, &h)) return -1;
    // The flag is inverted: 0 means this frame had a hit, and Detect then matches faces instead of
    // tracking by colour.
    ctx->anyHit = 0;
    return QFT_GroupHits(sc->pool, sc->lists, ctx, sc->fs, sc->result, sc->onFaces, sc->onFacesUser, added);
}

static void TakeHit(ScanCall* sc, const QFD_CAND* list, int32_t index, int32_t count, QFD_LUTCASCADE* model,
                    int32_t score, int32_t view, int32_t turn)
{
    QFT_CONTEXT* ctx = sc->ctx;
    const QFD_CAND* wd = &list[index];
    int32_t x = wd->pos & 0xFF, y = wd->pos >> 8;
    int32_t added = 0;
    int32_t full = RecordHit(sc, x, y, score, view, 1, &added);
    // With every slot full and matched there is nothing more to confirm, unless orderMode is set
    // and no face callback exists.
    if (full == 1 && !(ctx->orderMode != 0 && !ctx->hasFaceCallback)) return;
    // A hit that produced no face gets one more chance: the windows one pixel right and one below
    // are tried on the spot, so that a second hit can support it in the grouping.
    if (!added && sc->fs->count <= sc->lists->occupied->total) {
        // The right neighbour is the next list entry, so the scan will reach it without an extra
        // probe.
        if (index + 1 < count && list[index + 1].pos == (((y << 8) | x) + 1)) return;
        QFT_SCANWORK* w = Work(ctx);
        const int32_t probes[2][2] = {{x + 1, y}, {x, y + 1}};
        for (int32_t k = 0; k < 2; ++k) {
            int32_t px = probes[k][0], py = probes[k][1];
            // Besides the level limits, a column above 255 would spill into the row bits of the
            // packed position.
            if (px > w->levelW - 21 || py > w->levelH - 21 || px > 255) continue;
            // The probe borrows the factor of the original window. The sign is only a skip mark,
            // so the magnitude is used.
            QFD_CAND c = {(py << 8) | px, wd->factor < 0 ? -wd->factor : wd->factor};
            int32_t sc2 = 0;
            if (QFD_RunLutCascadeCand(model, &c, turn, &sc2) >= 1) {
                int32_t added2 = 0;
                RecordHit(sc, px, py, sc2, view, 0, &added2);
                if (added2) ListOccupied(sc->fs, ctx, sc->lists);
                break;
            }
        }
    }
    if (added) ListOccupied(sc->fs, ctx, sc->lists);
}

/* Runs one view over a turn's list. Returns 1 when the scan must stop. */
static int32_t RunViewOnList(ScanCall* sc, int32_t view, int32_t k, int32_t turn)
{
    QFT_CONTEXT* ctx = sc->ctx;
    QFT_SCANWORK* w = Work(ctx);
    QFD_LUTCASCADE* model = (QFD_LUTCASCADE*)ctx->models[view];
    if (!model) return 0;
    // The boxes are in level pixels and faces may have changed since the last view, so they are
    // rebuilt before this list is run.
    ListOccupied(sc->fs, ctx, sc->lists);
    const int32_t t = turn - 1;
    QFD_CAND* list = w->windows[t];
    const int32_t count = w->windowCount[t];
    // Results below promote carry a window on to the next level, and results above suppress but
    // below 1 thin out its neighbours. With the last pair, -10 is promoted while 0 and -1
    // suppress.
    int32_t promote, suppress, noSuppress = 0;
    const int32_t burst16 = ctx->burstActive && ctx->sizeFactor == 16;
    if (burst16) {
        promote = -8;
        suppress = 0;
        noSuppress = 1;
    } else if (ctx->testViews12) {
        promote = -8;
        suppress = -2;
    } else if (ctx->testViews34) {
        promote = -8;
        suppress = -1;
    } else {
        promote = -9;
        suppress = -2;
    }
    if (w->mainScale) {
        // The array holds the listed windows first, then the promoted ones grouped by view. Views
        // must therefore run in ascending order, or the offsets computed here and in the
        // in-between branch would not match.
        int32_t written = 0;
        for (int32_t v = 0; v < view; ++v) written += w->promoted[t][v];
        const int32_t promoteCap = w->windowCapacity - count;
        int32_t below = 0;
        for (int32_t i = 0; i < count; ++i) {
            QFD_CAND* c = &list[i];
            // The factor doubles as state: 0 drops the window, a negative value skips it once and
            // restores the sign, and a positive value has it tested.
            if (c->factor == 0) continue;
            if (c->factor < 0) {
                c->factor = -c->factor;
                continue;
            }
            if (InOccupied(sc->lists->occupied, c->pos)) continue;
            int32_t score = 0;
            int32_t r = QFD_RunLutCascadeCand(model, c, turn, &score);
            ctx->costUsed += CostOf(r);
            int32_t x = c->pos & 0xFF, y = c->pos >> 8;
            int32_t doPromote = r >= 1 || r < promote;
            if (r >= 1) TakeHit(sc, list, i, count, model, score, view, turn);
            if (doPromote && written < promoteCap) {
                // Position of the same window on the next level, 1.2 times finer (78643 / 65536).
                // The 2 keeps the centre in place: x = 50 has its centre at 60, which becomes 72,
                // and the new origin is 60 + 2 = 62.
                int32_t px = ((x * 78643 + 32768) >> 16) + 2;
                int32_t py = ((y * 78643 + 32768) >> 16) + 2;
                if (px <= 255) {
                    list[count + written].pos = (py << 8) | px;
                    // The factor is copied rather than recomputed; ListScaleWindows computes
                    // factors on main levels only.
                    list[count + written].factor = c->factor;
                    ++written;
                    w->promoted[t][view]++;
                }
            }
            if (!noSuppress && r > suppress && r < 1) {
                /* neighbours: the next window of the row and the one k - 1 rows below */
                int32_t target = y + k - 1;
                // The index only moves forward, so finding the lower neighbours takes one pass
                // over the list for the whole view.
                while (below < count && ((list[below].pos >> 8) < target ||
                                         ((list[below].pos >> 8) == target && (list[below].pos & 0xFF) < x)))
                    ++below;
                QFD_CAND* nb[2] = {nullptr, nullptr};
                if (i + 1 < count && (list[i + 1].pos >> 8) == y) {
                    int32_t dx = (list[i + 1].pos & 0xFF) - x;
                    // k - 1 is 1 for steps of 1 and 1.5 pixels, and 2 for steps of 2. With
                    // positions 0, 2, 3, 5 the pair 2 and 3 are neighbours, but 0 and 2 are not.
                    if (dx >= 1 && dx <= k - 1) nb[0] = &list[i + 1];
                }
                if (below < count && list[below].pos == ((target << 8) | x) && k > 1) nb[1] = &list[below];
                for (QFD_CAND* n : nb) {
                    if (!n) continue;
                    // The frontal view drops the neighbour for the later views as well. A side
                    // view only marks it, and since neighbours lie further on in the list, this
                    // same pass meets the mark and clears it.
                    if (view == 0)
                        n->factor = 0;
                    else if (n->factor > 0)
                        n->factor = -n->factor;
                }
            }
            if (view == 0 && r > -3) {
                // The frontal result decides whether side views see this window at all. It must
                // come after TakeHit and the promotion, which still read the factor.
                if (ctx->testViews12 || (r > -2 && ctx->testViews34)) c->factor = 0;
            }
        }
    } else {
        int32_t start = count;
        for (int32_t v = 0; v < view; ++v) start += w->promoted[t][v];
        const int32_t n = w->promoted[t][view];
        // An in-between level lists no windows of its own and tests only what this view promoted
        // from the level before.
        for (int32_t i = start; i < start + n; ++i) {
            QFD_CAND* c = &list[i];
            int32_t x = c->pos & 0xFF, y = c->pos >> 8;
            // Promotion did not check the size of this level, so a window may lie past its edge.
            if (x > w->levelW - 22 || y > w->levelH - 22) continue;
            if (InOccupied(sc->lists->occupied, c->pos)) continue;
            int32_t score = 0;
            QFD_CAND cc = {c->pos, c->factor < 0 ? -c->factor : c->factor};
            int32_t r = QFD_RunLutCascadeCand(model, &cc, turn, &score);
            ctx->costUsed += CostOf(r);
            if (r >= 1) TakeHit(sc, list, i, start + n, model, score, view, turn);
        }
    }
    // The budget is checked only after a whole list, so the cost can overshoot it. Once a face is
    // tracked the budget no longer stops the scan.
    return (ctx->costUsed >= QFT_COST_BUDGET && sc->fs->count == 0) ? 1 : 0;
}

// Rebuilds the hit list by regrouping after each push, as during a scan. The callbacks are left
// out, so replayed hits are not reported through them.
static void ReplayHits(ScanCall* sc, int32_t turn)
{
    QFT_SCANWORK* w = Work(sc->ctx);
    QCV_ClearSeq(sc->lists->hits);
    const QFT_HITSTORE* s = &w->turnStore[turn - 1];
    for (int32_t k = 0; k < s->count; ++k) {
        if (!QFT_Push(sc->lists, sc->lists->hits, &s->items[k])) break;
        int32_t added;
        QFT_GroupHits(sc->pool, sc->lists, sc->ctx, sc->fs, sc->result, nullptr, nullptr, &added);
    }
}

// Compacts the list in place, dropping consumed hits; the write index never passes the read index.
// Surviving hits restart as groups of their own, with their size in the group field.
static void PromoteSingles(QFT_FRAMELISTS* lists)
{
    QFT_HITLIST* h = lists->hits;
    int32_t n = 0;
    for (int32_t k = 0; k < h->total; ++k) {
        QFT_HIT c = *QFT_HitAt(h, k);
        if (c.group == -1) continue;
        c.group = c.size;
        c.hits = 1;
        *QFT_HitAt(h, n++) = c;
    }
    h->total = n;
}

static void StoreTurnHits(ScanCall* sc, int32_t turn)
{
    // Groups are reset because ReplayHits groups the stored hits again from the start.
    StoreFrom(&Work(sc->ctx)->turnStore[turn - 1], sc->lists->hits, 1);
}

static void TurnsOfScale(const QFT_CONTEXT* ctx, int32_t state, int32_t* turns, int32_t* n)
{
    *n = 0;
    // While a face is tracked only the current turn is scanned, whatever the mode says.
    if (state == 2) {
        turns[(*n)++] = ctx->turn;
        return;
    }
    const int32_t evenPhase = (ctx->detectPhase & 1) == 0;
    switch (ctx->mode) {
    // Mode 2 behaves like mode 1 on even phases and scans turn 1 alone on odd ones. Mode 8 relates
    // to mode 7 in the same way.
    case 2:
        if (!evenPhase) {
            turns[(*n)++] = 1;
            break;
        }
        /* fall through */
    case 1:
        turns[0] = 1;
        turns[1] = 2;
        turns[2] = 3;
        *n = 3;
        break;
    case 8:
        if (!evenPhase) {
            turns[(*n)++] = 1;
            break;
        }
        /* fall through */
    case 7:
        turns[0] = 1;
        turns[1] = 2;
        turns[2] = 3;
        turns[3] = 4;
        *n = 4;
        break;
    case 3:
        turns[(*n)++] = 1;
        break;
    case 4:
        turns[(*n)++] = 2;
        break;
    case 5:
        turns[(*n)++] = 3;
        break;
    case 6:
        turns[(*n)++] = 4;
        break;
    default:
        turns[(*n)++] = ctx->turn;
        break;
    }
}

/* Level of scale o: the resampled scan image, its integrals and block means,
 * and the frame brightness from the first main level. Returns the step of
 * the level (1024 per scan pixel). */
static int32_t PrepareScaleLevel(QFT_CONTEXT* ctx, QFT_SCANWORK* w, double o)
{
    const int32_t rb = w->level[0]->rowBytes;
    w->scale = o;
    // Sizes are truncated: a scan width of 160 at scale 1.2 gives 133. The buffers keep their full
    // size, so later code must use levelW and levelH.
    const int32_t lw = (int32_t)((double)ctx->scanW / o);
    const int32_t lh = (int32_t)((double)ctx->scanH / o);
    w->levelW = lw;
    w->levelH = lh;
    const int32_t step = (int32_t)(1024.0 * o);
    QFT_ResampleBilinear(w->level[0]->data, ctx->scanImage.pitch, step, rb, ctx->scanImage.data, lw, lh);
    // In-between levels skip the squared sums, since their windows bring factors along from the
    // main level.
    QFD_Integral16(w->level[0]->data, rb, (int16_t*)w->sum16->data, w->sum16->rowBytes,
                   w->mainScale ? (int32_t*)w->sqsum->data : nullptr, w->sqsum->rowBytes, lw, lh);
    // The block means are derived from the integral, so they must follow it.
    for (int32_t l = 1; l <= 3; ++l) QFD_BlockMeans(w->level[l], w->sum16, lw, lh, l);
    if (!ctx->enhanced && ctx->scanKind == 0 && ctx->brightness < 0) {
        if (ctx->remapMode != 0) {
            ctx->brightness = 255;
        } else if (w->mainScale) {
            const uint32_t* sq = (const uint32_t*)w->sqsum->data;
            // The last entry of the squared integral is the total, and the root of its mean gives
            // the brightness. It is read as unsigned because 256 x 256 pixels of 255 sum to
            // 4261478400, beyond the signed range.
            uint32_t total = sq[(size_t)lh * (w->sqsum->rowBytes / 4) + lw];
            ctx->brightness = QFD_ISqrt((int32_t)(total / (uint32_t)(lw * lh)));
        }
    }
    return step;
}

/* Hits a turn starts from: the earlier scan's on the first level, else the
 * ones stored at the last level while no face is tracked. */
static void LoadTurnHits(ScanCall* sc, int32_t t, int32_t first)
{
    QFT_SCANWORK* w = Work(sc->ctx);
    if (first) {
        ReplayHits(sc, t);
    } else if (sc->fs->count == 0) {
        QCV_ClearSeq(sc->lists->hits);
        const QFT_HITSTORE* s = &w->scaleStore[t - 1];
        // These hits kept their groups when stored, so they are pushed back without grouping
        // again.
        for (int32_t k = 0; k < s->count; ++k) QFT_Push(sc->lists, sc->lists->hits, &s->items[k]);
    }
}

/* Candidate windows of turn t on a main level at scale o: inside the scan
 * region, or around it when useRegion is 0, with their window factors. */
static void ListScaleWindows(ScanCall* sc, int32_t t, double o, int32_t kq, int32_t useRegion)
{
    QFT_CONTEXT* ctx = sc->ctx;
    QFT_SCANWORK* w = Work(ctx);
    const int32_t lw = w->levelW, lh = w->levelH;
    for (int32_t v = 0; v < 5; ++v)
        if (ctx->models[v]) QFD_SetLutWindow((QFD_LUTCASCADE*)ctx->models[v], 1.0);
    PrefilterPoints(w->prefilter, t);
    int32_t* cnt = &w->windowCount[t - 1];
    *cnt = 0;
    QFD_CAND* list = w->windows[t - 1];
    const int32_t cap = w->windowCapacity;
    const int32_t r = (int32_t)(1024.0 / o);
    // The region is given in scan pixels and converted to level pixels here.
    const int32_t by0 = (ctx->regY0 * r) >> 10, by1 = (ctx->regY1 * r) >> 10;
    const int32_t bx0 = (ctx->regX0 * r) >> 10, bx1 = (ctx->regX1 * r) >> 10;
    auto mx = [](int32_t a, int32_t b) { return a > b ? a : b; };
    auto mn = [](int32_t a, int32_t b) { return a < b ? a : b; };
    if (useRegion) {
        // The offsets 9 and 10 turn limits for the window centre into limits for its origin. With
        // level columns 33 to 99, origins run from 24 to 88 and centres from 34 to 98, strictly
        // inside the region.
        ListWindows(ctx, list, cnt, cap, w->prefilter, mx(0, by0 - 9), mn(lh - 22, by1 - 10), kq, mx(0, bx0 - 9),
                    mn(lw - 22, bx1 - 10), ctx->testViews12 || ctx->testViews34);
    } else {
        // The surroundings are split into four rectangles: full width bands above and below the
        // region, then the parts left and right of it. They append to one list and share its
        // capacity.
        int32_t ya = mn(lh - 22, by0 - 10);
        if (ya > 0) ListWindows(ctx, list, cnt, cap, w->prefilter, 0, ya, kq, 0, lw - 22, 0);
        int32_t yb = mx(0, by1 - 9);
        if (yb < lh - 22) ListWindows(ctx, list, cnt, cap, w->prefilter, yb, lh - 22, kq, 0, lw - 22, 0);
        int32_t yc0 = mx(0, by0 - 9), yc1 = mn(lh - 22, by1 - 10);
        int32_t xl = mn(lw - 22, bx0 - 10);
        if (yc0 < yc1 && xl > 0) ListWindows(ctx, list, cnt, cap, w->prefilter, yc0, yc1, kq, 0, xl, 0);
        int32_t xr = mx(0, bx1 - 9);
        if (yc0 < yc1 && xr < lw - 22) ListWindows(ctx, list, cnt, cap, w->prefilter, yc0, yc1, kq, xr, lw - 22, 0);
    }
    QFD_LUTCASCADE* m0 = (QFD_LUTCASCADE*)ctx->models[0];
    // One pass computes the factors for the whole list with the last stage of model 0, and the
    // side views reuse them. Model 0 must therefore be loaded.
    QFD_WindowFactorsPacked(m0, m0->levelCount - 1, list, *cnt);
}

/* Runs the frontal and the enabled side views of turn t over its windows
 * and stores the turn's hits. Returns 1 when a view used up the budget. */
static int32_t TestTurnViews(ScanCall* sc, int32_t t, double o, int32_t kk)
{
    QFT_CONTEXT* ctx = sc->ctx;
    QFT_SCANWORK* w = Work(ctx);
    int32_t views[5] = {0, 0, 0, 0, 0}, nv = 0;
    // The frontal view runs first because it removes windows from the list the side views then
    // walk.
    views[nv++] = 0;
    if (ctx->testViews12) {
        views[nv++] = 1;
        views[nv++] = 2;
    }
    if (ctx->testViews34) {
        views[nv++] = 3;
        views[nv++] = 4;
    }
    int32_t budget = 0;
    for (int32_t vi = 0; vi < nv; ++vi) {
        if (RunViewOnList(sc, views[vi], kk, t)) {
            StoreTurnHits(sc, t);
            budget = 1;
            break;
        }
    }
    // Only the finest levels feed the turn store, which the next region scan replays. The odd
    // limit still admits a scale of exactly 1.2.
    if (o < 1.2000000000000002) StoreTurnHits(sc, t);
    if (sc->fs->count == 0) {
        StoreFrom(&w->scaleStore[t - 1], sc->lists->hits, 0);
    } else {
        for (int32_t k = 0; k < 4; ++k) StoreClear(&w->scaleStore[k]);
    }
    return budget;
}

/* Scale of the next level: a main level is followed by an in-between level
 * only when it promoted a window; the others step twice. */
static double NextScale(QFT_SCANWORK* w, double o)
{
    // From 1.728 a main level with promotions goes to 1.44 as an in-between level and then to 1.2.
    // Without promotions it goes straight to 1.2.
    o *= 0.8333333333333334;
    if (w->mainScale) {
        int32_t any = 0;
        for (int32_t t = 0; t < 4; ++t)
            for (int32_t v = 0; v < 3; ++v) any |= w->promoted[t][v] != 0;
        if (any)
            w->mainScale = 0;
        else
            o *= 0.8333333333333334;
    } else {
        w->mainScale = 1;
    }
    return o;
}

static void ScanScales(ScanCall* sc, double topScale, int32_t useRegion)
{
    QFT_CONTEXT* ctx = sc->ctx;
    QFT_FACESTATE* fs = sc->fs;
    QFT_SCANWORK* w = Work(ctx);
    ctx->costUsed = 0;
    memset(w->promoted, 0, sizeof(w->promoted));
    for (int32_t t = 0; t < 4; ++t) StoreClear(&w->scaleStore[t]);
    double o = topScale;
    if (o <= 1.0 - 2.220446049250313e-16) return;
    int32_t state = fs->count > 0 ? 2 : 0;
    w->mainScale = 1;
    int32_t first = 1, stop = 0;
    while (!stop) {
        const int32_t step = PrepareScaleLevel(ctx, w, o);
        // Counts are cleared only on main levels, because an in-between level still has to read
        // those of the level before.
        if (w->mainScale) memset(w->promoted, 0, sizeof(w->promoted));
        int32_t turns[4], nt;
        TurnsOfScale(ctx, fs->count > 0 ? 2 : state, turns, &nt);
        // Window spacing by scale: 1 pixel above 3.5, 1.5 pixels from about 1.8, and 2 pixels
        // below that. Coarse levels are small, so a denser grid stays affordable there.
        const int32_t kq = step > 3584 ? 1024 : step >= 1844 ? 1536 : 2048;
        const int32_t kk = (kq >> 10) + 1;
        for (int32_t ti = 0; ti < nt && !stop; ++ti) {
            const int32_t t = turns[ti];
            ctx->turn = t;
            LoadTurnHits(sc, t, first);
            if (w->mainScale) ListScaleWindows(sc, t, o, kq, useRegion);
            if (TestTurnViews(sc, t, o, kk)) stop = 1;
            // The first face found fixes the turn: the other turns of this level are skipped, and
            // later levels scan only ctx->turn.
            if (fs->count > 0 && state == 0) {
                state = 2;
                break;
            }
        }
        first = 0;
        if (stop) break;
        o = NextScale(w, o);
        // Levels are never enlarged beyond the scan image.
        if (o < 1.0) break;
    }
}

// Works in three steps: scan the levels, re-detect the faces already known, then either match the
// collected hits to faces or, without a hit, follow the faces by colour. The result is 0 in every
// case.
static int32_t Detect(QMEM_HANDLE pool, QFT_FACESTATE* fs, QFT_CONTEXT* ctx, QFT_FRAMELISTS* lists, QFT_FACERES* result,
                      QFT_FACES_CALLBACK onFaces, void* onFacesUser, QFT_POLL_CALLBACK onPoll, void* onPollUser,
                      int32_t whole)
{
    QFT_SCANWORK* w = Work(ctx);
    ctx->anyHit = 1;
    ctx->groupCounter = 1;
    // Cleared so that the status tests after the scan see only what this frame has set.
    for (int32_t i = 0; i < fs->maxFaces; ++i) fs->faces[i].status = 0;
    ScanCall sc = {pool, ctx, fs, lists, result, onFaces, onFacesUser};
    double top;
    if (whole) {
        double s = 1.0;
        int32_t mn = ctx->scanW < ctx->scanH ? ctx->scanW : ctx->scanH;
        while (s < (double)(mn - 1) / 20.0) s *= 1.2;
        // Largest power of 1.2 below (shorter side - 1) / 20, so the window still fits. A shorter
        // side of 120 gives the limit 5.95 and a top scale of about 5.16.
        top = s / 1.2;
        // A whole scan starts without remembered hits, whereas a region scan keeps the stores and
        // replays them.
        for (int32_t t = 0; t < 4; ++t) StoreClear(&w->turnStore[t]);
    } else {
        int32_t lowTop = (!ctx->burstActive || ctx->sizeFactor < 16) &&
                         (((ctx->scanKind == 1 || ctx->scanKind == 2) && ctx->remapMode == 0) ||
                          (ctx->scanKind == 3 && (ctx->testViews12 || ctx->testViews34)));
        top = lowTop ? 1.2 : 1.728;
    }
    if (whole && ctx->scanRegion == QFT_REGION_RING) {
        ScanScales(&sc, top, 0);
    } else if (whole && ctx->scanRegion == QFT_REGION_CENTRE) {
        ScanScales(&sc, top, 1);
    } else {
        // ListScaleWindows reads the region from the context, so it is widened to the full scan
        // image for this call and restored afterwards.
        int32_t r[4] = {ctx->regX0, ctx->regY0, ctx->regX1, ctx->regY1};
        ctx->regX0 = 0;
        ctx->regY0 = 0;
        ctx->regX1 = ctx->scanW - 1;
        ctx->regY1 = ctx->scanH - 1;
        ScanScales(&sc, top, 1);
        ctx->regX0 = r[0];
        ctx->regY0 = r[1];
        ctx->regX1 = r[2];
        ctx->regY1 = r[3];
    }

    /* re-detection of the tracked faces */
    for (int32_t i = 0; i < fs->count; ++i) {
        QFT_FACE* f = &fs->faces[i];
        QFD_LUTCASCADE* model = QFT_ViewModel(ctx, f->view);
        int32_t w0 = f->right - f->left + 1;
        int32_t cx = (f->left + f->right + 1) >> 1, cy = (f->top + f->bottom + 1) >> 1;
        if (f->status && f->age >= 1 && f->shown && f->modelSlot == 0) {
            int32_t sx, sy, ss;
            QFT_MapToScan(cx, cy, w0, ctx, &sx, &sy, &ss);
            // A face that meets these conditions is searched at its place in the scan image and
            // given up when that fails. The other faces are searched at frame coordinates, and the
            // outcome is read from their status.
            if (!QFT_RedetectFace(pool, model, fs, ctx, i, sx, sy, ss, 1, lists)) QFT_LoseFace(fs, i);
            continue;
        }
        int32_t before = f->status;
        QFT_RedetectFace(pool, model, fs, ctx, i, cx, cy, w0, 0, lists);
        // A changed status counts as a hit, so the matching below runs even if the scan itself
        // found nothing.
        if (f->status != before) ctx->anyHit = 0;
        // An abort ends only the re-detection loop; the matching or colour step below still runs.
        if (onPoll && onPoll(nullptr, onPollUser)) {
            ctx->pollAborted = 1;
            break;
        }
    }

    if (ctx->anyHit == 0) {
        int32_t t = ctx->turn;
        const int32_t hadFaces = fs->count > 0;
        // With no face yet, the turn holding the single best stored score is chosen. Ties keep the
        // lower turn, and without a score above 0 it stays at turn 1.
        if (!hadFaces) {
            int32_t bestScore = 0;
            t = 1;
            for (int32_t k = 0; k < 4; ++k)
                for (int32_t j = 0; j < w->turnStore[k].count; ++j)
                    if (w->turnStore[k].items[j].score > bestScore) {
                        bestScore = w->turnStore[k].items[j].score;
                        t = k + 1;
                    }
        }
        const int32_t saveTurn = ctx->turn;
        ctx->turn = t;
        // The hit list may hold another turn's hits by now, so it is rebuilt from the store of the
        // chosen turn before matching.
        ReplayHits(&sc, t);
        PromoteSingles(lists);
        QFT_MatchFaces(pool, lists, fs, ctx);
        StoreTurnHits(&sc, t);
        // The chosen turn is kept only if matching produced a face; otherwise the previous turn
        // returns.
        if (!hadFaces) ctx->turn = fs->count > 0 ? t : saveTurn;
        if (!onFaces && ctx->orderMode != 0) QFT_ReplaceFaces(lists->cands, fs, ctx);
    } else if (fs->count > 0) {
        QFT_TrackAllColour(fs, ctx);
    }
    return 0;
}

int32_t QFT_DetectWhole(QMEM_HANDLE pool, QFT_FACESTATE* fs, QFT_CONTEXT* ctx, QFT_FRAMELISTS* lists,
                        QFT_FACERES* result, QFT_FACES_CALLBACK onFaces, void* onFacesUser, QFT_POLL_CALLBACK onPoll,
                        void* onPollUser)
{
    return Detect(pool, fs, ctx, lists, result, onFaces, onFacesUser, onPoll, onPollUser, 1);
}

int32_t QFT_DetectRegion(QMEM_HANDLE pool, QFT_FACESTATE* fs, QFT_CONTEXT* ctx, QFT_FRAMELISTS* lists,
                         QFT_FACERES* result, QFT_FACES_CALLBACK onFaces, void* onFacesUser, QFT_POLL_CALLBACK onPoll,
                         void* onPollUser)
{
    return Detect(pool, fs, ctx, lists, result, onFaces, onFacesUser, onPoll, onPollUser, 0);
}
