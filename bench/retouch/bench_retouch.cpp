// Skin retouch features (soften, brightening with foundation, mend,
// de-pouch, eye brightening) on a 3- and a 12-megapixel selfie (the astronaut
// scaled onto a larger canvas), one thread, the skin mask built beforehand
// as the first feature of a picture builds it. Skin soften (on packed
// Y0 Cb Y1 Cr, two bytes a pixel) beside OpenCV's bilateralFilter (d = 9)
// on the luma of the same skin region, one byte a pixel; the one-tap soften
// (R, G, B, a bilateral filter at half the size enlarged by a range-weighted
// step) beside bilateralFilter (d = 9, the square window) on the luma of the
// whole picture. For information only: both softens beside a bilateral
// filter of all three colours, and the skin soften beside
// edgePreservingFilter, a different filter. Ratios are peer time / our time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <vector>

#include "peer_ratio.h"
#include "qlb_quick.h"
#include "retouch_scene.h"

namespace {

struct Selfie {
    scene::Photo photo;
    scene::Frame frame;  // Y0 Cb Y1 Cr
    cv::Mat bgr;         // the same picture for the peers
    cv::Rect skin;       // bounding box of the skin mask in image pixels
};

Selfie Make(int w, int h)
{
    Selfie s;
    const scene::Photo a = scene::Astronaut();
    if (a.rgb.empty()) return s;
    cv::Mat in(a.rgb.h, a.rgb.w, CV_8UC3, const_cast<uint8_t*>(a.rgb.px.data())), big;
    cv::resize(in, big, cv::Size(h, h), 0, 0, cv::INTER_LINEAR);
    scene::Photo& p = s.photo;
    p.name = "selfie";
    p.rgb.w = w;
    p.rgb.h = h;
    p.rgb.px.assign((size_t)w * h * 3, 150);
    const int ox = (w - h) / 2;
    for (int y = 0; y < h; ++y) std::memcpy(p.rgb.at(ox, y), big.ptr(y), (size_t)h * 3);
    const double k = (double)h / a.rgb.w;
    for (const QPOINT& q : a.pts) p.pts.push_back(QPOINT{(int)(q.x * k) + ox, (int)(q.y * k)});
    p.box =
        QRECT{(int)(a.box.left * k) + ox, (int)(a.box.top * k), (int)(a.box.right * k) + ox, (int)(a.box.bottom * k)};
    s.frame = scene::MakeFrame(p.rgb, 2);
    cv::Mat rgb(h, w, CV_8UC3, p.rgb.px.data());
    cv::cvtColor(rgb, s.bgr, cv::COLOR_RGB2BGR);
    scene::Frame work = s.frame;
    scene::Skin skin(p, work);
    const QIMG_MASK& m = skin.ctx->stSkinMask;
    QIMG_MASK m0 = m;
    m0.box = QRECT{0, 0, m.width, m.height};
    QRECT e;
    QImg_GetMaskExtent(&e, &m0, 0);
    const int c = skin.ctx->i32MaskScale;
    s.skin = cv::Rect(c * e.left, c * e.top, c * (e.right - e.left), c * (e.bottom - e.top)) & cv::Rect(0, 0, w, h);
    return s;
}

const Selfie& Selfie3()
{
    static Selfie s = Make(2048, 1536);
    return s;
}
const Selfie& Selfie12()
{
    static Selfie s = Make(4000, 3000);
    return s;
}

// A skin feature on a fresh copy of the selfie each iteration (the copy not
// timed), through one context whose mask is built before the loop. With a
// label, a checksum of the last result is printed after the loop when it
// differs from the last one printed (to compare builds: a kernel change must
// keep the bytes).
template <typename F> void RunSkin(benchmark::State& st, const Selfie& s, F feature, const char* label = nullptr)
{
    if (s.photo.rgb.empty()) {
        st.SkipWithError("astronaut.png missing");
        return;
    }
    scene::Frame work = s.frame;
    // One pool for the context and its features, as the engine API runs them
    // (larger than its 12 MiB: a band may take the whole budget).
    scene::Pool pool(48 << 20);
    scene::Skin skin(s.photo, work, pool.h);
    if (skin.rc != 0) {
        st.SkipWithError("skin mask failed");
        return;
    }
    for (auto _ : st) {
        st.PauseTiming();
        std::memcpy(work.buf.data(), s.frame.buf.data(), work.buf.size());
        st.ResumeTiming();
        benchmark::DoNotOptimize(feature(skin.ctx, &work.img));
    }
    if (label) {
        uint64_t sum = 1469598103934665603ull;
        for (uint8_t b : work.buf) sum = (sum ^ b) * 1099511628211ull;
        static uint64_t printed = 0;
        if (sum != printed)
            std::printf("%s %d x %d: output checksum %016llx\n", label, s.photo.rgb.w, s.photo.rgb.h,
                        (unsigned long long)sum);
        printed = sum;
    }
}

void BM_Soften(benchmark::State& st, const Selfie& (*get)())
{
    RunSkin(
        st, get(),
        [](QFS_CONTEXT* c, QFS_IMAGE* im) {
            QSS_SetSkinSoftenMode(c, 0x103);
            QSS_SetSkinSoftenLevel(c, 50);
            return QSS_SkinSoften(c, im, im);
        },
        "soften");
}
void BM_Complexion(benchmark::State& st, const Selfie& (*get)())
{
    RunSkin(st, get(), [](QFS_CONTEXT* c, QFS_IMAGE* im) {
        QFS_SetSkinComplexionLevel(c, 50, 50);
        return QFS_SkinComplexion(c, im, im, 0);
    });
}
void BM_Mend(benchmark::State& st, const Selfie& (*get)())
{
    RunSkin(st, get(), [](QFS_CONTEXT* c, QFS_IMAGE* im) {
        QSM_SetSkinMendLevel(c, 50);
        return QSM_SkinMend(c, im, im);
    });
}

void BM_DePouch(benchmark::State& st, const Selfie& (*get)())
{
    RunSkin(st, get(), [](QFS_CONTEXT* c, QFS_IMAGE* im) { return QDP_DePouch(c, im, im, 0, 0); });
}
void BM_EyeBright(benchmark::State& st, const Selfie& (*get)())
{
    RunSkin(st, get(), [](QFS_CONTEXT* c, QFS_IMAGE* im) {
        QEB_SetEyeBrighteningLevel(c, 50);
        return QEB_Eye_Brightening(c, im, im);
    });
}

// An output of the input's size and type, allocated and written before the
// timing: each repetition after the first starts without a warm-up, and an
// output made by the first call would pay its first writes inside the loop.
cv::Mat Made(const cv::Mat& like)
{
    return cv::Mat::zeros(like.size(), like.type());
}

// Peers on the skin region: bilateral filter with a 9-pixel window, and the
// recursive edge-preserving filter with its usual settings.
void BM_CvBilateralSkin(benchmark::State& st, const Selfie& (*get)())
{
    const Selfie& s = get();
    if (s.bgr.empty()) {
        st.SkipWithError("astronaut.png missing");
        return;
    }
    cv::Mat roi = s.bgr(s.skin).clone(), out = Made(roi);
    for (auto _ : st) cv::bilateralFilter(roi, out, 9, 40, 5);
}
// The same on the luma of the region only (the grey image made before the
// loop): the peer's fastest form of the window on this picture.
void BM_CvBilateralSkinLuma(benchmark::State& st, const Selfie& (*get)())
{
    const Selfie& s = get();
    if (s.bgr.empty()) {
        st.SkipWithError("astronaut.png missing");
        return;
    }
    cv::Mat luma;
    cv::cvtColor(s.bgr(s.skin), luma, cv::COLOR_BGR2GRAY);
    cv::Mat out = Made(luma);
    for (auto _ : st) cv::bilateralFilter(luma, out, 9, 40, 5);
}
void BM_CvEdgePreservingSkin(benchmark::State& st, const Selfie& (*get)())
{
    const Selfie& s = get();
    if (s.bgr.empty()) {
        st.SkipWithError("astronaut.png missing");
        return;
    }
    cv::Mat roi = s.bgr(s.skin).clone(), out = Made(roi);
    for (auto _ : st) cv::edgePreservingFilter(roi, out, cv::RECURS_FILTER, 30, 0.3f);
}

// The one-tap filters on the whole picture (R, G, B).
QLB_IMAGE Wrap(uint8_t* px, int w, int h)
{
    QLB_IMAGE q{};
    q.u32Format = QLB_FORMAT_RGB24;
    q.i32Width = w;
    q.i32Height = h;
    q.pi32Pitch[0] = 3 * w;
    q.ppu8Plane[0] = px;
    return q;
}
void BM_QuickSoften(benchmark::State& st, const Selfie& (*get)())
{
    const Selfie& s = get();
    if (s.photo.rgb.empty()) {
        st.SkipWithError("astronaut.png missing");
        return;
    }
    const int w = s.photo.rgb.w, h = s.photo.rgb.h;
    std::vector<uint8_t> out(s.photo.rgb.px.size());
    QLB_IMAGE src = Wrap(const_cast<uint8_t*>(s.photo.rgb.px.data()), w, h), dst = Wrap(out.data(), w, h);
    const double preset2[4] = {3, 3, 2, 2};  // radius 4 on skin: lines of 9 taps
    for (auto _ : st) benchmark::DoNotOptimize(QLB_SkinSoften(&src, &dst, preset2));
}
void BM_QuickBrighten(benchmark::State& st, const Selfie& (*get)())
{
    const Selfie& s = get();
    if (s.photo.rgb.empty()) {
        st.SkipWithError("astronaut.png missing");
        return;
    }
    const int w = s.photo.rgb.w, h = s.photo.rgb.h;
    std::vector<uint8_t> out(s.photo.rgb.px.size());
    QLB_IMAGE src = Wrap(const_cast<uint8_t*>(s.photo.rgb.px.data()), w, h), dst = Wrap(out.data(), w, h);
    for (auto _ : st) benchmark::DoNotOptimize(QLB_Brighten(&src, &dst, 40));
}
void BM_CvBilateralWhole(benchmark::State& st, const Selfie& (*get)())
{
    const Selfie& s = get();
    if (s.bgr.empty()) {
        st.SkipWithError("astronaut.png missing");
        return;
    }
    cv::Mat out = Made(s.bgr);
    for (auto _ : st) cv::bilateralFilter(s.bgr, out, 9, 40, 3);
}
// The same window on the luma of the whole picture only (the grey image made
// before the loop): a third of the one-tap soften's work, the peer's
// fastest form of the filter.
void BM_CvBilateralWholeLuma(benchmark::State& st, const Selfie& (*get)())
{
    const Selfie& s = get();
    if (s.bgr.empty()) {
        st.SkipWithError("astronaut.png missing");
        return;
    }
    cv::Mat luma;
    cv::cvtColor(s.bgr, luma, cv::COLOR_BGR2GRAY);
    cv::Mat out = Made(luma);
    for (auto _ : st) cv::bilateralFilter(luma, out, 9, 40, 3);
}

#define LV_BOTH(fn)                                                                                                    \
    BENCHMARK_CAPTURE(fn, selfie_3mp, &Selfie3)->Unit(benchmark::kMillisecond);                                        \
    BENCHMARK_CAPTURE(fn, selfie_12mp, &Selfie12)->Unit(benchmark::kMillisecond)

LV_BOTH(BM_Soften);
LV_BOTH(BM_CvBilateralSkin);
LV_BOTH(BM_CvBilateralSkinLuma);
LV_BOTH(BM_CvEdgePreservingSkin);
LV_BOTH(BM_Complexion);
LV_BOTH(BM_Mend);
LV_BOTH(BM_DePouch);
LV_BOTH(BM_EyeBright);
LV_BOTH(BM_QuickBrighten);
BENCHMARK_CAPTURE(BM_QuickSoften, selfie_3mp, &Selfie3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CvBilateralWhole, selfie_3mp, &Selfie3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CvBilateralWholeLuma, selfie_3mp, &Selfie3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QuickSoften, selfie_12mp, &Selfie12)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CvBilateralWhole, selfie_12mp, &Selfie12)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CvBilateralWholeLuma, selfie_12mp, &Selfie12)->Unit(benchmark::kMillisecond);

const lvbench::PeerPairs kPairs = {
    {"soften 3 MP vs luma bilateral d=9", "BM_Soften/selfie_3mp", "BM_CvBilateralSkinLuma/selfie_3mp"},
    {"soften 12 MP vs luma bilateral d=9", "BM_Soften/selfie_12mp", "BM_CvBilateralSkinLuma/selfie_12mp"},
    {"one-tap soften 3 MP vs luma bilateral d=9", "BM_QuickSoften/selfie_3mp", "BM_CvBilateralWholeLuma/selfie_3mp"},
    {"one-tap soften 12 MP vs luma bilateral d=9", "BM_QuickSoften/selfie_12mp", "BM_CvBilateralWholeLuma/selfie_12mp"},
};
const lvbench::PeerPairs kUnmatched = {
    {"one-tap soften 3 MP vs B, G, R bilateral d=9", "BM_QuickSoften/selfie_3mp", "BM_CvBilateralWhole/selfie_3mp"},
    {"one-tap soften 12 MP vs B, G, R bilateral d=9", "BM_QuickSoften/selfie_12mp", "BM_CvBilateralWhole/selfie_12mp"},
    {"soften 3 MP vs B, G, R bilateral d=9", "BM_Soften/selfie_3mp", "BM_CvBilateralSkin/selfie_3mp"},
    {"soften 12 MP vs B, G, R bilateral d=9", "BM_Soften/selfie_12mp", "BM_CvBilateralSkin/selfie_12mp"},
    {"soften 3 MP vs edgePreserving (other filter)", "BM_Soften/selfie_3mp", "BM_CvEdgePreservingSkin/selfie_3mp"},
    {"soften 12 MP vs edgePreserving (other filter)", "BM_Soften/selfie_12mp", "BM_CvEdgePreservingSkin/selfie_12mp"},
};

// The result of soften at level 100 when context, mask and soften share one
// pool of the engine API's 12 MiB.
int32_t SoftenIn12MiB(const Selfie& s)
{
    if (s.photo.rgb.empty()) return 0;
    scene::Frame work = s.frame;
    scene::Pool pool(12 << 20);
    scene::Skin skin(s.photo, work, pool.h);
    if (skin.rc != 0) return skin.rc;
    QSS_SetSkinSoftenLevel(skin.ctx, 100);
    return QSS_SkinSoften(skin.ctx, &work.img, &work.img);
}

}  // namespace

int main(int argc, char** argv)
{
    cv::setNumThreads(1);
    const int rc = lvbench::RunWithRatios(argc, argv, kPairs, kUnmatched);
    std::printf("soften in a 12 MiB pool: 3 MP result %d, 12 MP result %d\n", SoftenIn12MiB(Selfie3()),
                SoftenIn12MiB(Selfie12()));
    return rc;
}
