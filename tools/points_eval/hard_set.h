// The hard held-out set of the point evaluation: every held-out face of the outline data
// (sets "fixture" and "holdout") and the face-match screenshot's faces (ids "grid_..."), each
// fitted as it is and in the kinds of photo that fits fail on most (rolled heads, small and dim
// faces), through the program's path; and group photos composed of the screenshot's faces in
// every quarter turn for the detector's recall. Per face and per group the errors and one
// summary line.
//
//   lumvi_points_eval hard DATA_DIR MODEL [PNG_DIR]
//   LUMVI_EVAL_GROUPS=dim,small (or "as is", "rolled 15", "rolled 30"): only those copies
#pragma once

#include <string>

int HardSetEval(const std::string& dataDir, const std::string& modelPath, const std::string& pngDir);
