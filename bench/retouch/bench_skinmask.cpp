// Skin mask per face on a 3- and a 12-megapixel photo (the astronaut scaled
// onto a larger canvas), the smallest memory pool each needs, and the graph
// cut alone beside OpenCV's grabCut on the same face crop and trimap.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "face_fixture.h"
#include "peer_ratio.h"
#include "retouch/internal/qfs_skin_internal.h"
#include "rgb_util.h"
#include "selfie_photo.h"

namespace {

using Photo = lvbench::SelfiePhoto;

// One detection as the engine API runs it; returns the result code.
int32_t Detect(const Photo& p, QMEM_HANDLE h)
{
    // Both start null because a failed init skips the detection but still reaches the two releases
    // at the end. A result code of 0 lets the next step run.
    QFM_ENGINE* mk = nullptr;
    QFS_CONTEXT* c = nullptr;
    int32_t rc = QFM_InitialEngine(h, &mk);
    if (rc == 0) rc = QFS_Init(h, QFS_FLAG_GRAPHCUT, &c);
    if (rc == 0) {
        QSVL_OFFSCREEN off{};
        off.u32PixelArrayFormat = 0x23;
        off.i32Width = p.w;
        off.i32Height = p.h;
        // Both image descriptions, this one and img below, point at the photo's own bytes, so the
        // photo must outlive the call. Rows are two bytes per pixel: a width of 4000 gives a pitch
        // of 8000.
        off.ppu8Plane[0] = const_cast<uint8_t*>(p.yuyv.data());
        off.pi32Pitch[0] = p.w * 2;
        const uint8_t* d;
        int32_t n;
        QFM_GetBasicModelData(&d, &n);
        QFM_SetInputImage(mk, &off);
        QFM_SetModelData(mk, d, n);
        QFM_SetInputFaceOutline(mk, p.f.pts, 95);
        QFS_IMAGE img{};
        img.i32Width = p.w;
        img.i32Height = p.h;
        img.i32Format = 2;
        img.pi32Pitch[0] = p.w * 2;
        img.ppu8Plane[0] = off.ppu8Plane[0];
        QRECT r = p.f.box;
        int32_t a = 0;
        QFS_KEYPOINTS kp = {const_cast<QPOINT*>(p.f.pts), 95};
        QFS_FACEINFO info = {&r, &a, &kp, 1, mk};
        rc = QFS_SetInputImage(c, &img, &info);
        QFS_IMAGE out;
        if (rc == 0) rc = QFS_SkinMaskDetect(c, mk, nullptr, &out);
    }
    QFS_Release(c);
    QFM_ReleaseEngine(mk);
    return rc;
}

const Photo& Photo3()
{
    // Built on the first call and kept, so scaling the photo stays out of the timed loop, and main
    // measures the same picture again.
    static Photo p = lvbench::MakeSelfie(2048, 1536);
    return p;
}
const Photo& Photo12()
{
    static Photo p = lvbench::MakeSelfie(4000, 3000);
    return p;
}

void BM_SkinMask(benchmark::State& st, const Photo& (*get)())
{
    const Photo& p = get();
    // A width of 0 means the source picture could not be loaded. main makes the same test before
    // printing.
    if (p.w == 0) {
        st.SkipWithError("astronaut.png missing");
        return;
    }
    // 12 << 20 is 12,582,912 bytes, or 12288 KiB, the same size at which SmallestPoolKiB starts.
    // The vector writes zeros to it here, so the first touch of its pages is not timed.
    std::vector<uint8_t> pool(12 << 20);
    for (auto _ : st) {
        // A new pool on the same buffer for each iteration, so nothing left by one detection takes
        // room from the next. Creating and releasing it is part of the measured time, as is the
        // engine set-up in Detect.
        QMEM_HANDLE h = QMem_CreatePool(pool.data(), (int32_t)pool.size());
        benchmark::DoNotOptimize(Detect(p, h));
        QMem_ReleasePool(h);
    }
}
BENCHMARK_CAPTURE(BM_SkinMask, photo_3mp, &Photo3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SkinMask, photo_12mp, &Photo12)->Unit(benchmark::kMillisecond);

// The face crop and its trimap, made as the per-face pipeline makes them.
struct Crop {
    QFS_SEGIMAGE img{};
    // Stays null when the picture is missing, which is how both graph cut benchmarks know to skip.
    QFS_PLANE* trimap = nullptr;
    cv::Mat bgr, gcMask;
};

Crop MakeCrop()
{
    Crop c;
    testimg::Rgb src;
    if (!enginetest::ReadPng(enginetest::SkimageDataPath("astronaut.png"), src)) return c;
    static std::vector<uint8_t> yuyv = testimg::ToYuyv(src);
    QFS_SEGIMAGE im{};
    im.i32Code = QFS_SEG_YUYV;
    im.i32Width = src.w;
    im.i32Height = src.h;
    im.ppu8Plane[0] = yuyv.data();
    im.pi32Pitch[0] = src.w * 2;
    const face::Face f = face::Astronaut();
    QRECT E;
    QFS_FaceCropRect(&f.box, 0, src.w, src.h, 15, &E);
    float s = 1.0f;  // full resolution crop: the largest graph the solver takes
    QFS_CropFaceImage(nullptr, &im, &E, &c.img, s);
    const int w = c.img.i32Width, h = c.img.i32Height;
    QPOINT pts[95];
    // The outline is in photo coordinates and the crop starts at E's corner: with E.left at 420, a
    // point at x = 500 moves to x = 80. The face box below is shifted in the same way.
    for (int i = 0; i < 95; ++i) pts[i] = QPOINT{f.pts[i].x - E.left, f.pts[i].y - E.top};
    QFS_FACEREC fr = {f.box.left - E.left, f.box.top - E.top, f.box.right - E.left, f.box.bottom - E.top, 0, 95, pts};
    // T takes the guess from the face's geometry, and c.trimap takes the seeds found from the
    // pixels. They are merged below.
    QFS_PLANE* T = QFS_AllocPlane(nullptr, w, h, 8, 1);
    c.trimap = QFS_AllocPlane(nullptr, w, h, 8, 1);
    QPOINT p16[16];
    QFS_PointsTo16(pts, p16, w, h);
    int32_t e[6];
    QFS_FaceEllipse(p16, e, 0.3f, 0.4f);
    QFS_FillEllipse(T, e, 100);
    QPOINT nc;
    int32_t nr;
    QFS_NeckDisc(p16, &nc, &nr);
    QFS_FillDisc(T, nc, nr, 100);
    // This fill must follow the two fills with 100, so that 200 remains where the shapes overlap.
    QFS_FaceEllipse(p16, e, 0.08f, 0.1f);
    QFS_FillEllipse(T, e, 200);
    QFS_BuildSkinSeed(&c.img, &fr, c.trimap);
    c.gcMask = cv::Mat(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A seed of 255 wins over the geometry, and any other seed value is replaced by T's. A
            // pixel with seed 0 and T = 200 becomes 200 and so GC_PR_FGD, while a seed of 255 over
            // T = 100 stays GC_FGD.
            if (c.trimap->rows[y][x] != 255) c.trimap->rows[y][x] = T->rows[y][x];
            const int v = c.trimap->rows[y][x];
            c.gcMask.at<uint8_t>(y, x) = v == 255   ? cv::GC_FGD
                                         : v == 200 ? cv::GC_PR_FGD
                                         : v == 100 ? cv::GC_PR_BGD
                                                    : cv::GC_BGD;
        }
    QFS_FreePlane(nullptr, &T);
    QFS_SEGIMAGE bgr;
    QFS_AllocSegImage(nullptr, &bgr, QFS_SEG_BGR24, w, h);
    QFS_ConvertSegImage(&c.img, &bgr);
    c.bgr = cv::Mat(h, w, CV_8UC3);
    // Copied row by row because the two images may pad their rows differently: 301 pixels take 903
    // bytes, but the source pitch may be larger.
    for (int y = 0; y < h; ++y)
        std::memcpy(c.bgr.ptr(y), bgr.ppu8Plane[0] + (size_t)y * bgr.pi32Pitch[0], (size_t)w * 3);
    QFS_FreeSegImage(nullptr, &bgr);
    return c;
}

const Crop& TheCrop()
{
    // Both benchmarks share this one crop, so they solve the same pixels and trimap. Its planes
    // are kept until the program ends.
    static Crop c = MakeCrop();
    return c;
}

void BM_GraphCut(benchmark::State& st)
{
    const Crop& c = TheCrop();
    if (!c.trimap) {
        st.SkipWithError("astronaut.png missing");
        return;
    }
    QFS_PLANE* work = QFS_AllocPlane(nullptr, c.trimap->width, c.trimap->height, 8, 1);
    for (auto _ : st) {
        // The cut reads its trimap from work and writes its mask to the same plane, so each
        // iteration has to start from a fresh copy. The copy is timed, like the clone on the
        // OpenCV side.
        for (int y = 0; y < work->height; ++y) std::memcpy(work->rows[y], c.trimap->rows[y], (size_t)work->width);
        benchmark::DoNotOptimize(QFS_BuildGraphCut(nullptr, &c.img, work, work));
    }
    st.counters["pixels"] = (double)work->width * work->height;
    QFS_FreePlane(nullptr, &work);
}
BENCHMARK(BM_GraphCut)->Unit(benchmark::kMillisecond);

void BM_GrabCutOpenCV(benchmark::State& st)
{
    const Crop& c = TheCrop();
    if (!c.trimap) {
        st.SkipWithError("astronaut.png missing");
        return;
    }
    for (auto _ : st) {
        // grabCut updates the mask and both models in place. Cloning the mask and starting with
        // empty models keeps one iteration's result out of the next. With GC_INIT_WITH_MASK the
        // empty rectangle is ignored.
        cv::Mat m = c.gcMask.clone(), bg, fg;
        cv::grabCut(c.bgr, m, cv::Rect(), bg, fg, 1, cv::GC_INIT_WITH_MASK);
        benchmark::DoNotOptimize(m.data);
    }
}
BENCHMARK(BM_GrabCutOpenCV)->Unit(benchmark::kMillisecond);

// Smallest pool (in 64 KiB steps) with which the detection succeeds.
int SmallestPoolKiB(const Photo& p)
{
    // A binary search, which relies on every pool larger than a sufficient one being sufficient
    // too. lo is taken as too small without being tried, while hi is tried first and gives -1 if
    // it fails.
    int lo = 64, hi = 12 * 1024;
    std::vector<uint8_t> buf((size_t)hi * 1024);
    auto ok = [&](int kib) {
        QMEM_HANDLE h = QMem_CreatePool(buf.data(), kib * 1024);
        const int32_t rc = Detect(p, h);
        QMem_ReleasePool(h);
        return rc == 0;
    };
    if (!ok(hi)) return -1;
    while (hi - lo > 64) {
        // hi has always succeeded, so it is the answer once the gap is 64 KiB or less. The first
        // try is (64 + 12288) / 2 = 6176 KiB; if that succeeds, the next is 3120.
        const int mid = (lo + hi) / 2;
        (ok(mid) ? hi : lo) = mid;
    }
    return hi;
}

}  // namespace

int main(int argc, char** argv)
{
    static const lvbench::PeerPairs pairs{{"graph cut vs grabCut (1 iteration)", "BM_GraphCut", "BM_GrabCutOpenCV"}};
    const int rc = lvbench::RunWithRatios(argc, argv, pairs);
    // Runs after the benchmarks, even when a filter left the photos unused, in which case they are
    // built here. The result printed first comes from a detection given a null pool handle.
    for (auto* p : {&Photo3(), &Photo12()})
        if (p->w)
            std::printf("skin mask %dx%d: result %d, smallest pool %d KiB (limit 12288 KiB)\n", p->w, p->h,
                        Detect(*p, nullptr), SmallestPoolKiB(*p));
    return rc;
}
