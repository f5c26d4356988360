// Patch healing: the one-dimensional run solve against hand-worked and
// double-precision answers, one- and two-level regions through the healing
// engine, chroma of packed pairs, and the engine's codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "retouch/internal/qdb_deblemish.h"

namespace {

// A planar 4:4:4 image of its own buffers.
struct Planar {
    int w, h;
    std::vector<uint8_t> p[3];
    QIMG_IMAGE im{};
    Planar(int ww, int hh, int y, int cb, int cr) : w(ww), h(hh)
    {
        const int v[3] = {y, cb, cr};
        for (int c = 0; c < 3; ++c) {
            p[c].assign((size_t)w * h, (uint8_t)v[c]);
            im.plane[c] = p[c].data();
            im.pitch[c] = w;
        }
        im.width = w;
        im.height = h;
        im.format = QIMG_P444;
    }
    uint8_t& at(int c, int x, int y) { return p[c][(size_t)y * w + x]; }
};

// Heals `dst` at (x, y) from `src` through a mask of mw x mh (value 128
// inside), with the engine's scratch from `mem`.
int32_t Heal(Planar& dst, Planar& src, int x, int y, const std::vector<uint8_t>& mask, int mw = -1, int mh = -1,
             QMEM_HANDLE mem = nullptr)
{
    QDB_HEALER* e = nullptr;
    EXPECT_EQ(QDB_HealCreate(mem, 1, &e), QFS_OK);
    QIMG_IMAGE s = src.im, d = dst.im, k{};
    s.format = 14;
    d.format = 14;
    k.format = 1;
    k.width = mw < 0 ? src.w : mw;
    k.height = mh < 0 ? src.h : mh;
    k.pitch[0] = k.width;
    k.data = const_cast<uint8_t*>(mask.data());
    QDB_HealSetSource(e, &s);
    QDB_HealSetMask(e, &k);
    const int32_t rc = QDB_HealProcess(e, &d, x, y, &d, 0, 0);
    QDB_HealDestroy(e);
    return rc;
}

TEST(HealSolve, OnePixelHoleAveragesTheTwoDirections)
{
    // Plane with the hole at (1, 1): left 10, right 13, above and below 20.
    uint8_t plane[3 * 4] = {0, 20, 0, 0, 10, 77, 13, 0, 0, 20, 0, 0};
    int16_t run[3] = {0, 1, 0};
    QDB_RUNLIST h = {run, 1}, v = {run, 1};
    ASSERT_EQ(QDB_SolveRuns(nullptr, plane, 4, &h, &v), QFS_OK);
    EXPECT_EQ(plane[4 + 1], 16);  // vertical 20, horizontal 12 (11.5 rounded up)
}

TEST(HealSolve, RunWithMatchingEndsKeepsItsSource)
{
    // A row run whose first and last samples equal the known samples next to it.
    const uint8_t src[8] = {50, 50, 60, 75, 40, 55, 70, 70};
    uint8_t plane[3 * 10] = {};
    for (int i = 0; i < 8; ++i) plane[10 + 1 + i] = src[i];
    plane[10] = 50;                                                         // L = g0
    plane[10 + 9] = 70;                                                     // R = g(n-1)
    for (int i = 0; i < 8; ++i) plane[1 + i] = plane[20 + 1 + i] = src[i];  // vertical runs of one: L = R = g
    int16_t hr[3] = {0, 8, 0};
    std::vector<int16_t> vr;
    for (int i = 0; i < 8; ++i) vr.insert(vr.end(), {0, 1, (int16_t)i});
    QDB_RUNLIST h = {hr, 1}, v = {vr.data(), 8};
    ASSERT_EQ(QDB_SolveRuns(nullptr, plane, 10, &h, &v), QFS_OK);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(plane[10 + 1 + i], src[i]) << i;
}

TEST(HealSolve, LongRunMatchesDoublePrecision)
{
    // A 300-sample run with strong second differences: the 64-bit solve
    // agrees with the same equation solved in double.
    const int n = 300;
    std::vector<uint8_t> plane(3 * (n + 2), 0);
    uint8_t* row = plane.data() + (n + 2);
    for (int i = 0; i < n; ++i) row[1 + i] = (uint8_t)((i * 97) % 256);
    row[0] = 30;
    row[n + 1] = 200;
    std::vector<double> g(n), want(n);
    for (int i = 0; i < n; ++i) g[i] = row[1 + i];
    // Exact: source plus a correction linear from (L - g0) to (R - g(n-1)).
    for (int k = 0; k < n; ++k) {
        const double a = 30 - g[0], b = 200 - g[n - 1];
        want[k] = g[k] + a + (b - a) * (k + 1) / (n + 1);
    }
    int16_t hr[3] = {0, (int16_t)n, 0};
    QDB_RUNLIST h = {hr, 1}, v = {nullptr, 0};
    // The run alone (no vertical runs): horizontal result averaged with the plane.
    std::vector<uint8_t> copy = plane;
    ASSERT_EQ(QDB_SolveRuns(nullptr, plane.data(), n + 2, &h, &v), QFS_OK);
    for (int k = 0; k < n; ++k) {
        const double avg = (copy[(n + 2) + 1 + k] + std::ceil(want[k] - 1e-9) + 1) / 2;
        if (want[k] >= 0 && want[k] <= 255) {
            EXPECT_NEAR(row[1 + k], std::floor(avg), 1.0) << k;
        }
    }
}

struct RegionCase {
    int size;  // square mask side
    int levels;
};

class HealRegion : public ::testing::TestWithParam<RegionCase> {};

TEST_P(HealRegion, BrighterPatchFollowsTheDestinationLevel)
{
    const int n = GetParam().size, w = n + 40, h = n + 40;
    Planar dst(w, h, 100, 120, 140), src(w, h, 120, 120, 140);
    // Source texture: a checker of +-3 on top of 120.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) src.at(0, x, y) = (uint8_t)(120 + (((x / 2 + y / 2) & 1) ? 3 : -3));
    std::vector<uint8_t> mask((size_t)w * h, 0);
    for (int y = 20; y < 20 + n; ++y)
        for (int x = 20; x < 20 + n; ++x) mask[(size_t)y * w + x] = 128;
    QDB_HEALLEVELS lv;
    QIMG_MASK m = {mask.data(), w, w, h, {0, 0, w, h}};
    QIMG_MASK view = m;
    view.data += 20 * w + 20;
    view.width = view.height = n;
    const int f = n > 50 ? 2 : 1;
    ASSERT_EQ(QDB_BuildLevels(nullptr, &lv, &view, f, f), QFS_OK);
    EXPECT_EQ(lv.levels, GetParam().levels);
    QDB_FreeLevels(nullptr, &lv);

    ASSERT_EQ(Heal(dst, src, 0, 0, mask), 0);
    double sum = 0;
    int maxDev = 0;
    for (int y = 20; y < 20 + n; ++y)
        for (int x = 20; x < 20 + n; ++x) {
            sum += dst.at(0, x, y);
            maxDev = std::max(maxDev, std::abs(dst.at(0, x, y) - 100));
        }
    EXPECT_NEAR(sum / (n * n), 100.0, 1.5);  // moved down to the destination's level
    EXPECT_LE(maxDev, 6);                    // texture kept, no overshoot
    EXPECT_GE(maxDev, 2);
    for (int y = 0; y < h; ++y)  // outside the mask nothing changes
        for (int x = 0; x < w; ++x)
            if (!mask[(size_t)y * w + x]) {
                ASSERT_EQ(dst.at(0, x, y), 100);
            }
}

INSTANTIATE_TEST_SUITE_P(Skin, HealRegion, ::testing::Values(RegionCase{10, 1}, RegionCase{60, 2}, RegionCase{101, 2}));

TEST(HealEngine, PackedPairWithOnlyItsRightPixelMaskedKeepsItsChroma)
{
    const int w = 16, h = 8;
    std::vector<uint8_t> d((size_t)w * 2 * h), s((size_t)w * 2 * h);
    for (size_t i = 0; i < d.size(); i += 4) {
        d[i] = 100;
        d[i + 1] = 110;
        d[i + 2] = 100;
        d[i + 3] = 150;
        s[i] = 140;
        s[i + 1] = 90;
        s[i + 2] = 140;
        s[i + 3] = 170;
    }
    std::vector<uint8_t> mask((size_t)w * h, 0);
    mask[4 * w + 5] = 128;  // right pixel of the pair (4, 5)
    QIMG_IMAGE di{}, si{}, ki{};
    di.width = si.width = w;
    di.height = si.height = h;
    di.format = si.format = 6;
    di.pitch[0] = si.pitch[0] = w * 2;
    di.data = d.data();
    si.data = s.data();
    ki.format = 1;
    ki.width = w;
    ki.height = h;
    ki.pitch[0] = w;
    ki.data = mask.data();
    QDB_HEALER* e = nullptr;
    ASSERT_EQ(QDB_HealCreate(nullptr, 1, &e), QFS_OK);
    QDB_HealSetSource(e, &si);
    QDB_HealSetMask(e, &ki);
    ASSERT_EQ(QDB_HealProcess(e, &di, 0, 0, &di, 0, 0), QFS_OK);
    QDB_HealDestroy(e);
    const uint8_t* g = &d[(size_t)4 * w * 2 + 2 * 4];
    EXPECT_EQ(g[1], 110);
    EXPECT_EQ(g[3], 150);
    EXPECT_EQ(g[0], 100);  // the left pixel's luma is not masked
}

TEST(HealEngine, Codes)
{
    Planar dst(32, 32, 100, 128, 128), src(16, 16, 100, 128, 128);
    std::vector<uint8_t> mask(32 * 32, 0);
    mask[20 * 32 + 20] = 128;
    QDB_HEALER* e = nullptr;
    ASSERT_EQ(QDB_HealCreate(nullptr, 1, &e), QFS_OK);
    EXPECT_EQ(QDB_HealSetMask(nullptr, &dst.im), QDB_ERR_NULL);
    EXPECT_EQ(QDB_HealProcess(nullptr, &dst.im, 0, 0, &dst.im, 0, 0), QDB_ERR_NULL);
    QIMG_IMAGE s = src.im, d = dst.im, k{};
    s.format = d.format = 14;
    k.format = 1;
    k.width = k.height = 32;
    k.pitch[0] = 32;
    k.data = mask.data();
    QDB_HealSetSource(e, &s);
    QDB_HealSetMask(e, &k);
    // The source is smaller than the region's position needs.
    EXPECT_EQ(QDB_HealProcess(e, &d, 0, 0, &d, 0, 0), QDB_ERR_SOURCESIZE);
    // An unknown format number fails as a format error.
    QIMG_IMAGE bad = d;
    bad.format = 3;
    EXPECT_EQ(QDB_HealProcess(e, &bad, 0, 0, &bad, 0, 0), QFS_ERR_FORMAT);
    QIMG_IMAGE small = d;
    small.width = 30;
    EXPECT_EQ(QDB_HealProcess(e, &d, 0, 0, &small, 0, 0), QFS_ERR_SIZE);
    QDB_HealDestroy(e);
    EXPECT_EQ(QDB_HealFormatFromCode(QIMG_BGR24), -1);
    EXPECT_EQ(QDB_HealCodeFromFormat(QDB_HealFormatFromCode(QIMG_NV21)), QIMG_NV21);
}

// A region at the destination's corner: the work plane's border outside the
// destination is filled from its edge, so the result does not depend on what
// the memory held before.
TEST(HealEngine, RegionAtTheCornerIsDeterministic)
{
    std::vector<uint8_t> results[2];
    for (int fill = 0; fill < 2; ++fill) {
        std::vector<uint8_t> poolBuf(1 << 20, fill ? 0xFF : 0x00);
        QMEM_HANDLE pool = QMem_CreatePool(poolBuf.data(), (int32_t)poolBuf.size());
        // Dirty the pool's blocks once, then free them.
        void* dirt = QMem_Alloc(pool, 1 << 19);
        std::memset(dirt, fill ? 0xFF : 0x00, 1 << 19);
        QMem_Free(pool, dirt);
        Planar dst(24, 24, 90, 128, 128), src(24, 24, 110, 128, 128);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) dst.at(0, x, y) = (uint8_t)(80 + x + y);
        std::vector<uint8_t> mask(24 * 24, 0);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) mask[y * 24 + x] = 128;
        ASSERT_EQ(Heal(dst, src, 0, 0, mask, 24, 24, pool), 0);
        results[fill] = dst.p[0];
        QMem_ReleasePool(pool);
    }
    EXPECT_EQ(results[0], results[1]);
}

// A region that cannot be healed ends the call with its code, even when a
// later region could be.
TEST(HealEngine, FailedRegionIsReported)
{
    Planar dst(40, 40, 100, 128, 128), src(30, 30, 120, 128, 128);
    std::vector<uint8_t> mask(40 * 40, 0);
    mask[1 * 40 + 31] = 128;  // first region: the source does not reach column 31
    mask[10 * 40 + 5] = 128;  // second region: inside the source
    EXPECT_EQ(Heal(dst, src, 0, 0, mask, 40, 40), QDB_ERR_SOURCESIZE);
}

// Blobs next to the work map's and the face view's edges: their candidate
// patches leaving either are not used, nothing is read or written outside.
TEST(BlemishRepair, BlobsNearTheEdgesStayInside)
{
    const int fw = 203, fh = 161;  // odd: the full-resolution boxes reach past the view
    Planar face(fw, fh, 150, 120, 140);
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x) face.at(0, x, y) = (uint8_t)(150 + (x * 7 + y * 3) % 9);
    const int mw = fw / 2, mh = fh / 2, mp = (mw + 3) & ~3;
    std::vector<uint8_t> map((size_t)mp * mh, 255);
    std::vector<uint16_t> grad((size_t)mp * mh, 10);
    const int spots[][2] = {{3, 3}, {6, 6}, {97, 6}, {6, mh - 8}, {97, mh - 8}, {mw / 2, 6}, {mw - 3, mh / 2}};
    for (const auto& p : spots)
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) map[(size_t)(p[1] + dy) * mp + p[0] + dx] = QDB_BLEMISH;
    for (int y = 0; y < 6; ++y) map[(size_t)(mh / 2 + y) * mp + mw / 2] = QDB_EXCLUDED;
    QDB_WORKMAP wm = {map.data(), mp, mw, mh};
    const std::vector<uint8_t> before = face.p[0];
    EXPECT_EQ(QDB_RepairBlemishes(nullptr, &face.im, &wm, grad.data(), mp), QFS_OK);
    EXPECT_NE(face.p[0], before);  // the blobs one box inside are healed
    EXPECT_EQ(QDB_RepairBlemishes(nullptr, &face.im, &wm, nullptr, 0), QFS_OK);
    QIMG_IMAGE rgb = face.im;
    rgb.format = QIMG_BGR24;
    EXPECT_EQ(QDB_RepairBlemishes(nullptr, &rgb, &wm, nullptr, 0), QFS_ERR_FORMAT);
}

}  // namespace
