// The 16 key points by name and by feature group, and the inter-ocular
// distance the accuracy of located points is measured in. Header-only: the
// photo tests and the locator's measuring tool in tools/ share it.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qfp.h"
#include "yuyv_pack.h"

namespace keypoints {

// Distance between the two eye centres (each the middle of its corners).
inline double Iod(const QPOINT* k)
{
    double lx = (k[0].x + k[3].x) / 2.0, ly = (k[0].y + k[3].y) / 2.0;
    double rx = (k[4].x + k[7].x) / 2.0, ry = (k[4].y + k[7].y) / 2.0;
    return std::hypot(rx - lx, ry - ly);
}

inline const char* const kNames[16] = {"L eye outer", "L brow outer", "L brow inner", "L eye inner",
                                       "R eye inner", "R brow inner", "R brow outer", "R eye outer",
                                       "mouth left",  "upper lip",    "mouth right",  "lower lip",
                                       "L cheek",     "R cheek",      "chin",         "nose"};

// Point groups of the accuracy goal (0.08 IOD for every point); -1 ends a group.
struct Group {
    const char* name;
    int members[4];
};
inline constexpr Group kGroups[] = {{"eye corners", {0, 3, 4, 7}},      {"brows", {1, 2, 5, 6}},
                                    {"mouth corners", {8, 10, -1, -1}}, {"lips", {9, 11, -1, -1}},
                                    {"cheeks", {12, 13, -1, -1}},       {"chin", {14, -1, -1, -1}},
                                    {"nose", {15, -1, -1, -1}}};
inline constexpr int kGroupCount = sizeof(kGroups) / sizeof(kGroups[0]);

// The 16 key points of the face in `box` of a BGR photo and the 95-point
// outline fitted from them (with the given outline model file's bytes; none:
// a zero model, so the searches move no point and only the shape models hold
// the key-point construction), the outline from the photo packed as Y0 Cb Y1 Cr. Both results are the
// engine's codes.
struct Located {
    QPOINT keys[16];
    QPOINT outline[95];
    int keyResult = -1, outlineResult = -1;
};

inline Located LocateBoth(QMEM_HANDLE pool, const uint8_t* bgr, int w, int h, size_t rowBytes, const QRECT& box,
                          const std::vector<uint8_t>* outlineModel = nullptr)
{
    Located r{};
    QFP_KEYIMAGE ki{w, h, QSVL_PAF_BGR24, (int32_t)rowBytes, const_cast<uint8_t*>(bgr)};
    QFP_KEYREQUEST req{box.left, box.top, box.right, box.bottom, 1, r.keys, 8};
    r.keyResult = QFP_LocateKeyPoints(pool, &ki, &req, nullptr, nullptr);
    std::vector<uint8_t> yuyv = enginetest::PackYuyv(bgr, w, h, rowBytes, true);
    QSVL_OFFSCREEN off{};
    off.u32PixelArrayFormat = QSVL_PAF_YUYV;
    off.i32Width = w;
    off.i32Height = h;
    off.ppu8Plane[0] = yuyv.data();
    off.pi32Pitch[0] = w * 2;
    std::vector<uint8_t> model(QFP_OUTLINE_MODEL_SIZE, 0);
    if (outlineModel && outlineModel->size() >= model.size()) model = *outlineModel;
    QFP_MEMHOLDER holder{pool};
    r.outlineResult = QFP_FitOutline(&holder, off, box.left, box.top, box.right, box.bottom, model.data(),
                                     (int32_t)model.size(), nullptr, 0, r.outline);
    return r;
}

// Reads a hand-placed fixture: lines "i x y" for the 16 key points and one
// "box l t r b" line (the face box given to the locator); '#' starts a comment.
inline bool LoadFixture(const std::string& path, QPOINT keys[16], QRECT* box)
{
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::string tag;
        ls >> tag;
        if (tag == "box") {
            ls >> box->left >> box->top >> box->right >> box->bottom;
        } else {
            int i = std::stoi(tag);
            if (i < 0 || i >= 16) return false;
            ls >> keys[i].x >> keys[i].y;
            ++n;
        }
    }
    return n == 16;
}

}  // namespace keypoints
