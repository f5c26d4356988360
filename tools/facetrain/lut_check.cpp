// Checks trained lookup-table tables with the engine's own loader and window
// tests: the held-out faces of a data folder (truth.json boxes, resampled to
// 20 x 20 windows) and a sample of windows of face-free photos are tiled into
// a level image and run through QFD_RunLutCascadeAt, as the still detector
// does. A chained mirror table is checked against its parent on mirrored
// windows (the results must be identical).
//
//   lumvi_lut_check --model FILE [--stages N] [--parent FILE] [--turn T] [--angle DEG]
//                   [--data DIR] [--neg DIR]
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "detect/internal/qfd_cascade.h"
#include "qmem.h"

namespace {

// The file's bytes are copied into 32-bit words, with the last word filled up with zeros: 10 bytes
// become 3 words, two bytes of them padding. Callers pass the word count times 4 as the size, so
// the loader is told the padded length. A file that cannot be opened yields an empty vector, with
// no message here.
std::vector<uint32_t> readTable(const std::string& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string s = ss.str();
    std::vector<uint32_t> w((s.size() + 3) / 4, 0);
    memcpy(w.data(), s.data(), s.size());
    return w;
}

// Tiles 20 x 20 windows (24 pixels apart) into one level image and runs the cascade.
struct Bench {
    // 21 tiles of 24 pixels plus a 4-pixel margin make the level 508 pixels wide, which fits the
    // fixed row of 512 entries in the sum images. A 22nd column would need 532 and overrun that
    // row.
    static constexpr int kCols = 21, kTile = 24;
    QMEM_HANDLE pool;
    explicit Bench(QMEM_HANDLE p) : pool(p) {}

    // Returns one cascade result per window, in the order of wins; main counts a result of 1 or
    // more as a pass. The images are built afresh on each call and attached to c, so one Bench can
    // serve several cascades in turn.
    std::vector<int> run(QFD_LUTCASCADE* c, const std::vector<cv::Mat>& wins, int turn, int first)
    {
        // Rounded up so that a part-filled last row gets its space: 50 windows take 3 rows, and H
        // is then 76.
        int rows = ((int)wins.size() + kCols - 1) / kCols;
        int W = kCols * kTile + 4, H = rows * kTile + 4;
        int rowBytes = (W + 3) & ~3;
        std::vector<uint8_t> planeBuf((size_t)rowBytes * H * 4, 0);
        // A view on the first quarter of planeBuf, not a copy: the windows pasted below land
        // directly in plane 0. Mid-grey fills the gaps between them.
        cv::Mat level(H, W, CV_8U, planeBuf.data(), rowBytes);
        level.setTo(128);
        for (size_t i = 0; i < wins.size(); ++i) {
            int x = 2 + (int)(i % kCols) * kTile, y = 2 + (int)(i / kCols) * kTile;
            wins[i].copyTo(level(cv::Rect(x, y, 20, 20)));
        }
        std::vector<int16_t> sums16((size_t)512 * (H + 3), 0);
        std::vector<int32_t> squares((size_t)512 * (H + 4), 0);
        QFD_IMAGE planes[4], s16, sq, m1;
        QFD_IMAGE* pp[4];
        for (int l = 0; l < 4; ++l) {
            planes[l] = {QFD_IMAGE_MARK, W, H, QFD_DEPTH_8U, 1, rowBytes, planeBuf.data() + (size_t)l * rowBytes * H};
            pp[l] = &planes[l];
        }
        // The strides are in bytes while the buffers are sized in entries: 512 entries are 1024
        // bytes for the 16-bit sums and 2048 for the 32-bit squares.
        s16 = {QFD_IMAGE_MARK, 512, H + 1, QFD_DEPTH_16S, 1, 1024, (uint8_t*)sums16.data()};
        sq = {QFD_IMAGE_MARK, 512, H + 1, QFD_DEPTH_32S, 1, 2048, (uint8_t*)squares.data()};
        std::vector<int32_t> small(51 * 51, 0);
        m1 = {QFD_IMAGE_MARK, 51, 51, QFD_DEPTH_32S, 1, 204, (uint8_t*)small.data()};
        // Must come before the block means, which take the 16-bit sums as input. Plane 0 stays the
        // level itself; only planes 1 to 3 are derived.
        QFD_Integral16Sq64(planeBuf.data(), rowBytes, sums16.data(), 1024, squares.data(), 2048, W, H);
        for (int l = 1; l < 4; ++l) QFD_BlockMeans(pp[l], &s16, W, H, l);
        if (QFD_SetLutCascadeImages(c, &m1, &sq, &s16, pp) != 0) {
            fprintf(stderr, "set-up failed\n");
            exit(1);
        }
        QFD_SetLutWindow(c, 1.0);
        std::vector<QFD_CAND> cands(wins.size());
        for (size_t i = 0; i < wins.size(); ++i) {
            int x = 2 + (int)(i % kCols) * kTile, y = 2 + (int)(i / kCols) * kTile;
            // The position is an entry offset in the 512-wide sum images, not in the 508-wide
            // level. Window 21, the first of the second row, sits at x 2, y 26, giving 26 * 512 +
            // 2 = 13314. The x and y formulas must match those used for pasting above.
            cands[i].pos = y * 512 + x;
        }
        QFD_WindowFactors(c, c->levelCount - 1, cands.data(), (int32_t)cands.size());
        std::vector<int> res(wins.size());
        for (size_t i = 0; i < wins.size(); ++i) {
            int32_t score = 0;
            res[i] = QFD_RunLutCascadeAt(c, &cands[i], turn, &score, first);
        }
        return res;
    }
};

// A light scan rather than a full JSON parser: each quoted string outside a list is taken as a
// photo name and the next bracketed list as its boxes. A photo with an empty list still gets an
// entry; an unreadable file gives an empty map.
std::map<std::string, std::vector<cv::Rect>> readTruth(const std::string& path)
{
    std::map<std::string, std::vector<cv::Rect>> out;
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string s = ss.str();
    size_t i = 0;
    while ((i = s.find('"', i)) != std::string::npos) {
        size_t e = s.find('"', i + 1);
        std::string name = s.substr(i + 1, e - i - 1);
        size_t open = s.find('[', e), close = open;
        int depth = 0;
        // Finds the bracket that closes the photo's whole list: each inner box raises the depth to
        // 2 and brings it back to 1, and only the outer bracket reaches 0.
        for (; close < s.size(); ++close) {
            if (s[close] == '[') ++depth;
            if (s[close] == ']' && --depth == 0) break;
        }
        std::string body = s.substr(open + 1, close - open - 1);
        auto& v = out[name];
        // [x, y, w, h] per face; a face with a label ([x, y, w, h, "tilted+"])
        // is not upright and is left out
        for (size_t b = body.find('['); b != std::string::npos; b = body.find('[', b + 1)) {
            const size_t c = body.find(']', b);
            std::string box = body.substr(b + 1, c - b - 1);
            if (box.find('"') != std::string::npos) continue;
            for (char& ch : box)
                if (ch == ',') ch = ' ';
            std::istringstream is(box);
            int x, y, w, h;
            // Fields are read as integers; a box that does not yield four of them is dropped
            // without a message.
            if (is >> x >> y >> w >> h) v.push_back({x, y, w, h});
        }
        // Resuming after the list keeps the labels inside it from being taken for photo names.
        i = close;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string model, parent, data, neg;
    int stages = 0, turn = 1;
    double angle = 0;  // faces shown turned counter-clockwise by this many degrees
    // Arguments are read strictly in pairs. An unknown option is passed over together with its
    // value, and a last option without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--model")
            model = argv[i + 1];
        else if (a == "--parent")
            parent = argv[i + 1];
        else if (a == "--data")
            data = argv[i + 1];
        else if (a == "--neg")
            neg = argv[i + 1];
        else if (a == "--stages")
            stages = atoi(argv[i + 1]);
        else if (a == "--turn")
            turn = atoi(argv[i + 1]);
        else if (a == "--angle")
            angle = atof(argv[i + 1]);
    }
    if (model.empty()) {
        fprintf(stderr, "need --model\n");
        return 2;
    }
    std::vector<uint8_t> buf(64 << 20);
    QMEM_HANDLE pool = QMem_CreatePool(buf.data(), (int32_t)buf.size());
    std::vector<uint32_t> pt, mt = readTable(model);
    QFD_LUTCASCADE* pc = nullptr;
    if (!parent.empty()) {
        pt = readTable(parent);
        // The parent has to be loaded first, because its cascade is handed to the loader of the
        // model below. Without --parent, pc stays null and the mirror check is skipped.
        pc = QFD_LoadLutCascade(pool, nullptr, pt.data(), (int32_t)pt.size() * 4, 5);
        if (!pc) {
            fprintf(stderr, "parent table refused by the loader\n");
            return 1;
        }
    }
    QFD_LUTCASCADE* c = QFD_LoadLutCascade(pool, pc, mt.data(), (int32_t)mt.size() * 4, 5);
    if (!c) {
        fprintf(stderr, "table refused by the loader\n");
        return 1;
    }
    int total = 0;
    for (int s = 0; s < c->stageCount; ++s) total += c->stages[s].count;
    printf("%s: %d stages, %d features, stage sizes:", model.c_str(), c->stageCount, total);
    for (int s = 0; s < c->stageCount; ++s) printf(" %d", c->stages[s].count);
    printf("\n");
    Bench b(pool);
    std::vector<cv::Mat> faces, bg;
    if (!data.empty()) {
        for (auto& [name, boxes] : readTruth(data + "/truth.json")) {
            cv::Mat g = cv::imread(data + "/" + name, cv::IMREAD_GRAYSCALE);
            for (auto& r : boxes) {
                if (r.width < 40) continue;
                // the face at a few nearby shifts and scales, as a scan would meet it
                for (double sc : {0.92, 1.0, 1.08})
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            // Source pixels per window pixel. A 60-pixel face at scale 1.0 gives
                            // 3, so a shift of one step moves the window by 3 photo pixels.
                            double z = r.width * sc / 20.0;
                            double cx = r.x + r.width / 2.0 + dx * z, cy = r.y + r.height / 2.0 + dy * z;
                            // output (u, v) -> source: turn by -angle on screen about the centre
                            double ca = std::cos(angle * CV_PI / 180) * z, sa = std::sin(angle * CV_PI / 180) * z;
                            // The offsets make the window's centre (10, 10) land on (cx, cy) at
                            // whatever angle. With no turn, a 60-pixel box at x 100 has cx 130 and
                            // z 3, so u = 0 reads x = 100 and u = 20 would read 160.
                            cv::Mat M = (cv::Mat_<double>(2, 3) << ca, -sa, cx - 10 * ca + 10 * sa, sa, ca,
                                         cy - 10 * sa - 10 * ca);
                            cv::Mat w;
                            cv::warpAffine(g, w, M, {20, 20}, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                                           cv::BORDER_REPLICATE);
                            // Each face adds exactly 27 windows in a row (3 scales, 3 by 3
                            // shifts); the count by groups below relies on this.
                            faces.push_back(w);
                        }
            }
        }
    }
    if (!neg.empty()) {
        // The fixed seed draws the same windows from the same photos on every run, so the pass
        // rates of two tables can be compared.
        cv::RNG rng(5);
        std::vector<cv::String> files;
        cv::glob(neg + "/*.png", files);
        std::vector<cv::String> f2;
        cv::glob(neg + "/*.pgm", f2);
        files.insert(files.end(), f2.begin(), f2.end());
        for (auto& f : files) {
            if (f.find("neg_") == std::string::npos && f.find(".pgm") == std::string::npos) continue;
            cv::Mat g = cv::imread(f, cv::IMREAD_GRAYSCALE);
            if (g.empty()) continue;
            // The longer side starts at 400 pixels, enlarging small photos, and shrinks by 1.2
            // until the shorter side is under 20. An 800 x 600 photo gives 15 levels, hence 6000
            // windows.
            for (double s = 400.0 / std::max(g.cols, g.rows); std::min(g.cols, g.rows) * s >= 20; s /= 1.2) {
                cv::Mat lv;
                cv::resize(g, lv, {}, s, s, cv::INTER_LINEAR);
                for (int k = 0; k < 400; ++k) {
                    // The upper bound is exclusive: the largest x is cols - 20, the last place
                    // where a 20-pixel window fits.
                    int x = rng.uniform(0, lv.cols - 19), y = rng.uniform(0, lv.rows - 19);
                    bg.push_back(lv(cv::Rect(x, y, 20, 20)).clone());
                }
            }
        }
    }
    int run = stages > 0 ? std::min(stages, c->stageCount) : c->stageCount;
    // Shortens the cascade itself, after the full stage sizes have been printed. A --stages value
    // of zero or less, or above the table's count, keeps all the stages.
    c->stageCount = run;
    if (!faces.empty()) {
        std::vector<int> r = b.run(c, faces, turn, 0);
        int groups = (int)faces.size() / 27, found = 0, pass = 0;
        for (int gI = 0; gI < groups; ++gI) {
            bool any = false;
            // A face is found when at least one of its 27 windows passes, while pass counts single
            // windows. Two faces with 3 passing windows, all on one face, give 1/2 found and 3/54
            // = 0.056 passing.
            for (int k = 0; k < 27; ++k) pass += r[gI * 27 + k] >= 1, any |= r[gI * 27 + k] >= 1;
            found += any;
        }
        printf("held-out faces (%d stages): %d/%d found (%.3f), windows passing %.3f\n", run, found, groups,
               groups ? (double)found / groups : 0.0, (double)pass / faces.size());
    }
    if (!bg.empty()) {
        std::vector<int> r = b.run(c, bg, turn, 0);
        int pass = 0;
        for (int v : r) pass += v >= 1;
        printf("background windows: %d of %zu pass (%.2e)\n", pass, bg.size(), (double)pass / bg.size());
        if (pc) {
            // mirror check: the chained table on mirrored windows equals its parent
            std::vector<cv::Mat> mirrored;
            for (auto& w : bg) {
                cv::Mat m;
                cv::flip(w, m, 1);
                mirrored.push_back(m);
            }
            // The parent is cut to the same number of stages, or the two results would come from
            // cascades of different depth.
            pc->stageCount = run;
            std::vector<int> rp = b.run(pc, mirrored, turn, 0);
            int diff = 0;
            // Compares the returned values themselves, not just pass or fail, so two rejections
            // with different values count as a difference.
            for (size_t i = 0; i < r.size(); ++i) diff += r[i] != rp[i];
            printf("mirror check: %d of %zu windows differ from the parent\n", diff, r.size());
        }
    }
    return 0;
}
