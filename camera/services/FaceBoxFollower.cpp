#include "services/FaceBoxFollower.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace lv::camera {

namespace {

// The patch spans the box's central part (the face, little background),
// about 40 working pixels across whatever the face's size.
constexpr double kPatchShare = 0.7;
constexpr double kWorkingSide = 40.0;
// Block search reach per frame around the last move, working pixels.
constexpr int kReach = 4;
constexpr int kRounds = 3;
// A match whose mean grey difference is above this is not trusted.
constexpr int kMaxMeanDifference = 24;
// The tracker redraws its box once the face is a tenth of the box away; a
// follower move beyond a quarter of the box is a false match.
constexpr double kMaxMoveShare = 0.25;
// Moves that change the drawn move by less than this are not drawn.
constexpr double kStillBand = 0.5;

// Mean grey ((B + 2G + R) / 4) of `step` x `step` blocks of an ARGB32
// frame, `w` x `h` blocks from frame pixel (x0, y0); blocks reaching out of
// the frame repeat its edge pixels.
void sampleGrey(const QImage& frame, int x0, int y0, int step, int w, int h, std::vector<uint8_t>& out)
{
    out.resize(size_t(w) * size_t(h));
    const int fw = frame.width(), fh = frame.height();
    std::vector<int> xs(size_t(w) * size_t(step));
    for (size_t i = 0; i < xs.size(); ++i) xs[i] = std::clamp(x0 + int(i), 0, fw - 1) * 4;
    std::vector<uint32_t> sums(static_cast<size_t>(w));
    const uint32_t div = uint32_t(4 * step * step);
    for (int j = 0; j < h; ++j) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int k = 0; k < step; ++k) {
            const uint8_t* row = frame.constScanLine(std::clamp(y0 + j * step + k, 0, fh - 1));
            const int* x = xs.data();
            for (int i = 0; i < w; ++i) {
                uint32_t s = 0;
                for (int m = 0; m < step; ++m, ++x) {
                    const uint8_t* p = row + *x;  // B, G, R, A in memory
                    s += uint32_t(p[0]) + 2u * p[1] + p[2];
                }
                sums[size_t(i)] += s;
            }
        }
        uint8_t* o = out.data() + size_t(j) * size_t(w);
        for (int i = 0; i < w; ++i) o[i] = uint8_t((sums[size_t(i)] + div / 2) / div);
    }
}

// Where between three neighbouring differences the least one lies (-0.5..0.5).
double parabolaPeak(double left, double centre, double right)
{
    const double curve = left - 2 * centre + right;
    if (curve <= 0) return 0;
    return std::clamp((left - right) / (2 * curve), -0.5, 0.5);
}

}  // namespace

FaceBoxFollower::Track FaceBoxFollower::start(const QImage& frame, const QRectF& box)
{
    Track t;
    t.box = box;
    const double side = std::min(box.width(), box.height());
    t.step = std::max(1, int(std::lround(side * kPatchShare / kWorkingSide)));
    t.width = std::max(3, int(std::lround(box.width() * kPatchShare / t.step)));
    t.height = std::max(3, int(std::lround(box.height() * kPatchShare / t.step)));
    const QPointF c = box.center();
    t.originX = int(std::lround(c.x() - t.width * t.step / 2.0));
    t.originY = int(std::lround(c.y() - t.height * t.step / 2.0));
    sampleGrey(frame, t.originX, t.originY, t.step, t.width, t.height, t.patch);
    return t;
}

void FaceBoxFollower::move(const QImage& frame, Track& t)
{
    if (t.lost) return;
    // Block search around the last move; a best match on the edge of the
    // searched square searches again around it, a few times at most.
    int bx = int(std::lround(t.measured.x())), by = int(std::lround(t.measured.y()));
    const int sw = t.width + 2 * kReach, sh = t.height + 2 * kReach;
    constexpr int n = 2 * kReach + 1;
    uint32_t sad[n][n];
    uint32_t best = UINT32_MAX;
    int bi = kReach, bj = kReach;
    bool inside = false;
    for (int round = 0; round < kRounds && !inside; ++round) {
        if (round > 0) {
            bx += bi - kReach;
            by += bj - kReach;
        }
        sampleGrey(frame, t.originX + (bx - kReach) * t.step, t.originY + (by - kReach) * t.step, t.step, sw, sh,
                   search_);
        best = UINT32_MAX;
        for (int dj = 0; dj < n; ++dj) {
            for (int di = 0; di < n; ++di) {
                uint32_t s = 0;
                for (int y = 0; y < t.height; ++y) {
                    const uint8_t* a = t.patch.data() + size_t(y) * size_t(t.width);
                    const uint8_t* b = search_.data() + size_t(y + dj) * size_t(sw) + size_t(di);
                    for (int x = 0; x < t.width; ++x) s += uint32_t(std::abs(int(a[x]) - int(b[x])));
                }
                sad[dj][di] = s;
                // Ties keep the move nearest the searched centre.
                const bool nearer = s == best && std::abs(di - kReach) + std::abs(dj - kReach) <
                                                     std::abs(bi - kReach) + std::abs(bj - kReach);
                if (s < best || nearer) {
                    best = s;
                    bi = di;
                    bj = dj;
                }
            }
        }
        inside = bi > 0 && bi < n - 1 && bj > 0 && bj < n - 1;
    }
    const double mx = bx + bi - kReach + (inside ? parabolaPeak(sad[bj][bi - 1], sad[bj][bi], sad[bj][bi + 1]) : 0);
    const double my = by + bj - kReach + (inside ? parabolaPeak(sad[bj - 1][bi], sad[bj][bi], sad[bj + 1][bi]) : 0);
    const uint32_t pixels = uint32_t(t.width * t.height);
    const double reach = kMaxMoveShare * std::min(t.box.width(), t.box.height());
    if (!inside || best > uint32_t(kMaxMeanDifference) * pixels || std::fabs(mx * t.step) > reach ||
        std::fabs(my * t.step) > reach) {
        t.lost = true;
        t.drawn = QPointF();
        return;
    }
    t.measured = QPointF(mx, my);
    if (std::max(std::fabs(mx - t.drawn.x()), std::fabs(my - t.drawn.y())) > kStillBand) t.drawn = t.measured;
}

QVector<QRectF> FaceBoxFollower::follow(const QImage& frame, const QVector<QRectF>& trackerBoxes)
{
    if (frame.isNull() || frame.format() != QImage::Format_ARGB32) return trackerBoxes;
    if (frame.size() != frameSize_) {
        tracks_.clear();
        frameSize_ = frame.size();
    }
    std::vector<Track> next;
    next.reserve(size_t(trackerBoxes.size()));
    QVector<QRectF> out;
    out.reserve(trackerBoxes.size());
    for (const QRectF& box : trackerBoxes) {
        if (box.width() < 1 || box.height() < 1) {
            out.append(box);
            continue;
        }
        // A box the tracker still holds continues its track; a changed box
        // is a fresh measurement and starts over from it.
        auto held = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& t) { return t.box == box; });
        if (held != tracks_.end()) {
            next.push_back(std::move(*held));
            tracks_.erase(held);
            move(frame, next.back());
        } else {
            next.push_back(start(frame, box));
        }
        const Track& t = next.back();
        out.append(box.translated(t.drawn.x() * t.step, t.drawn.y() * t.step));
    }
    tracks_ = std::move(next);
    return out;
}

}  // namespace lv::camera
