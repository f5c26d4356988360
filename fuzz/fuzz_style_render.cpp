// Style files (".cng"): any bytes loaded as a style into an engine holding a
// small face, then, when the style loads, the whole look rendered onto the
// photo. Every model word the loader sets must name a held model.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_support.h"
#include "qff.h"
#include "style_blob_writer.h"

namespace {

constexpr int kSide = 128;

// A frontal face about 90 pixels wide: the 95 outline points (contour, brows,
// eyes, nose, outer and inner lips) of a photographed face moved to the frame.
const QPOINT kFace95[95] = {
    {181, 80},  {181, 87},  {181, 94},  {181, 101}, {183, 113}, {186, 125}, {190, 137}, {196, 149}, {205, 162},
    {222, 177}, {240, 163}, {251, 151}, {258, 139}, {264, 127}, {268, 115}, {270, 103}, {270, 96},  {270, 89},
    {270, 82},  {191, 90},  {194, 88},  {199, 87},  {204, 88},  {209, 89},  {214, 91},  {209, 92},  {204, 91},
    {199, 91},  {194, 92},  {237, 93},  {242, 91},  {247, 90},  {252, 91},  {256, 92},  {260, 94},  {256, 95},
    {251, 94},  {246, 94},  {241, 95},  {193, 100}, {196, 98},  {199, 97},  {203, 97},  {207, 98},  {210, 99},
    {212, 101}, {209, 103}, {206, 104}, {203, 105}, {199, 104}, {196, 102}, {234, 103}, {237, 101}, {241, 100},
    {246, 99},  {251, 100}, {255, 101}, {259, 103}, {255, 105}, {251, 106}, {246, 107}, {241, 106}, {237, 105},
    {223, 102}, {223, 110}, {223, 118}, {214, 124}, {218, 128}, {223, 129}, {225, 128}, {228, 128}, {232, 124},
    {216, 120}, {230, 120}, {223, 125}, {203, 140}, {208, 138}, {214, 137}, {223, 138}, {232, 137}, {238, 138},
    {244, 141}, {239, 147}, {232, 151}, {223, 153}, {214, 151}, {207, 146}, {206, 141}, {214, 142}, {223, 142},
    {232, 142}, {241, 141}, {232, 147}, {223, 148}, {214, 147}};
// Moves the face into the 128-pixel frame: x 181 to 270 becomes 16 to 105, and y 80 to 177 becomes
// 15 to 112. The feature bands painted in the photo are placed for this shift and must move with
// it.
constexpr int kShiftX = -165, kShiftY = -65;

std::vector<std::string> seeds()
{
    std::vector<std::string> out;
    // With the error code passed in, a style folder that can't be opened gives an empty range
    // instead of an exception, and the generated seeds still follow.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(LUMVI_STYLE_DIR, ec)) {
        std::ifstream in(entry.path(), std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // One block of every tag, with a small raw model where the tag takes one.
    for (int tag = 1; tag <= 28; ++tag) {
        styleblob::Writer w;
        styleblob::Block b;
        b.tag = tag;
        b.level = 60;
        if (styleblob::TagHasModel(tag)) {
            b.model.kind = styleblob::Model::kRawPlanes;
            b.model.anchors = {{10, 10}, {20, 10}, {15, 20}};
            // Odd tags take format 51 and even tags 18, so both plane layouts occur among the
            // seeds: one plane of pitch 24, or two of pitch 8, each with four rows to match the
            // height.
            b.model.format = tag % 2 ? 51 : 18;
            b.model.width = 8;
            b.model.height = 4;
            const int planes = b.model.format == 51 ? 1 : 2, pitch = b.model.format == 51 ? 24 : 8;
            for (int i = 0; i < planes; ++i) {
                b.model.pitch.push_back(pitch);
                b.model.planes.emplace_back(size_t(pitch) * 4, uint8_t(40 * (i + 1)));
            }
        }
        if (styleblob::TagHasList(tag)) b.list = {0x3A2AD0, 0x5A4A8A};
        b.name = "t" + std::to_string(tag);
        w.AddStyleName("look");
        // A block the writer turns down gives no seed, so there may be fewer than one per tag.
        if (w.Add(b)) out.push_back(lvfuzz::bytes(w.Bytes().data(), w.Bytes().size()));
    }
    return out;
}

// Indices into QFF_PARAM::w that are checked after a load. A further word that holds a model has
// to be added here, or a dangling value in it goes unnoticed.
const int kModelWords[] = {25, 29, 32, 35, 39, 41, 53, 59, 65, 67, 79, 86};

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    // Allocated once and handed to a new pool on each run; the bytes are not cleared in between.
    static std::vector<uint8_t> pool(24 << 20);
    static std::vector<uint8_t> photo = [] {
        // YUYV skin-toned frame with darker eyes and lips so every mask has edges.
        std::vector<uint8_t> px(size_t(kSide) * kSide * 2);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                uint8_t* p = &px[(size_t(y) * kSide + x) * 2];
                // The first band covers rows 31 to 41 over the full width, the second rows 71 to
                // 89 and columns 36 to 79, where the shifted eye and lip points lie.
                const bool feature = (y > 30 && y < 42) || (y > 70 && y < 90 && x > 35 && x < 80);
                // The sum binds before the conditional, so features are a flat 70 and skin varies
                // from 170 to 185.
                p[0] = uint8_t(feature ? 70 : 170 + (x ^ y) % 16);
                // In YUYV the second byte is U for even pixels and V for odd ones, so each pair
                // shares 110 and 150.
                p[1] = uint8_t(x % 2 ? 150 : 110);
            }
        return px;
    }();
    QMEM_HANDLE h = QMem_CreatePool(pool.data(), int32_t(pool.size()));
    QFF_INIT init{};
    QFM_GetBasicModelData(&init.pu8ModelData, &init.i32ModelLength);
    QFF_ENGINE* e = nullptr;
    if (QFF_Create(h, &init, &e) != 0) {
        // The engine was created from the pool, so it is released first, here and at the normal
        // end.
        QFF_Release(e);
        QMem_ReleasePool(h);
        return 0;
    }
    QSVL_OFFSCREEN in{};
    in.u32PixelArrayFormat = QSVL_PAF_YUYV;
    in.i32Width = kSide;
    in.i32Height = kSide;
    in.ppu8Plane[0] = photo.data();
    in.pi32Pitch[0] = kSide * 2;
    std::vector<uint8_t> rendered(photo.size());
    // Copies format, size and pitch; only the plane differs, so the static photo is not the
    // render's target and stays the same for later runs.
    QSVL_OFFSCREEN out = in;
    out.ppu8Plane[0] = rendered.data();
    QPOINT pts[95];
    for (int i = 0; i < 95; ++i) pts[i] = {kFace95[i].x + kShiftX, kFace95[i].y + kShiftY};
    QFF_FACES faces{};
    faces.i32Count = 1;
    // Shifted like the points, so both describe the same face: the rectangle becomes 15, 21, 105,
    // 113.
    faces.rects[0] = {180 + kShiftX, 86 + kShiftY, 270 + kShiftX, 178 + kShiftY};
    QFF_KEYPOINTS kp{};
    kp.face[0] = QFF_POINTLIST{pts, 95};
    QFF_PARAM param;
    if (QFF_ResetFaceInImage(e, &in, &faces, &kp, &param, nullptr, 0) == QFF_OK) {
        // An empty input goes in as a null pointer with length 0. The size limit above keeps the
        // cast to int32_t exact.
        const int32_t rc = QFF_LoadParamFromConfig(e, &param, size ? data : nullptr, int32_t(size));
        // Arbitrary bytes may fail to load, but only with a block error or for lack of memory; any
        // other code is a failure.
        if (rc != QFF_OK && rc != QFF_ERR_STYLE_BLOCK && rc != QFF_ERR_NOMEM) __builtin_trap();
        if (rc == QFF_OK) {
            // Zero means no model is set. The words are checked before rendering.
            for (int w : kModelWords)
                if (param.w[w] && !QFF_GetModel(e, param.w[w])) __builtin_trap();
            (void)QFF_GetStyleName(e);
            (void)QFF_Process(e, &in, &param, nullptr, &out, nullptr, nullptr);
        }
    }
    QFF_Release(e);
    QMem_ReleasePool(h);
    return 0;
}
