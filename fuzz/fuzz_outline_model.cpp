// Readers of the feature-point models: the outline model file (1.2 MB: the
// input patches it at an offset it chooses, the rest stays as shipped in
// resources/models/outline.dat when present, else zeros) fitted on a small
// synthetic frame with a box from the input, and the packed nose and mouth
// cascades scanning a small image.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "detect/internal/qcv.h"
#include "fuzz_support.h"
#include "points/internal/qfp_haar.h"
#include "qfp.h"

extern "C" const unsigned char* const qfp_nose_cascade;
extern "C" const unsigned int qfp_nose_cascade_size;

namespace {

const std::vector<uint8_t>& baseModel()
{
    static const std::vector<uint8_t> model = [] {
        std::ifstream f(LUMVI_OUTLINE_MODEL, std::ios::binary);
        std::vector<uint8_t> m((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        m.resize(QFP_OUTLINE_MODEL_SIZE);
        return m;
    }();
    return model;
}

std::vector<std::string> seeds()
{
    std::vector<std::string> out;
    // outline fits: mode 0, box, offset, patch bytes
    for (int box : {40, 120}) {
        std::string s(1, '\0');
        const int32_t v[5] = {20, 20, 20 + box, 20 + box, 4096 * box};
        s += lvfuzz::bytes(v, sizeof(v));
        s += lvfuzz::bytes(baseModel().data() + 4096 * box, 256);
        out.push_back(s);
    }
    // the built-in nose cascade (mode 1)
    if (qfp_nose_cascade) out.push_back(std::string(1, '\1') + lvfuzz::bytes(qfp_nose_cascade, qfp_nose_cascade_size));
    return out;
}

void fitOutline(FuzzedDataProvider& in)
{
    static std::vector<uint8_t> model;
    model = baseModel();
    const int32_t l = in.ConsumeIntegral<int32_t>(), t = in.ConsumeIntegral<int32_t>();
    const int32_t r = in.ConsumeIntegral<int32_t>(), b = in.ConsumeIntegral<int32_t>();
    const uint32_t at = in.ConsumeIntegral<uint32_t>() % QFP_OUTLINE_MODEL_SIZE;
    const std::vector<uint8_t> patch = in.ConsumeBytes<uint8_t>(QFP_OUTLINE_MODEL_SIZE - at);
    if (!patch.empty()) std::memcpy(model.data() + at, patch.data(), patch.size());
    const int w = 96, h = 80;
    std::vector<uint8_t> px(size_t(w) * h * 2);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i & 1 ? 128 : 60 + (i * 7) % 150);
    QSVL_OFFSCREEN img{};
    img.u32PixelArrayFormat = QSVL_PAF_YUYV;
    img.i32Width = w;
    img.i32Height = h;
    img.ppu8Plane[0] = px.data();
    img.pi32Pitch[0] = w * 2;
    QFP_MEMHOLDER holder{nullptr};
    QPOINT out[95];
    QFP_FitOutline(&holder, img, l, t, r, b, model.data(), int32_t(model.size()), nullptr, 0, out);
}

void scanHaar(const uint8_t* data, size_t size)
{
    QFP_HAARCASCADE* c = QFP_LoadHaarCascade(nullptr, data, int32_t(size));
    if (!c) return;
    const int w = 48, h = 40;
    std::vector<uint8_t> px(size_t(w) * h);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i * 13) ^ (i >> 3));
    QCV_STORAGE* st = QCV_CreateStorage(nullptr, 0);
    int32_t found = 0;
    if (st) QFP_DetectObjects(nullptr, px.data(), w, h, w, c, st, 1.3, 2, &found);
    QCV_ReleaseStorage(&st);
    QFP_ReleaseHaarCascade(&c, nullptr);
}

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) return 0;
    if (data[0] & 1) {
        scanHaar(data + 1, size - 1);
        return 0;
    }
    FuzzedDataProvider in(data + 1, size - 1);
    fitOutline(in);
    return 0;
}
