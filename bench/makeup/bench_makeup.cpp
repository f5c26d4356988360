// Makeup renderers on a 3- and a 12-megapixel selfie (the astronaut scaled
// up so that the face fills the frame's height), one thread, each renderer
// alone and a whole look in the engine's order, inside the 12 MiB pool the
// engine API uses; the whole look with the renderers' rows on 1, 2 and 4
// threads (for information: no peer); and the control-point warp beside
// OpenCV's remap on the same displacement.
#include <benchmark/benchmark.h>

#include <cstring>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "peer_ratio.h"

#define RENDER_EXPECT_OK(call) (void)(call)
#include "makeup/internal/qfm_draw.h"
#include "render_harness.h"

namespace {

struct Selfie {
    testimg::Rgb rgb;
    QPOINT pts[95];
    bool ok = false;
};

// The astronaut's face (box 90 x 92 of 512 x 512) scaled by `zoom` and
// centred on a w x h canvas.
Selfie MakeSelfie(int w, int h, double zoom)
{
    Selfie s;
    testimg::Rgb src;
    if (!enginetest::ReadPng(enginetest::SkimageDataPath("astronaut.png"), src)) return s;
    cv::Mat in(src.h, src.w, CV_8UC3, src.px.data()), big;
    cv::resize(in, big, cv::Size(), zoom, zoom, cv::INTER_LINEAR);
    const int cx = (int)(225 * zoom), cy = (int)(125 * zoom);  // face centre in the zoomed photo
    const int ox = w / 2 - cx, oy = h / 2 - cy;
    s.rgb.w = w;
    s.rgb.h = h;
    s.rgb.px.assign((size_t)w * h * 3, 150);
    for (int y = 0; y < h; ++y) {
        const int sy = y - oy;
        if (sy < 0 || sy >= big.rows) continue;
        for (int x = 0; x < w; ++x) {
            const int sx = x - ox;
            if (sx < 0 || sx >= big.cols) continue;
            std::memcpy(s.rgb.at(x, y), big.ptr(sy) + 3 * sx, 3);
        }
    }
    for (int i = 0; i < 95; ++i)
        s.pts[i] = QPOINT{(int)(face::kAstronaut95[i].x * zoom) + ox, (int)(face::kAstronaut95[i].y * zoom) + oy};
    s.ok = true;
    return s;
}

const Selfie& Get(int mp)
{
    // 3 MP: 2048 x 1536, face about 700 px tall; 12 MP: 4000 x 3000, face about 1400 px
    static const Selfie s3 = MakeSelfie(2048, 1536, 7.5), s12 = MakeSelfie(4000, 3000, 15.0);
    return mp == 3 ? s3 : s12;
}

// threads: the engine's workers and the caller (1: the caller alone).
void Run(benchmark::State& state, const std::vector<std::string>& names, int threads = 1)
{
    const Selfie& s = Get((int)state.range(0));
    if (!s.ok) {
        state.SkipWithError("astronaut.png not installed");
        return;
    }
    render::Frame f(s.rgb, 0x23);
    render::Pool pool;
    render::Engine en(pool.h, f, s.pts, 95);
    QTHR_POOL* workers = threads > 1 ? QThr_Create(nullptr, (uint32_t)threads - 1) : nullptr;
    QFM_SetThreadPool(en.e, workers);
    struct Release {
        QTHR_POOL* p;
        ~Release()
        {
            if (p) QThr_Destroy(p);
        }
    } release{workers};
    en.Warm();
    for (const std::string& n : names) render::ByName(n).set(en.e, 60);
    for (auto _ : state) {
        for (const std::string& n : names) {
            const int32_t rc = render::ByName(n).run(en.e, &f.img);
            if (rc != 0) {
                state.SkipWithError((n + " failed: " + std::to_string(rc)).c_str());
                return;
            }
        }
    }
}

void BM_Lipstick(benchmark::State& s)
{
    Run(s, {"lipstick"});
}
void BM_LipTattoo(benchmark::State& s)
{
    Run(s, {"lip tattoo"});
}
void BM_Blush(benchmark::State& s)
{
    Run(s, {"blush"});
}
void BM_EyeLine(benchmark::State& s)
{
    Run(s, {"eye line"});
}
void BM_EyeLash(benchmark::State& s)
{
    Run(s, {"eyelash"});
}
void BM_EyeShadow(benchmark::State& s)
{
    Run(s, {"eye shadow"});
}
void BM_Eyebrow(benchmark::State& s)
{
    Run(s, {"eyebrow"});
}
void BM_WholeLook(benchmark::State& s)
{
    Run(s, {"eyebrow", "eye line", "eye shadow", "eyelash", "blush", "lipstick", "lip tattoo"});
}
void BM_WholeLookThreads(benchmark::State& s)
{
    Run(s, {"eyebrow", "eye line", "eye shadow", "eyelash", "blush", "lipstick", "lip tattoo"}, (int)s.range(1));
}

#define MAKEUP_BENCH(fn)                                                                                               \
    BENCHMARK(fn)->Arg(3)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()
MAKEUP_BENCH(BM_Lipstick);
MAKEUP_BENCH(BM_LipTattoo);
MAKEUP_BENCH(BM_Blush);
MAKEUP_BENCH(BM_EyeLine);
MAKEUP_BENCH(BM_EyeLash);
MAKEUP_BENCH(BM_EyeShadow);
MAKEUP_BENCH(BM_Eyebrow);
MAKEUP_BENCH(BM_WholeLook);
BENCHMARK(BM_WholeLookThreads)
    ->Args({12, 1})
    ->Args({12, 2})
    ->Args({12, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// ---- control-point warp beside remap ------------------------------------------------------------

// A three-byte tattoo-sized model (the default tattoo scaled by `k`) and six
// lip points a little apart from its anchors.
struct WarpCase {
    std::vector<uint8_t> px;
    QSVL_OFFSCREEN img{};
    QPOINT src[6], dst[6];
    explicit WarpCase(int k)
    {
        const int w = 160 * k, h = 96 * k;
        px.resize((size_t)w * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 3; ++x) px[(size_t)y * w * 3 + x] = (uint8_t)((x * 3 + y * 5) & 0xFF);
        img = {QFM_FMT_MODEL24, w, h, {px.data()}, {w * 3}};
        const QPOINT a[6] = {{8, 48}, {80, 19}, {152, 48}, {80, 86}, {80, 44}, {80, 54}};
        const QPOINT d[6] = {{0, 3}, {4, -6}, {-3, 2}, {5, 9}, {2, 4}, {-2, 6}};
        for (int i = 0; i < 6; ++i) {
            src[i] = {a[i].x * k, a[i].y * k};
            dst[i] = {src[i].x + d[i].x * k + 1000, src[i].y + d[i].y * k + 700};
        }
    }
};

void BM_WarpMls(benchmark::State& state)
{
    WarpCase c((int)state.range(0));
    for (auto _ : state) {
        QSVL_OFFSCREEN out;
        QPOINT o;
        if (QFM_WarpByControlPoints(nullptr, &c.img, &out, &o, c.src, c.dst, 6, 128, QFM_WARP_MLS) != 0) {
            state.SkipWithError("warp failed");
            return;
        }
        QFM_FreeImage(nullptr, &out);
    }
}

// The same inverse displacement sampled by remap. The peer builds its map in
// its loop (inverse moving least squares per destination pixel, as the warp
// evaluates it), since the warp builds its own on every call.
void BuildMlsMap(const WarpCase& c, QPOINT o, cv::Mat& mapx, cv::Mat& mapy)
{
    double w[6], ph[12], qh[12];
    for (int r = 0; r < mapx.rows; ++r) {
        float* mx = mapx.ptr<float>(r);
        float* my = mapy.ptr<float>(r);
        for (int col = 0; col < mapx.cols; ++col) {
            const QPOINT v = {o.x + col, o.y + r};
            double sw = 0, ps[2] = {0, 0}, qs[2] = {0, 0};
            for (int i = 0; i < 6; ++i) {
                const double dx = c.dst[i].x - v.x, dy = c.dst[i].y - v.y, d2 = dx * dx + dy * dy;
                w[i] = d2 == 0 ? 0 : 1 / d2;
                sw += w[i];
                ps[0] += w[i] * c.dst[i].x;
                ps[1] += w[i] * c.dst[i].y;
                qs[0] += w[i] * c.src[i].x;
                qs[1] += w[i] * c.src[i].y;
            }
            for (double& p : ps) p /= sw;
            for (double& q : qs) q /= sw;
            for (int i = 0; i < 6; ++i) {
                ph[2 * i] = c.dst[i].x - ps[0];
                ph[2 * i + 1] = c.dst[i].y - ps[1];
                qh[2 * i] = c.src[i].x - qs[0];
                qh[2 * i + 1] = c.src[i].y - qs[1];
            }
            double s[2];
            QFM_MLSMapPoint(s, &v, ps, qs, ph, qh, w, 6);
            mx[col] = (float)s[0];
            my[col] = (float)s[1];
        }
    }
}

void BM_RemapPeer(benchmark::State& state)
{
    WarpCase c((int)state.range(0));
    QSVL_OFFSCREEN out;
    QPOINT o;
    QFM_WarpByControlPoints(nullptr, &c.img, &out, &o, c.src, c.dst, 6, 128, QFM_WARP_MLS);
    const int W = out.i32Width, H = out.i32Height;
    QFM_FreeImage(nullptr, &out);
    cv::Mat mapx(H, W, CV_32F), mapy(H, W, CV_32F);
    const cv::Mat src(c.img.i32Height, c.img.i32Width, CV_8UC3, c.px.data());
    cv::Mat dst;
    for (auto _ : state) {
        BuildMlsMap(c, o, mapx, mapy);
        cv::remap(src, dst, mapx, mapy, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(128));
        lvbench::Keep(dst.data);
    }
}

BENCHMARK(BM_WarpMls)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_RemapPeer)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv)
{
    cv::setNumThreads(1);
    const lvbench::PeerPairs pairs = {
        {"control-point warp 320x192 (remap)", "BM_WarpMls/2/real_time", "BM_RemapPeer/2/real_time"},
        {"control-point warp 960x576 (remap)", "BM_WarpMls/6/real_time", "BM_RemapPeer/6/real_time"},
    };
    return lvbench::RunWithRatios(argc, argv, pairs);
}
