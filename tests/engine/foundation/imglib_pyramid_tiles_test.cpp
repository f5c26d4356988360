/* The tiled mode of the base-level transfer: an image edited window by window
 * (load, decompose, edit the levels, collapse, store in place) with one tile
 * context per plane gives the bytes of the same edit done on the whole image
 * at once; without the contexts the windows read their neighbours' edited
 * samples and the seams differ. */
#include "qimg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// The descriptor points into px. Copying an Image copies the samples but leaves the pointers on
// the source's buffer, so a copy has to be pointed at its own px before use.
struct Image {
    std::vector<uint8_t> px;
    QIMG_IMAGE m{};
};

Image makeImage(uint32_t format, int w, int h, uint32_t seed)
{
    Image i;
    const bool nv12 = format == QIMG_NV12;
    // NV12 adds h / 2 rows of w bytes for the interleaved chroma after the luma.
    i.px.resize(size_t(w) * h + (nv12 ? size_t(w) * (h / 2) : 0));
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) i.px[size_t(y) * w + x] = uint8_t(60 + (x * 3 + y * 2) % 120 + rng() % 24);
    for (size_t k = size_t(w) * h; k < i.px.size(); ++k) i.px[k] = uint8_t(100 + rng() % 56);
    i.m.width = w;
    i.m.height = h;
    i.m.format = format;
    i.m.pitch[0] = w;
    if (nv12) {
        i.m.pitch[1] = w;
        i.m.plane[0] = i.px.data();
        i.m.plane[1] = i.px.data() + size_t(w) * h;
    } else {
        i.m.data = i.px.data();
    }
    // Returning keeps the pointers valid, because a moved vector hands over its buffer instead of
    // reallocating it.
    return i;
}

/* The edit: details doubled (clamped), the coarsest level brightened. */
void edit(QIMG_PYRAMID& p)
{
    for (int q = 0; q < p.planeCount; ++q) {
        QIMG_PYRPLANE& pp = p.planes[q];
        for (int l = 0; l + 1 < pp.levels; ++l) {
            QIMG_BPLANE& d = pp.detail[l];
            // Width and height include the margins, so margin samples get the same edit as the
            // window. If they were skipped, collapsing would mix edited and unedited samples at
            // the window borders.
            for (int y = 0; y < d.height; ++y)
                for (int x = 0; x < d.width; ++x) {
                    int8_t& v = ((int8_t*)d.data)[y * d.stride + x];
                    // For example, a detail of 70 doubles to 140 and is held at 127.
                    v = int8_t(std::max(-128, std::min(127, 2 * v)));
                }
        }
        QIMG_BPLANE& c = pp.level[pp.levels - 1];
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                uint8_t& v = ((uint8_t*)c.data)[y * c.stride + x];
                v = uint8_t(std::min(255, v + 10));
            }
    }
}

// One load, edit and store of the current window, written back into the image it came from. The
// same tile contexts must serve both transfers. An ASSERT failing here leaves only this function,
// and the calling test goes on.
void process(QIMG_PYRAMID& p, Image& img, QIMG_TILE* const tiles[3])
{
    ASSERT_EQ(QImg_PyrStoreImageTiled(&p, &img.m, 1, tiles), QERR_NONE);
    ASSERT_EQ(QImg_PyrDecompose(nullptr, &p), QERR_NONE);
    edit(p);
    for (int q = 0; q < p.planeCount; ++q) ASSERT_EQ(QImg_PyrCollapsePlane(nullptr, &p.planes[q]), QERR_NONE);
    ASSERT_EQ(QImg_PyrStoreImageTiled(&p, &img.m, 0, tiles), QERR_NONE);
}

// The margin applies to all four sides, for levels and details alike; the tile size is also the
// step between windows.
struct Case {
    uint32_t format;
    int w, h, tileW, tileH, margin, levels;
};

class PyramidTiles : public ::testing::TestWithParam<Case> {};

TEST_P(PyramidTiles, TiledEditEqualsTheWholeImageEdit)
{
    const Case c = GetParam();
    const int chroma = c.format == QIMG_NV12 ? c.levels : 0;
    const QRECT m{c.margin, c.margin, c.margin, c.margin};
    Image whole = makeImage(c.format, c.w, c.h, 5);
    // Both copies are taken before the whole-image edit, which overwrites its source.
    Image tiled = whole, plain = whole;
    // For NV12 data is null and the plane pointers are used, so null is kept here and the planes
    // are set below.
    tiled.m.data = tiled.m.data ? tiled.px.data() : nullptr;
    plain.m.data = plain.m.data ? plain.px.data() : nullptr;
    if (c.format == QIMG_NV12) {
        tiled.m.plane[0] = tiled.px.data();
        tiled.m.plane[1] = tiled.px.data() + size_t(c.w) * c.h;
        plain.m.plane[0] = plain.px.data();
        plain.m.plane[1] = plain.px.data() + size_t(c.w) * c.h;
    }

    QIMG_PYRAMID all{};
    ASSERT_EQ(QImg_PyrCreate(nullptr, &all, c.format, c.w, c.h, nullptr, &m, &m, c.levels, chroma, 0), QERR_NONE);
    process(all, whole, nullptr);
    QImg_PyrRelease(nullptr, &all);

    const int32_t win[2] = {c.tileW, c.tileH};
    for (bool withTiles : {true, false}) {
        Image& img = withTiles ? tiled : plain;
        QIMG_PYRAMID p{};
        ASSERT_EQ(QImg_PyrCreate(nullptr, &p, c.format, c.w, c.h, win, &m, &m, c.levels, chroma, 0), QERR_NONE);
        QIMG_TILE* tiles[3] = {nullptr, nullptr, nullptr};
        if (withTiles) {
            // One context per plane, made from its levels and kept across all windows of the
            // image, since it has to carry state from one tile to the next.
            for (int q = 0; q < p.planeCount; ++q)
                ASSERT_EQ(QImg_TileCreate(nullptr, &tiles[q], p.planes[q].level), QERR_NONE);
        }
        for (int y = 0; y < c.h; y += c.tileH)
            for (int x = 0; x < c.w; x += c.tileW) {
                // Tiles run left to right, then down. The last ones may overhang: with 90 x 70 and
                // tiles of 32 x 24, the corner tile at (64, 48) is cut to 26 x 22.
                QImg_PyrSetWindow(&p, x, y, c.tileW, c.tileH, c.w, c.h);
                process(p, img, tiles);
            }
        // Covers unused entries too, which are still null for a grey image or the run without
        // contexts. Release takes the pointer's address and clears it.
        for (QIMG_TILE*& t : tiles) QImg_TileRelease(nullptr, &t);
        EXPECT_EQ(tiles[0], nullptr);
        QImg_PyrRelease(nullptr, &p);
    }
    EXPECT_EQ(tiled.px, whole.px);
    // the contexts matter: without them the seams read edited samples
    EXPECT_NE(plain.px, whole.px);
}

INSTANTIATE_TEST_SUITE_P(Shapes, PyramidTiles,
                         ::testing::Values(Case{QIMG_GRAY, 96, 64, 32, 32, 16, 3},
                                           Case{QIMG_GRAY, 90, 70, 32, 24, 16, 3},
                                           Case{QIMG_GRAY, 64, 64, 16, 16, 16, 2},
                                           Case{QIMG_NV12, 96, 64, 32, 32, 16, 3}));

TEST(PyramidTiles, CreateChecksItsArguments)
{
    // Starts non-null, so the check for null below shows that a failed create clears the output.
    QIMG_TILE* t = reinterpret_cast<QIMG_TILE*>(1);
    EXPECT_EQ(QImg_TileCreate(nullptr, nullptr, nullptr), QERR_NULL_ARG);
    EXPECT_EQ(QImg_TileCreate(nullptr, &t, nullptr), QERR_SIZE);
    EXPECT_EQ(t, nullptr);
    QImg_TileRelease(nullptr, &t);  // null is fine
    QImg_TileRelease(nullptr, nullptr);
}

}  // namespace
