// The hard held-out set of the point evaluation: every held-out face of the outline data
// (sets "fixture" and "holdout") and the face-match screenshot's faces (ids "grid_..."), each
// fitted as it is and in the kinds of photo that fits fail on most (rolled heads, small and dim
// faces), through the program's path; and group photos composed of the screenshot's faces in
// every quarter turn for the detector's recall. Per face and per group the errors and one
// summary line.
//
//   lumvi_points_eval hard DATA_DIR MODEL [PNG_DIR]
//   LUMVI_EVAL_GROUPS=dim,small (or "as is", "rolled 15", "rolled 30"): only those copies
//   LUMVI_EVAL_MIRROR=1: every photo and its teacher outline mirrored left-right first (faces
//     that no setting of the fit was tuned on)
//   LUMVI_EVAL_DUMP=FILE: per fitted face a line "id copy eye-distance lips-seen", the 95 fitted
//     and teacher points (x y tx ty each), "R" the detector's rectangle, "O" its orientation code,
//     "K" 1 and the 16 key points or 0: the figures to study where fits fail
//   LUMVI_EVAL_SET=train (or "frames"): the outline data's faces of that set instead (each once,
//     not its mirror copy, on the teacher's picture), in the same copies: the project's own faces,
//     on which a change may be tuned; DATA_DIR is then the outline training's data folder
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "outline_labels.h"

namespace lv::bridge {
class CEngineBellixa;
}

int HardSetEval(const std::string& dataDir, const std::string& modelPath, const std::string& pngDir);

// The face's own photo (see held_photo.h) in photo, its teacher outline moved onto it. photo holds
// the labelled picture on entry; a picture that is its photo stays. False, with a message on
// stderr, when the photo cannot be read or does not hold the picture.
bool HeldOutPhoto(const outline_labels::Face& f, cv::Mat& photo, outline_labels::Shape& teacher);

// The photo packed as the engine reads it (its width cut to an even number) and handed to the
// engine; the returned bytes are the engine's image and must outlive its use.
std::vector<uint8_t> PutPhoto(lv::bridge::CEngineBellixa& engine, const cv::Mat& bgr);

// Of the engine's first count faces, the one whose box's middle lies nearest (cx, cy) and nearer
// than maxDistance; -1 when none does.
int NearestFace(lv::bridge::CEngineBellixa& engine, int count, double cx, double cy, double maxDistance);
