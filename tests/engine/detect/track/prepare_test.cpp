// Frame preparation, skip mask, skin gates, patch samplers, tone remap and
// scan geometry of the tracker.
#include <gtest/gtest.h>

#include "track/internal/qft_internal.h"
#include "track_util.h"

namespace {

// A tracker over one frame size and format with a trivial cascade, for
// driving its preparation routines directly.
struct Engine {
    // Must stay ahead of pool: the pool's initialiser takes this buffer's address and size, and
    // members are initialised in declaration order.
    std::vector<uint8_t> buf = std::vector<uint8_t>(3145728);
    QMEM_HANDLE pool = QMem_CreatePool(buf.data(), int32_t(buf.size()));
    QFT_ENGINE* engine = nullptr;
    QFT_FACERES res{};
    std::vector<int32_t> table;
    QFT_FRAME frame{};

    Engine(const QSVL_OFFSCREEN& img, int sf = 4, int maxFaces = 4)
    {
        table = trivialCascade(0);
        // Only the first cascade is supplied; the others are null with length 0. Lengths are in
        // bytes, hence the factor 4 for int32_t entries.
        const void* tables[5] = {table.data(), nullptr, nullptr, nullptr, nullptr};
        int32_t bytes[5] = {int32_t(table.size() * 4), 0, 0, 0, 0};
        EXPECT_EQ(QFT_InitWithModels(pool, &img, &res, &engine, 1, sf, maxFaces, tables, bytes), QFACE_OK);
    }
    ~Engine()
    {
        QFT_Uninit(pool, &engine, &res.rcFace);
        QMem_ReleasePool(pool);
    }
    QFT_CONTEXT* ctx() { return engine->context; }
    QFT_FACESTATE* fs() { return engine->faceState; }

    // Samples the frame into the scan set for a kind (quadrant q for kind 3).
    void prep(const QSVL_OFFSCREEN& img, int kind, int detect, int q = 0)
    {
        frame = QFT_FRAME{};
        frame.width = img.i32Width;
        frame.height = img.i32Height;
        frame.format = img.u32PixelArrayFormat;
        for (int i = 0; i < 3; ++i) {
            frame.plane[i] = img.ppu8Plane[i];
            frame.pitch[i] = img.pi32Pitch[i];
        }
        // YV12 stores the V plane before the U plane. Swapping both pointers and pitches turns it
        // into I420, so the sampling code gets one plane order for the two formats.
        if (frame.format == QSVL_PAF_YV12) {
            std::swap(frame.plane[1], frame.plane[2]);
            std::swap(frame.pitch[1], frame.pitch[2]);
            frame.format = QSVL_PAF_I420;
        }
        QFT_CONTEXT* c = ctx();
        // The context keeps a pointer to the member frame, which therefore has to outlive the
        // calls below and is overwritten by the next prep.
        c->frame = &frame;
        c->format = frame.format;
        c->scanKind = kind;
        c->detectFrame = detect;
        // Both quadrant fields get q, so the requested quadrant applies whether detect is 0 or 1.
        c->quadrantDetect = c->quadrantTrack = q;
        QFT_PrepScan(c, fs());
        QFT_PrepFull(c);
    }
};

// Copies width bytes of each row and leaves out the padding up to the pitch, so that two planes
// compare equal when their visible pixels do.
std::vector<uint8_t> planeBytes(const QFT_PLANE& p)
{
    std::vector<uint8_t> v;
    for (int y = 0; y < p.height; ++y) v.insert(v.end(), p.data + y * p.pitch, p.data + y * p.pitch + p.width);
    return v;
}

Rgb randomRgb(int w, int h, uint32_t seed)
{
    // The generator is seeded by the caller, so a given seed gives the same picture on each run
    // and a failure can be repeated.
    std::mt19937 rng(seed);
    Rgb r = makeRgb(w, h);
    for (auto& v : r.px) v = uint8_t(rng());
    return r;
}

TEST(TrackPrepare, FormatTwinsGiveIdenticalWorkingImages)
{
    Rgb src = randomRgb(640, 480, 1);
    struct Twin {
        uint32_t a, b;
        bool chroma;
    };
    const Twin twins[] = {{QSVL_PAF_BGR24, QSVL_PAF_RGB24, true},
                          {QSVL_PAF_BGR24, QSVL_PAF_BGRA32, true},
                          {QSVL_PAF_RGB16_565, QSVL_PAF_RGB16_565R, false},
                          {QSVL_PAF_UYVY, QSVL_PAF_UYVY_INV, true},
                          {QSVL_PAF_UYVY, QSVL_PAF_UYVY_ALT, true},
                          {QSVL_PAF_I420, QSVL_PAF_YV12, true},
                          {QSVL_PAF_NV12, QSVL_PAF_NV21, true}};
    for (const Twin& t : twins) {
        // The twins get different row padding, 12 and 4, so a routine that confuses width with
        // pitch breaks the equality.
        Frame fa = toFormat(src, t.a, 12), fb = toFormat(src, t.b, 4);
        Engine ea(fa.img, 16), eb(fb.img, 16);
        ea.ctx()->frameW = eb.ctx()->frameW;  // same geometry
        // Quadrant 3 is passed for each kind but matters for kind 3, where the origin is furthest
        // from the top left corner and offset errors show best.
        for (int kind = 0; kind < 4; ++kind) {
            ea.prep(fa.img, kind, 0, 3);
            eb.prep(fb.img, kind, 0, 3);
            EXPECT_EQ(planeBytes(ea.ctx()->scanImage), planeBytes(eb.ctx()->scanImage))
                << std::hex << t.a << " " << t.b << " kind " << kind;
            EXPECT_EQ(planeBytes(ea.ctx()->fullImage), planeBytes(eb.ctx()->fullImage));
            if (t.chroma) {
                EXPECT_EQ(planeBytes(ea.ctx()->cbImage), planeBytes(eb.ctx()->cbImage)) << std::hex << t.b;
                EXPECT_EQ(planeBytes(ea.ctx()->crImage), planeBytes(eb.ctx()->crImage)) << std::hex << t.b;
            }
        }
    }
}

TEST(TrackPrepare, GreyAndChromaOfPlainColours)
{
    struct Case {
        uint32_t fmt;
        uint8_t r, g, b;
        int grey, cb, cr;
    };
    // Pure red fits the full-range JPEG weights: grey 0.299 * 255 = 76.2, Cb about 85, Cr limited
    // to 255. White in 565 gives 250 because 31 * 8 = 248 and 63 * 4 = 252, so grey is 248 + 0.587
    // * 4 = 250.3. A chroma of -1 means it is not compared.
    const Case cases[] = {{QSVL_PAF_BGRA32, 255, 255, 255, 255, 128, 128},
                          {QSVL_PAF_BGR24, 255, 0, 0, 76, 85, 255},
                          {QSVL_PAF_RGB24, 255, 255, 255, 255, 128, 128},
                          {QSVL_PAF_RGB16_565, 255, 255, 255, 250, -1, -1}};
    for (const Case& c : cases) {
        Rgb src = makeRgb(84 * 8, 100 * 8);
        for (size_t i = 0; i < src.px.size(); i += 3) {
            src.px[i] = c.r;
            src.px[i + 1] = c.g;
            src.px[i + 2] = c.b;
        }
        Frame f = toFormat(src, c.fmt);
        Engine e(f.img, 5);
        ASSERT_EQ(e.ctx()->scanW, 84);  // not a multiple of 4
        e.prep(f.img, 0, 0);
        // A plain colour must give the same value in each cell, so a mistake in the last cells of
        // a row shows up as well as a wrong weight.
        for (uint8_t v : planeBytes(e.ctx()->scanImage)) ASSERT_EQ(v, c.grey) << std::hex << c.fmt;
        if (c.cb >= 0) {
            for (uint8_t v : planeBytes(e.ctx()->cbImage)) ASSERT_EQ(v, c.cb);
            for (uint8_t v : planeBytes(e.ctx()->crImage)) ASSERT_EQ(v, c.cr);
        }
    }
}

TEST(TrackPrepare, QuadrantOfPaddedFrameStartsAtItsOrigin)
{
    // 1280 x 720 at size factor 16: quadrants are exactly the frame's quarters
    Rgb src = randomRgb(1280, 720, 3);
    Frame f = toFormat(src, QSVL_PAF_BGR24, 40);
    Engine e(f.img, 16);
    QFT_CONTEXT* c = e.ctx();
    ASSERT_EQ(c->scanW, 160);
    // Steps are in units of 1/1024 pixel: a quadrant 640 wide sampled into 160 columns needs 4
    // pixels a column, which is 4096.
    ASSERT_EQ(c->stepHalf, 4096);
    e.prep(f.img, 3, 0, 3);  // bottom right
    const int y0 = (720 + 1) >> 1, x0 = (1280 + 1) >> 1;
    for (int i : {0, 45, 89})
        for (int j : {0, 77, 159}) {
            // The 512 adds half a pixel before the shift. Row 89 gives (89 * 4096 + 512) >> 10 =
            // 356, so the sampled line is 360 + 356 = 716, still inside the 720 lines.
            int sy = y0 + ((i * 4096 + 512) >> 10), sx = x0 + ((j * 4096 + 512) >> 10);
            EXPECT_EQ(c->scanImage.data[i * c->scanImage.pitch + j], trackerGrey(src.at(sx, sy)));
        }
}

TEST(TrackPrepare, NonDetectionFrameLeavesTheMask)
{
    Rgb src = randomRgb(640, 480, 4);
    Frame f = toFormat(src, QSVL_PAF_NV12);
    Engine e(f.img);
    QFT_PLANE& m = e.ctx()->maskImage;
    // 7 serves as a marker: a fresh engine has no faces to paint, so a rewritten mask holds
    // nothing above 1 and an untouched one is easy to tell.
    std::memset(m.data, 7, size_t(m.pitch) * m.height);
    e.prep(f.img, 0, 0);
    for (uint8_t v : planeBytes(m)) ASSERT_EQ(v, 7);
    e.prep(f.img, 0, 1);
    for (uint8_t v : planeBytes(m)) ASSERT_LE(v, 1);
}

// ---- skin gates and skip mask ----

struct Cells {
    std::vector<uint8_t> cb, cr, mask;
    QFT_PLANE pcb, pcr, pm;
    Cells(int w, int h, uint8_t b, uint8_t r, uint8_t m)
        : cb(size_t(w) * h, b), cr(size_t(w) * h, r), mask(size_t(w) * h, m)
    {
        // Pitch equals width here, so cell i of row y is simply entry y * w + i of the vector. The
        // planes point into the vectors of this same object.
        pcb = {cb.data(), w, w, h};
        pcr = {cr.data(), w, w, h};
        pm = {mask.data(), w, w, h};
    }
};

TEST(TrackMask, GatesOnGreyAndSkin)
{
    // neutral grey: the wedge and half-plane close, the loose wedges keep
    {
        Cells c(8, 2, 128, 128, 1);
        QFT_SkinGateWedge(&c.pcb, &c.pcr, &c.pm);
        EXPECT_EQ(c.mask[0], 0);
    }
    {
        Cells c(8, 2, 128, 128, 1);
        QFT_SkinGateHalfPlane(&c.pcb, &c.pcr, &c.pm);
        EXPECT_EQ(c.mask[0], 0);
    }
    {
        Cells c(8, 2, 128, 128, 1);
        QFT_SkinGateA01(&c.pcb, &c.pcr, &c.pm);
        EXPECT_EQ(c.mask[0], 1);
    }
    // skin (Cb 110, Cr 150) stays open under every gate
    for (int g = 0; g < 3; ++g) {
        Cells c(8, 2, 110, 150, 1);
        if (g == 0) QFT_SkinGateWedge(&c.pcb, &c.pcr, &c.pm);
        if (g == 1) QFT_SkinGateHalfPlane(&c.pcb, &c.pcr, &c.pm);
        if (g == 2) QFT_SkinGateA01(&c.pcb, &c.pcr, &c.pm);
        // All 16 cells of the 8 x 2 plane are checked, while the grey cases above look at the
        // first cell.
        for (int i = 0; i < 16; ++i) EXPECT_EQ(c.mask[i], 1) << g;
    }
}

TEST(TrackMask, GroupsAndRowTails)
{
    // 42 cells wide: the last two of each row are cleared by the separate
    // gates; a group whose first cell is painted is left alone.
    Cells c(42, 1, 128, 128, 1);
    // The gate works on groups of four cells and looks at the first cell of a group. Group 0
    // starts with a painted 3 and is skipped, so its open cell 1 survives; group 1 starts with an
    // open 1, so its painted cell 5 is closed with the rest.
    c.mask[0] = 3;
    c.mask[4] = 1;
    c.mask[5] = 4;
    QFT_SkinGateWedge(&c.pcb, &c.pcr, &c.pm);
    EXPECT_EQ(c.mask[0], 3);
    EXPECT_EQ(c.mask[1], 1);
    EXPECT_EQ(c.mask[4], 0);
    EXPECT_EQ(c.mask[5], 0);  // painted but in an open group: closed
    EXPECT_EQ(c.mask[40], 0);
    EXPECT_EQ(c.mask[41], 0);
    // the fused wedge keeps grey and tests the tail cells
    Cells d(42, 1, 128, 128, 1);
    std::vector<uint8_t> nv(84, 128);
    // A step of 2048 is two pixels a cell, which is one Cb/Cr pair in NV12, so 42 cells use
    // exactly the 84 bytes of the row.
    QFT_SampleChroma(QSVL_PAF_NV12, d.cb.data(), d.cr.data(), 42, nv.data(), 84, nullptr, 0, 0, 0, 2048, 42, 1,
                     d.mask.data(), 42);
    EXPECT_EQ(d.mask[41], 1);
}

TEST(TrackMask, PaintsTrackedFacesWithTheirIndex)
{
    Rgb src = randomRgb(640, 480, 5);
    Frame f = toFormat(src, QSVL_PAF_BGRA32);
    Engine e(f.img, 4, 2);
    QFT_CONTEXT* c = e.ctx();
    QFT_FACESTATE* fs = e.fs();
    fs->count = 2;
    fs->faces[0] = QFT_FACE{};
    fs->faces[0].left = 80;
    fs->faces[0].top = 80;
    fs->faces[0].right = 239;
    fs->faces[0].bottom = 239;
    // The second face is the first one moved right by 80 pixels, so the two boxes share columns
    // 160 to 239 and the painting order becomes visible.
    fs->faces[1] = fs->faces[0];
    fs->faces[1].left = 160;
    fs->faces[1].right = 319;
    c->scanKind = 0;
    c->orderMode = 0;
    c->hasFaceCallback = 1;
    // Painted cells hold the slot number plus 2, that is 2 for slot 0 and 3 for slot 1, which
    // keeps 0 and 1 free for closed and open cells.
    EXPECT_EQ(QFT_FillSkipMask(c, fs), 0);  // all slots taken
    const QFT_PLANE& m = c->maskImage;
    EXPECT_EQ(m.data[0], 0);
    // centre (160, 160) -> scan (20, 20), size 20: cells 5..15
    EXPECT_EQ(m.data[10 * m.pitch + 6], 2);
    EXPECT_EQ(m.data[10 * m.pitch + 12], 3);  // the later face wins
    // With order mode 1 and no face callback the search goes on although the slots are full: the
    // call returns 1 and unpainted cells are open.
    c->orderMode = 1;
    c->hasFaceCallback = 0;
    EXPECT_EQ(QFT_FillSkipMask(c, fs), 1);
    EXPECT_EQ(m.data[0], 1);
}

// ---- patch samplers ----

TEST(TrackPatch, WrittenSpanNearTheEdges)
{
    std::vector<uint8_t> src(100 * 100, 200);
    // Zero marks pixels the sampler did not write, since the source holds 200 throughout.
    std::vector<uint8_t> patch(100, 0);
    QFT_GetPatchPlanar(patch.data(), 10, src.data(), 100, 100, 100, 10, 10, 1.0f, 2, 50);
    // Row 5 is far from the top and bottom edges, so only the horizontal limit counts. With the
    // centre at 2 the patch starts about 3 pixels left of the source, yet the planar sampler
    // leaves out columns up to 7 and the bilinear one up to 3.
    for (int j = 0; j < 10; ++j) EXPECT_EQ(patch[5 * 10 + j], j >= 8 ? 200 : 0) << j;
    std::fill(patch.begin(), patch.end(), 0);
    QFT_GetPatchBilinear(patch.data(), 10, src.data(), 100, 100, 100, 10, 10, 1.0f, 2, 50);
    for (int j = 0; j < 10; ++j) EXPECT_EQ(patch[5 * 10 + j], j >= 4 ? 200 : 0) << j;
    std::fill(patch.begin(), patch.end(), 0);
    std::vector<uint8_t> bgr(100 * 100 * 3, 200);
    QFT_GetPatch201(patch.data(), 10, bgr.data(), 300, 100, 100, 10, 10, 1.0f, 97, 50);
    // Near the right edge the limits differ by sampler too: this one stops after column 5, the
    // planar one after column 6.
    for (int j = 0; j < 10; ++j) EXPECT_EQ(patch[5 * 10 + j] != 0, j <= 5) << j;
    std::fill(patch.begin(), patch.end(), 0);
    QFT_GetPatchPlanar(patch.data(), 10, src.data(), 100, 100, 100, 10, 10, 1.0f, 97, 50);
    for (int j = 0; j < 10; ++j) EXPECT_EQ(patch[5 * 10 + j] != 0, j <= 6) << j;
    // centred: all written
    std::fill(patch.begin(), patch.end(), 0);
    QFT_GetPatchPlanar(patch.data(), 10, src.data(), 100, 100, 100, 10, 10, 1.0f, 50, 50);
    for (uint8_t v : patch) EXPECT_EQ(v, 200);
}

TEST(TrackPatch, InvertedLayoutMirrorsItsTwin)
{
    std::mt19937 rng(9);
    std::vector<uint8_t> a(64 * 2 * 48);
    for (auto& v : a) v = uint8_t(rng());
    // A 41 x 41 patch at scale 1 around (32, 24) fits inside 64 x 48. That matters, because an
    // unwritten pixel would be 0 in both patches and break the sum of 255.
    std::vector<uint8_t> pa(41 * 41, 0), pb(41 * 41, 0);
    QFT_GetPatch503(pa.data(), 41, a.data(), 128, 64, 48, 41, 41, 1.0f, 32, 24);
    QFT_GetPatch901(pb.data(), 41, a.data(), 128, 64, 48, 41, 41, 1.0f, 32, 24);
    for (size_t i = 0; i < pa.size(); ++i) EXPECT_EQ(pa[i], 255 - pb[i]);
}

TEST(TrackPatch, SamplersStayInsideTheSource)
{
    // Every centre and scale near and beyond the edges (the sanitizer build
    // catches any read outside the exact-size buffers).
    const int w = 37, h = 29;
    std::vector<uint8_t> grey(size_t(w) * h, 9), bgra(size_t(w) * h * 4, 9);
    std::vector<uint8_t> patch(41 * 41);
    for (float scale : {1.0f, 1.3f, 2.5f, 7.0f})
        for (int cy = -30; cy < h + 30; cy += 3)
            for (int cx = -30; cx < w + 30; cx += 3) {
                QFT_GetPatchBilinear(patch.data(), 41, grey.data(), w, w, h, 41, 41, scale, cx, cy);
                QFT_GetPatchPlanar(patch.data(), 41, grey.data(), w, w, h, 41, 41, scale, cx, cy);
                QFT_GetPatch302(patch.data(), 41, bgra.data(), 4 * w, w, h, 41, 41, scale, cx, cy);
            }
    std::vector<uint8_t> dst(w * h);
    // A step of 1024 is one source pixel per output pixel, so a resample to the same size must
    // return the source unchanged.
    QFT_ResampleBilinear(dst.data(), w, 1024, w, grey.data(), w, h);
    EXPECT_EQ(dst, grey);
}

// ---- tone remap and geometry ----

TEST(TrackSchedule, LogStretchOfAFlatImageIsBlack)
{
    std::vector<uint8_t> px(16 * 4, 90);
    QFT_PLANE p = {px.data(), 16, 16, 4};
    int32_t table[256];
    // Source and destination are the same plane, so the remap has to work in place. The lowest and
    // highest grey are both 90 and leave no range to stretch: levels up to 90 become 0 and 91
    // already becomes 255.
    QFT_RemapTone(&p, &p, table, 2);
    for (uint8_t v : px) EXPECT_EQ(v, 0);
    EXPECT_EQ(table[89], 0);
    EXPECT_EQ(table[91], 255);
    std::fill(px.begin(), px.end(), 1);
    QFT_RemapTone(&p, &p, table, 1);
    EXPECT_EQ(px[0], 8);
}

TEST(TrackSchedule, ScanGeometry)
{
    struct Case {
        int w, h, sf;
        int scanW, scanH, stepFull, invFull, stepHalf, stepCentre, halfX, halfY, cropX, cropY, sfOut;
    };
    // A -1 is not checked. In the first row 640 / 80 = 8 gives step 8192 and inverse 1024 / 8 =
    // 128. In the second the centre crop uses 6 pixels a cell, so it is 160 * 6 = 960 wide and
    // starts at (1280 - 960) / 2 = 160.
    const Case cases[] = {
        {640, 480, 4, 80, 60, 8192, 128, -1, -1, -1, -1, -1, -1, 4},
        {1280, 720, 16, 160, 90, -1, -1, 4096, 6144, 320, 180, 160, 90, 16},
        {200, 100, 20, 160, 80, 1280, -1, -1, -1, -1, -1, -1, -1, 10},
        {100, 80, 10, 100, 80, 1024, -1, -1, -1, -1, -1, -1, -1, 5},
    };
    for (const Case& c : cases) {
        QFT_CONTEXT ctx{};
        ASSERT_TRUE(QFT_SetupGeometry(&ctx, c.w, c.h, c.sf));
        EXPECT_EQ(ctx.sizeFactor, c.sfOut);
        EXPECT_EQ(ctx.scanW, c.scanW) << c.w;
        EXPECT_EQ(ctx.scanH, c.scanH) << c.w;
        if (c.stepFull >= 0) {
            EXPECT_EQ(ctx.stepFull, c.stepFull);
        }
        if (c.invFull >= 0) {
            EXPECT_EQ(ctx.invFull, c.invFull);
        }
        if (c.stepHalf >= 0) {
            EXPECT_EQ(ctx.stepHalf, c.stepHalf);
            EXPECT_EQ(ctx.stepCentre, c.stepCentre);
            EXPECT_EQ(ctx.halfX, c.halfX);
            EXPECT_EQ(ctx.halfY, c.halfY);
            EXPECT_EQ(ctx.cropX, c.cropX);
            EXPECT_EQ(ctx.cropY, c.cropY);
        }
    }
    // scans too small for one window, or too large for the packed offsets
    QFT_CONTEXT ctx{};
    EXPECT_FALSE(QFT_SetupGeometry(&ctx, 30, 21, 1));
    EXPECT_FALSE(QFT_SetupGeometry(&ctx, 640, 480, 20));
}

TEST(TrackSchedule, MappingRoundTrips)
{
    QFT_CONTEXT ctx{};
    ASSERT_TRUE(QFT_SetupGeometry(&ctx, 1280, 720, 16));
    for (int kind = 0; kind < 4; ++kind) {
        ctx.scanKind = kind;
        ctx.detectFrame = 1;
        // Quadrant 3 is the bottom right one, from (640, 360), so the point (900, 500) lies inside
        // it and can be mapped there and back.
        ctx.quadrantDetect = 3;
        int x, y, s, fx, fy, fsz;
        QFT_MapToScan(900, 500, 160, &ctx, &x, &y, &s);
        QFT_MapToFrame(x, y, s, &ctx, &fx, &fy, &fsz);
        // The tolerance of 8 is one cell of the whole-frame scan, 1280 / 160, the coarsest step
        // among the kinds.
        EXPECT_NEAR(fx, 900, 8) << kind;
        EXPECT_NEAR(fy, 500, 8) << kind;
        EXPECT_NEAR(fsz, 160, 8) << kind;
    }
}

// ---- colour model and colour search ----

Rgb skinSquare(int x0, int y0, int side)
{
    Rgb r = makeRgb(640, 480);
    std::mt19937 rng(2);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            uint8_t* p = r.at(x, y);
            // The same noise is added to the three channels, so it changes the brightness but
            // hardly the colour the search relies on.
            int n = int(rng() % 9);
            bool in = x >= x0 && x < x0 + side && y >= y0 && y < y0 + side;
            p[0] = uint8_t(in ? 215 + n : 70 + n);
            p[1] = uint8_t(in ? 160 + n : 110 + n);
            p[2] = uint8_t(in ? 130 + n : 170 + n);
        }
    return r;
}

TEST(TrackColour, SearchFollowsTheFaceColours)
{
    Frame f0 = toFormat(skinSquare(200, 152, 160), QSVL_PAF_BGRA32);
    Engine e(f0.img);
    QFT_CONTEXT* c = e.ctx();
    QFT_FACESTATE* fs = e.fs();
    // The working images must hold this frame before a colour model is built from it.
    e.prep(f0.img, 0, 0);
    fs->count = 1;
    QFT_FACE& face = fs->faces[0];
    face = QFT_FACE{};
    face.left = 200;
    face.top = 152;
    face.right = 359;
    face.bottom = 311;
    face.status = 1;
    face.age = 2;
    face.shown = 1;
    c->turn = 1;
    ASSERT_EQ(QFT_BuildFaceModels(c, fs), 0);
    // Slot numbers in a face count from 1 and 0 means no model, so slot 1 belongs to modelUsed[0],
    // which is checked at the end.
    ASSERT_EQ(face.modelSlot, 1);

    // the same frame: the window stays and the box becomes a square around its centre
    face.status = 0;
    ASSERT_EQ(QFT_ColourFollow(fs, c, 0), 1);
    // Counts the frames in a row in which colour alone carried the face: 1 here and 2 after the
    // next search.
    EXPECT_EQ(face.colourTrack, 1);
    EXPECT_EQ((face.left + face.right) / 2, 280);
    EXPECT_EQ(face.right - face.left, face.bottom - face.top);

    // the colours moved by (48, -24): the box follows
    Frame f1 = toFormat(skinSquare(248, 128, 160), QSVL_PAF_BGRA32);
    // The search reads the prepared images, so without a new prep it would look at the old picture
    // and find the face unmoved.
    e.prep(f1.img, 0, 0);
    face.status = 0;
    ASSERT_EQ(QFT_ColourFollow(fs, c, 0), 1);
    EXPECT_NEAR(face.left, 248, 10);
    // the window is extended towards the chin while it searches, so a plain
    // square of skin pulls the box up by about an eighth of its side
    EXPECT_NEAR(face.top, 128 - 20, 12);
    EXPECT_EQ(face.colourTrack, 2);

    // the colours are gone: the face is lost and its model slot freed
    Frame f2 = toFormat(skinSquare(-400, -400, 10), QSVL_PAF_BGRA32);
    e.prep(f2.img, 0, 0);
    face.status = 0;
    // The return value is the number of faces still followed, which was 1 in the two searches
    // before.
    EXPECT_EQ(QFT_ColourFollow(fs, c, 0), 0);
    EXPECT_EQ(face.age, 0);
    EXPECT_EQ(face.modelSlot, 0);
    EXPECT_EQ(fs->modelUsed[0], 0);
}

}  // namespace
