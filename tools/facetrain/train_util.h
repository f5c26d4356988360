// Pieces shared by the cascade trainers: whole-file I/O, grey images (PGM),
// the detector-like resampling and the photo variants used for mining, and a
// small parallel loop.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace trainutil {

// Whole file; a file that cannot be opened ends the program.
inline std::vector<uint8_t> readFile(const std::string& p)
{
    std::vector<uint8_t> b;
    FILE* f = fopen(p.c_str(), "rb");
    if (!f) {
        fprintf(stderr, "cannot open %s\n", p.c_str());
        exit(1);
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    fclose(f);
    return b;
}

// Written beside the target, then renamed over it: never a half-written table.
inline bool writeFileAtomic(const std::string& p, const std::vector<uint8_t>& b)
{
    const std::string tmp = p + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
    ok = (fclose(f) == 0) && ok;
    if (!ok || rename(tmp.c_str(), p.c_str()) != 0) {
        remove(tmp.c_str());
        return false;
    }
    return true;
}

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
};

// Binary 8-bit PGM (P5, maxval 255) of at most 8192 x 8192.
inline bool readPgm(const std::string& p, Image& im)
{
    FILE* f = fopen(p.c_str(), "rb");
    if (!f) return false;
    char magic[3] = {};
    int maxv = 0;
    if (fscanf(f, "%2s %d %d %d", magic, &im.w, &im.h, &maxv) != 4 || strcmp(magic, "P5") || maxv != 255 || im.w <= 0 ||
        im.h <= 0 || im.w > 8192 || im.h > 8192) {
        fclose(f);
        return false;
    }
    fgetc(f);
    im.px.resize(size_t(im.w) * im.h);
    const bool ok = fread(im.px.data(), 1, im.px.size(), f) == im.px.size();
    fclose(f);
    return ok;
}

// Bilinear down-sampling without a pre-filter, like the detector's levels; an
// empty image when the result would be smaller than minSide.
inline Image resample(const Image& s, double scale, int minSide)
{
    Image d;
    d.w = int(s.w / scale);
    d.h = int(s.h / scale);
    if (d.w < minSide || d.h < minSide) {
        d.w = d.h = 0;
        return d;
    }
    d.px.resize(size_t(d.w) * d.h);
    for (int y = 0; y < d.h; ++y) {
        const double sy = y * scale;
        const int y0 = std::min(int(sy), s.h - 1), y1 = std::min(y0 + 1, s.h - 1);
        const double fy = sy - int(sy);
        for (int x = 0; x < d.w; ++x) {
            const double sx = x * scale;
            const int x0 = std::min(int(sx), s.w - 1), x1 = std::min(x0 + 1, s.w - 1);
            const double fx = sx - int(sx);
            const double t = s.px[y0 * s.w + x0] * (1 - fx) + s.px[y0 * s.w + x1] * fx;
            const double b = s.px[y1 * s.w + x0] * (1 - fx) + s.px[y1 * s.w + x1] * fx;
            d.px[size_t(y) * d.w + x] = uint8_t(t * (1 - fy) + b * fy);
        }
    }
    return d;
}

// Turned by deg degrees about the centre, edges replicated.
inline Image rotate(const Image& s, double deg)
{
    Image d = s;
    const double c = std::cos(deg * M_PI / 180), sn = std::sin(deg * M_PI / 180);
    const double cx = (s.w - 1) / 2.0, cy = (s.h - 1) / 2.0;
    for (int y = 0; y < d.h; ++y)
        for (int x = 0; x < d.w; ++x) {
            double u = c * (x - cx) - sn * (y - cy) + cx, v = sn * (x - cx) + c * (y - cy) + cy;
            u = std::max(0.0, std::min(u, s.w - 1.001));
            v = std::max(0.0, std::min(v, s.h - 1.001));
            const int x0 = int(u), y0 = int(v);
            const double fx = u - x0, fy = v - y0;
            const uint8_t* p = &s.px[size_t(y0) * s.w + x0];
            const double t = p[0] * (1 - fx) + p[1] * fx, b = p[s.w] * (1 - fx) + p[s.w + 1] * fx;
            d.px[size_t(y) * d.w + x] = uint8_t(t * (1 - fy) + b * fy + 0.5);
        }
    return d;
}

// t: bit 0 mirror, bits 1-2 quarter turns.
inline Image transform(const Image& s, int t)
{
    Image d = s;
    if (t & 1)
        for (int y = 0; y < s.h; ++y) std::reverse(d.px.begin() + size_t(y) * s.w, d.px.begin() + size_t(y + 1) * s.w);
    for (int q = 0; q < (t >> 1); ++q) {
        Image r;
        r.w = d.h;
        r.h = d.w;
        r.px.resize(d.px.size());
        for (int y = 0; y < d.h; ++y)
            for (int x = 0; x < d.w; ++x) r.px[size_t(x) * r.w + (d.h - 1 - y)] = d.px[size_t(y) * d.w + x];
        d = std::move(r);
    }
    return d;
}

// fn(index, thread) for every index below n, on the given number of threads.
template <class F> void parallelFor(int n, int threads, F fn)
{
    std::atomic<int> next{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&, t] {
            for (int i; (i = next.fetch_add(1)) < n;) fn(i, t);
        });
    for (auto& t : ts) t.join();
}

}  // namespace trainutil
