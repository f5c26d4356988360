// Face detector evaluation: runs the engine's still detector and, in the same
// run, OpenCV's CascadeClassifier with haarcascade_frontalface_alt.xml over a
// folder of photos with ground-truth boxes, and prints recall, false positives
// per photo and time per photo for both.
//
//   lumvi_face_eval --data DIR [--data DIR ...] [--mode 7] [--size 20]
//                   [--min-face 40] [--cascade PATH] [--iou 0.4] [--rotate DEG]
//                   [--models DIR] [--peer-mirror] [--label LABEL]
//                   [--overlay DIR] [--grey] [--no-peer]
//
// Several --data folders are evaluated as one set.
//
// --models DIR runs the detector with the tables QFD_*.bin found in DIR instead
// of the built-in ones (a table missing there is left out).
//
// --rotate turns every photo (and its boxes) counter-clockwise on screen by DEG
// degrees on a canvas that holds the whole photo; the orientation codes of the
// faces found are then checked against the turn (30 -> 5, 90 -> 2, 270 -> 3,
// 330 -> 12, ...).
//
// --peer-mirror also runs OpenCV's cascade on the left-right mirror image of
// every photo (for haarcascade_profileface.xml, which finds heads turned one
// way only).
//
// --grey runs every photo without its colour (grey in all three channels).
//
// --no-peer leaves OpenCV's cascade out (the detector's own time alone).
//
// The detector is asked for 20 faces, as the program asks for them. When a
// photo's answer fills those 20 places and faces are missed, the same photo
// is run once more through a detector asked for kWideFaces; a missed face
// that one finds is counted as beyond the limit (printed as "beyond the
// limit" with -v): the program's limit cut it, not the detector's eyes. The
// recall line stays as the program sees it; a second line gives the count
// and the recall of the faces within reach of the limit.
//
// --overlay DIR writes, for every photo with a miss or a false positive, the
// (turned) photo with the truth boxes (green; other labels grey) and our boxes
// (blue hits, red false positives, yellow on faces not counted; faces beyond
// the face limit magenta) as DIR/NAME.png.
//
// Besides the orientation codes, the sub-view that found each face (the view
// code of the detector's face slot: upright, turned, its mirror, tilted +30,
// tilted -30) is counted over the faces found.
//
// DIR/truth.json maps photo file names to lists of [x, y, w, h] face boxes; a
// photo with an empty list has no face. Faces narrower than --min-face pixels
// are neither required nor counted as false positives when found. A box may
// carry a label as a fifth element, [x, y, w, h, "tilted+"]; a box without one
// is an upright face. Only the faces of the --label asked for (default
// "upright"; "all" for every face) are required; a box found on a face of
// another label is neither a hit nor a false positive. For the labels
// "tilted+" and "tilted-" (roll of about 15-45 degrees counter-clockwise or
// clockwise on screen) the orientation code checked is that of the tilted
// views, 5 or 12.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "cv_frame.h"
#include "detect/internal/qfd_internal.h"
#include "qfd_detect.h"
#include "qfd_models.h"
#include "qmem.h"

namespace {

// Faces the program asks the detector for, and the count asked for when a
// photo is run again to tell the faces the limit cut.
constexpr int kFaceLimit = 20;
constexpr int kWideFaces = 100;

struct Box {
    double x, y, w, h;
    std::string label;  // empty for upright
};

// Reads {"name": [[x, y, w, h], [x, y, w, h, "label"], ...], ...}; nothing else
// is expected in the file.
bool readTruth(const std::string& path, const std::string& prefix, std::map<std::string, std::vector<Box>>& out)
{
    std::ifstream f(path);
    if (!f) return false;
    std::stringstream ss;
    ss << f.rdbuf();
    std::string s = ss.str();
    size_t i = 0;
    auto skip = [&] {
        while (i < s.size() && (isspace((unsigned char)s[i]) || s[i] == ',' || s[i] == ':')) ++i;
    };
    skip();
    if (i >= s.size() || s[i] != '{') return false;
    ++i;
    for (;;) {
        skip();
        if (i >= s.size()) return false;
        if (s[i] == '}') return true;
        if (s[i] != '"') return false;
        size_t e = s.find('"', i + 1);
        if (e == std::string::npos) return false;
        std::string name = prefix + s.substr(i + 1, e - i - 1);
        i = e + 1;
        skip();
        if (i >= s.size() || s[i] != '[') return false;
        ++i;
        std::vector<Box>& boxes = out[name];
        for (;;) {
            skip();
            if (i >= s.size()) return false;
            if (s[i] == ']') {
                ++i;
                break;
            }
            if (s[i] != '[') return false;
            ++i;
            double v[4];
            for (double& x : v) {
                skip();
                char* end = nullptr;
                x = strtod(s.c_str() + i, &end);
                if (end == s.c_str() + i) return false;
                i = end - s.c_str();
            }
            skip();
            std::string label;
            if (i < s.size() && s[i] == '"') {
                size_t q = s.find('"', i + 1);
                if (q == std::string::npos) return false;
                label = s.substr(i + 1, q - i - 1);
                i = q + 1;
                skip();
            }
            if (i >= s.size() || s[i] != ']') return false;
            ++i;
            if (label == "upright") label.clear();
            boxes.push_back({v[0], v[1], v[2], v[3], label});
        }
    }
}

double iou(const Box& a, const Box& b)
{
    double ix = std::max(0.0, std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x));
    double iy = std::max(0.0, std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y));
    double in = ix * iy;
    return in / (a.w * a.h + b.w * b.h - in);
}

struct Tally {
    int faces = 0, found = 0, fp = 0, photos = 0, codeRight = 0;
    int want = -1;  // expected orientation code, -1 not checked
    std::vector<int> codes;
    std::vector<int> subviews;  // sub-view of each detection (-1 upright .. 4), empty when unknown
    std::vector<Box> missed;    // required faces of the last photo without a box
    int beyond = 0;             // missed faces that a detector asked for more faces finds
    std::vector<char>
        verdict;  // per detection of the last photo: 'h' hit, 'f' false positive, 'o' on another face, 's' small
    int bySubview[6] = {};  // found faces per sub-view + 1
    double ms = 0;
    // label: the faces required ("" upright, "all" every one); boxes found on
    // the other faces are left out of the count.
    void add(const std::vector<Box>& truth, const std::vector<Box>& det, double minFace, double minIou, double t,
             const std::string& label)
    {
        ++photos;
        ms += t;
        std::vector<bool> used(det.size(), false);
        verdict.assign(det.size(), 's');
        missed.clear();
        std::vector<const Box*> order;  // required faces first, so that they get the best box
        for (const Box& g : truth)
            if (label == "all" || g.label == label) order.push_back(&g);
        const size_t required = order.size();
        for (const Box& g : truth)
            if (!(label == "all" || g.label == label)) order.push_back(&g);
        for (size_t n = 0; n < order.size(); ++n) {
            const Box& g = *order[n];
            int best = -1;
            double bi = minIou;
            for (size_t j = 0; j < det.size(); ++j) {
                double v = iou(g, det[j]);
                if (!used[j] && v >= bi) bi = v, best = (int)j;
            }
            if (best >= 0) used[best] = true;
            if (best >= 0) verdict[best] = n < required && g.w >= minFace ? 'h' : 'o';
            if (n < required && g.w >= minFace) {
                ++faces;
                found += best >= 0;
                if (best < 0) missed.push_back(g);
                if (best >= 0 && best < (int)codes.size()) codeRight += codes[best] == want;
                if (best >= 0 && best < (int)subviews.size() && subviews[best] >= -1 && subviews[best] <= 4)
                    ++bySubview[subviews[best] + 1];
            }
        }
        for (size_t j = 0; j < det.size(); ++j)
            if (!used[j] && det[j].w >= minFace * 0.6) ++fp, verdict[j] = 'f';
    }
    // The faces of `missed` that one of `wide` (a detector's answer without
    // the face limit) finds are taken out of it and counted as beyond the
    // limit; returns them.
    std::vector<Box> cutByLimit(const std::vector<Box>& wide, double minIou)
    {
        std::vector<Box> cut, left;
        for (const Box& m : missed) {
            bool seen = false;
            for (const Box& b : wide) seen = seen || iou(m, b) >= minIou;
            (seen ? cut : left).push_back(m);
        }
        missed = left;
        beyond += (int)cut.size();
        return cut;
    }
    void print(const char* name) const
    {
        printf("%-10s recall %.3f (%d/%d)  false positives/photo %.3f (%d)  time/photo %.2f ms", name,
               faces ? (double)found / faces : 0.0, found, faces, photos ? (double)fp / photos : 0.0, fp,
               photos ? ms / photos : 0.0);
        if (want >= 0) printf("  orientation code %d right for %d/%d found", want, codeRight, found);
        printf("\n");
        if (beyond)
            printf("           faces beyond the %d-face limit %d; recall of the faces within it %.3f (%d/%d)\n",
                   kFaceLimit, beyond, faces > beyond ? (double)found / (faces - beyond) : 0.0, found, faces - beyond);
        if (!subviews.empty() ||
            bySubview[0] + bySubview[1] + bySubview[2] + bySubview[3] + bySubview[4] + bySubview[5])
            printf("           found by sub-view: upright %d, single upright %d, turned %d, turned mirror %d, "
                   "tilted +30 %d, tilted -30 %d\n",
                   bySubview[0], bySubview[1], bySubview[2], bySubview[3], bySubview[4], bySubview[5]);
    }
};

}  // namespace

// CPU time of the calling thread: the detector's own cost on a loaded machine.
static double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int main(int argc, char** argv)
{
    double cpuMs = 0;
    std::vector<std::string> dirs;
    std::string label, cascadePath = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml";
    int mode = 7, size = 20;
    double minFace = 40, minIou = 0.4;
    bool verbose = false, peerMirror = false, grey = false, noPeer = false;
    double rotate = 0;
    std::string modelDir, overlayDir;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--data")
            dirs.push_back(next());
        else if (a == "--label")
            label = next();
        else if (a == "--mode")
            mode = atoi(next());
        else if (a == "--size")
            size = atoi(next());
        else if (a == "--min-face")
            minFace = atof(next());
        else if (a == "--cascade")
            cascadePath = next();
        else if (a == "--iou")
            minIou = atof(next());
        else if (a == "--rotate")
            rotate = atof(next());
        else if (a == "--models")
            modelDir = next();
        else if (a == "--grey")
            grey = true;
        else if (a == "--overlay")
            overlayDir = next();
        else if (a == "--peer-mirror")
            peerMirror = true;
        else if (a == "--no-peer")
            noPeer = true;
        else if (a == "-v")
            verbose = true;
        else {
            fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (label == "upright") label.clear();
    std::map<std::string, std::vector<Box>> truth;  // keyed by folder/photo
    for (const std::string& dir : dirs)
        if (!readTruth(dir + "/truth.json", dir + "/", truth)) {
            fprintf(stderr, "cannot read %s/truth.json\n", dir.c_str());
            return 2;
        }
    if (dirs.empty()) {
        fprintf(stderr, "need --data DIR with a readable truth.json\n");
        return 2;
    }
    cv::CascadeClassifier cvc;
    if (!cvc.load(cascadePath)) {
        fprintf(stderr, "cannot load %s\n", cascadePath.c_str());
        return 2;
    }
    std::vector<unsigned char> poolBuf(9 << 20), widePoolBuf(16 << 20);
    QMEM_HANDLE pool = QMem_CreatePool(poolBuf.data(), (int32_t)poolBuf.size());
    QMEM_HANDLE widePool = QMem_CreatePool(widePoolBuf.data(), (int32_t)widePoolBuf.size());
    QFD_HANDLE h = nullptr, wide = nullptr;
    int32_t r;
    std::vector<std::vector<uint32_t>> own(QFD_MODEL_COUNT);
    if (!modelDir.empty()) {
        const void* tables[QFD_MODEL_COUNT] = {};
        int32_t sizes[QFD_MODEL_COUNT] = {};
        for (int i = 0; i < QFD_MODEL_COUNT; ++i) {
            std::ifstream f(modelDir + "/" + QFD_BuiltinModelName(i) + ".bin", std::ios::binary);
            if (!f) continue;
            std::stringstream ss;
            ss << f.rdbuf();
            std::string b = ss.str();
            own[i].assign((b.size() + 3) / 4, 0);
            memcpy(own[i].data(), b.data(), b.size());
            tables[i] = own[i].data();
            sizes[i] = (int32_t)b.size();
        }
        r = QFD_InitWithTables(pool, &h, mode, size, kFaceLimit, tables, sizes);
        if (r == 0) r = QFD_InitWithTables(widePool, &wide, mode, size, kWideFaces, tables, sizes);
    } else {
        r = QFD_Init(pool, &h, mode, size, kFaceLimit);
        if (r == 0) r = QFD_Init(widePool, &wide, mode, size, kWideFaces);
    }
    if (r != 0) {
        fprintf(stderr, "detector init failed: %d\n", r);
        return 1;
    }
    QFD_MODELINFO info{};
    QFD_GetModelInfo(h, &info);
    printf("detector: scan views 0x%x, verify views 0x%x, stump scan %d; mode %d, size factor %d\n", info.scanViews,
           info.verifyViews, info.stumpScan, mode, size);
    Tally ours, theirs;
    {
        static const int angles[12] = {0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330};
        static const int codeOf[12] = {1, 5, 6, 2, 7, 8, 4, 9, 10, 3, 11, 12};
        int a = ((int)std::lround(rotate) % 360 + 360) % 360;
        for (int k = 0; k < 12; ++k)
            if (angles[k] == a) ours.want = codeOf[k];
        // real tilted faces: the tilted views' codes (photos not turned as well)
        if (a == 0 && label == "tilted+") ours.want = 5;
        if (a == 0 && label == "tilted-") ours.want = 12;
    }
    using clk = std::chrono::steady_clock;
    for (auto& [name, boxes0] : truth) {
        std::vector<Box> boxes = boxes0;
        cv::Mat img = cv::imread(name, cv::IMREAD_COLOR);
        if (img.empty()) {
            fprintf(stderr, "cannot read %s\n", name.c_str());
            continue;
        }
        if (grey) {
            cv::Mat g;
            cv::cvtColor(img, g, cv::COLOR_BGR2GRAY);
            cv::cvtColor(g, img, cv::COLOR_GRAY2BGR);
        }
        if (rotate != 0) {
            cv::Point2f c(img.cols / 2.0f, img.rows / 2.0f);
            cv::Mat R = cv::getRotationMatrix2D(c, rotate, 1.0);  // positive: counter-clockwise on screen
            cv::Rect2f bb = cv::RotatedRect(c, img.size(), (float)rotate).boundingRect2f();
            R.at<double>(0, 2) += bb.width / 2.0 - c.x;
            R.at<double>(1, 2) += bb.height / 2.0 - c.y;
            cv::Mat out;
            cv::warpAffine(img, out, R, bb.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            img = out;
            for (Box& b : boxes) {
                double x = b.x + b.w / 2, y = b.y + b.h / 2;
                double u = R.at<double>(0, 0) * x + R.at<double>(0, 1) * y + R.at<double>(0, 2);
                double v = R.at<double>(1, 0) * x + R.at<double>(1, 1) * y + R.at<double>(1, 2);
                b.x = u - b.w / 2;
                b.y = v - b.h / 2;
            }
        }
        cv::Mat even = EvenFrame(img);
        QSVL_OFFSCREEN off = BgrOffscreen(even);
        QRECT rects[kFaceLimit];
        int32_t codes[kFaceLimit];
        QFD_FACERES res{rects, 0, codes};
        auto t0 = clk::now();
        const double c0 = threadCpuMs();
        r = QFD_DetectFaces(pool, h, &off, &res, nullptr, nullptr);
        double t1 = std::chrono::duration<double, std::milli>(clk::now() - t0).count();
        cpuMs += threadCpuMs() - c0;
        std::vector<Box> det;
        if (r == 0)
            for (int k = 0; k < res.count; ++k)
                det.push_back({(double)rects[k].left,
                               (double)rects[k].top,
                               (double)(rects[k].right - rects[k].left + 1),
                               (double)(rects[k].bottom - rects[k].top + 1),
                               {}});
        ours.codes.assign(codes, codes + (r == 0 ? res.count : 0));
        ours.subviews.clear();
        for (int k = 0; r == 0 && k < res.count; ++k) {
            const int v = h->faces->view[k];
            ours.subviews.push_back(v - 16 * (v >= 0 ? (v + 1) / 16 : 0));
        }
        ours.add(boxes, det, minFace, minIou, t1, label);
        std::vector<Box> cut;
        if (r == 0 && res.count >= kFaceLimit && !ours.missed.empty()) {
            std::vector<QRECT> wideRects(kWideFaces);
            std::vector<int32_t> wideCodes(kWideFaces);
            QFD_FACERES all{wideRects.data(), 0, wideCodes.data()};
            std::vector<Box> more;
            if (QFD_DetectFaces(widePool, wide, &off, &all, nullptr, nullptr) == 0)
                for (int k = 0; k < all.count; ++k)
                    more.push_back({(double)wideRects[k].left,
                                    (double)wideRects[k].top,
                                    (double)(wideRects[k].right - wideRects[k].left + 1),
                                    (double)(wideRects[k].bottom - wideRects[k].top + 1),
                                    {}});
            cut = ours.cutByLimit(more, minIou);
        }

        if (!overlayDir.empty() &&
            (!ours.missed.empty() || !cut.empty() || std::count(ours.verdict.begin(), ours.verdict.end(), 'f'))) {
            cv::Mat o = even.clone();
            auto rect = [](const Box& b) { return cv::Rect((int)b.x, (int)b.y, (int)b.w, (int)b.h); };
            for (const Box& b : boxes)
                cv::rectangle(o, rect(b), b.label.empty() ? cv::Scalar(0, 200, 0) : cv::Scalar(160, 160, 160), 2);
            for (const Box& b : cut) cv::rectangle(o, rect(b), cv::Scalar(255, 0, 255), 2);
            for (size_t k = 0; k < det.size(); ++k) {
                const char v = ours.verdict[k];
                const cv::Scalar c = v == 'h'   ? cv::Scalar(255, 80, 0)
                                     : v == 'f' ? cv::Scalar(0, 0, 255)
                                                : cv::Scalar(0, 220, 255);
                cv::rectangle(o, rect(det[k]), c, 2);
                cv::putText(o, std::to_string(h->faces->view[k]), cv::Point((int)det[k].x + 3, (int)det[k].y + 16),
                            cv::FONT_HERSHEY_SIMPLEX, 0.5, c, 1);
            }
            std::string base = name.substr(name.rfind('/') + 1);
            cv::imwrite(overlayDir + "/" + base.substr(0, base.rfind('.')) + ".png", o);
        }
        cv::Mat grey;
        auto t2 = clk::now();
        cv::cvtColor(even, grey, cv::COLOR_BGR2GRAY);
        std::vector<cv::Rect> found;
        if (!noPeer) cvc.detectMultiScale(grey, found, 1.1, 3, 0, cv::Size((int)(minFace * 0.6), (int)(minFace * 0.6)));
        double t3 = std::chrono::duration<double, std::milli>(clk::now() - t2).count();
        std::vector<Box> det2;
        if (peerMirror && !noPeer) {
            cv::Mat flipped;
            cv::flip(grey, flipped, 1);
            std::vector<cv::Rect> more;
            cvc.detectMultiScale(flipped, more, 1.1, 3, 0, cv::Size((int)(minFace * 0.6), (int)(minFace * 0.6)));
            for (cv::Rect f : more) {
                f.x = grey.cols - f.x - f.width;
                bool dup = false;  // the same face found both ways counts once
                for (const cv::Rect& g : found) dup = dup || (f & g).area() * 2 > std::min(f.area(), g.area());
                if (!dup) found.push_back(f);
            }
            t3 = std::chrono::duration<double, std::milli>(clk::now() - t2).count();
        }
        for (auto& f : found) det2.push_back({(double)f.x, (double)f.y, (double)f.width, (double)f.height, {}});
        theirs.add(boxes, det2, minFace, minIou, t3, label);
        if (verbose) {
            printf("%s: truth %zu, ours %zu (r %d)", name.c_str(), boxes.size(), det.size(), r);
            for (size_t k = 0; k < det.size(); ++k)
                printf(" [%.0f %.0f %.0f code %d view %d %s]", det[k].x, det[k].y, det[k].w, codes[k],
                       h->faces->view[k],
                       ours.verdict[k] == 'h'   ? "hit"
                       : ours.verdict[k] == 'f' ? "FP"
                       : ours.verdict[k] == 'o' ? "other"
                                                : "small");
            for (const Box& m : ours.missed) printf(" missed [%.0f %.0f %.0f]", m.x, m.y, m.w);
            for (const Box& m : cut) printf(" beyond the limit [%.0f %.0f %.0f]", m.x, m.y, m.w);
            printf(", opencv %zu\n", det2.size());
        }
    }
    QFD_Uninit(pool, h);
    QFD_Uninit(widePool, wide);
    QMem_ReleasePool(pool);
    QMem_ReleasePool(widePool);
    printf("photos %d, IoU >= %.2f, faces >= %.0f px, label %s\n", ours.photos, minIou, minFace,
           label.empty() ? "upright" : label.c_str());
    ours.print("lumvi");
    printf("lumvi CPU time/photo %.2f ms (the detector's thread; the times above are wall times)\n",
           ours.photos ? cpuMs / ours.photos : 0.0);
    theirs.print("opencv");
    return 0;
}
