/*
 * The 95 outline points of a face mirrored left-right: point i of the mirrored
 * face is the mirror image of point kQfpMirrorOf[i] of the face. -1: the
 * brows' points at 7/8 of an edge (the edges are sampled at 1/4, 1/2, 3/4 and
 * 7/8 from the image-left end) have no mirror point; each lies halfway
 * between the mirror images of the two points of kQfpMirrorMid.
 */
#ifndef LUMVI_QFP_MIRROR_H
#define LUMVI_QFP_MIRROR_H

inline constexpr int kQfpMirrorOf[95] = {
    18, 17, 16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0,                       // contour
    34, 32, 31, 30, -1, 29, -1, 38, 37, 36, 24, 22, 21, 20, -1, 19, -1, 28, 27, 26,                  // brows
    57, 56, 55, 54, 53, 52, 51, 62, 61, 60, 59, 58, 45, 44, 43, 42, 41, 40, 39, 50, 49, 48, 47, 46,  // eyes
    74, 73, 72, 71, 70, 69, 68, 67, 66, 65, 64, 63,                                                  // nose
    81, 80, 79, 78, 77, 76, 75, 86, 85, 84, 83, 82, 91, 90, 89, 88, 87, 94, 93, 92};                 // lips

// {point, a, b}: the point lies halfway between the mirror images of a and b
inline constexpr int kQfpMirrorMid[4][3] = {{23, 30, 29}, {25, 38, 29}, {33, 19, 20}, {35, 19, 28}};

#endif
