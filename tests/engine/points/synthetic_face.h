// A drawn face for the feature-point tests: a light oval on a darker
// background with dark eyes, brows, nostrils and a mouth line.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "qsvl_types.h"

// Draws a grey test face once, in the constructor, and then serves it in the requested pixel
// format. Shapes are painted into a one-byte-per-pixel plane, and the last step copies that plane
// into the byte layout of the format. The accessors only read the result, so the face box and the
// grey values are the same for every format. Pointers handed out point into the object's own
// buffers, so the object must outlive their use.
class SyntheticFace {
public:
    SyntheticFace(int w, int h, uint32_t format, int faceSide = 0) : w_(w), h_(h), format_(format)
    {
        // A faceSide of 0 picks two fifths of the shorter side: 640 x 480 gives 192 and a box from
        // (224, 144) to (416, 336).
        const int side = faceSide ? faceSide : std::min(w, h) * 2 / 5;
        box_ = {w / 2 - side / 2, h / 2 - side / 2, w / 2 + side / 2, h / 2 + side / 2};
        grey_.assign((size_t)w * h, 60);
        const double cx = (box_.left + box_.right) / 2.0, s = side;
        auto fill = [&](double ex, double ey, double rx, double ry, uint8_t v) {
            // Clamping to the picture clips shapes that reach past an edge instead of writing
            // outside the plane.
            for (int y = std::max(0, (int)(ey - ry)); y <= std::min(h - 1, (int)(ey + ry)); ++y)
                for (int x = std::max(0, (int)(ex - rx)); x <= std::min(w - 1, (int)(ex + rx)); ++x) {
                    double u = (x - ex) / rx, v2 = (y - ey) / ry;
                    if (u * u + v2 * v2 <= 1.0) grey_[(size_t)y * w + x] = v;
                }
        };
        // Painted first, since later shapes overwrite it. It ends at 1.1 s, so the chin lies below
        // the box.
        fill(cx, box_.top + 0.55 * s, 0.45 * s, 0.55 * s, 200);  // face
        for (double ex : {0.3, 0.7}) {
            fill(box_.left + ex * s, box_.top + 0.38 * s, 0.09 * s, 0.025 * s, 70);   // eyes
            fill(box_.left + ex * s, box_.top + 0.38 * s, 0.025 * s, 0.025 * s, 30);  // irises
            fill(box_.left + ex * s, box_.top + 0.27 * s, 0.11 * s, 0.015 * s, 150);  // brows
        }
        fill(cx - 0.05 * s, box_.top + 0.62 * s, 0.02 * s, 0.015 * s, 90);  // nostrils
        fill(cx + 0.05 * s, box_.top + 0.62 * s, 0.02 * s, 0.015 * s, 90);
        fill(cx, box_.top + 0.78 * s, 0.16 * s, 0.02 * s, 50);  // mouth
        pack();
    }

    QRECT faceBox() const { return box_; }
    uint8_t* data() { return bytes_.data(); }
    int pitch() const { return pitch_; }
    QSVL_OFFSCREEN offscreen()
    {
        QSVL_OFFSCREEN o{};
        o.u32PixelArrayFormat = format_;
        o.i32Width = w_;
        o.i32Height = h_;
        o.ppu8Plane[0] = bytes_.data();
        o.pi32Pitch[0] = pitch_;
        if (format_ == QSVL_PAF_I420) {
            o.ppu8Plane[1] = chroma_.data();
            // Both chroma planes share one buffer, the second starting halfway.
            o.ppu8Plane[2] = chroma_.data() + chroma_.size() / 2;
            o.pi32Pitch[1] = o.pi32Pitch[2] = w_ / 2;
        }
        return o;
    }
    uint8_t grey(int x, int y) const { return grey_[(size_t)y * w_ + x]; }

private:
    void pack()
    {
        switch (format_) {
        case QSVL_PAF_YUYV:
            pitch_ = 2 * w_;
            bytes_.assign((size_t)pitch_ * h_, 128);
            for (int y = 0; y < h_; ++y)
                for (int x = 0; x < w_; ++x) bytes_[(size_t)y * pitch_ + 2 * x] = grey_[(size_t)y * w_ + x];
            break;
        case QSVL_PAF_BGR24:
            pitch_ = 3 * w_;
            bytes_.resize((size_t)pitch_ * h_);
            // Rows have no padding, so one running index covers the picture.
            for (size_t i = 0; i < grey_.size(); ++i) bytes_[3 * i] = bytes_[3 * i + 1] = bytes_[3 * i + 2] = grey_[i];
            break;
        default:  // one luma plane (gray, planar, tiled rows)
            pitch_ = w_;
            bytes_ = grey_;
            chroma_.assign((size_t)w_ * h_ / 2, 128);
            break;
        }
    }
    int w_, h_, pitch_ = 0;
    uint32_t format_;
    QRECT box_{};
    std::vector<uint8_t> grey_, bytes_, chroma_;
};
