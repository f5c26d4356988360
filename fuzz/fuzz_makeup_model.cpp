// The makeup model data blob: read into an engine, every model kind read back,
// then the eye and lip masks of a face placed on a small frame.
#include <vector>

#include "fuzz_support.h"
#include "qfm_makeup.h"

namespace {

std::vector<std::string> seeds()
{
    const uint8_t* d = nullptr;
    int32_t n = 0;
    std::vector<std::string> out;
    if (QFM_GetBasicModelData(&d, &n) == 0 && d) out.push_back(lvfuzz::bytes(d, size_t(n)));
    return out;
}

// 95 outline points of a face about 90 pixels wide around (110, 100).
void facePoints(QPOINT pts[95])
{
    for (int i = 0; i < 95; ++i) {
        const int ring = i % 19;
        pts[i] = {70 + (ring * 80) / 18, 60 + ((i * 37) % 90)};
    }
    // eyes, lips in their usual order of rows
    for (int i = 39; i < 63; ++i) pts[i].y = 90 + (i % 4);
    for (int i = 75; i < 95; ++i) pts[i].y = 140 + (i % 6);
}

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    QFM_ENGINE* e = nullptr;
    if (QFM_InitialEngine(nullptr, &e) != 0) return 0;
    if (QFM_SetModelData(e, data, int32_t(size)) == 0) {
        for (int kind = 0; kind < QFM_KIND_COUNT; ++kind) {
            QFM_MODEL m{};
            QFM_GetModel(e, kind, &m);
            int32_t colors[4], count = 0;
            QFM_GetColors(e, kind, colors, &count);
        }
        const int w = 200, h = 200;
        std::vector<uint8_t> px(size_t(w) * h * 3, 128);
        QSVL_OFFSCREEN img{};
        img.u32PixelArrayFormat = QSVL_PAF_BGR24;
        img.i32Width = w;
        img.i32Height = h;
        img.ppu8Plane[0] = px.data();
        img.pi32Pitch[0] = w * 3;
        QPOINT pts[95];
        facePoints(pts);
        if (QFM_SetInputImage(e, &img) == 0 && QFM_SetInputFaceOutline(e, pts, 95) == 0) {
            QFM_MASK eye1{}, eye2{}, lips{};
            QFM_GetEyeMasks(e, &eye1, &eye2);
            QFM_GetLipMask(e, &lips);
        }
    }
    QFM_ReleaseEngine(e);
    return 0;
}
