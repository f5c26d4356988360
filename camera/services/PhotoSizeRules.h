#pragma once
// The size rules of the photo screens. The box is 1280 x 960 for a landscape
// photo, else 960 x 1280. The beautify screen shrinks a photo into the box
// when either side exceeds it; the face-detection screen only when both do.
// Otherwise a photo that is not upright is redrawn upright at its own (fitted)
// size, and an upright one stays as it is.
#include "platform/image.h"

#include <QSizeF>

namespace lv::photo {

enum class SizeRule {
    EitherSide,  // one-tap beautify
    BothSides,   // face detection
};

struct SizeDecision {
    bool redraw = false;  // draw the photo upright at `size`
    QSizeF size;          // the resulting size in points
};

QSizeF sizeRuleBox(QSizeF size);
SizeDecision decideSize(QSizeF size, int orientation, SizeRule rule);
// The photo after the rule (the same image when nothing changes).
lv::Image applySizeRule(const lv::Image& photo, SizeRule rule);

}  // namespace lv::photo
