// Max-flow solver, graph cut, clean-up and the segmentation runs' checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "retouch/internal/qfs_segment.h"

namespace {

// Checks the segmentation code from the solver upwards: flows against an exhaustive search, cuts
// on small synthetic pictures, mask clean-up against a direct reference, then return codes of
// whole runs. Expected values are worked out in the tests themselves, so no picture file is read.
// The graph cut tests pass one plane as both trimap and result, so the marks they write are
// replaced by the answer. ASSERT guards calls whose output later lines read, since it leaves the
// test at once, while EXPECT lets the remaining checks run. Graphs, planes and segmenters are
// released by the test that made them.
struct Edge {
    int a, b, cap;
};

// Brute-force minimum cut of a small graph.
int64_t MinCut(int n, const std::vector<int>& src, const std::vector<int>& snk, const std::vector<Edge>& e)
{
    int64_t best = INT64_MAX;
    // Tries all 2^n splits, so the cost doubles with each node; the caller stays at 8 nodes or
    // fewer, which is at most 256 masks.
    for (int mask = 0; mask < (1 << n); ++mask) {  // bit set: source side
        int64_t c = 0;
        // A node on the source side cuts its sink link and one on the sink side cuts its source
        // link. With src 5 and snk 3 a lone node costs 3 or 5, so the minimum is 3.
        for (int i = 0; i < n; ++i) c += (mask >> i & 1) ? snk[i] : src[i];
        for (auto& x : e) {
            const bool as = mask >> x.a & 1, bs = mask >> x.b & 1;
            // An edge is charged when its ends are on different sides, whichever way round,
            // because the graph gets the same capacity in both directions.
            if (as && !bs) c += x.cap;
            if (bs && !as) c += x.cap;
        }
        best = std::min(best, c);
    }
    return best;
}

TEST(MaxFlow, MatchesBruteForceMinCut)
{
    // A fixed seed gives the same 40 graphs on every run, so the round number in a failure message
    // is enough to find the graph again.
    uint32_t seed = 7;
    auto rnd = [&](int m) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so they are shifted out
        // before the remainder. The unsigned division keeps the result within 0 to m - 1.
        return (int)((seed >> 8) % (uint32_t)m);
    };
    for (int round = 0; round < 40; ++round) {
        const int n = 2 + rnd(7);
        std::vector<int> src(n), snk(n);
        std::vector<Edge> edges;
        QFS_GRAPH g;
        // 8 nodes have at most 28 pairs, or 56 directed arcs, well under the 256 asked for here,
        // so the arc room cannot be what fails.
        ASSERT_EQ(QFS_GraphInit(nullptr, &g, n, 4 * n * n), QFS_SEG_OK);
        for (int i = 0; i < n; ++i) QFS_GraphAddNode(&g);
        for (int i = 0; i < n; ++i) {
            // About one weight in four is forced to zero, so nodes without a link to one or both
            // terminals turn up as well.
            src[i] = rnd(4) ? rnd(50) : 0;
            snk[i] = rnd(4) ? rnd(50) : 0;
            QFS_AddTerminalWeights(&g, i, src[i], snk[i]);
        }
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
                if (rnd(2)) {
                    // The capacity may be 0; such an edge is still added on both sides of the
                    // comparison and must not change the flow.
                    const int c = rnd(30);
                    edges.push_back({i, j, c});
                    QFS_GraphAddArcPair(&g, i, j, c, c);
                }
        ASSERT_EQ(QFS_MaxFlow(nullptr, &g, n + 10), QFS_SEG_OK);
        EXPECT_EQ(g.flow, MinCut(n, src, snk, edges)) << "round " << round;
        // the read-back partition is a minimum cut
        int64_t cut = 0;
        // Nodes outside the sink tree count as source side, including any that neither tree
        // reached. An equal flow alone would not show that this read-back is right, hence the
        // second sum.
        for (int i = 0; i < n; ++i) cut += QFS_InSinkTree(&g, i) ? src[i] : snk[i];
        for (auto& x : edges)
            if (QFS_InSinkTree(&g, x.a) != QFS_InSinkTree(&g, x.b)) cut += x.cap;
        EXPECT_EQ(cut, g.flow) << "round " << round;
        QFS_GraphFree(nullptr, &g);
    }
}

TEST(MaxFlow, TerminalWeightsAndLimits)
{
    QFS_GRAPH g;
    ASSERT_EQ(QFS_GraphInit(nullptr, &g, 4, 8), QFS_SEG_OK);
    const int a = QFS_GraphAddNode(&g);
    QFS_AddTerminalWeights(&g, a, 5, 0);
    // The second call meets the 5 already held for the source: 3 units pass straight through the
    // node and are booked as flow, leaving 5 - 3 = 2 in trcap. This happens before the solver
    // runs.
    QFS_AddTerminalWeights(&g, a, 0, 3);
    EXPECT_EQ(g.nodes[a].trcap, 2);
    EXPECT_EQ(g.flow, 3);
    // The limit is inclusive: 81920 is accepted and one more is refused. The refused call comes
    // first, so the graph must still be solvable after it.
    EXPECT_EQ(QFS_MaxFlow(nullptr, &g, 81921), QFS_SEG_TOOLARGE);
    EXPECT_EQ(QFS_MaxFlow(nullptr, &g, 81920), QFS_SEG_OK);
    EXPECT_EQ(QFS_MaxFlow(nullptr, nullptr, 10), QFS_SEG_NULL);
    QFS_GraphFree(nullptr, &g);
    // flows beyond 32 bits are summed exactly
    QFS_GRAPH big;
    ASSERT_EQ(QFS_GraphInit(nullptr, &big, 4, 8), QFS_SEG_OK);
    for (int i = 0; i < 4; ++i) {
        QFS_GraphAddNode(&big);
        // Equal weights cancel completely, so the flow is already booked when the node is set up:
        // 4 x 2147483632 = 8589934528, which a 32-bit sum could not hold.
        QFS_AddTerminalWeights(&big, i, 0x7FFFFFF0, 0x7FFFFFF0);
    }
    EXPECT_EQ(big.flow, 4LL * 0x7FFFFFF0);
    QFS_GraphFree(nullptr, &big);
}

// Makes a YUYV picture of one luma and fixed chroma. The picture points into buf, so buf must
// outlive it and must not be resized meanwhile. Pixels are written in pairs, so an odd last column
// would stay 0; the callers use even widths.
QFS_SEGIMAGE Flat33(std::vector<uint8_t>& buf, int w, int h, uint8_t y)
{
    // A row takes 2 bytes a pixel, rounded up to a multiple of 4: width 20 gives 40, width 5 would
    // give 12. The same expression has to be used for the pitch below.
    buf.assign((size_t)((2 * w + 3) / 4 * 4) * h, 0);
    for (int r = 0; r < h; ++r)
        for (int k = 0; k < w / 2; ++k) {
            uint8_t* p = &buf[(size_t)r * ((2 * w + 3) / 4 * 4) + 4 * k];
            // Four bytes hold two pixels: a luma each at 0 and 2, with the chroma at 1 and 3
            // shared by both.
            p[0] = p[2] = y;
            p[1] = 110;
            p[3] = 150;
        }
    QFS_SEGIMAGE im{};
    im.i32Code = QFS_SEG_YUYV;
    im.i32Width = w;
    im.i32Height = h;
    im.ppu8Plane[0] = buf.data();
    im.pi32Pitch[0] = (2 * w + 3) / 4 * 4;
    return im;
}

TEST(GraphCut, RefusesEmptySeedAndHugeCrops)
{
    std::vector<uint8_t> buf;
    QFS_SEGIMAGE im = Flat33(buf, 20, 10, 150);
    QFS_PLANE* t = QFS_AllocPlane(nullptr, 20, 10, 8, 1);
    EXPECT_EQ(QFS_BuildGraphCut(nullptr, &im, t, t), QFS_SEG_EMPTY);
    QFS_FreePlane(nullptr, &t);
    std::vector<uint8_t> big;
    // 300 x 274 is 82200 pixels, just over the solver's 81920. The plane is left as unmarked as
    // the one above, so the size has to be refused ahead of the empty seed.
    QFS_SEGIMAGE b = Flat33(big, 300, 274, 150);
    QFS_PLANE* tb = QFS_AllocPlane(nullptr, 300, 274, 8, 1);
    EXPECT_EQ(QFS_BuildGraphCut(nullptr, &b, tb, tb), QFS_SEG_TOOLARGE);
    QFS_FreePlane(nullptr, &tb);
}

TEST(GraphCut, SeparatesTwoColours)
{
    // left half skin-like, right half dark: the seed on the left grows over the left half only
    const int w = 40, h = 30;
    std::vector<uint8_t> buf;
    QFS_SEGIMAGE im = Flat33(buf, w, h, 170);
    for (int r = 0; r < h; ++r)
        for (int k = w / 4; k < w / 2; ++k) {
            uint8_t* p = &buf[(size_t)r * im.pi32Pitch[0] + 4 * k];
            p[0] = p[2] = 40;
            p[1] = 150;
            p[3] = 110;
        }
    QFS_PLANE* t = QFS_AllocPlane(nullptr, w, h, 8, 1);
    // Columns 0 to 7 are the seed and 36 to 39 fixed background; the 200 between them is left to
    // the cut. Both pixels checked below, x = 10 and x = 30, lie in that open part, so colour has
    // to decide them.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t->rows[y][x] = x < 8 ? 255 : (x >= 36 ? 0 : 200);
    ASSERT_EQ(QFS_BuildGraphCut(nullptr, &im, t, t), QFS_SEG_OK);
    EXPECT_EQ(t->rows[15][10], 255);
    EXPECT_EQ(t->rows[15][30], 0);
    QFS_FreePlane(nullptr, &t);
}

TEST(GraphCut, ProbablePixelsHaveNoSourceCapacity)
{
    // Seed on the left, a dark band of definite background, then pixels slightly off
    // the seed colour: as inner face they fit well enough to be skin; as probable
    // region, cut off from the seed, they are background in every crop code.
    const int w = 40, h = 20;
    for (int code : {QFS_SEG_BGR24, QFS_SEG_YUYV})
        for (int tv : {200, 100}) {
            std::vector<uint8_t> buf;
            QFS_SEGIMAGE im{};
            if (code == QFS_SEG_YUYV) {
                im = Flat33(buf, w, h, 170);
                // Pairs 4 and 5 are the dark band at x = 8 to 11; from x = 12 on luma is 174
                // against the seed's 170, with the chroma unchanged.
                for (int r = 0; r < h; ++r)
                    for (int k = 4; k < w / 2; ++k) {
                        uint8_t* p = &buf[(size_t)r * im.pi32Pitch[0] + 4 * k];
                        p[0] = p[2] = k < 6 ? 40 : 174;
                    }
            } else {
                const int pitch = (3 * w + 3) / 4 * 4;
                buf.assign((size_t)pitch * h, 170);
                for (int r = 0; r < h; ++r)
                    for (int x = 8; x < w; ++x) {
                        // The same columns as in the YUYV case, but here the slight difference is
                        // put in the first channel only, 174 against 170.
                        uint8_t* p = &buf[(size_t)r * pitch + 3 * x];
                        if (x < 12)
                            p[0] = p[1] = p[2] = 40;
                        else
                            p[0] = 174;
                    }
                im.i32Code = QFS_SEG_BGR24;
                im.i32Width = w;
                im.i32Height = h;
                im.ppu8Plane[0] = buf.data();
                im.pi32Pitch[0] = pitch;
            }
            QFS_PLANE* t = QFS_AllocPlane(nullptr, w, h, 8, 1);
            // The marks follow the picture's columns: seed on 0 to 7, background on the band at 8
            // to 11, and the value under test from 12 on.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) t->rows[y][x] = x < 8 ? 255 : (x < 12 ? 0 : tv);
            ASSERT_EQ(QFS_BuildGraphCut(nullptr, &im, t, t), QFS_SEG_OK);
            EXPECT_EQ(t->rows[10][4], 255) << code << " " << tv;
            EXPECT_EQ(t->rows[10][10], 0) << code << " " << tv;
            EXPECT_EQ(t->rows[10][25], tv == 200 ? 255 : 0) << code << " " << tv;
            QFS_FreePlane(nullptr, &t);
        }
}

TEST(CleanUp, RunsHolesAndClosing)
{
    QFS_PLANE* p = QFS_AllocPlane(nullptr, 20, 20, 8, 1);
    p->rows[5][7] = 255;  // a stray pixel
    QFS_RemoveShortRuns(p, 0, 0, 19, 4);
    EXPECT_EQ(p->rows[5][7], 0);
    QFS_FreePlane(nullptr, &p);

    QFS_PLANE* q = QFS_AllocPlane(nullptr, 20, 20, 32, 1);
    // This plane has 32-bit pixels, so its rows are read through a cast; the returned reference
    // serves for both setting and checking.
    auto at = [&](int x, int y) -> int32_t& { return ((int32_t*)q->rows[y])[x]; };
    for (int y = 3; y < 17; ++y)
        for (int x = 3; x < 17; ++x) at(x, y) = 255;
    at(9, 9) = 0;                               // enclosed hole
    // The square starts at y = 3, so zeros at y = 3 to 7 join the zeros above it and reach the
    // plane's edge. That makes them outside, not a hole, although the square stands on both sides.
    for (int y = 0; y < 8; ++y) at(15, y) = 0;  // notch open to the border
    ASSERT_EQ(QFS_FillHoles(nullptr, q, 0), QFS_SEG_OK);
    EXPECT_EQ(at(9, 9), 255);
    EXPECT_EQ(at(15, 4), 0);
    QFS_FreePlane(nullptr, &q);
}

// Closing is the smallest of the largest values over the (2r + 1)-square
// windows, each cut to the plane padded by r zeros on every side: random
// speckle and blocks, radii 1 to 3, planes narrower and wider than a window.
TEST(CleanUp, ClosingIsTheWindowsMinimumOfTheirMaximum)
{
    uint32_t seed = 21;
    // Takes the top 8 bits of the state, giving 0 to 255.
    auto next = [&]() { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    for (int r : {1, 2, 3})
        for (int w : {1, 2, 5, 17, 40})
            for (int h : {1, 3, 9, 33}) {
                QFS_PLANE* p = QFS_AllocPlane(nullptr, w, h, 8, 1);
                // Blocks 4 wide and 3 high alternate between mostly 255 with some random greys and
                // plain 0 or 255 speckle, so both solid areas and in-between values are compared.
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        p->rows[y][x] = (uint8_t)((x / 4 + y / 3) % 2 ? (next() % 3 ? 255 : next()) : next() % 2 * 255);
                const int W = w + 2 * r, H = h + 2 * r;
                // The padding lets the growing step spread past the plane's edge, where the
                // shrinking step reads it back. With r = 1 a single row 255 0 255 grows to 255 in
                // all padded cells, so the gap comes back as 255.
                std::vector<int> pad((size_t)W * H, 0), grown((size_t)W * H);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) pad[(size_t)(y + r) * W + x + r] = p->rows[y][x];
                auto extreme = [&](const std::vector<int>& src, int x, int y, bool most) {
                    // Each search starts from the value that any pixel can replace: 0 for the
                    // largest, 255 for the smallest.
                    int v = most ? 0 : 255;
                    for (int yy = std::max(0, y - r); yy <= std::min(H - 1, y + r); ++yy)
                        for (int xx = std::max(0, x - r); xx <= std::min(W - 1, x + r); ++xx)
                            v = most ? std::max(v, src[(size_t)yy * W + xx]) : std::min(v, src[(size_t)yy * W + xx]);
                    return v;
                };
                // The maximum is needed over the whole padded area, since the window of a corner
                // pixel reaches r cells into the padding. It is taken before the call below, which
                // overwrites p.
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) grown[(size_t)y * W + x] = extreme(pad, x, y, true);
                ASSERT_EQ(QFS_CloseMask(nullptr, p, r), QFS_SEG_OK);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        ASSERT_EQ(p->rows[y][x], extreme(grown, x + r, y + r, false))
                            << "r " << r << " " << w << "x" << h << " at " << x << "," << y;
                QFS_FreePlane(nullptr, &p);
            }
}

TEST(Segmentation, ArgumentChecks)
{
    QFS_SEGMENTER* s = nullptr;
    ASSERT_EQ(QFS_CreateSegmenter(nullptr, &s), QFS_SEG_OK);
    std::vector<uint8_t> buf;
    QFS_SEGIMAGE im = Flat33(buf, 64, 48, 160);
    // Holds 21 valid boxes, so the later call with 21 faces can fail on the count alone and not on
    // a bad box.
    QRECT r[21];
    for (auto& x : r) x = QRECT{10, 10, 40, 40};
    std::vector<uint8_t> mpx(64 * 48);
    QFS_SEGMASK mask = {mpx.data(), 64, 64, 48};
    // One face is announced without any boxes, which is a null argument; a count of 0 with valid
    // boxes gets its own code next.
    QFS_SEGFACES none = {nullptr, nullptr, nullptr, 1};
    EXPECT_EQ(QFS_SegmentFaces(s, &im, &none, &mask), QFS_SEG_NULL);
    QFS_SEGFACES zero = {r, nullptr, nullptr, 0};
    EXPECT_EQ(QFS_SegmentFaces(s, &im, &zero, &mask), QFS_SEG_NOFACES);
    QFS_SEGFACES one = {r, nullptr, nullptr, 1};
    QFS_SEGIMAGE bad = im;
    bad.i32Code = 17;
    EXPECT_EQ(QFS_SegmentFaces(s, &bad, &one, &mask), QFS_SEG_CODE);
    QFS_SEGMASK skew = {mpx.data(), 32, 32, 12};  // width ratio 2, height ratio 4
    EXPECT_EQ(QFS_SegmentFaces(s, &im, &one, &skew), QFS_SEG_MASKFIT);
    // Left equals right, so the box has height but no width.
    QRECT flat = {10, 10, 10, 40};
    QFS_SEGFACES thin = {&flat, nullptr, nullptr, 1};
    EXPECT_EQ(QFS_SegmentFaces(s, &im, &thin, &mask), QFS_SEG_NOSIZE);
    QFS_SEGFACES many = {r, nullptr, nullptr, 21};
    EXPECT_EQ(QFS_SegmentFacesTracked(s, &im, &many, &mask), QFS_SEG_TOOMANY);
    // a face whose points collapse to one point is skipped
    QPOINT same[4] = {{20, 20}, {20, 20}, {20, 20}, {20, 20}};
    QFS_POINTSET ps = {same, 4};
    QFS_SEGFACES dot = {r, nullptr, &ps, 1};
    // The skipped face is not an error: the run still returns OK although it was the only one.
    EXPECT_EQ(QFS_SegmentFaces(s, &im, &dot, &mask), QFS_SEG_OK);
    QFS_ReleaseSegmenter(s);
    QFS_ReleaseSegmenter(nullptr);
}

}  // namespace

namespace {

TEST(SegmentationAcross, TrimapBandAndBandCut)
{
    QFS_PLANE* small = QFS_AllocPlane(nullptr, 4, 10, 8, 1);
    EXPECT_EQ(QFS_TrimapFromMask(nullptr, small), QFS_SEG_BADVALUE);
    QFS_FreePlane(nullptr, &small);

    // a 255 square inside 0: its border becomes the 128 band, the rest stays
    const int w = 40, h = 30;
    QFS_PLANE* p = QFS_AllocPlane(nullptr, w, h, 8, 1);
    // The square covers x 5 to 34 and y 5 to 24, so at x = 15 row 1 is four pixels outside it and
    // row 0 is five, just beyond the band.
    for (int y = 5; y < 25; ++y)
        for (int x = 5; x < 35; ++x) p->rows[y][x] = 255;
    ASSERT_EQ(QFS_TrimapFromMask(nullptr, p), QFS_SEG_OK);
    EXPECT_EQ(p->rows[5][15], 128);
    EXPECT_EQ(p->rows[1][15], 128);  // four pixels out
    EXPECT_EQ(p->rows[0][15], 0);
    EXPECT_EQ(p->rows[15][20], 255);

    std::vector<uint8_t> mp(12 * 12, 0), bp(12 * 12, 0);
    QFS_SEGMASK m = {mp.data(), 12, 12, 12}, band = {bp.data(), 12, 12, 12};
    QRECT all = {0, 0, 12, 12};
    EXPECT_EQ(QFS_MarkBand(&m, &band, &all, 6, 255, 128), QFS_SEG_BADVALUE);
    EXPECT_EQ(QFS_MarkBand(nullptr, &band, &all, 1, 255, 128), QFS_SEG_NULL);

    // band cut: an unknown band between a skin-coloured inside and a dark outside
    std::vector<uint8_t> buf((size_t)((2 * w + 3) / 4 * 4) * h);
    QFS_SEGIMAGE im{};
    im.i32Code = QFS_SEG_YUYV;
    im.i32Width = w;
    im.i32Height = h;
    im.ppu8Plane[0] = buf.data();
    im.pi32Pitch[0] = (2 * w + 3) / 4 * 4;
    for (int y = 0; y < h; ++y)
        for (int k = 0; k < w / 2; ++k) {
            uint8_t* q = &buf[(size_t)y * im.pi32Pitch[0] + 4 * k];
            // Skin reaches two rows past the 255 square, to y = 3, and with pixel pairs spans x =
            // 4 to 37. The unknown band therefore holds both colours: row 3 is skin and row 1 is
            // dark.
            const bool skin = y >= 3 && y < 27 && 2 * k >= 3 && 2 * k < 37;
            q[0] = q[2] = skin ? 170 : 30;
            q[1] = skin ? 110 : 140;
            q[3] = skin ? 155 : 120;
        }
    // The colour model needs a mask of certain pixels, and p already carries the 128 band, so the
    // square is drawn again: 30 x 20 = 600 foreground pixels.
    QFS_PLANE* fg = QFS_AllocPlane(nullptr, w, h, 8, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) fg->rows[y][x] = (y >= 5 && y < 25 && x >= 5 && x < 35) ? 255 : 0;
    QFS_COLORMODEL model = {32, 0, 0, nullptr, nullptr};
    ASSERT_EQ(QFS_BuildColorModel(nullptr, &im, fg, 255, 0, &model), QFS_SEG_OK);
    EXPECT_EQ(model.fgCount, 600);
    // The cut gets a plane of its own for the result, which keeps the trimap p usable for the
    // second call below.
    QFS_PLANE* R = QFS_AllocPlane(nullptr, w, h, 8, 1);
    ASSERT_EQ(QFS_BuildGraphCutBand(nullptr, &im, p, &model, R), QFS_SEG_OK);
    EXPECT_EQ(R->rows[15][20], 255);  // certain inside
    EXPECT_EQ(R->rows[3][15], 255);   // band pixel of skin colour
    EXPECT_EQ(R->rows[1][15], 0);     // band pixel of the dark outside
    // A model that was never built has null tables and is refused, even though picture and trimap
    // are valid.
    QFS_COLORMODEL empty = {32, 0, 0, nullptr, nullptr};
    EXPECT_EQ(QFS_BuildGraphCutBand(nullptr, &im, p, &empty, R), QFS_SEG_NULL);
    // The tables were filled in by the model builder but belong to the caller, who has to free
    // them.
    QMem_Free(nullptr, model.fg);
    QMem_Free(nullptr, model.bg);
    QFS_FreePlane(nullptr, &fg);
    QFS_FreePlane(nullptr, &R);
    QFS_FreePlane(nullptr, &p);
}

TEST(SegmentationAcross, FacesWithoutHistoryAndRelease)
{
    QFS_SEGMENTER* s = nullptr;
    ASSERT_EQ(QFS_CreateSegmenter(nullptr, &s), QFS_SEG_OK);
    std::vector<uint8_t> buf;
    QFS_SEGIMAGE im = Flat33(buf, 64, 48, 160);
    QRECT r = {16, 10, 48, 40};
    QFS_SEGFACES one = {&r, nullptr, nullptr, 1};
    // The mask has no pixels and no size, yet the codes expected below concern the seed and the
    // face count, so these runs must not stop at the mask first.
    QFS_SEGMASK mask = {nullptr, 0, 0, 0};
    // a flat picture: the seed's outlier step empties it, so no energy can be built
    EXPECT_EQ(QFS_SegmentFacesTracked(s, &im, &one, &mask), QFS_SEG_EMPTY);
    // The box is valid and just the count is 0. The segmenter is the one whose last run failed, so
    // it has to stay usable after an error.
    QFS_SEGFACES none = {&r, nullptr, nullptr, 0};
    EXPECT_EQ(QFS_SegmentFacesTracked(s, &im, &none, &mask), QFS_SEG_NOFACES);
    QFS_ReleaseSlot(s, 25);  // out of range: nothing
    QFS_ReleaseSegmenter(s);
}

}  // namespace
