// Milliseconds per face for the 16 key points and for the 95-point outline on a
// 12-megapixel photo (skimage's astronaut enlarged evenly into a 4000 x 3000
// frame; the face is about 645 pixels wide), and the whole point fit of a
// 500-pixel face (the astronaut enlarged until its face box is 500 pixels
// wide): the key-point construction alone against the fit as users get it
// (key points, construction, the shipped model's searches), also through the
// engine object from the detector's rectangle as the program fits it, upright
// and with the head rolled.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bridge/core/EngineBellixa.h"
#include "image_io.h"
#include "points/internal/qfp_stage.h"
#include "qfp.h"

namespace {

struct Photo {
    int w = 4000, h = 3000;
    std::vector<uint8_t> bgr, yuyv;
    QRECT face{};
    bool ok = false;
    Photo(int width = 4000, int height = 3000) : w(width), h(height)
    {
        RgbImage im;
        if (!enginetest::ReadPng(enginetest::SkimageDataPath("astronaut.png"), im)) return;
        // the 512 x 512 photo scaled evenly to the frame's height and centred,
        // grey at the sides, so that the face keeps its proportions
        const int side = h, ox = (w - side) / 2;
        bgr.assign((size_t)w * h * 3, 128);
        yuyv.resize((size_t)w * h * 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* d = &bgr[((size_t)y * w + x) * 3];
                if (x >= ox && x < ox + side) {
                    const uint8_t* p = &im.px[((size_t)(y * im.h / side) * im.w + (x - ox) * im.w / side) * 3];
                    d[0] = p[2];
                    d[1] = p[1];
                    d[2] = p[0];
                }
                uint8_t* q = &yuyv[((size_t)y * w + x) * 2];
                q[0] = (uint8_t)((306 * d[2] + 601 * d[1] + 117 * d[0]) >> 10);
                q[1] = 128;
            }
        // the astronaut's face box (170, 70)-(280, 180) of the 512 x 512 original
        face = {ox + 170 * side / 512, 70 * side / 512, ox + 280 * side / 512, 180 * side / 512};
        ok = true;
    }
};

Photo& photo()
{
    static Photo p;
    return p;
}

// The face box (110 pixels in the original) 500 pixels wide.
Photo& photo500()
{
    static Photo p(2328, 2328);
    return p;
}

std::vector<uint8_t> shippedModel()
{
    std::vector<uint8_t> m(QFP_OUTLINE_MODEL_SIZE);
    FILE* f = fopen(POINTS_MODELS "/outline.dat", "rb");
    if (!f || fread(m.data(), 1, m.size(), f) != m.size()) m.clear();
    if (f) fclose(f);
    return m;
}

QSVL_OFFSCREEN yuyvOf(Photo& p)
{
    QSVL_OFFSCREEN off{};
    off.u32PixelArrayFormat = QSVL_PAF_YUYV;
    off.i32Width = p.w;
    off.i32Height = p.h;
    off.ppu8Plane[0] = p.yuyv.data();
    off.pi32Pitch[0] = p.w * 2;
    return off;
}

// What users got before the searches ran without seed points: crop, key
// points, the construction, mapped to the photo.
void BM_Construction500(benchmark::State& state)
{
    Photo& p = photo500();
    if (!p.ok) {
        state.SkipWithError("astronaut.png not installed");
        return;
    }
    std::vector<uint8_t> buf(9437184), work(QFP_WORK_AREA_SIZE);
    QMEM_HANDLE h = QMem_CreatePool(buf.data(), (int32_t)buf.size());
    const QSVL_OFFSCREEN off = yuyvOf(p);
    const QRECT& b = p.face;
    QPOINT out[95];
    for (auto _ : state) {
        QFP_CROPIMAGE wk{};
        wk.pu8Plane = work.data();
        QFP_CROPBOX box;
        QFP_CROPXFORM xf;
        QFP_CROPINFO info;
        QPOINT keys[16];
        if (QFP_CropFace(h, &off, &wk, 1, b.left, b.top, b.right - b.left, b.bottom - b.top, &box, &xf, &info) !=
                QFACE_OK ||
            QFP_SeedKeyPoints(h, &wk, box.left, box.top, box.width, box.height, keys) != QFACE_OK) {
            state.SkipWithError("construction failed");
            break;
        }
        int32_t shape[95][2];
        QFP_InitShapeFromKeyPoints(shape, box.left, box.top, box.width, box.height, keys);
        for (int i = 0; i < 95; ++i)
            out[i] = {info.x0 + (int32_t)std::floor((2.0 * shape[i][0] * info.srcSide + info.dstWidth) /
                                                    (2.0 * info.dstWidth)),
                      info.y0 + (int32_t)std::floor((2.0 * shape[i][1] * info.srcSide + info.dstWidth) /
                                                    (2.0 * info.dstWidth))};
        benchmark::DoNotOptimize(out);
    }
    QMem_ReleasePool(h);
}
BENCHMARK(BM_Construction500)->Unit(benchmark::kMillisecond);

// The whole point fit as users get it without the face-outline service (arg 1;
// a box far off the face is mended and fitted once more; arg 2 the same from a
// detector-like box that needs the mending), and one fit in the given box
// (arg 0).
void BM_PointFit500(benchmark::State& state)
{
    Photo& p = photo500();
    const std::vector<uint8_t> model = shippedModel();
    if (!p.ok || model.empty()) {
        state.SkipWithError("astronaut.png or the outline model not found");
        return;
    }
    std::vector<uint8_t> buf(9437184);
    QMEM_HANDLE h = QMem_CreatePool(buf.data(), (int32_t)buf.size());
    QFP_MEMHOLDER holder{h};
    const QSVL_OFFSCREEN off = yuyvOf(p);
    auto fit = state.range(0) ? QFP_FitOutline : QFP_FitOutlineOnce;
    QRECT b = p.face;
    if (state.range(0) == 2) {  // a detector's box: 1.6 times the face, shifted up by a quarter of it
        const int32_t side = b.right - b.left, grow = side * 3 / 10, up = side * 2 / 5;
        b = {b.left - grow, b.top - grow - up, b.right + grow, b.bottom + grow - up};
    }
    QPOINT out[95];
    for (auto _ : state) {
        const int32_t r =
            fit(&holder, off, b.left, b.top, b.right, b.bottom, model.data(), (int32_t)model.size(), nullptr, 0, out);
        if (r != QFACE_OK) {
            state.SkipWithError("outline failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    QMem_ReleasePool(h);
}
BENCHMARK(BM_PointFit500)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The point fit as the program runs it on a detected face: the engine object
// finds the face once (not timed), then each fit turns the face onto its
// upright work canvas and fits there from the box the detector's rectangle
// gives (no seed points).
void BM_DetectedFaceFit500(benchmark::State& state)
{
    Photo& p = photo500();
    const std::vector<uint8_t> model = shippedModel();
    if (!p.ok || model.empty()) {
        state.SkipWithError("astronaut.png or the outline model not found");
        return;
    }
    lv::bridge::CEngineBellixa engine;
    engine.image = yuyvOf(p);
    if (engine.FindFaces() < 1) {
        state.SkipWithError("no face found");
        return;
    }
    for (auto _ : state) {
        if (!engine.FitFaceOutline(model.data(), (int32_t)model.size(), nullptr, 0, 0, 0)) {
            state.SkipWithError("outline failed");
            break;
        }
        lv::bridge::FACEPARAMETER f;
        engine.GetFaceParameter(f, 0);
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_DetectedFaceFit500)->Unit(benchmark::kMillisecond);

// The same 500-pixel face rolled by the argument's degrees about its middle
// (nearest pixel): the fit levels its canvas by the key points' eye line, or,
// where those fail their checks, by key points looked for on turned canvases,
// and fits once more when its eyes are still off level.
void BM_RolledFaceFit500(benchmark::State& state)
{
    const Photo& p = photo500();
    const std::vector<uint8_t> model = shippedModel();
    if (!p.ok || model.empty()) {
        state.SkipWithError("astronaut.png or the outline model not found");
        return;
    }
    Photo r = p;
    const double a = double(state.range(0)) * M_PI / 180.0, c = std::cos(a), sn = std::sin(a);
    const double cx = 0.5 * (p.face.left + p.face.right), cy = 0.5 * (p.face.top + p.face.bottom);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const int sx = (int)std::lround(cx + c * (x - cx) + sn * (y - cy)),
                      sy = (int)std::lround(cy - sn * (x - cx) + c * (y - cy));
            r.yuyv[((size_t)y * p.w + x) * 2] =
                sx >= 0 && sx < p.w && sy >= 0 && sy < p.h ? p.yuyv[((size_t)sy * p.w + sx) * 2] : 128;
        }
    lv::bridge::CEngineBellixa engine;
    engine.image = yuyvOf(r);
    const int n = engine.FindFaces();
    int face = -1;
    for (int i = 0; i < n; ++i) {
        lv::bridge::FACEPARAMETER f;
        engine.GetFaceParameter(f, i);
        if (f.rect.left < cx && cx < f.rect.right && f.rect.top < cy && cy < f.rect.bottom) face = i;
    }
    if (face < 0) {
        state.SkipWithError("no face found");
        return;
    }
    for (auto _ : state) {
        if (!engine.FitFaceOutline(model.data(), (int32_t)model.size(), nullptr, 0, 0, face)) {
            state.SkipWithError("outline failed");
            break;
        }
        lv::bridge::FACEPARAMETER f;
        engine.GetFaceParameter(f, face);
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_RolledFaceFit500)->Arg(12)->Arg(-20)->Unit(benchmark::kMillisecond);

// Finding the face as the program does (the engine object: the detector,
// then the key points that give the face box and the fit's start box).
void BM_FindFaces500(benchmark::State& state)
{
    Photo& p = photo500();
    if (!p.ok) {
        state.SkipWithError("astronaut.png not found");
        return;
    }
    lv::bridge::CEngineBellixa engine;
    engine.image = yuyvOf(p);
    for (auto _ : state) {
        if (engine.FindFaces() < 1) {
            state.SkipWithError("no face found");
            break;
        }
    }
}
BENCHMARK(BM_FindFaces500)->Unit(benchmark::kMillisecond);

void BM_KeyPoints16(benchmark::State& state)
{
    Photo& p = photo();
    if (!p.ok) {
        state.SkipWithError("astronaut.png not installed");
        return;
    }
    std::vector<uint8_t> buf(9437184);
    QMEM_HANDLE h = QMem_CreatePool(buf.data(), (int32_t)buf.size());
    QPOINT pts[16];
    QFP_KEYIMAGE img{p.w, p.h, QSVL_PAF_BGR24, p.w * 3, p.bgr.data()};
    QFP_KEYREQUEST req{p.face.left, p.face.top, p.face.right, p.face.bottom, 1, pts, 8};
    for (auto _ : state) {
        const int32_t r = QFP_LocateKeyPoints(h, &img, &req, nullptr, nullptr);
        if (r != QFACE_OK) {
            state.SkipWithError("key points failed");
            break;
        }
        benchmark::DoNotOptimize(pts);
    }
    QMem_ReleasePool(h);
}
BENCHMARK(BM_KeyPoints16)->Unit(benchmark::kMillisecond);

void BM_Outline95(benchmark::State& state)
{
    Photo& p = photo();
    if (!p.ok) {
        state.SkipWithError("astronaut.png not installed");
        return;
    }
    std::vector<uint8_t> buf(9437184);
    QMEM_HANDLE h = QMem_CreatePool(buf.data(), (int32_t)buf.size());
    QFP_MEMHOLDER holder{h};
    std::vector<uint8_t> model(QFP_OUTLINE_MODEL_SIZE, 0);
    QSVL_OFFSCREEN off{};
    off.u32PixelArrayFormat = QSVL_PAF_YUYV;
    off.i32Width = p.w;
    off.i32Height = p.h;
    off.ppu8Plane[0] = p.yuyv.data();
    off.pi32Pitch[0] = p.w * 2;
    QPOINT out[95];
    for (auto _ : state) {
        const int32_t r = QFP_FitOutline(&holder, off, p.face.left, p.face.top, p.face.right, p.face.bottom,
                                         model.data(), (int32_t)model.size(), nullptr, 0, out);
        if (r != QFACE_OK) {
            state.SkipWithError("outline failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    QMem_ReleasePool(h);
}
BENCHMARK(BM_Outline95)->Unit(benchmark::kMillisecond);

// The lip trees alone: one refinement of a mouth in a 400-pixel working
// image (each look of a fit runs it once).
void BM_LipTrees(benchmark::State& state)
{
    std::vector<uint8_t> px(400 * 400);
    std::vector<uint8_t*> rows(400);
    for (int y = 0; y < 400; ++y) {
        rows[y] = &px[(size_t)y * 400];
        for (int x = 0; x < 400; ++x) rows[y][x] = (uint8_t)((x * 7 + y * 13) % 251);
    }
    const QFP_GRAYIMAGE g{400, 400, rows.data()};
    const float eyes[4] = {160, 160, 240, 160};
    float start[40];
    for (int i = 0; i < 20; ++i) {
        const float a = 6.2832f * (float)i / 20;
        start[2 * i] = 200 + 35 * std::cos(a);
        start[2 * i + 1] = 250 + 10 * std::sin(a);
    }
    for (auto _ : state) {
        float mouth[40];
        std::copy(start, start + 40, mouth);
        benchmark::DoNotOptimize(QFP_RefineLips(&g, eyes, mouth));
        benchmark::DoNotOptimize(mouth);
    }
}
BENCHMARK(BM_LipTrees)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
