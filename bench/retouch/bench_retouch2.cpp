// Deblemish and shine removal on 3- and 12-megapixel selfies (the astronaut
// scaled onto a larger canvas, with dark spots and soft highlights drawn on
// the face; the skin mask is built before timing, as the engine API builds
// it once for all features), and the patch healing beside OpenCV's inpaint
// (Telea) on the same blob masks, each blob in its own box.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <vector>

#include "../support/peer_ratio.h"
#include "face_fixture.h"
#include "retouch/internal/qdb_deblemish.h"
#include "rgb_util.h"

namespace {

// Pixels, face box and landmarks all share canvas coordinates, so the engine can take them
// together. A width of 0 means the source photo could not be read, and FeatureBench tests for it
// before using anything else.
struct Selfie {
    int w = 0, h = 0;
    testimg::Rgb rgb;
    std::vector<uint8_t> yuyv;
    QRECT box{};
    std::vector<QPOINT> pts;
};

// The astronaut scaled to the canvas height, spots and highlights on the face.
const Selfie& MakeSelfie(int mp)
{
    // One slot per size, filled on first use. Only 12 selects the large canvas; any other value
    // lands in the 2048 x 1536 slot. Since w is set only after everything else is built, a failed
    // load leaves it at 0 and the next call tries again.
    static Selfie cache[2];
    Selfie& p = cache[mp == 12];
    if (p.w) return p;
    const int w = mp == 12 ? 4000 : 2048, h = mp == 12 ? 3000 : 1536;
    testimg::Rgb src;
    if (!enginetest::ReadPng(enginetest::SkimageDataPath("astronaut.png"), src)) return p;
    cv::Mat in(src.h, src.w, CV_8UC3, src.px.data()), big;
    cv::resize(in, big, cv::Size(h, h), 0, 0, cv::INTER_LINEAR);
    p.rgb.w = w;
    p.rgb.h = h;
    p.rgb.px.assign((size_t)w * h * 3, 150);
    // The square photo is centred with grey on both sides: (2048 - 1536) / 2 = 256 columns on the
    // small canvas, (4000 - 3000) / 2 = 500 on the large one. Every x coordinate below needs this
    // shift, y needs none.
    const int ox = (w - h) / 2;
    for (int y = 0; y < h; ++y) std::memcpy(p.rgb.at(ox, y), big.ptr(y), (size_t)h * 3);
    const double s = (double)h / src.w;
    for (const QPOINT& q : face::kAstronaut95) p.pts.push_back({(int)(q.x * s) + ox, (int)(q.y * s)});
    const QRECT b = face::kAstronautFace;
    p.box = {(int)(b.left * s) + ox, (int)(b.top * s), (int)(b.right * s) + ox, (int)(b.bottom * s)};
    // Spots on both cheeks and the chin, highlights on the cheeks.
    const double spots[][3] = {{196, 112, 4}, {206, 122, 5}, {192, 126, 6}, {250, 112, 5}, {258, 124, 7},
                               {242, 126, 4}, {216, 164, 6}, {230, 162, 5}, {210, 158, 7}};
    // Each entry is a centre in source pixels and a size that becomes a radius after scaling by s
    // / 6. With a 512-pixel source on the small canvas s is 3, so size 4 gives a radius of 2
    // pixels and size 7 gives 3.5. Pixels inside keep three quarters of their value, for example
    // 200 becomes 150.
    for (const auto& d : spots) {
        const double cx = d[0] * s + ox, cy = d[1] * s, r = d[2] * s / 6;
        for (int y = (int)(cy - r - 1); y <= (int)(cy + r + 1); ++y)
            for (int x = (int)(cx - r - 1); x <= (int)(cx + r + 1); ++x)
                if (std::hypot(x - cx, y - cy) <= r)
                    for (int c = 0; c < 3; ++c) p.rgb.at(x, y)[c] = (uint8_t)(p.rgb.at(x, y)[c] * 3 / 4);
    }
    // Each highlight is a Gaussian bump of at most 35 levels. The square reaches four sigmas from
    // the centre, where 35 * exp(-8) is about 0.01 and truncates to 0, so its border leaves no
    // visible edge.
    for (const auto& d : {std::pair{252.0, 118.0}, std::pair{200.0, 118.0}}) {
        const double cx = d.first * s + ox, cy = d.second * s, sg = 3 * s;
        for (int y = (int)(cy - 4 * sg); y <= (int)(cy + 4 * sg); ++y)
            for (int x = (int)(cx - 4 * sg); x <= (int)(cx + 4 * sg); ++x) {
                const int add = (int)(35 * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * sg * sg)));
                for (int c = 0; c < 3; ++c) p.rgb.at(x, y)[c] = (uint8_t)testimg::Clamp(p.rgb.at(x, y)[c] + add);
            }
    }
    // Converted only after the drawing, so the packed frame carries the same spots and highlights
    // as rgb.
    p.yuyv = testimg::ToYuyv(p.rgb);
    p.w = w;
    p.h = h;
    return p;
}

// A context on a fresh copy of the selfie with its skin mask built, in one
// 12 MiB pool as the engine API runs the skin features.
struct Prepared {
    // Must stay declared before mem: members are initialised in declaration order, and the pool
    // handle is created over this buffer.
    std::vector<uint8_t> pool = std::vector<uint8_t>(12 << 20);
    QMEM_HANDLE mem = QMem_CreatePool(pool.data(), (int32_t)pool.size());
    std::vector<uint8_t> frame;
    QFS_IMAGE img{};
    QFS_CONTEXT* ctx = nullptr;
    QRECT box{};
    QFS_KEYPOINTS kp{};
    std::vector<QPOINT> pts;
    // Works on its own copies of frame, box and landmarks, so a feature that writes in place
    // leaves the cached selfie untouched. img and kp point into these members, which therefore
    // have to live as long as the context.
    explicit Prepared(const Selfie& s) : frame(s.yuyv), box(s.box), pts(s.pts)
    {
        img.i32Width = s.w;
        img.i32Height = s.h;
        img.i32Format = 2;
        img.pi32Pitch[0] = s.w * 2;
        img.ppu8Plane[0] = frame.data();
        QFS_Init(mem, QFS_FLAG_GRAPHCUT, &ctx);
        kp = {pts.data(), 95};
        QFS_FACEINFO info = {&box, nullptr, &kp, 1, nullptr};
        QFS_SetInputImage(ctx, &img, &info);
        QFS_SkinMaskDetect(ctx, nullptr, nullptr, nullptr);
    }
    ~Prepared()
    {
        // The context was initialised with the pool's handle, so it goes first, then the pool; the
        // buffer beneath both is freed last, with the members.
        QFS_Release(ctx);
        QMem_ReleasePool(mem);
    }
};

// Builds a new Prepared for each iteration with the clock stopped, because the feature overwrites
// its input and a second run on the same frame would see already corrected skin.
template <class Run> void FeatureBench(benchmark::State& state, Run run)
{
    const Selfie& s = MakeSelfie((int)state.range(0));
    if (!s.w) {
        state.SkipWithError("astronaut.png not found");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        Prepared p(s);
        state.ResumeTiming();
        const int32_t rc = run(p);
        if (rc != 0) state.SkipWithError("feature failed");
        benchmark::DoNotOptimize(p.frame.data());
        state.PauseTiming();
        int64_t changed = 0;
        // Luma sits at the even bytes of the packed frame, so a step of 2 compares one luma value
        // per pixel; a pixel whose chroma alone changed is not counted. The counter keeps the last
        // iteration's number.
        for (size_t i = 0; i < p.frame.size(); i += 2) changed += p.frame[i] != s.yuyv[i];
        state.counters["changed_px"] = (double)changed;
        state.ResumeTiming();
    }
}

void BM_Deblemish(benchmark::State& state)
{
    FeatureBench(state, [](Prepared& p) { return QDB_Deblemish(p.ctx, &p.img, &p.img, 0, 0); });
}
// The fixed count also bounds the untimed work, since every iteration builds a whole context and
// skin mask.
BENCHMARK(BM_Deblemish)->Arg(3)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Antishine(benchmark::State& state)
{
    FeatureBench(state, [](Prepared& p) { return QAS_Antishine(p.ctx, &p.img, &p.img); });
}
BENCHMARK(BM_Antishine)->Arg(3)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- healing beside inpaint: round blobs of 3 to 24 pixels on a 3 MP frame ----

struct Blob {
    int x, y, r;
};

struct HealScene {
    int w = 2048, h = 1536;
    std::vector<uint8_t> planes;  // planar 4:4:4 Y, Cb, Cr
    cv::Mat bgr;
    std::vector<Blob> blobs;
};

// Built once, on the first call, and shared by both healing benchmarks so that they work on
// identical pixels and blobs.
const HealScene& Scene()
{
    static HealScene sc;
    if (!sc.planes.empty()) return sc;
    const Selfie& s = MakeSelfie(3);
    sc.planes.resize((size_t)sc.w * sc.h * 3);
    sc.bgr = cv::Mat(sc.h, sc.w, CV_8UC3);
    for (int y = 0; y < sc.h; ++y)
        for (int x = 0; x < sc.w; ++x) {
            const uint8_t* p = s.rgb.at(x, y);
            int Y, cb, cr;
            testimg::ToYCbCr(p[0], p[1], p[2], Y, cb, cr);
            const size_t i = (size_t)y * sc.w + x;
            sc.planes[i] = (uint8_t)Y;
            sc.planes[(size_t)sc.w * sc.h + i] = (uint8_t)cb;
            sc.planes[(size_t)2 * sc.w * sc.h + i] = (uint8_t)cr;
            sc.bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(p[2], p[1], p[0]);
        }
    // The fixed seed yields the same blobs in every run. Radii fall in 2 to 12, x in 200 to 1847
    // and y in 200 to 1335. The margin keeps each box, at most 32 pixels high, and the equally
    // high patch above it inside the frame.
    uint32_t seed = 7;
    for (int i = 0; i < 60; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int r = 2 + (int)((seed >> 16) % 11);
        seed = seed * 1103515245u + 12345u;
        const int x = 200 + (int)((seed >> 16) % (sc.w - 400));
        seed = seed * 1103515245u + 12345u;
        const int y = 200 + (int)((seed >> 16) % (sc.h - 400));
        sc.blobs.push_back({x, y, r});
    }
    return sc;
}

// The blob's box, its mask (128 inside) and the patch above it.
struct BlobBox {
    int x0, y0, bw, bh;
    std::vector<uint8_t> mask;
};

// Rounds the box to multiples of 4 while leaving at least two unmasked pixels on each side of the
// blob. For x = 301 and r = 5 the left edge is 294 rounded down to 292 and the right edge is 312,
// so bw is 20 and the blob covers 296 to 306.
BlobBox BoxOf(const Blob& b)
{
    BlobBox o;
    o.x0 = (b.x - b.r - 2) & ~3;
    o.y0 = (b.y - b.r - 2) & ~3;
    o.bw = ((b.x + b.r + 6) & ~3) - o.x0;
    o.bh = ((b.y + b.r + 6) & ~3) - o.y0;
    o.mask.assign((size_t)o.bw * o.bh, 0);
    for (int y = 0; y < o.bh; ++y)
        for (int x = 0; x < o.bw; ++x)
            if (std::hypot(o.x0 + x - b.x, o.y0 + y - b.y) <= b.r) o.mask[(size_t)y * o.bw + x] = 128;
    return o;
}

void BM_HealBlobs(benchmark::State& state)
{
    const HealScene& sc = Scene();
    std::vector<BlobBox> boxes;
    for (const Blob& b : sc.blobs) boxes.push_back(BoxOf(b));
    // Copied once, not per iteration: later iterations heal the output of earlier ones, over the
    // same boxes. The inpaint peer treats its picture the same way.
    std::vector<uint8_t> work = sc.planes;
    for (auto _ : state) {
        QIMG_IMAGE img{};
        img.width = sc.w;
        img.height = sc.h;
        img.format = 14;
        for (int c = 0; c < 3; ++c) {
            img.plane[c] = work.data() + (size_t)c * sc.w * sc.h;
            img.pitch[c] = sc.w;
        }
        for (const BlobBox& b : boxes) {
            QDB_HEALER* e = nullptr;
            QDB_HealCreate(nullptr, 1, &e);
            QIMG_IMAGE src = img, k{};
            // The format is QIMG_P444 only for the offset call and returns to 14 before the healer
            // receives the image.
            src.format = QIMG_P444;
            // The source patch is the box-sized area directly above the blob: for y0 = 400 and bh
            // = 20 it covers rows 380 to 399.
            QImg_OffsetImage(&src, b.x0, b.y0 - b.bh);
            src.width = b.bw;
            src.height = b.bh;
            src.format = 14;
            k.format = 1;
            k.width = b.bw;
            k.height = b.bh;
            k.pitch[0] = b.bw;
            k.data = const_cast<uint8_t*>(b.mask.data());
            // Source and mask are set on a new healer before it processes the box at x0, y0,
            // reading and writing the same frame. Creating and destroying the healer is part of
            // the measured time.
            QDB_HealSetSource(e, &src);
            QDB_HealSetMask(e, &k);
            if (QDB_HealProcess(e, &img, b.x0, b.y0, &img, 0, 0) != 0) state.SkipWithError("heal failed");
            QDB_HealDestroy(e);
        }
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["blobs"] = (double)boxes.size();
}
BENCHMARK(BM_HealBlobs)->Unit(benchmark::kMillisecond);

void BM_InpaintTelea(benchmark::State& state)
{
    const HealScene& sc = Scene();
    std::vector<BlobBox> boxes;
    for (const Blob& b : sc.blobs) boxes.push_back(BoxOf(b));
    cv::Mat work = sc.bgr.clone();
    for (auto _ : state) {
        for (const BlobBox& b : boxes) {
            // A view into work, not a copy, so copying out back into it updates the picture that
            // later, possibly overlapping, blobs read.
            cv::Mat roi = work(cv::Rect(b.x0, b.y0, b.bw, b.bh));
            cv::Mat m(b.bh, b.bw, CV_8UC1, const_cast<uint8_t*>(b.mask.data()));
            cv::Mat out;
            // OpenCV fills every pixel whose mask is non-zero, so the value 128 serves here
            // unchanged.
            cv::inpaint(roi, m, out, 3, cv::INPAINT_TELEA);
            out.copyTo(roi);
        }
        benchmark::DoNotOptimize(work.data);
    }
    state.counters["blobs"] = (double)boxes.size();
}
BENCHMARK(BM_InpaintTelea)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The last two strings of an entry repeat registered benchmark names, so renaming a benchmark
    // function means changing them here too.
    static const lvbench::PeerPairs pairs = {
        {"healing vs inpaint (Telea), 60 blobs", "BM_HealBlobs", "BM_InpaintTelea"},
    };
    return lvbench::RunWithRatios(argc, argv, pairs);
}
