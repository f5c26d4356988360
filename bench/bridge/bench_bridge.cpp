// Object-layer core: the RGBA / packed YUV converters on a 12-megapixel
// frame, and the engine object's detection, outline fit and lipstick render on
// the astronaut scaled to 3 and 12 megapixels (no peer). OpenCV on one thread
// like ours.
//
// Peers of the converters: packed YUV 4:2:2 to RGBA is the same work in
// OpenCV (COLOR_YUV2RGBA_YUY2: the same bytes in and out; its coefficients are
// studio range, ours full range, at the same cost). OpenCV has no RGBA to
// packed YUV 4:2:2 conversion, so that line is compared with a memcpy budget
// only; its three-channel YCrCb conversions (no chroma pairs, 3 bytes a pixel
// each way) are printed for information outside the table.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "bridge/core/EngineBellixa.h"
#include "bridge/core/PixelConvert.h"
#include "peer_ratio.h"
#include "qfm_makeup.h"
#include "test_photos.h"

using namespace lv::bridge;

namespace {

constexpr int kW12 = 4000, kH12 = 3000;

// A frame of noise, `n` bytes, made once for the program and read in place
// by every round that asks for it.
const std::vector<uint8_t>& Noise(size_t n)
{
    static std::map<size_t, std::vector<uint8_t>> frames;
    std::vector<uint8_t>& v = frames[n];
    if (v.empty()) {
        v.resize(n);
        uint32_t s = 12345;
        for (auto& b : v) b = uint8_t((s = s * 1664525u + 1013904223u) >> 24);
    }
    return v;
}

// Each output goes to the program's one target of its size, the same pages
// in every round for both sides (lvbench::Target).
uint8_t* Out(size_t n)
{
    return lvbench::Target(n);
}

void BM_RgbaToYuyv(benchmark::State& st)
{
    const auto& rgba = Noise(size_t(kW12) * kH12 * 4);
    uint8_t* yuyv = Out(size_t(kW12) * kH12 * 2);
    for (auto _ : st) {
        RGBAToYUYV(rgba.data(), yuyv, kW12, kH12, kW12 * 4);
        lvbench::Keep(yuyv);
    }
}
BENCHMARK(BM_RgbaToYuyv)->Unit(benchmark::kMillisecond);

void BM_CvRgbToYCrCb(benchmark::State& st)
{
    const auto& rgb = Noise(size_t(kW12) * kH12 * 3);
    cv::Mat in(kH12, kW12, CV_8UC3, const_cast<uint8_t*>(rgb.data())),
        out(kH12, kW12, CV_8UC3, Out(size_t(kW12) * kH12 * 3));
    for (auto _ : st) cv::cvtColor(in, out, cv::COLOR_RGB2YCrCb);
}
BENCHMARK(BM_CvRgbToYCrCb)->Unit(benchmark::kMillisecond);

void BM_YuyvToRgba(benchmark::State& st)
{
    const auto& yuyv = Noise(size_t(kW12) * kH12 * 2);
    uint8_t* rgba = Out(size_t(kW12) * kH12 * 4);
    for (auto _ : st) {
        YUYVToRGBA(yuyv.data(), rgba, kW12, kH12, kW12 * 2, kW12 * 4);
        lvbench::Keep(rgba);
    }
}
BENCHMARK(BM_YuyvToRgba)->Unit(benchmark::kMillisecond);

void BM_CvYuy2ToRgba(benchmark::State& st)
{
    const auto& yuyv = Noise(size_t(kW12) * kH12 * 2);
    cv::Mat in(kH12, kW12, CV_8UC2, const_cast<uint8_t*>(yuyv.data())),
        out(kH12, kW12, CV_8UC4, Out(size_t(kW12) * kH12 * 4));
    for (auto _ : st) {
        cv::cvtColor(in, out, cv::COLOR_YUV2RGBA_YUY2);
        lvbench::Keep(out.data);
    }
    if (out.data != Out(size_t(kW12) * kH12 * 4)) st.SkipWithError("OpenCV wrote to a target of its own");
}
BENCHMARK(BM_CvYuy2ToRgba)->Unit(benchmark::kMillisecond);

void BM_CvYCrCbToRgb(benchmark::State& st)
{
    const auto& ycc = Noise(size_t(kW12) * kH12 * 3);
    cv::Mat in(kH12, kW12, CV_8UC3, const_cast<uint8_t*>(ycc.data())),
        out(kH12, kW12, CV_8UC3, Out(size_t(kW12) * kH12 * 3));
    for (auto _ : st) cv::cvtColor(in, out, cv::COLOR_YCrCb2RGB);
}
BENCHMARK(BM_CvYCrCbToRgb)->Unit(benchmark::kMillisecond);

// The floor for a conversion: a memcpy of the RGBA frame (the larger side).
void BM_MemcpyRgba(benchmark::State& st)
{
    const auto& rgba = Noise(size_t(kW12) * kH12 * 4);
    uint8_t* out = Out(rgba.size());
    for (auto _ : st) {
        std::memcpy(out, rgba.data(), rgba.size());
        lvbench::Keep(out);
    }
}
BENCHMARK(BM_MemcpyRgba)->Unit(benchmark::kMillisecond);

struct Photo {
    int w = 0, h = 0;
    std::vector<uint8_t> yuyv;
};

// The astronaut scaled to `mp` megapixels (bilinear), packed YUV.
const Photo& Astronaut(int mp)
{
    static std::map<int, Photo> cache;
    Photo& p = cache[mp];
    if (!p.yuyv.empty()) return p;
    const enginetest::RgbImage rgb = enginetest::LoadSkimagePhoto("astronaut.png");
    if (rgb.empty()) return p;
    cv::Mat src(rgb.h, rgb.w, CV_8UC3, const_cast<uint8_t*>(rgb.px.data())), big, rgba;
    const int side = int(std::sqrt(mp * 1.0e6)) & ~1;
    cv::resize(src, big, cv::Size(side, side), 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(big, rgba, cv::COLOR_RGB2RGBA);
    p.w = p.h = side;
    p.yuyv.resize(size_t(side) * side * 2);
    RGBAToYUYV(rgba.data, p.yuyv.data(), side, side, side * 4);
    return p;
}

std::vector<uint8_t> OutlineModel()
{
    std::ifstream f(LUMVI_MODELS "/outline.dat", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Every feature at level 50 (the look of the engine API's photo test, no models).
QFF_PARAM WholeLook()
{
    QFF_PARAM p{};
    for (int s : {0, 1, 3, 4, 6, 9, 11, 13, 16, 21, 26, 36, 40, 42, 62, 66, 68, 80, 87, 89, 91, 93, 95}) p.w[s] = 1;
    for (int v : {2, 5, 7, 10, 12, 15, 17, 23, 27, 37, 43, 63, 69, 81, 88, 90, 92, 94, 96}) p.w[v] = 50;
    p.w[47] = p.w[52] = p.w[73] = p.w[78] = 1;
    p.w[48] = 0x5A4A8A;
    p.w[74] = 0x5D3BFE;
    p.w[83] = 0x3A2AD0;
    return p;
}

void BM_DetectFitRender(benchmark::State& st)
{
    const Photo& ph = Astronaut(int(st.range(0)));
    if (ph.yuyv.empty()) {
        st.SkipWithError("python3-skimage's astronaut.png is not installed");
        return;
    }
    const auto model = OutlineModel();
    std::vector<uint8_t> in = ph.yuyv, out(in.size());
    QSVL_OFFSCREEN img{QSVL_PAF_YUYV, ph.w, ph.h, {in.data()}, {ph.w * 2}}, dst = img;
    dst.ppu8Plane[0] = out.data();
    QFF_PARAM look{};
    look.w[QFF_W_LIPSTICK] = 1;
    look.w[QFF_W_LIPSTICK_INTENSITY] = 70;
    look.w[QFF_W_LIPSTICK_COLOR] = 0x3020C0;
    if (st.range(1)) look = WholeLook();
    QFF_INIT init{};
    QFM_GetBasicModelData(&init.pu8ModelData, &init.i32ModelLength);
    const BUFFERPARAMETER models[kModelTableSlots] = {};
    int rendered = 0;
    for (auto _ : st) {
        CEngineBellixa e;
        e.image = img;
        if (e.FindFaces() < 1 || !e.FitFaceOutline(model.data(), int32_t(model.size()), nullptr, 0, 0, 0)) {
            st.SkipWithError("no face");
            return;
        }
        FACEPARAMETER f;
        e.GetFaceParameter(f, 0);
        rendered += CEngineBellixa::RenderMakeup(img, dst, f, look, models, init);
    }
    // 1: every step of the render worked inside the 12 MiB render pool
    st.counters["rendered"] = double(rendered) / double(st.iterations());
}
// arguments: megapixels, whole look (else lipstick only)
BENCHMARK(BM_DetectFitRender)
    ->Args({3, 0})
    ->Args({12, 0})
    ->Args({1, 1})
    ->Args({3, 1})
    ->Args({12, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

lvbench::PeerPairs pairs{{"packed YUV to RGBA, 12 MP (OpenCV YUY2)", "BM_YuyvToRgba", "BM_CvYuy2ToRgba"},
                         // budgets: within twice a memcpy of the frame
                         {"RGBA to packed YUV vs 2 x memcpy", "BM_RgbaToYuyv", "BM_MemcpyRgba", 2.0},
                         {"packed YUV to RGBA vs 2 x memcpy", "BM_YuyvToRgba", "BM_MemcpyRgba", 2.0}};
// Unlike work: OpenCV's 3-channel YCrCb conversions, 3 bytes a pixel each way
// and no chroma pairs, against our 4 and 2 bytes.
lvbench::PeerPairs unlike{{"RGBA to packed YUV vs 3-channel RGB to YCrCb", "BM_RgbaToYuyv", "BM_CvRgbToYCrCb"},
                          {"packed YUV to RGBA vs 3-channel YCrCb to RGB", "BM_YuyvToRgba", "BM_CvYCrCbToRgb"}};

}  // namespace

int main(int argc, char** argv)
{
    cv::setNumThreads(1);  // both sides on one core
    return lvbench::RunWithRatios(argc, argv, pairs, unlike);
}
