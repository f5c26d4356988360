// Camera and photo frames handed to the still detector and the tracker: every
// accepted format, small sizes, pitches and pixel bytes from the input. Each
// plane lives in its own exactly sized block, so a read past a plane is caught.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "fuzz_support.h"
#include "qfd_detect.h"
#include "qft.h"

namespace {

// A format is picked by a byte modulo 8, so the order is part of the input format. The count 8 is
// also written out in seeds() and makeFrame() and must change with this list.
const uint32_t kFormats[] = {QSVL_PAF_BGR24, QSVL_PAF_YUYV, QSVL_PAF_I420, QSVL_PAF_I422,
                             QSVL_PAF_NV12,  QSVL_PAF_NV21, QSVL_PAF_NV16, QSVL_PAF_GRAY};

std::vector<std::string> seeds()
{
    std::vector<std::string> out;
    for (uint8_t f = 0; f < 8; ++f)
        for (uint8_t side : {2, 3, 17, 40}) {
            std::string s = {char(f), char(side), char(side), 0, 0, 0, 0};
            for (int i = 0; i < 64; ++i) s.push_back(char(i * 29));
            out.push_back(s);
        }
    return out;
}

// The planes own the pixels and img only points into them, so a Frame must outlive the calls that
// use it, and a copy would still point at the first one's blocks. Planes a format lacks stay null
// with pitch 0.
struct Frame {
    std::vector<uint8_t> planes[3];
    QSVL_OFFSCREEN img{};
};

// Plane sizes of a w x h frame: bytes per row and rows of each plane.
void planeShape(uint32_t f, int w, int h, int rowBytes[3], int rows[3])
{
    // Chroma sizes round up, so an odd last column or row keeps its sample: w = 5 gives cw = 3,
    // and a YUYV row of 4 * 3 = 12 bytes.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    rowBytes[0] = w, rows[0] = h, rowBytes[1] = rowBytes[2] = rows[1] = rows[2] = 0;
    switch (f) {
    case QSVL_PAF_BGR24:
        rowBytes[0] = 3 * w;
        break;
    case QSVL_PAF_YUYV:
        rowBytes[0] = 4 * cw;
        break;
    case QSVL_PAF_I420:
        rowBytes[1] = rowBytes[2] = cw, rows[1] = rows[2] = ch;
        break;
    case QSVL_PAF_I422:
        rowBytes[1] = rowBytes[2] = cw, rows[1] = rows[2] = h;
        break;
    case QSVL_PAF_NV12:
    case QSVL_PAF_NV21:
        // Both chroma components are interleaved in one plane, hence two bytes per chroma column;
        // the third plane stays empty.
        rowBytes[1] = 2 * cw, rows[1] = ch;
        break;
    case QSVL_PAF_NV16:
        rowBytes[1] = 2 * cw, rows[1] = h;
        break;
    default:
        break;
    }
}

void makeFrame(FuzzedDataProvider& in, Frame& fr)
{
    const uint32_t f = kFormats[in.ConsumeIntegral<uint8_t>() % 8];
    const int w = in.ConsumeIntegralInRange<int>(0, 64);
    const int h = in.ConsumeIntegralInRange<int>(0, 64);
    int rowBytes[3], rows[3];
    planeShape(f, w, h, rowBytes, rows);
    fr.img.u32PixelArrayFormat = f;
    fr.img.i32Width = w;
    fr.img.i32Height = h;
    for (int p = 0; p < 3; ++p) {
        // Drawn before the empty-plane test, so every format uses up three padding values.
        // Skipping empty planes also keeps rows - 1 below from becoming a huge size_t.
        const int pitch = rowBytes[p] + in.ConsumeIntegralInRange<int>(0, 3);
        if (rows[p] == 0) continue;
        // The last row carries no padding. For BGR24 at 5 x 3 with 2 bytes of padding the pitch is
        // 17 and the block 17 * 2 + 15 = 49 bytes, not 51.
        fr.planes[p].resize(size_t(pitch) * (rows[p] - 1) + rowBytes[p]);
        for (uint8_t& b : fr.planes[p]) b = in.ConsumeIntegral<uint8_t>();
        fr.img.ppu8Plane[p] = fr.planes[p].data();
        fr.img.pi32Pitch[p] = pitch;
    }
}

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Once the input runs out, the provider returns the lowest value of a range, so an empty input
    // means the detector with a 0 x 0 BGR24 frame.
    FuzzedDataProvider in(data, size);
    const bool tracker = in.ConsumeBool();
    Frame fr;
    makeFrame(in, fr);
    if (!tracker) {
        // Built on the first detector input and kept for the process, so later inputs reuse the
        // same handle.
        static QFD_HANDLE detector = [] {
            QFD_HANDLE h = nullptr;
            QFD_Init(nullptr, &h, 8, 4, 4);
            return h;
        }();
        QRECT rects[4];
        int32_t codes[4];
        QFD_FACERES res{rects, 0, codes};
        QFD_DetectFaces(nullptr, detector, &fr.img, &res, nullptr, nullptr);
        return 0;
    }
    // Unlike the detector, the tracker is made anew for each input, because its setup takes the
    // frame itself.
    QFT_ENGINE* e = nullptr;
    QFT_FACERES res{};
    if (QFT_Init(nullptr, &fr.img, &res, &e, 1, 4, 4) != QFACE_OK) return 0;
    QFT_Process(nullptr, e, &fr.img, &res, 0, nullptr, nullptr, nullptr, nullptr);
    QRECT* rects = res.rcFace;
    QFT_Uninit(nullptr, &e, &rects);
    return 0;
}
