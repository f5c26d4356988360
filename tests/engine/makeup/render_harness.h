// Harness of the makeup renderer tests: a photo or synthetic face in one of
// the engine's layouts, a makeup engine set up on it inside a memory pool,
// the renderers by name with a level setter each, and per-pixel change maps.
#pragma once

// Set-up calls are checked with EXPECT_EQ in the tests; the benchmarks
// define RENDER_EXPECT_OK before including this header.
#ifndef RENDER_EXPECT_OK
#include <gtest/gtest.h>
// A failed call is reported and the set-up goes on. Any replacement has to evaluate its argument,
// because the engine is created and configured inside these macro calls.
#define RENDER_EXPECT_OK(call) EXPECT_EQ((call), 0)
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "face_fixture.h"
#include "qfm_makeup.h"
#include "rgb_util.h"

namespace render {

// An RGB picture in one input layout: 0x23 (Y0 Cb Y1 Cr), 0x423 (planar
// 4:2:0) or 0x223 (Y + interleaved Cb Cr, half height).
struct Frame {
    uint32_t code = 0x23;
    int w = 0, h = 0;
    // Layout 0x23 uses only the first buffer, 0x223 the first two and 0x423 all three; unused ones
    // stay empty. The plane pointers in img refer to these buffers.
    std::vector<uint8_t> p[3];
    QSVL_OFFSCREEN img{};

    Frame() = default;
    // An odd last column or row is dropped, so 513 becomes 512. The chroma averaging below relies
    // on complete pairs and 2 x 2 blocks.
    Frame(const testimg::Rgb& rgb, uint32_t c) : code(c), w(rgb.w & ~1), h(rgb.h & ~1)
    {
        // Converted at full resolution first, so that chroma can be averaged over neighbouring
        // pixels afterwards.
        std::vector<int> Y((size_t)w * h), U((size_t)w * h), V((size_t)w * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* s = rgb.at(x, y);
                testimg::ToYCbCr(s[0], s[1], s[2], Y[(size_t)y * w + x], U[(size_t)y * w + x], V[(size_t)y * w + x]);
            }
        img.u32PixelArrayFormat = c;
        img.i32Width = w;
        img.i32Height = h;
        if (c == 0x23) {
            p[0].resize((size_t)w * 2 * h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; x += 2) {
                    uint8_t* o = &p[0][(size_t)y * w * 2 + 2 * x];
                    const size_t i = (size_t)y * w + x;
                    o[0] = (uint8_t)Y[i];
                    // One chroma sample serves two pixels; the added 1 rounds halves up, so 100
                    // and 103 give 102.
                    o[1] = (uint8_t)((U[i] + U[i + 1] + 1) / 2);
                    o[2] = (uint8_t)Y[i + 1];
                    o[3] = (uint8_t)((V[i] + V[i + 1] + 1) / 2);
                }
            img.ppu8Plane[0] = p[0].data();
            img.pi32Pitch[0] = w * 2;
            return;
        }
        p[0].resize((size_t)w * h);
        for (size_t i = 0; i < p[0].size(); ++i) p[0][i] = (uint8_t)Y[i];
        img.ppu8Plane[0] = p[0].data();
        img.pi32Pitch[0] = w;
        // Mean of a 2 x 2 block, rounded to nearest: 10, 10, 11, 11 add up to 42, and (42 + 2) / 4
        // is 11. x and y have to be even, which keeps the right and lower neighbours inside the
        // picture.
        auto avg = [&](const std::vector<int>& C, int x, int y) {
            const size_t i = (size_t)y * w + x;
            return (uint8_t)((C[i] + C[i + 1] + C[i + w] + C[i + w + 1] + 2) / 4);
        };
        if (c == 0x423) {
            for (int k = 1; k <= 2; ++k) {
                p[k].resize((size_t)(w / 2) * (h / 2));
                for (int y = 0; y < h; y += 2)
                    for (int x = 0; x < w; x += 2) p[k][(size_t)(y / 2) * (w / 2) + x / 2] = avg(k == 1 ? U : V, x, y);
                img.ppu8Plane[k] = p[k].data();
                img.pi32Pitch[k] = w / 2;
            }
        } else {
            // Any code other than 0x23 and 0x423 ends up here and is laid out with interleaved
            // chroma. A chroma row is w bytes long, with w / 2 pairs.
            p[1].resize((size_t)w * (h / 2));
            for (int y = 0; y < h; y += 2)
                for (int x = 0; x < w; x += 2) {
                    p[1][(size_t)(y / 2) * w + x] = avg(U, x, y);
                    p[1][(size_t)(y / 2) * w + x + 1] = avg(V, x, y);
                }
            img.ppu8Plane[1] = p[1].data();
            img.pi32Pitch[1] = w;
        }
    }
    // Goes through the assignment, since a member-wise copy would leave the plane pointers on the
    // buffers of the other frame.
    Frame(const Frame& o) { *this = o; }
    Frame& operator=(const Frame& o)
    {
        code = o.code;
        w = o.w;
        h = o.h;
        img = o.img;
        for (int k = 0; k < 3; ++k) {
            p[k] = o.p[k];
            // Pointed at this frame's own buffer again after img was copied, so a renderer drawing
            // on a copy leaves the original unchanged for comparison.
            img.ppu8Plane[k] = p[k].empty() ? nullptr : p[k].data();
        }
        return *this;
    }

    // Compares the stored bytes alone, not the layout code or the size.
    bool operator==(const Frame& o) const { return p[0] == o.p[0] && p[1] == o.p[1] && p[2] == o.p[2]; }

    // Luma, Cb and Cr of pixel (x, y).
    void At(int x, int y, int& Y, int& U, int& V) const
    {
        if (code == 0x23) {
            // Start of the four-byte group holding x. For x = 5 that is byte 8 of the row, and the
            // odd column takes its luma from offset 2.
            const uint8_t* q = &p[0][(size_t)y * w * 2 + 4 * (x / 2)];
            Y = q[(x & 1) ? 2 : 0];
            U = q[1];
            V = q[3];
        } else if (code == 0x423) {
            Y = p[0][(size_t)y * w + x];
            U = p[1][(size_t)(y / 2) * (w / 2) + x / 2];
            V = p[2][(size_t)(y / 2) * (w / 2) + x / 2];
        } else {
            Y = p[0][(size_t)y * w + x];
            // Clearing the lowest bit finds the Cb of the pair: columns 4 and 5 both read bytes 4
            // and 5 of the chroma row.
            U = p[1][(size_t)(y / 2) * w + (x & ~1)];
            V = p[1][(size_t)(y / 2) * w + (x & ~1) + 1];
        }
    }

    testimg::Rgb ToRgb() const
    {
        testimg::Rgb im;
        im.w = w;
        im.h = h;
        im.px.resize((size_t)w * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Pixels sharing a chroma sample all get it unchanged; nothing is interpolated
                // between samples.
                int Y, U, V, r, g, b;
                At(x, y, Y, U, V);
                testimg::ToRgb(Y, U, V, r, g, b);
                uint8_t* o = im.at(x, y);
                o[0] = (uint8_t)r;
                o[1] = (uint8_t)g;
                o[2] = (uint8_t)b;
            }
        return im;
    }
};

// Per pixel: the largest change of Y, Cb or Cr between two frames.
inline std::vector<int> Change(const Frame& a, const Frame& b)
{
    // Sized and scanned by a, so b has to be at least as large. The layouts may differ, because
    // both are read through At.
    std::vector<int> d((size_t)a.w * a.h);
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            int y0, u0, v0, y1, u1, v1;
            a.At(x, y, y0, u0, v0);
            b.At(x, y, y1, u1, v1);
            // A change to one chroma sample shows up at each pixel that shares it: two in 0x23,
            // four in the other layouts.
            d[(size_t)y * a.w + x] = std::max({std::abs(y0 - y1), std::abs(u0 - u1), std::abs(v0 - v1)});
        }
    return d;
}

// The buffer is the pool's entire memory, so engines and images allocated from it have to be
// released before the Pool is destroyed; declaring it first in a test ensures that. buf also has
// to stay ahead of h, which is created from its data.
struct Pool {
    std::vector<uint8_t> buf;
    QMEM_HANDLE h;
    explicit Pool(int bytes = 12 << 20) : buf((size_t)bytes), h(QMem_CreatePool(buf.data(), bytes)) {}
    ~Pool() { QMem_ReleasePool(h); }
    // Bytes in use, or -1 for a broken chain.
    int64_t InUse() const
    {
        int64_t used = 0;
        // The callback is passed as a plain function pointer and cannot capture, so the running
        // total travels through the context argument. Blocks not in use are left out of the sum.
        const int32_t n = QMem_WalkPool(
            h,
            [](void* ctx, void*, int32_t size, int32_t inUse) {
                if (inUse) *(int64_t*)ctx += size;
            },
            &used);
        return n < 0 ? -1 : used;
    }
};

// A makeup engine on a frame with the basic models, every feature off.
struct Engine {
    QFM_ENGINE* e = nullptr;
    // The image and the model data are set before the face outline. AllOff comes last, so the
    // engine starts with zero levels whatever the set-up calls left behind.
    Engine(QMEM_HANDLE h, Frame& f, const QPOINT* pts, int count)
    {
        RENDER_EXPECT_OK(QFM_InitialEngine(h, &e));
        RENDER_EXPECT_OK(QFM_SetInputImage(e, &f.img));
        const uint8_t* d;
        int32_t n;
        QFM_GetBasicModelData(&d, &n);
        RENDER_EXPECT_OK(QFM_SetModelData(e, d, n));
        QFM_EnableAdaptiveLipMask(e, 1);
        RENDER_EXPECT_OK(QFM_SetInputFaceOutline(e, pts, count));
        AllOff(e);
    }
    // Needs the pool to be still there, so an Engine has to be declared after its Pool.
    ~Engine() { QFM_ReleaseEngine(e); }
    // Zeroes intensities and the eyebrow thickness only. Colours, models and the lower eye line
    // and eyelash switches stay as an earlier setter left them.
    static void AllOff(QFM_ENGINE* e)
    {
        const int32_t zero[4] = {0, 0, 0, 0};
        QFM_SetLipStickIntensity(e, 0);
        QFM_SetLipGlossIntensity(e, 0);
        QFM_SetLipSmoothIntensity(e, 0);
        QFM_SetLipTattoosIntensity(e, 0);
        QFM_SetBlushMultiIntensity(e, zero, 4);
        QFM_SetEyeShadowMultiIntensity(e, zero, 4);
        QFM_SetEyeSparkleMultiIntensity(e, zero, 4);
        QFM_SetEyeGlitterIntensity(e, 0);
        // These follow the four-entry calls, so the last count passed for blush and eye shadow is
        // 1, while for sparkle it is 4.
        QFM_SetEyeShadowMultiIntensity(e, zero, 1);
        QFM_SetBlushMultiIntensity(e, zero, 1);
        QFM_SetEyeLashIntensity(e, 0);
        QFM_SetEyeLineIntensity(e, 0);
        QFM_SetEyebrowIntensity(e, 0);
        QFM_SetEyebrowThickness(e, 0);
    }
    // Builds the caches the renderers keep (masks, curves) so that pool use
    // can be compared around one call.
    void Warm()
    {
        // The results are thrown away, and m1 is reused for the lip mask; the calls are made for
        // their effect on the engine. Run this before taking the first pool reading.
        QFM_MASK m1, m2;
        QFM_GetEyeMasks(e, &m1, &m2);
        QFM_GetAdaptiveLipMask(e, &m1);
        QFM_POINTLIST a, b;
        QFM_GetLipCurves(e, &a, &b);
    }
};

struct Renderer {
    const char* name;
    // Call set before run: it passes the level and the options to the engine, and run then draws
    // on the given image.
    std::function<void(QFM_ENGINE*, int level)> set;
    int32_t (*run)(QFM_ENGINE*, QSVL_OFFSCREEN*);
};

// The eye line without its lower liner.
inline Renderer UpperEyeLine()
{
    // Shares its name with the entry in Renderers(), so ByName("eye line") returns that one, with
    // the lower liner on.
    return {"eye line",
            [](QFM_ENGINE* e, int l) {
                QFM_SetEyeLineIntensity(e, l);
                // Switched off explicitly, since the list entry switches it on and AllOff does not
                // reset it.
                QFM_EnableLowerEyeLine(e, 0);
            },
            QFM_EyeLine};
}

inline const std::vector<Renderer>& Renderers()
{
    // Built on the first call and kept for the whole run, so references to the list and its
    // entries stay valid.
    static const std::vector<Renderer> r = {
        {"lipstick",
         [](QFM_ENGINE* e, int l) {
             QFM_SetLipStickColor(e, 0x3A22D0);
             QFM_SetLipStickIntensity(e, l);
             QFM_SetLipGlossIntensity(e, l);
         },
         QFM_LipStick},
        {"lip tattoo",
         [](QFM_ENGINE* e, int l) {
             // Takes the engine's current tattoo model, changes only its format and hands it back,
             // so the rest of the model stays as loaded.
             QFM_MODEL m;
             QFM_GetModel(e, QFM_KIND_TATTOO, &m);
             m.u32Format = 0x33;
             QFM_SetLipTattoosModel(e, &m);
             QFM_SetLipTattoosIntensity(e, l);
         },
         QFM_LipTattoos},
        {"blush", [](QFM_ENGINE* e, int l) { QFM_SetBlushIntensity(e, l); }, QFM_Blush},
        {"eye line",
         [](QFM_ENGINE* e, int l) {
             QFM_SetEyeLineIntensity(e, l);
             QFM_EnableLowerEyeLine(e, 1);
         },
         QFM_EyeLine},
        {"eyelash",
         [](QFM_ENGINE* e, int l) {
             QFM_SetEyeLashIntensity(e, l);
             QFM_EnableLowerEyeLash(e, 1);
         },
         QFM_EyeLash},
        {"eye shadow",
         [](QFM_ENGINE* e, int l) {
             // One level drives shadow, sparkle and glitter together; the two multi setters take
             // arrays, here with a single entry.
             const int32_t lv[1] = {l}, sp[1] = {l};
             QFM_SetEyeShadowMultiIntensity(e, lv, 1);
             QFM_SetEyeSparkleMultiIntensity(e, sp, 1);
             QFM_SetEyeGlitterIntensity(e, l);
         },
         QFM_EyeShadow},
        {"eyebrow",
         [](QFM_ENGINE* e, int l) {
             QFM_SetEyeBrowColor(e, 0x203050);
             QFM_SetEyebrowIntensity(e, l);
             QFM_SetEyebrowThickness(e, l);
         },
         QFM_Eyebrow},
    };
    return r;
}

inline const Renderer& ByName(const std::string& n)
{
    for (const Renderer& r : Renderers())
        if (n == r.name) return r;
    // An unknown name ends in an exception carrying that name, so a misspelt renderer cannot be
    // passed over silently.
    throw std::runtime_error(n);
}

// The astronaut photo (or, without python3-skimage, the synthetic face).
struct Photo {
    testimg::Rgb rgb;
    face::Face f;
    // Tells a test which picture it got, for expectations that hold only on the photo.
    bool real = true;
    Photo()
    {
        f = face::Astronaut();
        if (!enginetest::ReadPng(enginetest::SkimageDataPath("astronaut.png"), rgb)) {
            real = false;
            // Outline and picture are replaced together, so the face points still match the pixels
            // when the photo cannot be read.
            f = face::Scaled(256, 256, 2.0);
            rgb = face::Draw(f, 512, 512);
        }
    }
};

}  // namespace render
