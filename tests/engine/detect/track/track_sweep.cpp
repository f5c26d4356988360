// Measures the tracker at the camera's settings with a tracker table from a
// file (or the built-in one): the astronaut face of python3-skimage shown in a
// still 640 x 480 preview at widths swept in 10-pixel steps, at size factors
// 4 and 8, and the face-free photos of a held-out folder run through the same
// tracker for false positives. Not a test; built on demand.
//
//   track_sweep [--model FILE] [--from 80] [--to 340] [--step 10] [--sf 4,8]
//               [--neg DIR]... [--faces DIR]... [--verbose]
//
// (Folders of *.pgm photos, the training data's face-free photos, work too.)
// A width counts as found as in the tracker's ladder test: a single face box
// holding the face's centre, 0.7-1.4 times the face wide, in at least 3 of 4
// frames. The neg folders' photos named "neg_*.png" are fitted into a 640 x
// 480 preview and also cut into its 2x-zoomed quadrants; every box reported
// on them (4 frames per preview, modes 7 and 8) is a false positive. The
// --faces folders' photos with boxes in truth.json ({"name": [[x, y, w, h],
// ...]}) are fitted whole into a 640 x 480 preview (grey bars); a face counts
// as found when the 4th frame (mode 8) has a box of IoU >= 0.4 with it, among
// the faces at least 0.9 times the smallest window of the size factor.
#include <dirent.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qfd_models.h"
#include "track_util.h"

namespace {

struct Tables {
    std::vector<uint32_t> own;
    const void* ptr[5] = {};
    int32_t bytes[5] = {};
};

bool loadTables(const std::string& model, Tables& t)
{
    static const int32_t ids[5] = {QFD_LUT_MODEL1, QFD_LUT_MODEL2, QFD_LUT_MODEL3, QFD_LUT_MODEL4, QFD_LUT_MODEL5};
    for (int v = 0; v < 5; ++v) t.ptr[v] = QFD_BuiltinModel(ids[v], &t.bytes[v]);
    if (model.empty()) return t.ptr[0] != nullptr;
    std::ifstream f(model, std::ios::binary);
    if (!f) return false;
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string s = ss.str();
    t.own.assign((s.size() + 3) / 4, 0);
    std::memcpy(t.own.data(), s.data(), s.size());
    t.ptr[0] = t.own.data();
    t.bytes[0] = static_cast<int32_t>(s.size());
    return true;
}

struct Run {
    int framesWithFace = 0, framesGood = 0, maxFaces = 0;
    std::vector<int> widths;
};

Run runPreview(const Tables& t, const Rgb& scene, int mode, int sf, int frames, int cx, int cy, int faceWidth)
{
    Frame f = toFormat(scene, QSVL_PAF_BGRA32);
    std::vector<uint8_t> buffer(3 << 20);
    QMEM_HANDLE pool = QMem_CreatePool(buffer.data(), static_cast<int32_t>(buffer.size()));
    QFT_FACERES res{};
    QFT_ENGINE* engine = nullptr;
    Run run;
    if (QFT_InitWithModels(pool, &f.img, &res, &engine, mode, sf, 8, t.ptr, t.bytes) != 0) {
        std::fprintf(stderr, "tracker init failed\n");
        std::exit(1);
    }
    QFT_SetOrderMode(engine, 1);
    QFT_SetDetectInterval(engine, 1);
    QFT_SetSmoothLevel(engine, 1);
    for (int frame = 0; frame < frames; ++frame) {
        if (QFT_Process(pool, engine, &f.img, &res, 1, nullptr, nullptr, nullptr, nullptr) != 0) {
            std::fprintf(stderr, "tracker process failed\n");
            std::exit(1);
        }
        run.maxFaces = std::max(run.maxFaces, static_cast<int>(res.nFace));
        if (res.nFace == 0) {
            run.widths.push_back(0);
            continue;
        }
        ++run.framesWithFace;
        const QRECT& r = res.rcFace[0];
        const int width = r.right - r.left + 1;
        run.widths.push_back(res.nFace == 1 ? width : -res.nFace);
        if (res.nFace == 1 && r.left <= cx && r.right >= cx && r.top <= cy && r.bottom >= cy &&
            width > faceWidth * 7 / 10 && width < faceWidth * 14 / 10)
            ++run.framesGood;
    }
    QFT_Uninit(pool, &engine, &res.rcFace);
    QMem_ReleasePool(pool);
    return run;
}

std::vector<std::string> negPhotos(const std::string& dir)
{
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        const std::string ext = n.size() > 4 ? n.substr(n.size() - 4) : "";
        if ((n.rfind("neg_", 0) == 0 && ext == ".png") || ext == ".pgm") out.push_back(dir + "/" + n);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// A binary grey PGM (the training data's face-free photos) as RGB.
bool readPgm(const std::string& path, Rgb& out)
{
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxv = 0;
    f >> magic >> w >> h >> maxv;
    f.get();
    if (!f || magic != "P5" || w <= 0 || h <= 0 || maxv != 255) return false;
    std::vector<uint8_t> g(size_t(w) * h);
    f.read(reinterpret_cast<char*>(g.data()), static_cast<std::streamsize>(g.size()));
    if (!f) return false;
    out = makeRgb(w, h);
    for (size_t i = 0; i < g.size(); ++i) out.px[3 * i] = out.px[3 * i + 1] = out.px[3 * i + 2] = g[i];
    return true;
}

// The photo fitted into 640 x 480 (cropped to 4:3 about its centre) and its
// four quadrants of that crop, each zoomed to 640 x 480.
std::vector<Rgb> previewsOf(const Rgb& p)
{
    double w = p.w, h = p.h;
    if (w / h > 4.0 / 3.0)
        w = h * 4.0 / 3.0;
    else
        h = w * 3.0 / 4.0;
    const double x0 = (p.w - w) / 2, y0 = (p.h - h) / 2;
    std::vector<Rgb> out;
    out.push_back(resizeRegion(p, x0, y0, w, h, 640, 480));
    for (int q = 0; q < 4; ++q)
        out.push_back(resizeRegion(p, x0 + (q & 1) * w / 2, y0 + (q >> 1) * h / 2, w / 2, h / 2, 640, 480));
    return out;
}

struct Truth {
    std::string name;
    std::vector<std::array<int, 4>> boxes;
};

// The small JSON of the held-out folders: names and lists of 4-number lists.
std::vector<Truth> readTruth(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string s = ss.str();
    std::vector<Truth> out;
    size_t i = 0;
    while ((i = s.find('"', i)) != std::string::npos) {
        size_t e = s.find('"', i + 1);
        if (e == std::string::npos) break;
        Truth t;
        t.name = s.substr(i + 1, e - i - 1);
        size_t open = s.find('[', e), next = s.find('"', e + 1);
        int depth = 0;
        std::vector<int> nums;
        for (size_t k = open; k < s.size() && k < next; ++k) {
            if (s[k] == '[')
                ++depth;
            else if (s[k] == ']' && --depth == 0)
                break;
            else if (std::isdigit(static_cast<unsigned char>(s[k])) || s[k] == '-') {
                char* endp = nullptr;
                nums.push_back(static_cast<int>(std::strtol(s.c_str() + k, &endp, 10)));
                k = static_cast<size_t>(endp - s.c_str()) - 1;
            }
        }
        for (size_t b = 0; b + 3 < nums.size(); b += 4)
            t.boxes.push_back({nums[b], nums[b + 1], nums[b + 2], nums[b + 3]});
        out.push_back(t);
        i = next == std::string::npos ? s.size() : next;
    }
    return out;
}

double iou(const std::array<int, 4>& a, const QRECT& r)
{
    const double bx0 = r.left, by0 = r.top, bx1 = r.right + 1, by1 = r.bottom + 1;
    const double ix = std::max(0.0, std::min(a[0] + a[2] + 0.0, bx1) - std::max(a[0] + 0.0, bx0));
    const double iy = std::max(0.0, std::min(a[1] + a[3] + 0.0, by1) - std::max(a[1] + 0.0, by0));
    const double in = ix * iy, un = double(a[2]) * a[3] + (bx1 - bx0) * (by1 - by0) - in;
    return un > 0 ? in / un : 0;
}

void runFaces(const Tables& t, const std::string& dir, const std::vector<int>& factors, bool verbose)
{
    for (int sf : factors) {
        const int minFace = 160 * 4 / sf * 9 / 10;
        int eligible = 0, found = 0, extra = 0;
        std::string missed;
        for (const Truth& tr : readTruth(dir + "/truth.json")) {
            if (tr.boxes.empty()) continue;
            Rgb p;
            if (!enginetest::ReadPng(dir + "/" + tr.name, p)) {
                // jpg photos: skipped (the tool reads PNG only)
                continue;
            }
            const double k = std::min(640.0 / p.w, 480.0 / p.h);
            const int dw = static_cast<int>(p.w * k), dh = static_cast<int>(p.h * k);
            const int ox = (640 - dw) / 2, oy = (480 - dh) / 2;
            Rgb fitted = resizeRegion(p, 0, 0, p.w, p.h, dw, dh);
            Rgb scene = makeRgb(640, 480);
            std::fill(scene.px.begin(), scene.px.end(), 128);
            paste(scene, fitted, ox, oy);
            std::vector<std::array<int, 4>> boxes;
            for (const auto& b : tr.boxes)
                boxes.push_back({ox + int(b[0] * k), oy + int(b[1] * k), int(b[2] * k), int(b[3] * k)});
            Frame f = toFormat(scene, QSVL_PAF_BGRA32);
            std::vector<uint8_t> buffer(3 << 20);
            QMEM_HANDLE pool = QMem_CreatePool(buffer.data(), static_cast<int32_t>(buffer.size()));
            QFT_FACERES res{};
            QFT_ENGINE* engine = nullptr;
            if (QFT_InitWithModels(pool, &f.img, &res, &engine, 8, sf, 8, t.ptr, t.bytes) != 0) std::exit(1);
            QFT_SetOrderMode(engine, 1);
            QFT_SetDetectInterval(engine, 1);
            QFT_SetSmoothLevel(engine, 1);
            for (int frame = 0; frame < 4; ++frame)
                if (QFT_Process(pool, engine, &f.img, &res, 1, nullptr, nullptr, nullptr, nullptr) != 0) std::exit(1);
            std::vector<bool> used(res.nFace, false);
            for (const auto& b : boxes) {
                if (b[2] < minFace) continue;
                ++eligible;
                bool ok = false;
                for (int j = 0; j < res.nFace && !ok; ++j)
                    if (!used[j] && iou(b, res.rcFace[j]) >= 0.4) used[j] = ok = true;
                if (ok)
                    ++found;
                else
                    missed += " " + tr.name + "(" + std::to_string(b[2]) + ")";
            }
            for (int j = 0; j < res.nFace; ++j) {
                if (used[j]) continue;
                bool nearSmall = false;  // a box on a face below the size limit is not counted
                for (const auto& b : boxes) nearSmall |= iou(b, res.rcFace[j]) >= 0.4;
                if (!nearSmall) ++extra;
            }
            QFT_Uninit(pool, &engine, &res.rcFace);
            QMem_ReleasePool(pool);
        }
        std::printf("faces %s sf %d: %d of %d found (faces >= %d px), %d unmatched boxes\n", dir.c_str(), sf, found,
                    eligible, minFace, extra);
        if (verbose && !missed.empty()) std::printf("  missed:%s\n", missed.c_str());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string model;
    int from = 80, to = 340, step = 10;
    std::vector<int> factors = {4, 8};
    std::vector<std::string> negDirs, faceDirs;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--model")
            model = next();
        else if (a == "--from")
            from = std::atoi(next());
        else if (a == "--to")
            to = std::atoi(next());
        else if (a == "--step")
            step = std::max(1, std::atoi(next()));
        else if (a == "--neg")
            negDirs.push_back(next());
        else if (a == "--faces")
            faceDirs.push_back(next());
        else if (a == "--verbose")
            verbose = true;
        else if (a == "--sf") {
            factors.clear();
            std::stringstream s(next());
            std::string item;
            while (std::getline(s, item, ',')) factors.push_back(std::atoi(item.c_str()));
        } else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    Tables tables;
    if (!loadTables(model, tables)) {
        std::fprintf(stderr, "no tracker table (%s)\n", model.empty() ? "built-in" : model.c_str());
        return 1;
    }
    Rgb photo = enginetest::LoadSkimagePhoto("astronaut.png");
    if (photo.empty()) {
        std::fprintf(stderr, "python3-skimage sample photos not installed\n");
        return 1;
    }

    std::printf("table: %s\n", model.empty() ? "built-in" : model.c_str());
    for (int sf : factors) {
        std::string found, missed;
        for (int width = from; width <= to; width += step) {
            // the face (about 100 pixels wide, centred near (225, 114) in the
            // photo) scaled to the wanted width around (320, 240 - 10 x scale)
            const double scale = width / 100.0, w = 640 / scale, h = 480 / scale;
            Rgb scene = resizeRegion(photo, 225 - w / 2, 114 - h / 2 + 10, w, h, 640, 480);
            const int cx = 320, cy = static_cast<int>(240 - 10 * scale);
            Run r = runPreview(tables, scene, 8, sf, 4, cx, cy, width);
            const bool ok = r.framesGood >= 3 && r.maxFaces <= 1;
            (ok ? found : missed) += " " + std::to_string(width);
            if (verbose) {
                std::printf("  sf %d width %3d: %s, boxes", sf, width, ok ? "found" : "MISSED");
                for (int bw : r.widths) std::printf(" %d", bw);
                std::printf("\n");
            }
        }
        std::printf("sf %d found:%s\nsf %d missed:%s\n", sf, found.c_str(), sf,
                    missed.empty() ? " none" : missed.c_str());
    }

    for (const std::string& dir : negDirs) {
        int previews = 0, withBoxes = 0, boxes = 0;
        std::vector<std::string> hitPhotos;
        for (const std::string& path : negPhotos(dir)) {
            Rgb p;
            if (!(path.size() > 4 && path.substr(path.size() - 4) == ".pgm" ? readPgm(path, p)
                                                                            : enginetest::ReadPng(path, p)))
                continue;
            bool any = false;
            for (const Rgb& v : previewsOf(p))
                for (int sf : factors)
                    for (int mode : {7, 8}) {
                        Run r = runPreview(tables, v, mode, sf, 4, -1, -1, 0);
                        ++previews;
                        int n = 0;
                        for (int bw : r.widths) n += bw > 0 ? 1 : bw < 0 ? -bw : 0;
                        boxes += n;
                        if (n > 0) {
                            ++withBoxes;
                            any = true;
                        }
                    }
            if (any) hitPhotos.push_back(path.substr(path.rfind('/') + 1));
        }
        std::printf("face-free %s: %zu photos, %d previews x 4 frames, %d previews with boxes, %d boxes\n", dir.c_str(),
                    negPhotos(dir).size(), previews, withBoxes, boxes);
        for (const std::string& h : hitPhotos) std::printf("  boxes on %s\n", h.c_str());
    }
    for (const std::string& dir : faceDirs) runFaces(tables, dir, factors, verbose);
    return 0;
}
