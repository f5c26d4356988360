// Image library against OpenCV on a 12-megapixel synthetic image: format
// conversion (with the vector kernels of this CPU and with the portable
// converters, beside OpenCV with and without its CPU dispatch), a memcpy of
// the frame as the floor, box filter, and a 3-level pyramid decompose +
// collapse. Each
// pair runs in the same program, OpenCV on one thread; the shared reporter
// prints OpenCV time / our time (above 1: we are faster).
#include "foundation/internal/qimg_convert.h"
#include "peer_ratio.h"
#include "qimg.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#ifdef LUMVI_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kW = 4000, kH = 3000;  // 12 megapixels
constexpr int kWindow = 9;

/* A smooth synthetic scene with some noise, the same for every run. */
const std::vector<uint8_t>& bgrScene()
{
    static std::vector<uint8_t> px = [] {
        std::vector<uint8_t> v((size_t)kW * kH * 3);
        std::mt19937 rng(12);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint8_t* p = &v[((size_t)y * kW + x) * 3];
                int n = (int)(rng() % 16);
                p[0] = (uint8_t)((x * 255 / kW + n) & 0xFF);
                p[1] = (uint8_t)((y * 255 / kH + n) & 0xFF);
                p[2] = (uint8_t)(((x + y) / 28 + n) & 0xFF);
            }
        return v;
    }();
    return px;
}

// The scene read in place (the converters do not write their source): every
// repetition reads the same memory instead of a fresh copy.
QIMG_IMAGE wrapBgr(const std::vector<uint8_t>& v)
{
    QIMG_IMAGE m{};
    m.width = kW;
    m.height = kH;
    m.format = QIMG_BGR24;
    m.pitch[0] = kW * 3;
    m.data = const_cast<uint8_t*>(v.data());
    return m;
}

// The 12 MP three-channel target of every conversion and copy here, ours and
// OpenCV's: the same buffer in every round, written before the first timing
// (lvbench::Target).
constexpr size_t kFrameBytes = (size_t)kW * kH * 3;

QIMG_IMAGE frameTarget(uint32_t format)
{
    QIMG_IMAGE m{};
    m.width = kW;
    m.height = kH;
    m.format = format;
    m.pitch[0] = kW * 3;
    m.data = lvbench::Target(kFrameBytes);
    return m;
}

#ifdef LUMVI_HAVE_OPENCV
// An OpenCV output allocated and written before the timing, so that no
// repetition pays first writes to fresh pages inside its loop (each
// repetition after the first starts without a warm-up, after other
// benchmarks ran).
void touch(cv::Mat& m, int rows, int cols, int type)
{
    m.create(rows, cols, type);
    m.setTo(0);
}
#endif

const std::vector<uint8_t>& greyScene()
{
    static const std::vector<uint8_t> g = [] {
        const auto& b = bgrScene();
        std::vector<uint8_t> v((size_t)kW * kH);
        for (size_t i = 0; i < v.size(); ++i) v[i] = b[3 * i + 1];
        return v;
    }();
    return g;
}

void BM_ConvertBgrToYCbCr_Lumvi(benchmark::State& state)
{
    const auto& src = bgrScene();
    QIMG_IMAGE s = wrapBgr(src), d = frameTarget(QIMG_YCBCR24);
    for (auto _ : state) {
        QImg_ConvertImage(&s, &d);
        benchmark::ClobberMemory();
    }
}

void BM_ConvertNv12ToBgr_Lumvi(benchmark::State& state)
{
    const auto& src = bgrScene();
    QIMG_IMAGE s = wrapBgr(src), nv{}, d = frameTarget(QIMG_BGR24);
    QImg_AllocImage(nullptr, &nv, QIMG_NV12, kW, kH);
    QImg_ConvertImage(&s, &nv);
    for (auto _ : state) {
        QImg_ConvertImage(&nv, &d);
        benchmark::ClobberMemory();
    }
    QImg_FreeImage(nullptr, &nv);
}

/* The same two conversions with the kernels picked by `kernels`: the
 * portable converters only, or what a CPU without AVX2 runs. */
void bgrToYCbCrWith(benchmark::State& state, int32_t kernels)
{
    const auto& src = bgrScene();
    QIMG_IMAGE s = wrapBgr(src), d = frameTarget(QIMG_YCBCR24);
    for (auto _ : state) {
        QImg_ConvertImageWith(&s, &d, kernels);
        benchmark::ClobberMemory();
    }
}

void nv12ToBgrWith(benchmark::State& state, int32_t kernels)
{
    const auto& src = bgrScene();
    QIMG_IMAGE s = wrapBgr(src), nv{}, d = frameTarget(QIMG_BGR24);
    QImg_AllocImage(nullptr, &nv, QIMG_NV12, kW, kH);
    QImg_ConvertImage(&s, &nv);
    for (auto _ : state) {
        QImg_ConvertImageWith(&nv, &d, kernels);
        benchmark::ClobberMemory();
    }
    QImg_FreeImage(nullptr, &nv);
}

void BM_ConvertBgrToYCbCr_LumviPortable(benchmark::State& state)
{
    bgrToYCbCrWith(state, QIMG_KERNELS_PORTABLE);
}

void BM_ConvertNv12ToBgr_LumviPortable(benchmark::State& state)
{
    nv12ToBgrWith(state, QIMG_KERNELS_PORTABLE);
}

void BM_ConvertBgrToYCbCr_LumviNoAvx2(benchmark::State& state)
{
    bgrToYCbCrWith(state, QIMG_KERNELS_NO_AVX2);
}

void BM_ConvertNv12ToBgr_LumviNoAvx2(benchmark::State& state)
{
    nv12ToBgrWith(state, QIMG_KERNELS_NO_AVX2);
}

void BM_BoxFilter_Lumvi(benchmark::State& state)
{
    const auto& g = greyScene();
    std::vector<uint8_t> out(g.size());
    for (auto _ : state) {
        QImg_BoxFilter(nullptr, g.data(), kW, QIMG_U8, out.data(), kW, QIMG_U8, kW, kH, kWindow);
        benchmark::ClobberMemory();
    }
}

void BM_Pyramid3_Lumvi(benchmark::State& state)
{
    std::vector<uint8_t> g = greyScene();  // the collapse is written back into it
    QIMG_PYRAMID p{};
    QRECT m{2, 2, 2, 2};
    QImg_PyrCreate(nullptr, &p, QIMG_GRAY, kW, kH, nullptr, &m, nullptr, 3, 0, 0);
    QIMG_IMAGE img{};
    img.width = kW;
    img.height = kH;
    img.format = QIMG_GRAY;
    img.pitch[0] = kW;
    img.data = g.data();
    auto round = [&] {
        QImg_PyrStoreImage(&p, &img, 1);
        QImg_PyrDecompose(nullptr, &p);
        QImg_PyrCollapsePlane(nullptr, &p.planes[0]);
        QImg_PyrStoreImage(&p, &img, 0);
    };
    round();  // the levels' first writes, before the timing
    for (auto _ : state) {
        round();
        benchmark::ClobberMemory();
    }
    QImg_PyrRelease(nullptr, &p);
}

#ifdef LUMVI_HAVE_OPENCV
void BM_ConvertBgrToYCbCr_OpenCV(benchmark::State& state)
{
    const auto& src = bgrScene();
    cv::Mat s(kH, kW, CV_8UC3, const_cast<uint8_t*>(src.data())), d(kH, kW, CV_8UC3, lvbench::Target(kFrameBytes));
    for (auto _ : state) {
        cv::cvtColor(s, d, cv::COLOR_BGR2YCrCb);
        benchmark::ClobberMemory();
    }
    if (d.data != lvbench::Target(kFrameBytes)) state.SkipWithError("OpenCV wrote to a target of its own");
}

void BM_ConvertNv12ToBgr_OpenCV(benchmark::State& state)
{
    const auto& src = bgrScene();
    QIMG_IMAGE s = wrapBgr(src), nv{};
    QImg_AllocImage(nullptr, &nv, QIMG_NV12, kW, kH);
    QImg_ConvertImage(&s, &nv);
    QImg_ResolvePlanes(&nv);
    cv::Mat yuv(kH * 3 / 2, kW, CV_8UC1, nv.plane[0]);  // the planes are contiguous
    cv::Mat d(kH, kW, CV_8UC3, lvbench::Target(kFrameBytes));
    for (auto _ : state) {
        cv::cvtColor(yuv, d, cv::COLOR_YUV2BGR_NV12);
        benchmark::ClobberMemory();
    }
    if (d.data != lvbench::Target(kFrameBytes)) state.SkipWithError("OpenCV wrote to a target of its own");
    QImg_FreeImage(nullptr, &nv);
}

/* The same two conversions by OpenCV without its CPU dispatch (no AVX2: its
 * baseline build), the peer of our portable converters. */
void BM_ConvertBgrToYCbCr_OpenCVBaseline(benchmark::State& state)
{
    cv::setUseOptimized(false);
    BM_ConvertBgrToYCbCr_OpenCV(state);
    cv::setUseOptimized(true);
}

void BM_ConvertNv12ToBgr_OpenCVBaseline(benchmark::State& state)
{
    cv::setUseOptimized(false);
    BM_ConvertNv12ToBgr_OpenCV(state);
    cv::setUseOptimized(true);
}

/* The floor of a conversion: a memcpy of the BGR frame. */
void BM_MemcpyBgr(benchmark::State& state)
{
    const auto& src = bgrScene();
    uint8_t* d = lvbench::Target(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(d, src.data(), src.size());
        benchmark::ClobberMemory();
    }
}

void BM_BoxFilter_OpenCV(benchmark::State& state)
{
    const auto& g = greyScene();
    cv::Mat s(kH, kW, CV_8UC1, const_cast<uint8_t*>(g.data())), d;
    touch(d, kH, kW, CV_8UC1);
    for (auto _ : state) {
        cv::boxFilter(s, d, -1, cv::Size(kWindow, kWindow));
        benchmark::ClobberMemory();
    }
}

/* Laplacian pyramid of 3 levels with signed details, then the collapse. */
void BM_Pyramid3_OpenCV(benchmark::State& state)
{
    const auto& g = greyScene();
    cv::Mat l0(kH, kW, CV_8UC1, const_cast<uint8_t*>(g.data()));
    // Every level its own buffers, made before the loop: a buffer shared by two
    // sizes is reallocated at each use.
    const cv::Size s1((kW + 1) / 2, (kH + 1) / 2), s2((s1.width + 1) / 2, (s1.height + 1) / 2);
    cv::Mat l1, l2, up1, up0, d0, d1, r1, r0;
    touch(l1, s1.height, s1.width, CV_8UC1);
    touch(l2, s2.height, s2.width, CV_8UC1);
    touch(up1, s1.height, s1.width, CV_8UC1);
    touch(d1, s1.height, s1.width, CV_8SC1);
    touch(r1, s1.height, s1.width, CV_8UC1);
    touch(up0, kH, kW, CV_8UC1);
    touch(d0, kH, kW, CV_8SC1);
    touch(r0, kH, kW, CV_8UC1);
    for (auto _ : state) {
        cv::pyrDown(l0, l1);
        cv::pyrDown(l1, l2);
        cv::pyrUp(l2, up1, l1.size());
        cv::subtract(l1, up1, d1, cv::noArray(), CV_8S);
        cv::pyrUp(l1, up0, l0.size());
        cv::subtract(l0, up0, d0, cv::noArray(), CV_8S);
        cv::pyrUp(l2, up1, l1.size());
        cv::add(up1, d1, r1, cv::noArray(), CV_8U);
        cv::pyrUp(r1, up0, l0.size());
        cv::add(up0, d0, r0, cv::noArray(), CV_8U);
        benchmark::ClobberMemory();
    }
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("BM_ConvertBgrToYCbCr_Lumvi", BM_ConvertBgrToYCbCr_Lumvi)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ConvertNv12ToBgr_Lumvi", BM_ConvertNv12ToBgr_Lumvi)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ConvertBgrToYCbCr_LumviPortable", BM_ConvertBgrToYCbCr_LumviPortable)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ConvertNv12ToBgr_LumviPortable", BM_ConvertNv12ToBgr_LumviPortable)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ConvertBgrToYCbCr_LumviNoAvx2", BM_ConvertBgrToYCbCr_LumviNoAvx2)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ConvertNv12ToBgr_LumviNoAvx2", BM_ConvertNv12ToBgr_LumviNoAvx2)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BoxFilter9_Lumvi", BM_BoxFilter_Lumvi)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Pyramid3_Lumvi", BM_Pyramid3_Lumvi)->Unit(benchmark::kMillisecond);
#ifdef LUMVI_HAVE_OPENCV
    cv::setNumThreads(1);  // the engine runs on the caller's thread: compare one core with one core
    benchmark::RegisterBenchmark("BM_ConvertBgrToYCbCr_OpenCV", BM_ConvertBgrToYCbCr_OpenCV)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ConvertNv12ToBgr_OpenCV", BM_ConvertNv12ToBgr_OpenCV)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ConvertBgrToYCbCr_OpenCVBaseline", BM_ConvertBgrToYCbCr_OpenCVBaseline)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ConvertNv12ToBgr_OpenCVBaseline", BM_ConvertNv12ToBgr_OpenCVBaseline)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_MemcpyBgr", BM_MemcpyBgr)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BoxFilter9_OpenCV", BM_BoxFilter_OpenCV)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Pyramid3_OpenCV", BM_Pyramid3_OpenCV)->Unit(benchmark::kMillisecond);
#endif
    /* "without AVX2": the kernels a CPU without AVX2 runs (SSSE3 on one
     * 128-bit lane), against OpenCV without its CPU dispatch. */
    static const lvbench::PeerPairs pairs{
        {"BGR to YCbCr 12 MP, one core", "BM_ConvertBgrToYCbCr_Lumvi", "BM_ConvertBgrToYCbCr_OpenCV"},
        {"NV12 to BGR 12 MP, one core", "BM_ConvertNv12ToBgr_Lumvi", "BM_ConvertNv12ToBgr_OpenCV"},
        {"BGR to YCbCr, without AVX2 vs OpenCV baseline", "BM_ConvertBgrToYCbCr_LumviNoAvx2",
         "BM_ConvertBgrToYCbCr_OpenCVBaseline"},
        {"NV12 to BGR, without AVX2 vs OpenCV baseline", "BM_ConvertNv12ToBgr_LumviNoAvx2",
         "BM_ConvertNv12ToBgr_OpenCVBaseline"},
        /* the budget: within twice a memcpy of the same bytes */
        {"BGR to YCbCr vs 2 x memcpy of BGR", "BM_ConvertBgrToYCbCr_Lumvi", "BM_MemcpyBgr", 2.0},
        {"box filter 9 x 9, 12 MP grey", "BM_BoxFilter9_Lumvi", "BM_BoxFilter9_OpenCV"},
        {"3-level pyramid and collapse", "BM_Pyramid3_Lumvi", "BM_Pyramid3_OpenCV"},
    };
    /* "plain C++": the portable converters alone, as on a machine with no
     * vector kernel at all (OpenCV's baseline still has SSE2). */
    static const lvbench::PeerPairs unmatched{
        {"BGR to YCbCr, without AVX2 vs OpenCV's AVX2", "BM_ConvertBgrToYCbCr_LumviNoAvx2",
         "BM_ConvertBgrToYCbCr_OpenCV"},
        {"NV12 to BGR, without AVX2 vs OpenCV's AVX2", "BM_ConvertNv12ToBgr_LumviNoAvx2", "BM_ConvertNv12ToBgr_OpenCV"},
        {"BGR to YCbCr, plain C++ vs OpenCV baseline", "BM_ConvertBgrToYCbCr_LumviPortable",
         "BM_ConvertBgrToYCbCr_OpenCVBaseline"},
        {"NV12 to BGR, plain C++ vs OpenCV baseline", "BM_ConvertNv12ToBgr_LumviPortable",
         "BM_ConvertNv12ToBgr_OpenCVBaseline"},
    };
    return lvbench::RunWithRatios(argc, argv, pairs, unmatched);
}
