// Cascade tables of the face detector (stump and lookup-table models): the
// loaders, then a detector built with the table in its slot scanning a small
// textured frame. Input: one selector byte, then the table bytes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "detect/internal/qfd_cascade.h"
#include "fuzz_support.h"
#include "qfd_detect.h"
#include "qfd_models.h"

namespace {

std::vector<std::string> seeds()
{
    std::vector<std::string> out;
    // the smaller built-in tables, each behind the selector of its slot
    for (int id : {QFD_STUMP_MODEL4, QFD_STUMP_MODEL3, QFD_LUT_MODEL3, QFD_LUT_MODEL5}) {
        int32_t n = 0;
        const void* t = QFD_BuiltinModel(id, &n);
        if (t) out.push_back(std::string(1, char(id)) + lvfuzz::bytes(t, size_t(n)));
    }
    return out;
}

void detectWith(int slot, const void* table, int32_t bytes)
{
    const void* tables[QFD_MODEL_COUNT] = {};
    int32_t sizes[QFD_MODEL_COUNT] = {};
    tables[slot] = table;
    sizes[slot] = bytes;
    QFD_HANDLE h = nullptr;
    if (QFD_InitWithTables(nullptr, &h, 8, 4, 4, tables, sizes) != QFACE_OK) return;
    const int w = 64, hgt = 48;
    std::vector<uint8_t> px(size_t(w) * hgt * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i * 37) ^ (i >> 5));
    QSVL_OFFSCREEN img{};
    img.u32PixelArrayFormat = QSVL_PAF_BGR24;
    img.i32Width = w;
    img.i32Height = hgt;
    img.ppu8Plane[0] = px.data();
    img.pi32Pitch[0] = w * 3;
    QRECT rects[4];
    int32_t codes[4];
    QFD_FACERES res{rects, 0, codes};
    QFD_DetectFaces(nullptr, h, &img, &res, nullptr, nullptr);
    QFD_Uninit(nullptr, h);
}

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) return 0;
    const int slot = data[0] % QFD_MODEL_COUNT;
    // tables are read in place as 4-byte words
    std::vector<uint32_t> table(std::max<size_t>(1, (size - 1 + 3) / 4));
    std::memcpy(table.data(), data + 1, size - 1);
    const int32_t bytes = int32_t(size - 1);
    if (slot <= QFD_STUMP_MODEL4) {
        QFD_STUMPCASCADE* c = QFD_LoadStumpCascade(nullptr, nullptr, table.data(), bytes, 5);
        if (!c) return 0;
        QFD_ReleaseStumpCascade(&c, nullptr);
        // mirrors need their parent: scan with the upright slot instead
        detectWith(QFD_STUMP_MODEL0, table.data(), bytes);
    } else {
        QFD_LUTCASCADE* c = QFD_LoadLutCascade(nullptr, nullptr, table.data(), bytes, 5);
        if (!c) return 0;
        QFD_ReleaseLutCascade(&c, nullptr);
        detectWith(slot == QFD_LUT_MODEL1 ? QFD_LUT_MODEL0
                                          : (slot == QFD_LUT_MODEL3 || slot == QFD_LUT_MODEL5 ? slot - 1 : slot),
                   table.data(), bytes);
    }
    return 0;
}
