// The 16 key points by name and by feature group, and the inter-ocular
// distance the accuracy of located points is measured in. Header-only: the
// photo tests and the locator's measuring tool in tools/ share it.
#pragma once

#include <cmath>

#include "qfp.h"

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
inline constexpr Group kGroups[] = {{"eye corners", {0, 3, 4, 7}},    {"brows", {1, 2, 5, 6}},
                                    {"mouth corners", {8, 10, -1, -1}}, {"lips", {9, 11, -1, -1}},
                                    {"cheeks", {12, 13, -1, -1}},       {"chin", {14, -1, -1, -1}},
                                    {"nose", {15, -1, -1, -1}}};
inline constexpr int kGroupCount = sizeof(kGroups) / sizeof(kGroups[0]);

}  // namespace keypoints
