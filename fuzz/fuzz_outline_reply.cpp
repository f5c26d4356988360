// Face-outline service replies: any bytes as the service's reply, taken as
// seed points when the client deems the reply usable (a short or long reply
// is also tried cut or padded to a whole record). Every usable reply's seeds
// go through the fit's seed handling (unscaled and merged into the starting
// shape); one input in kFitEvery (chosen by its bytes, so a finding repeats)
// also runs the outline fit of a small face from those seeds and reads the
// fitted points back. The whole fit costs a few hundred milliseconds under
// the sanitizers whatever the face's size (the face is cut into a working
// image of a fixed size), which allowed about ten inputs a second: so some
// 250 inputs a second, a few thousand in a run's share of the budget.
// LUMVI_FUZZ_FIT_EVERY=1 fits every input (long runs).
#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bridge/FaceOutlineClient.h"
#include "bridge/core/EngineBellixa.h"
#include "fuzz_check.h"
#include "fuzz_support.h"
#include "qfp.h"

using namespace lv::bridge;

namespace {

constexpr int kSide = 112;
constexpr uint32_t kFitEvery = 256;

uint32_t fitEvery()
{
    static const uint32_t n = [] {
        const char* v = std::getenv("LUMVI_FUZZ_FIT_EVERY");
        const long n = v ? std::strtol(v, nullptr, 10) : 0;
        return n > 0 ? uint32_t(n) : kFitEvery;
    }();
    return n;
}

// FNV-1a of the input: which inputs run the whole fit.
uint32_t hashOf(const uint8_t* data, size_t size)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

std::vector<std::string> seeds()
{
    // 95 points around a face of 80 pixels, in the order of the outline.
    std::string points(kOutlineRecordBytes, '\0');
    auto* xy = reinterpret_cast<int32_t*>(points.data());
    for (int i = 0; i < 95; ++i) {
        xy[2 * i] = 20 + (i * 7) % 72;
        xy[2 * i + 1] = 20 + (i * 13) % 72;
    }
    std::string far(kOutlineRecordBytes, '\xff');
    return {points, far, "<response><error>busy</error></response>", std::string(100, 'x')};
}

using lvfuzz::check;

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) return 0;
    static const std::vector<uint8_t> model = [] {
        // Read in one piece: byte by byte through instrumented iterators it
        // took seconds of the target's budget.
        std::vector<uint8_t> bytes;
        if (FILE* f = std::fopen(LUMVI_OUTLINE_MODEL, "rb")) {
            std::fseek(f, 0, SEEK_END);
            const long n = std::ftell(f);
            std::fseek(f, 0, SEEK_SET);
            bytes.resize(n > 0 ? size_t(n) : 0);
            if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
            std::fclose(f);
        }
        return bytes;
    }();
    static std::vector<uint8_t> photo = [] {
        // YUYV: a bright oval face with dark eyes and mouth on a grey ground.
        std::vector<uint8_t> px(size_t(kSide) * kSide * 2);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                uint8_t* p = &px[(size_t(y) * kSide + x) * 2];
                const int dx = x - 56, dy = y - 56;
                const bool face = dx * dx * 5 + dy * dy * 4 < 1600 * 4;
                const bool eye = (dy > -14 && dy < -6) && ((dx > -22 && dx < -8) || (dx > 8 && dx < 22));
                const bool mouth = dy > 16 && dy < 24 && dx > -14 && dx < 14;
                p[0] = uint8_t(eye || mouth ? 50 : face ? 190 : 90);
                p[1] = uint8_t(x % 2 ? 150 : 115);
            }
        return px;
    }();
    QByteArray reply(reinterpret_cast<const char*>(data), qsizetype(size));
    if (FaceOutlineClient::usableReply(reply))
        check(reply.size() == kOutlineRecordBytes && !reply.startsWith("<response"));
    else
        reply = reply.leftJustified(kOutlineRecordBytes, '\0', true);
    if (!FaceOutlineClient::usableReply(reply)) return 0;

    // The seed handling of the fit's first stage, in the face box of the fit below.
    {
        int32_t seeds[95][2], shape[95][2];
        std::memcpy(seeds, reply.constData(), sizeof(seeds));
        const QFP_CROPBOX box{16, 16, 80, 80};
        QFP_DefaultShape(&box, shape);
        QPOINT keys[16];
        for (int i = 0; i < 16; ++i) keys[i] = QPOINT{shape[i * 5][0], shape[i * 5][1]};
        (void)QFP_SeedsUseKeyPoints(box.left, box.top, box.width, box.height, seeds);
        QFP_MergeSeedPoints(shape, box.left, box.top, box.width, box.height, keys, seeds);
    }
    if (hashOf(data, size) % fitEvery() != 0) return 0;

    // The fit the engine runs with the seeds, on the small photo itself.
    static std::vector<uint8_t> pool(kDetectPoolBytes);
    struct {
        QMEM_HANDLE pool;
    } holder{QMem_CreatePool(pool.data(), int32_t(pool.size()))};
    QSVL_OFFSCREEN image{};
    image.u32PixelArrayFormat = QSVL_PAF_YUYV;
    image.i32Width = kSide;
    image.i32Height = kSide;
    image.ppu8Plane[0] = photo.data();
    image.pi32Pitch[0] = kSide * 2;
    int32_t seedWords[2 * kOutlinePoints];
    std::memcpy(seedWords, reply.constData(), sizeof(seedWords));
    QPOINT out[kOutlinePoints] = {};
    const int32_t rc =
        QFP_FitOutline(&holder, image, 16, 16, 96, 96, model.data(), int32_t(model.size()), seedWords, 1, out);
    if (rc == QFACE_OK) {
        int64_t sum = 0;
        for (const QPOINT& p : out) sum += p.x + p.y;
        (void)sum;
    }
    QMem_ReleasePool(holder.pool);
    return 0;
}
