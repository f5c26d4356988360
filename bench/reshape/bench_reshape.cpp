// Face reshape on a 12-megapixel selfie (the astronaut scaled onto a
// 4000 x 3000 canvas): every feature in place; the lenses beside OpenCV's
// remap over the same rectangle with the same lens map (both build their
// map each call); the point-pair warp of a 100-point contour beside remap of
// picture and mask over the warp's own box, with the model evaluated on the
// warp's grid and spread to a map each call. One core: the warp runs its
// bands on the caller's thread when pinned to one processor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "face_fixture.h"
#include "peer_ratio.h"
#include "reshape/internal/qfr_internal.h"
#include "reshape/internal/qid_internal.h"
#include "rgb_util.h"
#include "selfie_photo.h"

namespace {

constexpr int kW = 4000, kH = 3000;

struct Selfie {
    std::vector<uint8_t> yuyv;
    QPOINT pts[95];
    QRECT box;
};

const Selfie& Photo()
{
    static Selfie p = [] {
        Selfie s;
        testimg::Rgb src = enginetest::LoadSkimagePhoto("astronaut.png");
        testimg::Rgb canvas;
        canvas.w = kW;
        canvas.h = kH;
        canvas.px.assign((size_t)kW * kH * 3, 150);
        const int side = kH, ox = (kW - side) / 2;
        if (!src.empty()) {
            cv::Mat in(src.h, src.w, CV_8UC3, src.px.data()), big;
            cv::resize(in, big, cv::Size(side, side), 0, 0, cv::INTER_LINEAR);
            for (int y = 0; y < side; ++y) std::memcpy(canvas.at(ox, y), big.ptr(y), (size_t)side * 3);
        }
        s.yuyv = testimg::ToYuyv(canvas);
        const double k = (double)side / 512.0;
        for (int i = 0; i < 95; ++i)
            s.pts[i] = QPOINT{(int)(face::kAstronaut95[i].x * k) + ox, (int)(face::kAstronaut95[i].y * k)};
        const QRECT b = face::kAstronautFace;
        s.box = QRECT{(int)(b.left * k) + ox, (int)(b.top * k), (int)(b.right * k) + ox, (int)(b.bottom * k)};
        return s;
    }();
    return p;
}

// One feature object over a private copy of the selfie.
struct Run {
    std::vector<uint8_t> img = Photo().yuyv;
    QPOINT pts[95];
    QRECT box = Photo().box;
    QFR_FACES faces{&box, 0, 1, pts, 95};
    QFR_IMAGE im{kW, kH, 3, kW * 2, img.data()};
    QFR_HANDLE h = nullptr;
    Run(int type, int intensity)
    {
        std::memcpy(pts, Photo().pts, sizeof pts);
        QFR_Create(nullptr, type, &h);
        QFR_SetIntensity(h, intensity);
    }
    ~Run() { QFR_Destroy(h); }
    int32_t Process() { return QFR_Process(h, &im, &faces, nullptr); }
};

// FNV-1a of a buffer: checksums that show a kernel change kept the bytes.
uint64_t Fnv(const std::vector<uint8_t>& v)
{
    uint64_t sum = 1469598103934665603ull;
    for (uint8_t b : v) sum = (sum ^ b) * 1099511628211ull;
    return sum;
}

void BM_Reshape(benchmark::State& state)
{
    static bool checked[8] = {};
    const int type = (int)state.range(0);
    if (!checked[type]) {
        // The output of one run on the untouched selfie, to compare builds.
        checked[type] = true;
        Run once(type, 70);
        once.Process();
        std::printf("reshape %d output checksum %016llx\n", type, (unsigned long long)Fnv(once.img));
    }
    Run run(type, 70);
    for (auto _ : state) {
        if (run.Process() != 0) state.SkipWithError("reshape failed");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Reshape)->Arg(1)->Arg(2)->Arg(3)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);

// The lenses of the full beautify's 12-megapixel close-up (a 1,500-pixel
// face) at the levels the pipeline benchmark gives them (slender 50 of 100,
// scaled to 30 as the engine does; eyes 50), in place on a private copy.
void BM_ReshapeCloseUp(benchmark::State& state)
{
    static const lvbench::SelfiePhoto p = lvbench::MakeCloseUp(kW, kH, 1500);
    if (p.w == 0) {
        state.SkipWithError("astronaut.png missing");
        return;
    }
    const int type = (int)state.range(0);
    std::vector<uint8_t> img = p.yuyv;
    QPOINT pts[95];
    std::memcpy(pts, p.f.pts, sizeof pts);
    QRECT box = p.f.box;
    const QFR_FACES faces{&box, 0, 1, pts, 95};
    QFR_IMAGE im{p.w, p.h, 3, p.w * 2, img.data()};
    QFR_HANDLE h = nullptr;
    QFR_Create(nullptr, type, &h);
    QFR_SetIntensity(h, type == 1 ? 30 : 50);
    static bool checked[3] = {};
    if (!checked[type]) {
        checked[type] = true;
        QFR_Process(h, &im, &faces, nullptr);
        const QRECT r = h->radial.rect;
        std::printf("close-up reshape %d: lens %d x %d, output checksum %016llx\n", type, r.right - r.left,
                    r.bottom - r.top, (unsigned long long)Fnv(img));
        img = p.yuyv;
    }
    for (auto _ : state) {
        if (QFR_Process(h, &im, &faces, nullptr) != 0) state.SkipWithError("reshape failed");
        benchmark::ClobberMemory();
    }
    QFR_Destroy(h);
}
BENCHMARK(BM_ReshapeCloseUp)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The lens rectangles the module uses on the selfie (read from the object
// after one run), each with a float map of the same lens formula.
struct LensMap {
    std::vector<cv::Rect> rects;
    std::vector<cv::Mat> mx, my;
};

// Fills the maps of lens i (allocated by AddLens) with the lens formula.
void FillLens(LensMap& m, size_t i, int type, int intensity)
{
    // Single precision through row pointers: the peer's fastest plain form.
    const cv::Rect r = m.rects[i];
    cv::Mat &mx = m.mx[i], &my = m.my[i];
    const float k = type == 1 ? intensity / 125.0f : intensity / 200.0f;
    const float sx = 2.0f / r.width, sy = 2.0f / r.height, hw = r.width / 2.0f, hh = r.height / 2.0f;
    for (int y = 0; y < r.height; ++y) {
        float* ox = mx.ptr<float>(y);
        float* oy = my.ptr<float>(y);
        const float ny0 = y * sy - 1;
        for (int x = 0; x < r.width; ++x) {
            float nx = (x + 0.5f) * sx - 1, ny = ny0;
            const float r2 = nx * nx + ny * ny;
            if (r2 < 1) {
                if (type == 2) {
                    const float f = 1 - k + k * r2;
                    nx *= f;
                    ny *= f;
                } else {
                    ny *= 1 + (k - k * r2) / 8;
                    nx += (nx * (1 + (0.6f + ny0 / 2) * (1 - r2)) - nx) * (k / 2);
                }
            }
            ox[x] = (nx + 1) * hw - 0.5f;
            oy[x] = (ny + 1) * hh;
        }
    }
}

void AddLens(LensMap& m, cv::Rect r, int type, int intensity)
{
    m.rects.push_back(r);
    m.mx.emplace_back(r.height, r.width, CV_32F);
    m.my.emplace_back(r.height, r.width, CV_32F);
    FillLens(m, m.rects.size() - 1, type, intensity);
}

LensMap MakeLensMap(int type, int intensity)
{
    Run run(type, intensity);
    run.Process();
    const QRECT r = run.h->radial.rect;
    QPOINT a[12];
    std::memcpy(a, run.h->radial.anchors, sizeof a);
    LensMap m;
    if (type == 1) {
        AddLens(m, cv::Rect(r.left, r.top, r.right - r.left, r.bottom - r.top), 1, intensity);
        return m;
    }
    // The two eye boxes: 1.2 x 0.8 of the segments a0-a6 and a7-a1.
    const QPOINT seg[2][2] = {{a[7], a[1]}, {a[0], a[6]}};
    for (const auto& s : seg) {
        const double len = std::hypot(s[1].x - s[0].x, s[1].y - s[0].y);
        const int bw = (int)(1.2 * len) & ~3, bh = (int)(0.8 * len) & ~3;
        AddLens(m, cv::Rect((s[0].x + s[1].x - bw) / 2, (s[0].y + s[1].y - bh) / 2, bw - 1, bh - 1), 2, intensity);
    }
    return m;
}

// The peer builds its lens maps in its loop, as the engine does each call,
// into maps and copies allocated before it (each lens its own: the two eyes'
// boxes differ in size, and one shared buffer would be reallocated at every
// lens of every iteration).
void BM_LensRemapOpenCV(benchmark::State& state)
{
    const Selfie& p = Photo();
    std::vector<uint8_t> img = p.yuyv;
    cv::Mat whole(kH, kW, CV_8UC2, img.data());
    const int type = (int)state.range(0);
    LensMap m = MakeLensMap(type, 70);
    std::vector<cv::Mat> src(m.rects.size()), out(m.rects.size());
    for (size_t i = 0; i < m.rects.size(); ++i) {
        src[i].create(m.rects[i].size(), CV_8UC2);
        out[i].create(m.rects[i].size(), CV_8UC2);
    }
    for (auto _ : state) {
        for (size_t i = 0; i < m.rects.size(); ++i) {
            FillLens(m, i, type, 70);
            whole(m.rects[i]).copyTo(src[i]);
            cv::remap(src[i], out[i], m.mx[i], m.my[i], cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            out[i].copyTo(whole(m.rects[i]));
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LensRemapOpenCV)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A 100-point closed contour around the head, pushed outward a little.
struct Contour {
    std::vector<QPOINT> src, dst;
};
const Contour& HairContour()
{
    static Contour c = [] {
        Contour k;
        for (int i = 0; i < 100; ++i) {
            const double a = i * 2 * 3.14159265358979 / 100;
            const QPOINT s{(int)(kW / 2 + 900 * std::cos(a)), (int)(1300 + 1100 * std::sin(a))};
            k.src.push_back(s);
            k.dst.push_back(QPOINT{s.x + (int)(40 * std::cos(a)), s.y + (int)(30 * std::sin(a) - 20)});
        }
        return k;
    }();
    return c;
}

struct WarpPics {
    std::vector<uint8_t> src, mask, dst;
};
WarpPics& Pics()
{
    static WarpPics w = [] {
        WarpPics p;
        const Selfie& s = Photo();
        p.src.resize((size_t)kW * kH * 4);
        for (size_t i = 0; i < (size_t)kW * kH; ++i) {
            p.src[i * 4] = s.yuyv[i * 2];
            p.src[i * 4 + 1] = s.yuyv[(i * 2) | 1];
            p.src[i * 4 + 2] = 128;
            p.src[i * 4 + 3] = 255;
        }
        p.mask.assign((size_t)kW * kH, 0);
        for (int y = 300; y < 2400; ++y) std::memset(&p.mask[(size_t)y * kW + 1200], 255, 1600);
        p.dst = p.src;
        return p;
    }();
    return w;
}

void BM_PointPairWarp(benchmark::State& state)
{
    WarpPics& p = Pics();
    const Contour& c = HairContour();
    QSVL_OFFSCREEN s{}, d{};
    s.u32PixelArrayFormat = d.u32PixelArrayFormat = QSVL_PAF_BGRA32;
    s.i32Width = d.i32Width = kW;
    s.i32Height = d.i32Height = kH;
    s.ppu8Plane[0] = p.src.data();
    s.pi32Pitch[0] = kW * 4;
    s.ppu8Plane[1] = p.mask.data();
    s.pi32Pitch[1] = kW;
    d.ppu8Plane[0] = p.dst.data();
    d.pi32Pitch[0] = kW * 4;
    QID_HANDLE h = nullptr;
    QID_CreateWarp(nullptr, &h);
    int32_t origin[2];
    static bool checked = false;
    if (!checked) {
        // A checksum of one warp of the untouched picture, to compare builds
        // and kernel changes: the bytes must stay the same.
        checked = true;
        const std::vector<uint8_t> keep = p.dst;
        QID_Warp2(h, &s, nullptr, &d, origin, c.src.data(), c.dst.data(), 100);
        std::printf("point-pair warp output checksum %016llx\n", (unsigned long long)Fnv(p.dst));
        p.dst = keep;
    }
    for (auto _ : state) {
        if (QID_Warp2(h, &s, nullptr, &d, origin, c.src.data(), c.dst.data(), 100) != 0)
            state.SkipWithError("warp failed");
        benchmark::ClobberMemory();
    }
    QID_ReleaseWarp(&h);
}
BENCHMARK(BM_PointPairWarp)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The peer does the same work as the warp: the model evaluated on the same
// grid over the same box, the grid spread to a per-pixel map, then remap of
// picture and mask over the box and the masked blend.
void BM_PointPairRemapOpenCV(benchmark::State& state)
{
    WarpPics& p = Pics();
    const Contour& c = HairContour();
    QRECT box{};
    int32_t step = 32;
    {
        // The box and grid step the warp itself uses on this picture.
        std::vector<uint8_t> scratch = p.dst;
        QSVL_OFFSCREEN s{}, d{};
        s.u32PixelArrayFormat = d.u32PixelArrayFormat = QSVL_PAF_BGRA32;
        s.i32Width = d.i32Width = kW;
        s.i32Height = d.i32Height = kH;
        s.ppu8Plane[0] = p.src.data();
        s.pi32Pitch[0] = kW * 4;
        s.ppu8Plane[1] = p.mask.data();
        s.pi32Pitch[1] = kW;
        d.ppu8Plane[0] = scratch.data();
        d.pi32Pitch[0] = kW * 4;
        QID_HANDLE h = nullptr;
        QID_CreateWarp(nullptr, &h);
        QID_SetWorkerCount(h, 1);
        int32_t origin[2];
        QID_Warp2(h, &s, nullptr, &d, origin, c.src.data(), c.dst.data(), 100);
        QID_GetBox(h, &box);
        step = QID_GetStep(h);
        QID_ReleaseWarp(&h);
    }
    const cv::Rect r(box.left, box.top, box.right - box.left, box.bottom - box.top);
    const int gw = r.width / step + 2, gh = r.height / step + 2;
    cv::Mat gx(gh, gw, CV_32F), gy(gh, gw, CV_32F), mx, my;
    cv::Mat src(kH, kW, CV_8UC4, p.src.data()), mask(kH, kW, CV_8UC1, p.mask.data());
    // The warp skips what its mask leaves untouched, so the peer gets the
    // same saving for free: it remaps and blends only the part of the box
    // whose sources can fall on the mask (the mask's bounds grown by more
    // than the contour's largest move), found once outside the timing.
    int reach = 0;
    for (size_t i = 0; i < c.src.size(); ++i)
        reach = std::max({reach, std::abs(c.dst[i].x - c.src[i].x), std::abs(c.dst[i].y - c.src[i].y)});
    const int grow = reach + step;
    const cv::Rect mb = cv::boundingRect(mask);
    const cv::Rect sub = cv::Rect(mb.x - grow, mb.y - grow, mb.width + 2 * grow, mb.height + 2 * grow) & r;
    const cv::Rect inMap(sub.x - r.x, sub.y - r.y, sub.width, sub.height);
    cv::Mat dst(kH, kW, CV_8UC4, p.dst.data()), ws, wm, wm4, inv, blend;
    for (auto _ : state) {
        QID_RBF* m = nullptr;
        QID_BuildRBF(&m, c.src.data(), c.dst.data(), 100);
        for (int j = 0; j < gh; ++j)
            for (int i = 0; i < gw; ++i) {
                float f[2];
                QID_EvalFloat(m, r.x + i * step, r.y + j * step, f);
                gx.at<float>(j, i) = f[0];
                gy.at<float>(j, i) = f[1];
            }
        QID_FreeRBF(m);
        cv::resize(gx, mx, cv::Size((gw - 1) * step, (gh - 1) * step), 0, 0, cv::INTER_LINEAR);
        cv::resize(gy, my, cv::Size((gw - 1) * step, (gh - 1) * step), 0, 0, cv::INTER_LINEAR);
        const cv::Mat bx = mx(inMap), by = my(inMap);
        cv::remap(src, ws, bx, by, cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
        cv::remap(mask, wm, bx, by, cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
        cv::cvtColor(wm, wm4, cv::COLOR_GRAY2BGRA);
        cv::bitwise_not(wm4, inv);
        cv::Mat d = dst(sub);
        cv::multiply(ws, wm4, ws, 1.0 / 255);
        cv::multiply(d, inv, blend, 1.0 / 255);
        cv::add(blend, ws, d);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PointPairRemapOpenCV)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

const lvbench::PeerPairs kPairs = {
    {"slender face lens 12 MP", "BM_Reshape/1", "BM_LensRemapOpenCV/1"},
    {"eye enlargement lenses 12 MP", "BM_Reshape/2", "BM_LensRemapOpenCV/2"},
    {"point-pair warp 12 MP, 100 points", "BM_PointPairWarp/real_time", "BM_PointPairRemapOpenCV/real_time"},
};

}  // namespace

int main(int argc, char** argv)
{
    return lvbench::RunWithRatios(argc, argv, kPairs);
}
