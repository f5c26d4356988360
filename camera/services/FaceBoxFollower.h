#pragma once
// Keeps the drawn face boxes on the face between the tracker's box updates.
//
// The tracker shows a steady box: it keeps reporting the same box until the
// face has moved a tenth of the box's size away (a twentieth for faces small
// in the frame) or its size changed by a fifth, so on a moving face the box
// it reports trails behind and then jumps. The follower takes each box the tracker reports as it is whenever
// it changes, remembers the face's picture inside it (a small grey patch of
// the box's centre), and while the tracker holds the box it finds that
// patch again in each new frame by a small block search (to a fraction of a
// working pixel) and moves the drawn box by what the face moved. A match it
// does not trust, or a move far beyond what the tracker's holding allows,
// falls back to the tracker's box. Small moves below half a working pixel
// are not drawn, so a still face gets a still box.
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QVector>

#include <cstdint>
#include <vector>

namespace lv::camera {

class FaceBoxFollower {
public:
    // The boxes to draw for `frame` (ARGB32, the frame the tracker saw)
    // given the tracker's boxes for it, in the same order. Any other format:
    // the tracker's boxes unchanged.
    QVector<QRectF> follow(const QImage& frame, const QVector<QRectF>& trackerBoxes);
    // Forgets every face (a new camera or a new tracker).
    void reset() { tracks_.clear(); }

private:
    struct Track {
        QRectF box;                    // the tracker's box this track follows
        int step = 1;                  // frame pixels per working pixel
        int originX = 0, originY = 0;  // the patch's top-left in frame pixels
        int width = 0, height = 0;     // the patch in working pixels
        std::vector<uint8_t> patch;    // grey patch at the tracker's box update
        QPointF measured;              // the face's move since then, working pixels
        QPointF drawn;                 // the move drawn, working pixels
        bool lost = false;             // the patch was not found again
    };
    static Track start(const QImage& frame, const QRectF& box);
    void move(const QImage& frame, Track& t);

    std::vector<Track> tracks_;
    QSize frameSize_;
    std::vector<uint8_t> search_;  // scratch: the searched area of a frame
};

}  // namespace lv::camera
