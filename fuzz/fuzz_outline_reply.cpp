// Face-outline service replies: any bytes as the service's reply, taken as
// seed points when the client deems the reply usable (a short or long reply
// is also tried cut or padded to a whole record), then the outline fit of a
// small face from those seeds and the fitted points read back.
#include <QByteArray>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "bridge/FaceOutlineClient.h"
#include "bridge/core/EngineBellixa.h"
#include "fuzz_check.h"
#include "fuzz_support.h"
#include "qfp.h"

using namespace lv::bridge;

namespace {

constexpr int kSide = 112;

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
        std::ifstream in(LUMVI_OUTLINE_MODEL, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
