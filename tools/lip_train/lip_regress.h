// The lip trees of the trainer, and the engine's built-in table they are
// written to (the engine's reader: engine/points/src/qfp_lips.cpp). The mouth's 20
// outline points (75..94) are kept in the frame of the eyes: origin between
// the eye centres, unit one eye distance, x along the eye line, y down the
// face. Each level of the cascade reads the grey values at its feature
// points, each an offset from one of the 20 current points, and every tree
// of the level adds the increment of the leaf that the differences of its
// feature pairs lead to.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace lip_regress {

// The eye trees (lumvi_eye_train) are built from the same source with the 24
// eye points (39..62) as their points.
#ifdef LIP_REGRESS_EYES
constexpr bool kEyes = true;
constexpr int kPoints = 24, kFirstPoint = 39;
#else
constexpr bool kEyes = false;
constexpr int kPoints = 20, kFirstPoint = 75;
#endif
constexpr int kDims = 2 * kPoints;

struct Frame {
    double ox, oy, ux, uy, iod;  // origin, unit along the eye line, eye distance (pixels)
    void toPixels(double nx, double ny, double* x, double* y) const
    {
        *x = ox + iod * (nx * ux - ny * uy);
        *y = oy + iod * (nx * uy + ny * ux);
    }
    void toFrame(double x, double y, double* nx, double* ny) const
    {
        const double dx = x - ox, dy = y - oy;
        *nx = (dx * ux + dy * uy) / iod;
        *ny = (-dx * uy + dy * ux) / iod;
    }
};

// The frame of two eye centres (image-left eye first).
inline Frame FrameOfEyes(double lx, double ly, double rx, double ry)
{
    Frame f;
    f.iod = std::hypot(rx - lx, ry - ly);
    f.ox = (lx + rx) / 2;
    f.oy = (ly + ry) / 2;
    f.ux = (rx - lx) / f.iod;
    f.uy = (ry - ly) / f.iod;
    return f;
}

struct Feature {
    uint8_t anchor;
    float dx, dy;  // from the anchor point, in eye distances
};

struct Split {
    uint16_t a, b;  // feature indices: go right when value[a] - value[b] > thresh
    float thresh;
};

constexpr int kDepth = 4;
constexpr int kSplits = (1 << kDepth) - 1, kLeaves = 1 << kDepth;

struct Tree {
    Split split[kSplits];
    float leaf[kLeaves][kDims];
};

struct Level {
    std::vector<Feature> features;
    std::vector<Tree> trees;
};

struct Model {
    std::vector<Level> levels;
};

// A grey image: value at (x, y), bilinear, the edge repeated.
struct Grey {
    const uint8_t* px = nullptr;
    int w = 0, h = 0, stride = 0;
    float at(double x, double y) const
    {
        x = std::fmin(std::fmax(x, 0.0), w - 1.001);
        y = std::fmin(std::fmax(y, 0.0), h - 1.001);
        const int x0 = (int)x, y0 = (int)y;
        const double fx = x - x0, fy = y - y0;
        const uint8_t* r0 = px + (size_t)y0 * stride + x0;
        const uint8_t* r1 = r0 + stride;
        return (float)((r0[0] * (1 - fx) + r0[1] * fx) * (1 - fy) + (r1[0] * (1 - fx) + r1[1] * fx) * fy);
    }
};

inline void ReadValues(const Grey& g, const Frame& fr, const Level& lv, const float* shape, std::vector<float>& v)
{
    v.resize(lv.features.size());
    for (size_t i = 0; i < lv.features.size(); ++i) {
        const Feature& f = lv.features[i];
        double x, y;
        fr.toPixels(shape[2 * f.anchor] + f.dx, shape[2 * f.anchor + 1] + f.dy, &x, &y);
        v[i] = g.at(x, y);
    }
}

// Walks a tree on a level's values: the leaf's move.
inline const float* LeafOf(const Tree& t, const float* v)
{
    int n = 0;
    while (n < kSplits) {
        const Split& sp = t.split[n];
        n = 2 * n + 1 + (v[sp.a] - v[sp.b] > sp.thresh ? 1 : 0);
    }
    return t.leaf[n - kSplits];
}

// Reads a file of one table that SaveAll wrote (the leaves as stored: int16 times the scale).
inline bool Load(const std::string& path, Model* m)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> b;
    uint8_t buf[65536];
    for (size_t got; (got = fread(buf, 1, sizeof buf, f)) > 0;) b.insert(b.end(), buf, buf + got);
    fclose(f);
    size_t at = 0;
    bool ok = true;
    auto u32 = [&]() {
        if (at + 4 > b.size()) return ok = false, 0u;
        const uint32_t v =
            (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
        at += 4;
        return v;
    };
    auto f32 = [&]() {
        const uint32_t u = u32();
        float v;
        memcpy(&v, &u, 4);
        return v;
    };
    auto u16 = [&]() {
        if (at + 2 > b.size()) return ok = false, 0u;
        const uint32_t v = (uint32_t)b[at] | (uint32_t)b[at + 1] << 8;
        at += 2;
        return v;
    };
    if (b.size() < 24 || memcmp(b.data(), "LIPT", 4) != 0) return false;
    at = 4;
    if (u32() != 1) return false;
    const uint32_t levels = u32();
    if (u32() != (uint32_t)kPoints || u32() != (uint32_t)kDepth) return false;
    const float scale = f32();
    m->levels.clear();
    for (uint32_t l = 0; l < levels && ok; ++l) {
        Level lv;
        const uint32_t nf = u32(), nt = u32();
        if (!ok || nf > 4096 || nt > 4096) return false;
        for (uint32_t i = 0; i < nf && ok; ++i) {
            if (at >= b.size()) return false;
            Feature fe;
            fe.anchor = b[at++];
            fe.dx = f32();
            fe.dy = f32();
            lv.features.push_back(fe);
        }
        lv.trees.resize(nt);
        for (Tree& t : lv.trees)
            for (Split& sp : t.split) {
                sp.a = (uint16_t)u16();
                sp.b = (uint16_t)u16();
                sp.thresh = f32();
            }
        for (Tree& t : lv.trees)
            for (auto& leaf : t.leaf)
                for (float& v : leaf) v = scale * (float)(int16_t)u16();
        m->levels.push_back(std::move(lv));
    }
    return ok && at == b.size();
}

// Appends a table as the engine reads it (engine/points/src/qfp_lips.cpp says
// the layout): little-endian, the leaves as int16 times one scale.
inline void AppendTable(const Model& m, std::vector<uint8_t>& out)
{
    float most = 0;
    for (const Level& lv : m.levels)
        for (const Tree& t : lv.trees)
            for (const auto& leaf : t.leaf)
                for (float v : leaf) most = std::fmax(most, std::fabs(v));
    const float scale = most > 0 ? most / 32767.0f : 1.0f;
    auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back((uint8_t)(v >> (8 * k)));
    };
    auto f32 = [&](float f) {
        uint32_t u;
        memcpy(&u, &f, 4);
        u32(u);
    };
    auto u16 = [&](uint32_t v) {
        out.push_back((uint8_t)v);
        out.push_back((uint8_t)(v >> 8));
    };
    out.insert(out.end(), {'L', 'I', 'P', 'T'});
    u32(1);
    u32((uint32_t)m.levels.size());
    u32(kPoints);
    u32(kDepth);
    f32(scale);
    for (const Level& lv : m.levels) {
        u32((uint32_t)lv.features.size());
        u32((uint32_t)lv.trees.size());
        for (const Feature& f : lv.features) {
            out.push_back(f.anchor);
            f32(f.dx);
            f32(f.dy);
        }
        for (const Tree& t : lv.trees)
            for (const Split& sp : t.split) {
                u16(sp.a);
                u16(sp.b);
                f32(sp.thresh);
            }
        for (const Tree& t : lv.trees)
            for (const auto& leaf : t.leaf)
                for (float v : leaf) u16((uint16_t)(int16_t)std::lround(v / scale));
    }
}

// Writes the models back to back (one: the engine's built-in table). Atomic:
// written beside the target and renamed over it.
inline bool SaveAll(const std::vector<Model>& models, const std::string& path)
{
    std::vector<uint8_t> out;
    for (const Model& m : models) AppendTable(m, out);
    const std::string tmp = path + ".part";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
    if (fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace lip_regress
