// Iris detection per face beside OpenCV's HoughCircles on the same eye regions
// of the same packed frame (time, and how many circles land within 1 px and
// 10 % of the drawn truth),
// and the iris renderers on a 12-megapixel photo (the astronaut scaled onto a
// larger canvas), one thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "eye_fixture.h"
#include "face_fixture.h"
#include "makeup/internal/qfm_engine.h"
#include "makeup/internal/qfm_iris_steps.h"
#include "peer_ratio.h"
#include "qfm_iris.h"
#include "rgb_util.h"

namespace {

// One drawn face with what both detectors need. yuyv is the packed form of img.rgb, and region
// stays an empty rectangle until FindRegions fills it from the engine's own search boxes, so that
// the peer looks at the same pixels.
struct Case {
    eyes::EyeImage img;
    // Two bytes per pixel, hence the row pitch of width * 2 wherever this buffer is handed over;
    // byte 0 of each pixel is the luma.
    std::vector<uint8_t> yuyv;
    cv::Rect region[2];  // the image boxes the engine searches for the two irises
};

// The image boxes of the two eye regions the engine's circle search reads.
void FindRegions(Case& c)
{
    QSVL_OFFSCREEN img{};
    img.u32PixelArrayFormat = 0x23;
    img.i32Width = c.img.rgb.w;
    img.i32Height = c.img.rgb.h;
    img.ppu8Plane[0] = c.yuyv.data();
    img.pi32Pitch[0] = c.img.rgb.w * 2;
    QFM_ENGINE* e = nullptr;
    QFM_InitialEngine(nullptr, &e);
    QFM_SetInputImage(e, &img);
    QFM_SetInputFaceOutline(e, c.img.outline16, 16);
    // Called for its side effect: no circles are asked for, but the regions and the geometry read
    // below belong to this detection, so it has to come first.
    QFM_IrisDetect(e, nullptr, nullptr);
    QFM_IRISGEOMETRY g{};
    QFM_GetIrisGeometry(e, &g);
    for (int i = 0; i < 2 && e->irisRegions; ++i) {
        // The region lies in the iris frame's coordinates, and the geometry maps it back to the
        // image. Clipping to the image keeps the later frame(box) from reaching outside the
        // matrix, which OpenCV rejects: a box from -5 to 40 becomes x 0, width 40.
        const QRECT b = QFM_IrisFrameBoxToImage(&e->irisRegions[i].rect, &g);
        c.region[i] =
            cv::Rect(b.left, b.top, b.right - b.left, b.bottom - b.top) & cv::Rect(0, 0, c.img.rgb.w, c.img.rgb.h);
    }
    QFM_ReleaseEngine(e);
}

// Built once, on the first call, and shared by reference, so both detectors and the checksum work
// on the same faces.
std::vector<Case>& Cases()
{
    static std::vector<Case> cases = [] {
        std::vector<Case> out;
        for (int i = 0; i < 24; ++i) {
            // The fields cycle with periods 5, 4, 3 and 2, which together repeat only after 60, so
            // the 24 specs all differ. For i = 7 the first three are 120, 0.1 and 0.
            eyes::EyeSpec s{100 + 10 * (i % 5),
                            0.085 + 0.005 * (i % 4),
                            i % 3 - 1,
                            i % 2,
                            0.7 + 0.05 * (i % 3),
                            i % 3,
                            3.0 + i % 4,
                            i % 2};
            Case c{eyes::DrawEyes(s, (unsigned)i + 11), {}, {}};
            // Must precede FindRegions, which hands this buffer to the engine.
            c.yuyv = testimg::ToYuyv(c.img.rgb);
            FindRegions(c);
            out.push_back(std::move(c));
        }
        return out;
    }();
    return cases;
}

// The centre is checked per axis, so a diagonal miss of 1.4 px still passes, while the radius
// tolerance is relative: a true radius of 10 accepts 9 to 11.
bool Close(double x, double y, double r, const eyes::Truth& t)
{
    return std::fabs(x - t.x) <= 1 && std::fabs(y - t.y) <= 1 && std::fabs(r - t.r) <= 0.1 * t.r;
}

// Set by the two detector benchmarks and printed by main after the run. The library may call a
// benchmark several times with growing iteration counts; plain assignment keeps the last call's
// figures. g_eyes comes from BM_IrisDetect alone.
int g_oursGood = 0, g_peerGood = 0, g_eyes = 0;

void BM_IrisDetect(benchmark::State& state)
{
    int good = 0, n = 0;
    for (auto _ : state)
        for (Case& c : Cases()) {
            QSVL_OFFSCREEN img{};
            img.u32PixelArrayFormat = 0x23;
            img.i32Width = c.img.rgb.w;
            img.i32Height = c.img.rgb.h;
            img.ppu8Plane[0] = c.yuyv.data();
            img.pi32Pitch[0] = c.img.rgb.w * 2;
            QFM_ENGINE* e = nullptr;
            QFM_InitialEngine(nullptr, &e);
            QFM_SetInputImage(e, &img);
            QFM_SetInputFaceOutline(e, c.img.outline16, 16);
            QFM_IRISCIRCLE out[2];
            QFM_IrisDetect(e, &out[0], &out[1]);
            QFM_ReleaseEngine(e);
            for (int i = 0; i < 2; ++i, ++n) good += Close(out[i].x, out[i].y, out[i].radius, c.img.iris[i]);
        }
    // Totals are divided by the iterations to give one pass over the faces: 24 faces with two eyes
    // add 48 to n each time, so g_eyes is 48.
    g_oursGood = good / (int)state.iterations();
    g_eyes = n / (int)state.iterations();
    state.SetItemsProcessed(state.iterations() * (int64_t)Cases().size());
}

void BM_HoughCircles(benchmark::State& state)
{
    int good = 0;
    for (auto _ : state)
        for (Case& c : Cases()) {
            // The same packed frame the engine reads.
            const cv::Mat frame(c.img.rgb.h, c.img.rgb.w, CV_8UC2, c.yuyv.data());
            for (int i = 0; i < 2; ++i) {
                // The same eye region the engine searches, its luma, with the same radius range.
                const double dist = std::hypot(c.img.iris[1].x - c.img.iris[0].x, c.img.iris[1].y - c.img.iris[0].y);
                // The radius limits scale with the distance between the drawn iris centres: at 100
                // px, rMin is 5 and rMax is 12 after truncation.
                const int rMin = (int)(dist * 10 / 192), rMax = (int)(dist / 8);
                const cv::Rect box = c.region[i];
                cv::Mat grey, smooth;
                cv::extractChannel(frame(box), grey, 0);
                cv::GaussianBlur(grey, smooth, cv::Size(5, 5), 1.5);
                std::vector<cv::Vec3f> found;
                cv::HoughCircles(smooth, found, cv::HOUGH_GRADIENT, 1, dist / 4, 80, 12, rMin, rMax);
                // Circles come strongest first, so only the first is judged. Its centre is
                // relative to the box and needs the box origin added; an eye with no circle counts
                // as a miss.
                if (!found.empty()) good += Close(found[0][0] + box.x, found[0][1] + box.y, found[0][2], c.img.iris[i]);
            }
        }
    g_peerGood = good / (int)state.iterations();
    state.SetItemsProcessed(state.iterations() * (int64_t)Cases().size());
}

// One detection per face outside the timing: a checksum of every circle and
// return code, so that a change to the detector shows whether its results moved.
void PrintCircleChecksum()
{
    uint64_t h = 1469598103934665603ull;
    // Feeds all eight bytes, lowest first, so negative return codes count in full and the order of
    // the calls affects the result. The unsigned product wraps by design.
    auto mix = [&](int64_t v) {
        for (int b = 0; b < 8; ++b) h = (h ^ (uint64_t)((v >> (8 * b)) & 0xFF)) * 1099511628211ull;
    };
    for (Case& c : Cases()) {
        QSVL_OFFSCREEN img{};
        img.u32PixelArrayFormat = 0x23;
        img.i32Width = c.img.rgb.w;
        img.i32Height = c.img.rgb.h;
        img.ppu8Plane[0] = c.yuyv.data();
        img.pi32Pitch[0] = c.img.rgb.w * 2;
        QFM_ENGINE* e = nullptr;
        QFM_InitialEngine(nullptr, &e);
        QFM_SetInputImage(e, &img);
        QFM_SetInputFaceOutline(e, c.img.outline16, 16);
        // Zeroed so that a circle the detector leaves unwritten still adds a fixed value to the
        // checksum.
        QFM_IRISCIRCLE out[2] = {};
        mix(QFM_IrisDetect(e, &out[0], &out[1]));
        QFM_IRISMASK m[2] = {};
        if (QFM_EnsureIrisMasks(e, &m[0], &m[1]) == 0)
            for (const QFM_IRISMASK& k : m) {
                // Mask rows are padded to a multiple of four bytes: width 13 has a pitch of 16.
                // Only the first w bytes of a row are mixed in, so padding can't change the
                // checksum.
                const int32_t w = k.rect.right - k.rect.left, hgt = k.rect.bottom - k.rect.top, p = (w + 3) & ~3;
                mix(k.i32ColorBased);
                for (int32_t y = 0; y < hgt; ++y)
                    for (int32_t x = 0; x < w; ++x) mix(k.pu8Mask[y * p + x]);
            }
        // Released only after the mask pixels have been read through the engine's pointers; the
        // circles are local copies and can wait.
        QFM_ReleaseEngine(e);
        for (const QFM_IRISCIRCLE& o : out) {
            mix(o.x);
            mix(o.y);
            mix(o.radius);
        }
    }
    std::printf("iris circles and masks checksum over %zu faces: %016llx\n", Cases().size(), (unsigned long long)h);
}

// ---- renderers on a 12 MP photo ----------------------------------------------------------

struct Photo {
    int w = 0, h = 0;
    std::vector<uint8_t> yuyv;
    face::Face f;
};

// Returns a Photo with empty yuyv when the picture can't be read, which BM_IrisRender tests for.
Photo& Big()
{
    static Photo p = [] {
        Photo p;
        testimg::Rgb src;
        if (!enginetest::ReadPng(enginetest::SkimageDataPath("astronaut.png"), src)) return p;
        p.w = 4000;
        p.h = 3000;
        cv::Mat in(src.h, src.w, CV_8UC3, src.px.data()), big;
        // Scaled to a 3000 x 3000 square, which leaves 500 grey columns on either side of the
        // 4000-wide canvas.
        cv::resize(in, big, cv::Size(p.h, p.h), 0, 0, cv::INTER_LINEAR);
        testimg::Rgb canvas;
        canvas.w = p.w;
        canvas.h = p.h;
        canvas.px.assign((size_t)p.w * p.h * 3, 150);
        const int ox = (p.w - p.h) / 2;
        for (int y = 0; y < p.h; ++y) std::memcpy(canvas.at(ox, y), big.ptr(y), (size_t)p.h * 3);
        p.yuyv = testimg::ToYuyv(canvas);
        const double s = (double)p.h / src.w;
        p.f = face::Astronaut();
        // Landmarks follow the same scale and shift as the pixels: for a 512-wide source, (225,
        // 125) lands on (1818, 732).
        for (auto& q : p.f.pts) q = QPOINT{(int)(q.x * s) + ox, (int)(q.y * s)};
        return p;
    }();
    return p;
}

void BM_IrisRender(benchmark::State& state)
{
    Photo& p = Big();
    if (p.yuyv.empty()) {
        state.SkipWithError("astronaut.png missing");
        return;
    }
    std::vector<uint8_t> tex(64 * 64, 60), lens((64 * 3) * 64), light(16 * 16, 0);
    for (size_t i = 0; i < lens.size(); i += 3) {
        lens[i] = 180;
        lens[i + 1] = 110;
        lens[i + 2] = 40;
    }
    // A filled disc around the centre of the 16 x 16 shape: (2, 7) is 5.5 away and set, (1, 7) is
    // 6.5 away and stays 0.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) light[y * 16 + x] = std::hypot(x - 7.5, y - 7.5) < 6 ? 255 : 0;
    const QFM_MODEL texM{0x10100011, 64, 64, {tex.data()}, {64}, nullptr, 0};
    const QFM_MODEL lensM{0x00700013, 64, 64, {lens.data()}, {192}, nullptr, 0};
    const QFM_MODEL lightM{0x10100011, 16, 16, {light.data()}, {16}, nullptr, 0};
    // The renderers get this copy, so the shared photo is unchanged for the next argument. It is
    // not refilled between iterations.
    std::vector<uint8_t> work = p.yuyv;
    QSVL_OFFSCREEN img{};
    img.u32PixelArrayFormat = 0x23;
    img.i32Width = p.w;
    img.i32Height = p.h;
    img.ppu8Plane[0] = work.data();
    img.pi32Pitch[0] = p.w * 2;
    QFM_ENGINE* e = nullptr;
    QFM_InitialEngine(nullptr, &e);
    QFM_SetInputImage(e, &img);
    const uint8_t* blob;
    int32_t blobLength;
    QFM_GetBasicModelData(&blob, &blobLength);
    QFM_SetModelData(e, blob, blobLength);
    QFM_SetInputFaceOutline(e, p.f.pts, 95);
    // Detection runs once, before the timed loop, so the loop measures rendering alone. A nonzero
    // code is only reported here.
    const int32_t found = QFM_IrisDetect(e, nullptr, nullptr);
    if (found != 0) std::printf("iris detection on the 12 MP photo: %d\n", found);
    QFM_SetIrisModel(e, &texM);
    QFM_SetLenModel(e, &lensM, 0);
    QFM_SetLightShape(e, &lightM);
    for (auto _ : state) {
        int32_t rc = 0;
        switch (state.range(0)) {
        case 0:
            rc = QFM_IrisColor(e, &img);
            break;
        case 1:
            rc = QFM_ContactLen(e, &img);
            break;
        default:
            rc = QFM_CatchLight(e, &img);
            break;
        }
        if (rc != 0) {
            state.SkipWithError("renderer failed");
            break;
        }
    }
    QFM_ReleaseEngine(e);
}

}  // namespace

BENCHMARK(BM_IrisDetect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoughCircles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IrisRender)->Arg(0)->Arg(1)->Arg(2)->ArgName("iris0_lens1_light2")->Unit(benchmark::kMillisecond);

// The checksum and the fixtures come before the benchmarks, and the hit counts are printed after
// them because the runs fill the globals.
int main(int argc, char** argv)
{
    Cases();  // the fixtures are drawn before any timing
    Big();
    PrintCircleChecksum();
    const int rc =
        lvbench::RunWithRatios(argc, argv, {{"iris detection, 24 faces", "BM_IrisDetect", "BM_HoughCircles"}});
    std::printf("circles within 1 px and 10 %% of the drawn truth: ours %d of %d, HoughCircles %d of %d\n", g_oursGood,
                g_eyes, g_peerGood, g_eyes);
    return rc;
}
