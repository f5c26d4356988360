// Helpers of the tracker tests: RGB scenes, conversion into every frame
// format the tracker takes, and hand-made cascades built from a face template.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../test_util.h"
#include "detect/internal/qfd_cascade.h"
#include "qft.h"

#include "test_photos.h"

using Rgb = enginetest::RgbImage;

// Starts out black. The size is computed in size_t from the first factor on, so large images do
// not overflow int.
inline Rgb makeRgb(int w, int h)
{
    Rgb r;
    r.w = w;
    r.h = h;
    r.px.assign(size_t(w) * h * 3, 0);
    return r;
}

// Bilinear resize of a region of src (x0, y0, w, h) to dw x dh.
inline Rgb resizeRegion(const Rgb& src, double x0, double y0, double w, double h, int dw, int dh)
{
    Rgb d = makeRgb(dw, dh);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            // Maps pixel centres, not corners, so the picture does not shift when its size
            // changes. Halving 4 pixels to 2 puts x = 0 at 0.5 * 2 - 0.5 = 0.5, midway between
            // source pixels 0 and 1.
            double sx = x0 + (x + 0.5) * w / dw - 0.5, sy = y0 + (y + 0.5) * h / dh - 0.5;
            // The region may reach outside src; clamping then repeats the edge pixels instead of
            // reading beyond them.
            sx = std::clamp(sx, 0.0, double(src.w - 1));
            sy = std::clamp(sy, 0.0, double(src.h - 1));
            // The cell's left column stops at src.w - 2 so that ix + 1 exists; at the right edge
            // fx becomes 1 and picks the last column. This needs src to be at least 2 x 2.
            int ix = std::min(int(sx), src.w - 2), iy = std::min(int(sy), src.h - 2);
            double fx = sx - ix, fy = sy - iy;
            for (int c = 0; c < 3; ++c) {
                double v = (1 - fy) * ((1 - fx) * src.at(ix, iy)[c] + fx * src.at(ix + 1, iy)[c]) +
                           fy * ((1 - fx) * src.at(ix, iy + 1)[c] + fx * src.at(ix + 1, iy + 1)[c]);
                d.at(x, y)[c] = uint8_t(std::lround(v));
            }
        }
    return d;
}

// A drawn face: skin-coloured oval, darker eyes, brows, nose shadow and mouth.
inline Rgb syntheticFace(int side)
{
    Rgb f = makeRgb(side, side);
    const double c = side / 2.0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Coordinates are fractions of the side measured from the centre, about -0.5 to 0.5,
            // so the same face is drawn at any size.
            double u = (x + 0.5 - c) / side, v = (y + 0.5 - c) / side;
            uint8_t* p = f.at(x, y);
            // hair and surrounding
            p[0] = 90;
            p[1] = 60;
            p[2] = 40;
            // The oval's half axes are 0.4 across and about 0.47 down, and its centre sits 0.03
            // below the middle, so it just fits into the square.
            if (u * u / 0.16 + (v - 0.03) * (v - 0.03) / 0.22 < 1.0) {
                double shade = 1.0 - 0.25 * (u * u + v * v);
                p[0] = uint8_t(225 * shade);
                p[1] = uint8_t(175 * shade);
                p[2] = uint8_t(150 * shade);
            }
            // Fills an ellipse with a flat colour over what the pixel already holds, so the
            // features must be drawn after the skin.
            auto dark = [&](double cx, double cy, double rx, double ry, uint8_t r, uint8_t g, uint8_t b) {
                double a = (u - cx) / rx, bb = (v - cy) / ry;
                if (a * a + bb * bb < 1.0) {
                    p[0] = r;
                    p[1] = g;
                    p[2] = b;
                }
            };
            dark(-0.17, -0.08, 0.09, 0.045, 60, 40, 35);  // eyes
            dark(0.17, -0.08, 0.09, 0.045, 60, 40, 35);
            dark(-0.17, -0.17, 0.11, 0.025, 80, 55, 40);  // brows
            dark(0.17, -0.17, 0.11, 0.025, 80, 55, 40);
            dark(0.0, 0.08, 0.05, 0.03, 160, 110, 95);  // nose shadow
            dark(0.0, 0.22, 0.14, 0.035, 150, 60, 60);  // mouth
        }
    return f;
}

// Pastes patch (nearest) into dst with its top-left at (x0, y0), clipped.
inline void paste(Rgb& dst, const Rgb& patch, int x0, int y0)
{
    for (int y = 0; y < patch.h; ++y) {
        int ty = y0 + y;
        // Clipping is done per row and per column, so negative offsets work and a patch wholly
        // outside leaves dst unchanged.
        if (ty < 0 || ty >= dst.h) continue;
        for (int x = 0; x < patch.w; ++x) {
            int tx = x0 + x;
            if (tx < 0 || tx >= dst.w) continue;
            std::memcpy(dst.at(tx, ty), patch.at(x, y), 3);
        }
    }
}

// A frame in one of the tracker's formats, owning its bytes.
struct Frame {
    // The plane pointers in img refer to the bytes in buf. Moving a Frame keeps them valid, but a
    // copy's img would still point into the source's buffers.
    QSVL_OFFSCREEN img{};
    std::vector<uint8_t> buf[3];
};

// Integer conversion with 10 fraction bits. The luma weights add up to 1024, so white gives
// exactly 255, and 131072 is 128 * 1024, so greys give U = V = 128. Pure red gives Y = 76 and V =
// 255.
inline void yuvOf(const uint8_t* p, int* Y, int* U, int* V)
{
    int r = p[0], g = p[1], b = p[2];
    *Y = (306 * r + 601 * g + 117 * b) >> 10;
    *U = std::clamp(((b - *Y) * 578 + 131072) >> 10, 0, 255);
    *V = std::clamp(((r - *Y) * 730 + 131072) >> 10, 0, 255);
}

// padding is a number of zero bytes added to the end of every row of every plane, which makes the
// pitch differ from the row's width. A format without a case of its own is laid out as planar.
inline Frame toFormat(const Rgb& s, uint32_t fmt, int padding = 0)
{
    Frame f;
    f.img.u32PixelArrayFormat = fmt;
    f.img.i32Width = s.w;
    f.img.i32Height = s.h;
    // Chroma sizes round up so that an odd last column or row still has a sample: a width of 5
    // gives 3.
    const int w = s.w, h = s.h, cw = (w + 1) / 2, ch = (h + 1) / 2;
    // Sizes the buffer before storing its address; resizing it later could leave img with a
    // dangling pointer.
    auto plane = [&](int i, int pitch, int rows) {
        f.buf[i].assign(size_t(pitch) * rows, 0);
        f.img.ppu8Plane[i] = f.buf[i].data();
        f.img.pi32Pitch[i] = pitch;
    };
    switch (fmt) {
    case QSVL_PAF_RGB16_565:
    case QSVL_PAF_RGB16_565R:
        plane(0, 2 * w + padding, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = s.at(x, y);
                uint16_t r = p[0] >> 3, g = p[1] >> 2, b = p[2] >> 3;
                uint16_t v =
                    fmt == QSVL_PAF_RGB16_565 ? uint16_t(r << 11 | g << 5 | b) : uint16_t(b << 11 | g << 5 | r);
                // The 16-bit value is stored low byte first whatever the host's byte order. Pure
                // red in the 565 layout is 0xF800, stored as 00 F8.
                uint8_t* q = &f.buf[0][size_t(y) * f.img.pi32Pitch[0] + 2 * x];
                q[0] = uint8_t(v);
                q[1] = uint8_t(v >> 8);
            }
        break;
    case QSVL_PAF_BGR24:
    case QSVL_PAF_RGB24:
    case QSVL_PAF_BGRA32: {
        int bpp = fmt == QSVL_PAF_BGRA32 ? 4 : 3;
        plane(0, bpp * w + padding, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = s.at(x, y);
                uint8_t* q = &f.buf[0][size_t(y) * f.img.pi32Pitch[0] + bpp * x];
                if (fmt == QSVL_PAF_RGB24) {
                    q[0] = p[0];
                    q[1] = p[1];
                    q[2] = p[2];
                } else {
                    q[0] = p[2];
                    q[1] = p[1];
                    q[2] = p[0];
                }
                if (bpp == 4) q[3] = 255;
            }
        break;
    }
    case QSVL_PAF_YUYV:
    case QSVL_PAF_UYVY:
    case QSVL_PAF_UYVY_INV:
    case QSVL_PAF_UYVY_ALT:
        // Pixels are stored in pairs of 4 bytes, so an odd width needs room for a whole last pair:
        // width 5 takes 12 bytes, not 10.
        plane(0, 2 * ((w + 1) & ~1) + padding, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; x += 2) {
                int Y0, U0, V0, Y1, U1, V1;
                yuvOf(s.at(x, y), &Y0, &U0, &V0);
                // With an odd width the last pixel is its own partner.
                yuvOf(s.at(std::min(x + 1, w - 1), y), &Y1, &U1, &V1);
                uint8_t* q = &f.buf[0][size_t(y) * f.img.pi32Pitch[0] + 2 * x];
                uint8_t U = uint8_t((U0 + U1) / 2), V = uint8_t((V0 + V1) / 2);
                if (fmt == QSVL_PAF_YUYV) {
                    q[0] = uint8_t(Y0);
                    q[1] = U;
                    q[2] = uint8_t(Y1);
                    q[3] = V;
                } else {
                    // The three UYVY variants share this byte order; UYVY_ALT gets the same bytes
                    // as UYVY and differs only in the format tag.
                    q[0] = U;
                    q[1] = uint8_t(Y0);
                    q[2] = V;
                    q[3] = uint8_t(Y1);
                }
                // This variant stores the complement of all four bytes, luma and chroma alike.
                if (fmt == QSVL_PAF_UYVY_INV)
                    for (int k = 0; k < 4; ++k) q[k] = uint8_t(255 - q[k]);
            }
        break;
    default: {  // planar and semi-planar
        // These two formats halve the chroma only across, so they keep one chroma row per image
        // row.
        const bool full = fmt == QSVL_PAF_I422 || fmt == QSVL_PAF_NV16;
        const bool semi = fmt == QSVL_PAF_NV12 || fmt == QSVL_PAF_NV21 || fmt == QSVL_PAF_NV16;
        const int crows = full ? h : ch;
        plane(0, w + padding, h);
        if (semi) {
            plane(1, 2 * cw + padding, crows);
        } else {
            plane(1, cw + padding, crows);
            plane(2, cw + padding, crows);
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int Y, U, V;
                yuvOf(s.at(x, y), &Y, &U, &V);
                f.buf[0][size_t(y) * f.img.pi32Pitch[0] + x] = uint8_t(Y);
            }
        for (int r = 0; r < crows; ++r)
            for (int c = 0; c < cw; ++c) {
                int Y, U, V;
                // Takes the chroma of the block's top-left pixel, without averaging as the packed
                // formats do.
                yuvOf(s.at(std::min(2 * c, w - 1), full ? r : std::min(2 * r, h - 1)), &Y, &U, &V);
                if (semi) {
                    uint8_t* q = &f.buf[1][size_t(r) * f.img.pi32Pitch[1] + 2 * c];
                    if (fmt == QSVL_PAF_NV21) {
                        q[0] = uint8_t(V);
                        q[1] = uint8_t(U);
                    } else {
                        q[0] = uint8_t(U);
                        q[1] = uint8_t(V);
                    }
                } else {
                    uint8_t* pu = &f.buf[1][size_t(r) * f.img.pi32Pitch[1] + c];
                    uint8_t* pv = &f.buf[2][size_t(r) * f.img.pi32Pitch[2] + c];
                    // YV12 holds V in plane 1 and U in plane 2. Both planes have the same pitch,
                    // so swapping the pointers is enough.
                    if (fmt == QSVL_PAF_YV12) std::swap(pu, pv);
                    *pu = uint8_t(U);
                    *pv = uint8_t(V);
                }
            }
        break;
    }
    }
    return f;
}

// Grey of an RGB pixel as the tracker computes it.
inline uint8_t trackerGrey(const uint8_t* p)
{
    // The same formula as Y in yuvOf, so this grey equals the luma toFormat writes, apart from the
    // inverted format.
    return uint8_t((306 * p[0] + 601 * p[1] + 117 * p[2]) >> 10);
}

// Four stages of one two-point feature each, every stage with the given
// threshold (1 << 30: no window passes).
inline std::vector<int32_t> trivialCascade(int32_t threshold)
{
    LutTableBuilder b;
    for (int s = 0; s < 4; ++s) {
        LutTableBuilder::Stage st;
        LutTableBuilder::Feature f;
        // Offset, slope and votes stay at the builder's defaults; only the threshold is up to the
        // caller.
        f.codes = {pointCode(0, 0, 1), pointCode(4, 4, 1)};
        st.features.push_back(f);
        st.threshold = threshold;
        b.stages.push_back(st);
    }
    return b.build(false);
}

// A lookup-table cascade that accepts windows resembling a set of 20 x 20
// grey samples of one face (jittered in place and scale): every feature
// compares block means, and votes for the range of bins the samples give.
inline std::vector<int32_t> templateCascade(const std::vector<std::vector<uint8_t>>& samples, int stagesUsed,
                                            int extraStages, uint32_t seed, int tolerance = 1)
{
    const int32_t slope = 124405, offset = 396 * 16384;
    struct Sample {
        const uint8_t* t;
        int32_t factor;
    };
    // Each entry points into the caller's samples, which must hold 400 bytes each.
    std::vector<Sample> ss;
    for (const auto& t : samples) {
        int64_t S = 0, SS = 0;
        for (int y = 1; y < 19; ++y)
            for (int x = 1; x < 19; ++x) {
                S += t[y * 20 + x];
                SS += t[y * 20 + x] * t[y * 20 + x];
            }
        // The sums cover the inner 18 x 18 = 324 pixels, without the border. The argument is 324
        // squared times their variance and can exceed 32 bits, hence the int64_t sums.
        ss.push_back({t.data(), QFD_NormFactor(324 * SS - S * S)});
    }
    auto mean = [](const uint8_t* t, int x, int y, int l) {
        int s = 1 << l, sum = 0;
        for (int j = 0; j < s; ++j)
            for (int i = 0; i < s; ++i) sum += t[(y + j) * 20 + x + i];
        return sum >> (2 * l);
    };
    // Turns a contrast, normalised by the sample's factor, into one of 48 bins. Zero contrast
    // gives (396 * slope + 2^20) >> 21 = 23, so the neutral point lies between bins 23 and 24, and
    // a bin spans about 17 normalised units.
    auto binOf = [&](int32_t value, int32_t factor) {
        int32_t b = ((((value * factor) + offset) >> 14) * slope + (1 << 20)) >> 21;
        return std::clamp(b, 0, 47);
    };
    std::mt19937 rng(seed);
    struct Cand {
        std::vector<uint32_t> codes;
        int lo, hi;
        double strength;
    };
    std::vector<Cand> pool;
    std::uniform_int_distribution<int> lv(1, 3), kd(1, 2);
    for (int i = 0; i < 3000; ++i) {
        Cand c;
        int k = kd(rng);
        std::vector<int> xs, ys, ls;
        for (int j = 0; j < 2 * k; ++j) {
            int l = lv(rng);
            // Keeps the whole block inside the 20 x 20 window: an 8-pixel block starts at 12 at
            // most.
            std::uniform_int_distribution<int> pos(0, 20 - (1 << l));
            xs.push_back(pos(rng));
            ys.push_back(pos(rng));
            ls.push_back(l);
            c.codes.push_back(pointCode(xs.back(), ys.back(), l));
        }
        // An inverted range, so the first sample sets both ends.
        c.lo = 47;
        c.hi = 0;
        for (const Sample& sm : ss) {
            int32_t value = 0;
            // The first k blocks count positive and the last k negative, so equal brightness
            // everywhere gives 0.
            for (int j = 0; j < 2 * k; ++j) value += (j < k ? 1 : -1) * mean(sm.t, xs[j], ys[j], ls[j]);
            int b = binOf(value, sm.factor);
            c.lo = std::min(c.lo, b);
            c.hi = std::max(c.hi, b);
        }
        c.lo = std::max(0, c.lo - tolerance);
        c.hi = std::min(47, c.hi + tolerance);
        // Distance of the range from bin 24, or 0 if it includes that bin. Far and narrow ranges
        // rank highest: bins 30 to 34 give 6 - 0.25 * 4 = 5.
        double away = c.lo > 24 ? c.lo - 24 : c.hi < 24 ? 24 - c.hi : 0;
        c.strength = away - 0.25 * (c.hi - c.lo);
        // What remains starts at bin 26 or above, or ends at 22 or below, so a flat window at bin
        // 23 gets a negative vote from every feature.
        if (away < 2) continue;
        pool.push_back(c);
    }
    // Stable, so candidates of equal strength keep their drawing order and the cascade stays
    // repeatable for a seed.
    std::stable_sort(pool.begin(), pool.end(), [](const Cand& a, const Cand& b) { return a.strength > b.strength; });
    LutTableBuilder b;
    // Runs on across the stages: the strongest candidates go to the first stage and none is used
    // twice.
    size_t next = 0;
    for (int s = 0; s < stagesUsed; ++s) {
        LutTableBuilder::Stage st;
        int n = s == 0 ? 3 : 4 + 2 * s;
        for (int i = 0; i < n && next < pool.size(); ++i, ++next) {
            LutTableBuilder::Feature f;
            f.codes = pool[next].codes;
            f.offset = offset;
            f.slope = slope;
            for (int v = 0; v < 48; ++v) f.votes[v] = int16_t(v >= pool[next].lo && v <= pool[next].hi ? 4000 : -4000);
            st.features.push_back(f);
        }
        // Counted again because the pool may run out before the stage is full.
        n = int(st.features.size());
        // The first stage needs every feature to agree, later ones nine tenths rounded up: 6 of 6,
        // 8 of 8, 9 of 10, 11 of 12.
        int need = s == 0 ? n : (n * 9 + 9) / 10;
        // The vote sum when exactly need features agree, less 1 so that this sum lies above the
        // threshold. For 9 of 10 the sum is 32000 and the threshold 31999; 8 agreeing reach only
        // 24000.
        st.threshold = need * 4000 - (n - need) * 4000 - 1;
        b.stages.push_back(st);
    }
    for (int s = 0; s < extraStages; ++s) {
        LutTableBuilder::Stage st;
        LutTableBuilder::Feature f;
        f.codes = {pointCode(0, 0, 0), pointCode(1, 1, 0)};
        f.offset = offset;
        f.slope = slope;
        // Every bin votes 100 against a threshold of 0, so these stages lengthen the cascade
        // without turning down a window.
        for (auto& v : f.votes) v = 100;
        st.features.push_back(f);
        st.threshold = 0;
        b.stages.push_back(st);
    }
    return b.build(false);
}
