#include "bridge/core/EngineBellixa.h"
#include "bridge/core/RenderSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "qfd_detect.h"
#include "qfp.h"

namespace lv::bridge {

// ---- points ------------------------------------------------------------------------------------

void CBellixaFaceFeaturePoints::SetOutline(const QPOINT* p)
{
    std::memcpy(outline_, p, sizeof(outline_));
    auto mid = [&](int a, int b) { return QPOINT{(p[a].x + p[b].x) / 2, (p[a].y + p[b].y) / 2}; };
    const QPOINT k[kKeyPoints] = {p[3],  p[15], p[19], mid(21, 26), p[24], p[29], mid(32, 37), p[34],
                                  p[39], p[42], p[45], p[48],       p[51], p[54], p[57],       p[60],
                                  p[67], p[70], p[75], p[78],       p[81], p[84], p[89],       p[93]};
    std::memcpy(keys_, k, sizeof(keys_));
}

uint8_t* CATCenterMemBuffer::Data()
{
    if (!data_ && size_ > 0) data_ = new (std::nothrow) uint8_t[size_];
    return data_;
}

RenderPoolBuffer::~RenderPoolBuffer()
{
    WaitRetired();
}

void RenderPoolBuffer::WaitRetired()
{
    if (retiring_.joinable()) retiring_.join();
}

void RenderPoolBuffer::Retire(std::function<void()> release)
{
    WaitRetired();
    if (!release) return;
    // One copy of the job, so what it releases goes on the thread that runs it.
    auto job = std::make_shared<std::function<void()>>(std::move(release));
    try {
        retiring_ = std::thread([job] { (*job)(); });
    } catch (const std::system_error&) {
        (*job)();  // no thread to be had: released here
    }
}

uint8_t* RenderPoolBuffer::Take(int32_t bytes)
{
    WaitRetired();  // the last render's engine may still live in the buffer
    if (bytes < 1) return nullptr;
    if (!buffer_ || buffer_->Size() < bytes) {
        buffer_.reset();  // the old block goes before the larger one is asked for
        buffer_ = std::make_unique<CATCenterMemBuffer>(bytes);
    }
    uint8_t* d = buffer_->Data();
    if (!d) buffer_.reset();
    return d;
}

// ---- transforms --------------------------------------------------------------------------------

Transform MakeTransform(double sx, double sy, double angle, double tx, double ty)
{
    double c, s;
    const double quarters = 2.0 * angle / M_PI;
    const double k = std::floor(quarters);
    if (k >= 0 && quarters - k <= 1e-6) {
        static const double cs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        const int q = int(std::fmod(k, 4.0));
        c = cs[q][0];
        s = cs[q][1];
    } else {
        c = std::cos(angle);
        s = std::sin(angle);
    }
    Transform t;
    t.m[0][0] = sx * c;
    t.m[0][1] = -sx * s;
    t.m[1][0] = sy * s;
    t.m[1][1] = sy * c;
    t.m[2][0] = tx;
    t.m[2][1] = ty;
    return t;
}

void MultiplyTransform(Transform& out, const Transform& a, const Transform& b)
{
    Transform r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    out = r;
}

void TransformPoint(const Transform& t, double& x, double& y)
{
    const double nx = x * t.m[0][0] + y * t.m[1][0] + t.m[2][0];
    const double ny = x * t.m[0][1] + y * t.m[1][1] + t.m[2][1];
    x = nx;
    y = ny;
}

QPOINT ImagePixelOf(const Transform& t, double x, double y, int32_t w, int32_t h)
{
    TransformPoint(t, x, y);
    // the nearest pixel (cutting the fraction off put every point half a pixel up and left on average)
    const auto nearest = [](double v, int32_t hi) {
        return std::clamp(int32_t(std::floor(std::clamp(v, -1e9, 1e9) + 0.5)), 1, std::max(1, hi));
    };
    return {nearest(x, w - 2), nearest(y, h - 2)};
}

int32_t RollOfCode(int32_t code)
{
    static const int32_t rolls[13] = {-1, 0, 90, 270, 180, 30, 60, 120, 150, 210, 240, 300, 330};
    return code >= 1 && code <= 12 ? rolls[code] : -1;
}

int32_t UnrotationOfCode(int32_t code)
{
    const int32_t d = RollOfCode(code);
    return d < 0 ? 0 : (360 - d) % 360;
}

// ---- holders -----------------------------------------------------------------------------------

namespace {

struct PoolHolder {  // first field the memory handle (the outline fit reads it so)
    QMEM_HANDLE pool = nullptr;
    explicit PoolHolder(CATCenterMemBuffer& b) : PoolHolder(b.Data(), b.Size()) {}
    PoolHolder(uint8_t* d, int32_t bytes)
    {
        if (d) pool = QMem_CreatePool(d, bytes);
    }
    ~PoolHolder()
    {
        if (pool) QMem_ReleasePool(pool);
    }
};

struct DetectorHolder {
    PoolHolder pool;
    QFD_HANDLE det = nullptr;
    int32_t rc = QFACE_NO_MEMORY;  // until the pool exists
    explicit DetectorHolder(CATCenterMemBuffer& b) : pool(b)
    {
        if (!pool.pool) return;
        rc = QFD_Init(pool.pool, &det, 8, 20, kMaxEngineFaces);
        if (rc != QFACE_OK) {
            det = nullptr;
            return;
        }
        QFD_SetOrderMode(det, 2);
    }
    ~DetectorHolder()
    {
        if (det) QFD_Uninit(pool.pool, det);
    }
};

struct MakeupHolder {
    PoolHolder pool;
    QFF_ENGINE* engine = nullptr;
    int32_t rc = QFF_ERR_NOMEM;  // until the pool exists
    MakeupHolder(uint8_t* d, int32_t bytes, const QFF_INIT& init) : pool(d, bytes)
    {
        if (!pool.pool) return;
        rc = QFF_Create(pool.pool, &init, &engine);
        if (rc != QFF_OK && engine) {
            QFF_Release(engine);
            engine = nullptr;
        }
    }
    ~MakeupHolder()
    {
        if (engine) QFF_Release(engine);
    }
};

}  // namespace

// ---- faces -------------------------------------------------------------------------------------

CEngineBellixa::~CEngineBellixa()
{
    ReleaseBuffers();
    ReleaseHairObjects();
}

bool CEngineBellixa::BuildTransforms(int32_t i, const QRECT& r, int32_t angle)
{
    const int32_t w = image.i32Width, h = image.i32Height;
    const int32_t dx = (r.right - r.left) / 4, dy = (r.bottom - r.top) / 4;
    const int32_t l = std::max(0, r.left - dx), t = std::max(0, r.top - dy);
    const int32_t rr = std::min(r.right + dx, w & ~1), b = std::min(r.bottom + dy, h);
    const int32_t side = std::max(rr - l, b - t);
    // A box with nothing left inside the image has no scale.
    if (side <= 0 || r.right <= r.left || r.bottom <= r.top) return false;
    const double s = double(kCanvasSide) / side;
    const int32_t cx = (l + rr) / 2, cy = (t + b) / 2;
    const double a = angle * M_PI / 180.0;
    const double half = kCanvasSide / 2;
    Transform tr = MakeTransform(1, 1, 0, -cx, -cy);
    MultiplyTransform(tr, tr, MakeTransform(s, s, a, 0, 0));
    MultiplyTransform(tr, tr, MakeTransform(1, 1, 0, half, half));
    toCanvas_[i] = tr;
    Transform back = MakeTransform(1, 1, 0, -half, -half);
    MultiplyTransform(back, back, MakeTransform(1 / s, 1 / s, -a, 0, 0));
    MultiplyTransform(back, back, MakeTransform(1, 1, 0, cx, cy));
    toImage_[i] = back;
    double fx = (r.left + r.right) / 2, fy = (r.top + r.bottom) / 2;
    TransformPoint(tr, fx, fy);
    const double hw = s * (r.right - r.left) * 0.5, hh = s * (r.bottom - r.top) * 0.5;
    QRECT box;
    box.left = fx - hw > 0 ? int32_t(fx - hw) : 0;
    box.right = fx + hw < kCanvasSide - 1 ? int32_t(fx + hw) : kCanvasSide - 1;
    box.top = fy - hh > 0 ? int32_t(fy - hh) : 0;
    box.bottom = fy + hh < kCanvasSide - 1 ? int32_t(fy + hh) : kCanvasSide - 1;
    canvasBox_[i] = box;
    return true;
}

namespace {

// A copy of a dark photo (the 99th percentile of its luma below
// kDarkPhotoTop) with its luma stretched so that the 1st to 99th percentiles
// span kDarkPhotoLow..kDarkPhotoHigh; empty for any other photo.
std::vector<uint8_t> BrightenedDarkPhoto(const QSVL_OFFSCREEN& img)
{
    const int32_t w = img.i32Width, h = img.i32Height, pitch = img.pi32Pitch[0];
    const uint8_t* src = img.ppu8Plane[0];
    // about 256 x 256 samples
    const int32_t dx = std::max(1, w / 256), dy = std::max(1, h / 256);
    int64_t hist[256] = {};
    int64_t total = 0;
    for (int32_t y = 0; y < h; y += dy)
        for (int32_t x = 0; x < w; x += dx, ++total) ++hist[src[size_t(y) * pitch + 2 * size_t(x)]];
    int32_t lo = 0, hi = 255;
    for (int64_t i = 0, below = 0; i < 256; ++i) {
        below += hist[i];
        if (below <= total / 100) lo = int32_t(i) + 1;
        if (below < total - total / 100) hi = int32_t(i) + 1;
    }
    if (total == 0 || hi >= kDarkPhotoTop || hi - lo < 8) return {};
    uint8_t lut[256];
    const double gain = double(kDarkPhotoHigh - kDarkPhotoLow) / (hi - lo);
    for (int32_t i = 0; i < 256; ++i)
        lut[i] = uint8_t(std::clamp(int32_t(std::lround(kDarkPhotoLow + (i - lo) * gain)), 0, 255));
    std::vector<uint8_t> out(src, src + size_t(h) * pitch);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = out.data() + size_t(y) * pitch;
        for (int32_t x = 0; x < w; ++x) row[2 * x] = lut[row[2 * x]];
    }
    return out;
}

}  // namespace

int32_t CEngineBellixa::FindFaces()
{
    if (!image.ppu8Plane[0] || image.i32Width < 2 || image.i32Height < 2) return 0;
    QRECT rects[kMaxEngineFaces] = {};
    int32_t codes[kMaxEngineFaces] = {};
    int32_t n = 0;
    {
        CATCenterMemBuffer buffer(kDetectPoolBytes);
        DetectorHolder holder(buffer);
        if (!holder.det) return 0;
        QSVL_OFFSCREEN img = image;
        img.i32Width &= ~1;
        img.i32Height &= ~1;
        QFD_FACERES res{rects, 0, codes};
        if (QFD_DetectFaces(holder.pool.pool, holder.det, &img, &res, nullptr, nullptr) != QFACE_OK) return 0;
        n = std::clamp(res.count, 0, kMaxEngineFaces);
        // A dark photo is looked at once more with its levels stretched; a
        // face found there is added where no face was found on the photo as
        // it is (whose rectangles stay as they were).
        const std::vector<uint8_t> bright = n < kMaxEngineFaces ? BrightenedDarkPhoto(img) : std::vector<uint8_t>();
        QRECT more[kMaxEngineFaces] = {};
        int32_t moreCodes[kMaxEngineFaces] = {};
        QFD_FACERES moreRes{more, 0, moreCodes};
        QSVL_OFFSCREEN lit = img;
        lit.ppu8Plane[0] = const_cast<uint8_t*>(bright.data());
        if (!bright.empty() &&
            QFD_DetectFaces(holder.pool.pool, holder.det, &lit, &moreRes, nullptr, nullptr) == QFACE_OK) {
            const int32_t found = n;
            for (int32_t i = 0; i < std::clamp(moreRes.count, 0, kMaxEngineFaces) && n < kMaxEngineFaces; ++i) {
                const double cx = 0.5 * (more[i].left + more[i].right), cy = 0.5 * (more[i].top + more[i].bottom);
                bool known = false;
                for (int32_t k = 0; k < found && !known; ++k)
                    known = cx >= rects[k].left && cx <= rects[k].right && cy >= rects[k].top && cy <= rects[k].bottom;
                if (known) continue;
                rects[n] = more[i];
                codes[n++] = moreCodes[i];
            }
        }
    }
    return TakeDetectedFaces(rects, codes, n);
}

bool CEngineBellixa::DetectorConfirms(const QRECT& r, int32_t code) const
{
    const int32_t w = image.i32Width & ~1, h = image.i32Height & ~1;
    const double side = r.right - r.left, cx = 0.5 * (r.left + r.right), cy = 0.5 * (r.top + r.bottom);
    const double half = 0.5 * kLowerCropScale * side;
    const int32_t l = std::max(0, int32_t(cx - half)) & ~1, t = std::max(0, int32_t(cy - half));
    const int32_t cw = (std::min(w, int32_t(cx + half)) - l) & ~1, ch = (std::min(h, int32_t(cy + half)) - t) & ~1;
    if (cw < 24 || ch < 24) return false;
    QSVL_OFFSCREEN crop = image;
    crop.i32Width = cw;
    crop.i32Height = ch;
    crop.ppu8Plane[0] = image.ppu8Plane[0] + size_t(t) * image.pi32Pitch[0] + size_t(l) * 2;
    QRECT rects[kMaxEngineFaces] = {};
    int32_t codes[kMaxEngineFaces] = {};
    CATCenterMemBuffer buffer(kDetectPoolBytes);
    DetectorHolder holder(buffer);
    if (!holder.det) return false;
    QFD_FACERES res{rects, 0, codes};
    if (QFD_DetectFaces(holder.pool.pool, holder.det, &crop, &res, nullptr, nullptr) != QFACE_OK) return false;
    for (int32_t i = 0; i < std::clamp(res.count, 0, kMaxEngineFaces); ++i) {
        const double dx = l + 0.5 * (rects[i].left + rects[i].right) - cx,
                     dy = t + 0.5 * (rects[i].top + rects[i].bottom) - cy;
        if (codes[i] == code && std::hypot(dx, dy) <= kLowerConfirm * side) return true;
    }
    return false;
}

int32_t CEngineBellixa::TakeDetectedFaces(const QRECT* rects, const int32_t* codes, int32_t count)
{
    if (!image.ppu8Plane[0] || image.i32Width < 2 || image.i32Height < 2 || !rects || !codes) return 0;
    QRECT kept[kMaxEngineFaces];
    int32_t keptCodes[kMaxEngineFaces];
    int32_t n = 0;
    for (int32_t i = 0; i < std::min(count, kMaxEngineFaces); ++i) {
        QRECT r = rects[i];
        const int32_t side = std::min(r.right - r.left, r.bottom - r.top);
        if (side < kMinFaceSide) continue;
        r.right = r.left + side;
        r.bottom = r.top + side;
        kept[n] = r;
        keptCodes[n] = codes[i];
        ++n;
    }
    foundCount_ = 0;
    if (n == 0) return 0;
    int32_t made = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t angle = UnrotationOfCode(keptCodes[i]);
        if (!BuildTransforms(made, kept[i], angle)) continue;
        FACEPARAMETER& f = faces_[made];
        f.rect = kept[i];
        f.orientation = keptCodes[i];
        f.angle = angle;
        f.points = CBellixaFaceFeaturePoints();
        f.reserved = 0;
        detected_[made] = true;
        FindKeyBox(made);
        if (!keyBoxOk_[made] && !FillsPhoto(made)) {
            // the rectangle moved down the face (its own down, whatever the photo's turn)
            double x0 = 0.5 * kCanvasSide, y0 = x0, x1 = x0, y1 = x0 + 1;
            TransformPoint(toImage_[made], x0, y0);
            TransformPoint(toImage_[made], x1, y1);
            const double len = std::hypot(x1 - x0, y1 - y0), side = kept[i].right - kept[i].left;
            const int32_t dx = int32_t(std::lround(kLowerRectShift * side * (x1 - x0) / len)),
                          dy = int32_t(std::lround(kLowerRectShift * side * (y1 - y0) / len));
            const QRECT lower{kept[i].left + dx, kept[i].top + dy, kept[i].right + dx, kept[i].bottom + dy};
            f.rect = lower;
            if (BuildTransforms(made, lower, angle)) FindKeyBox(made);
            if (keyBoxOk_[made] && !DetectorConfirms(lower, keptCodes[i])) keyBoxOk_[made] = false;
            if (keyBoxOk_[made]) {
                kept[i] = lower;
            } else {
                f.rect = kept[i];
                BuildTransforms(made, kept[i], angle);
            }
        }
        SetFaceBox(made);
        found_[made] = kept[i];
        foundCodes_[made] = keptCodes[i];
        foundKeyBox_[made] = keyBox_[made];
        foundKeyBoxOk_[made] = keyBoxOk_[made];
        foundKeyCheek_[made] = keyCheek_[made];
        std::memcpy(foundKeyPoints_[made], keyPoints_[made], sizeof(keyPoints_[made]));
        ++made;
    }
    foundCount_ = made;
    foundImage_ = image;
    transformedCount_ = faceCount_ = made;
    return made;
}

int32_t CEngineBellixa::GetFaceParameter(FACEPARAMETER& out, int32_t index) const
{
    if (index < 0 || index >= faceCount_) return 0;
    out = faces_[index];
    return 1;
}

int32_t CEngineBellixa::SetFace(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t code)
{
    const QRECT r{left, top, right, bottom};
    const int32_t angle = UnrotationOfCode(code);
    if (!BuildTransforms(0, r, angle)) {
        faceCount_ = transformedCount_ = 0;
        return 0;
    }
    FACEPARAMETER& f = faces_[0];
    f.rect = r;
    f.orientation = code;
    f.angle = angle;
    f.points = CBellixaFaceFeaturePoints();
    f.reserved = 0;
    // A rectangle the last detection gave (to a pixel or two, after the
    // callers' normalised round trip) is still the detector's.
    detected_[0] = false;
    keyBoxOk_[0] = false;
    const bool sameImage = foundImage_.ppu8Plane[0] == image.ppu8Plane[0] && foundImage_.i32Width == image.i32Width &&
                           foundImage_.i32Height == image.i32Height;
    for (int32_t i = 0; sameImage && i < foundCount_ && !detected_[0]; ++i) {
        const QRECT& d = found_[i];
        detected_[0] = foundCodes_[i] == code && std::abs(d.left - left) <= 2 && std::abs(d.top - top) <= 2 &&
                       std::abs(d.right - right) <= 2 && std::abs(d.bottom - bottom) <= 2;
        // its key points' box too, on this slot's canvas (the rectangle may have moved by a pixel or two)
        if (detected_[0] && foundKeyBoxOk_[i]) {
            keyBox_[0] = foundKeyBox_[i];
            keyCheek_[0] = foundKeyCheek_[i];
            std::memcpy(keyPoints_[0], foundKeyPoints_[i], sizeof(keyPoints_[0]));
            keyBoxOk_[0] = d.left == left && d.top == top && d.right == right && d.bottom == bottom;
            if (!keyBoxOk_[0]) FindKeyBox(0);
        }
    }
    SetFaceBox(0);
    faceCount_ = transformedCount_ = 1;
    return 1;
}

void CEngineBellixa::SetFaceBox(int32_t i)
{
    QRECT& out = faces_[i].faceBox;
    out = {};
    if (!detected_[i]) return;
    // on the upright canvas "down" is the face's own down, whatever the photo's turn
    double cx, cy, side;
    if (keyBoxOk_[i]) {  // from the key points' box
        const QRECT& k = keyBox_[i];
        const double ks = 0.5 * ((k.right - k.left) + (k.bottom - k.top));
        cx = 0.5 * (k.left + k.right) + std::clamp(kKeyFaceCheek * keyCheek_[i], -kKeyCheekMax * ks, kKeyCheekMax * ks);
        cy = 0.5 * (k.top + k.bottom) + kKeyFaceDown * ks;
        side = kKeyFaceScale * ks;
    } else {  // from the detector's rectangle
        const QRECT& b = canvasBox_[i];
        const double bs = 0.5 * ((b.right - b.left) + (b.bottom - b.top));
        const BoxShift shift = FaceBoxShift(faces_[i].orientation);
        cx = 0.5 * (b.left + b.right) + shift.right * bs;
        cy = 0.5 * (b.top + b.bottom) + shift.down * bs;
        side = kFaceBoxScale * bs;
    }
    TransformPoint(toImage_[i], cx, cy);
    const Transform& back = toImage_[i];
    const double half = 0.5 * side * std::hypot(back.m[0][0], back.m[0][1]);  // image pixels per canvas pixel
    out = {int32_t(std::lround(cx - half)), int32_t(std::lround(cy - half)), int32_t(std::lround(cx + half)),
           int32_t(std::lround(cy + half))};
}

bool CEngineBellixa::SampleCanvas(int32_t index, int32_t scale, std::unique_ptr<uint8_t[]>& plane,
                                  QSVL_OFFSCREEN& canvas) const
{
    return SampleCanvas(toImage_[index], scale, plane, canvas);
}

namespace {

// The q-th quantile (0..1) of the values (reordered).
int32_t Quantile(std::vector<int32_t>& v, double q)
{
    const auto it = v.begin() + std::ptrdiff_t(q * double(v.size() - 1));
    std::nth_element(v.begin(), it, v.end());
    return *it;
}

// The canvas's luma stretched when its middle half spans fewer than
// kFlatFaceRange levels between the 2nd and 98th percentiles.
void StretchFlatFace(uint8_t* plane, int32_t side)
{
    std::vector<int32_t> ys;
    ys.reserve(size_t(side) * side / 16);
    for (int32_t y = side / 4; y < 3 * side / 4; y += 2)
        for (int32_t x = side / 4; x < 3 * side / 4; x += 2) ys.push_back(plane[2 * (size_t(y) * side + x)]);
    if (ys.empty()) return;
    const int32_t lo = Quantile(ys, 0.02), hi = Quantile(ys, 0.98);
    if (hi <= lo || hi - lo >= kFlatFaceRange) return;
    const double gain = double(kStretchedRange) / (hi - lo), mid = 0.5 * (lo + hi);
    uint8_t lut[256];
    for (int32_t i = 0; i < 256; ++i)
        lut[i] = uint8_t(std::clamp(int32_t(std::lround(130 + (i - mid) * gain)), 0, 255));
    for (int32_t i = 0; i < side * side; ++i) plane[2 * i] = lut[plane[2 * i]];
}

}  // namespace

bool CEngineBellixa::NoisyFace(const Transform& back) const
{
    const int32_t w = image.i32Width, h = image.i32Height, pitch = image.pi32Pitch[0];
    const uint8_t* src = image.ppu8Plane[0];
    auto luma = [&](int32_t x, int32_t y) { return int32_t(src[size_t(y) * pitch + 2 * size_t(x)]); };
    constexpr int32_t grid = 48;
    std::vector<int32_t> noise, levels;
    noise.reserve(grid * grid);
    levels.reserve(grid * grid);
    for (int32_t gy = 0; gy < grid; ++gy)
        for (int32_t gx = 0; gx < grid; ++gx) {
            double px = (0.25 + 0.5 * gx / (grid - 1)) * kCanvasSide, py = (0.25 + 0.5 * gy / (grid - 1)) * kCanvasSide;
            TransformPoint(back, px, py);
            if (!(px >= 1 && py >= 1 && px < w - 2 && py < h - 2)) continue;
            const int32_t x = int32_t(px + 0.5), y = int32_t(py + 0.5);
            const int32_t c = luma(x, y);
            noise.push_back(std::abs(4 * c - luma(x - 1, y) - luma(x + 1, y) - luma(x, y - 1) - luma(x, y + 1)));
            levels.push_back(c);
        }
    if (noise.size() < grid * grid / 4) return false;  // too little of the face lies in the photo
    const int32_t range = Quantile(levels, 0.95) - Quantile(levels, 0.05);
    return Quantile(noise, 0.5) >= kNoisyFace * std::max(range, 1);
}

bool CEngineBellixa::SampleCanvas(const Transform& back, int32_t scale, std::unique_ptr<uint8_t[]>& plane,
                                  QSVL_OFFSCREEN& canvas) const
{
    // Upright canvas, the nearest pixel's chroma (and luma but for a noisy
    // face); pixels whose source lies outside the image stay 0 / 128.
    const int32_t side = kCanvasSide / scale;
    plane.reset(new (std::nothrow) uint8_t[size_t(side) * side * 2]);
    if (!plane) return false;
    for (int32_t i = 0; i < side * side; ++i) {
        plane[2 * i] = 0;
        plane[2 * i + 1] = 128;
    }
    const int32_t w = image.i32Width, h = image.i32Height, pitch = image.pi32Pitch[0];
    const uint8_t* src = image.ppu8Plane[0];
    auto luma = [&](int32_t x, int32_t y) {
        return int32_t(src[size_t(std::clamp(y, 0, h - 1)) * pitch + 2 * size_t(std::clamp(x, 0, w - 1))]);
    };
    const bool noisy = NoisyFace(back);
    for (int32_t y = 0; y < side; ++y) {
        uint8_t* row = plane.get() + size_t(y) * side * 2;
        for (int32_t x = 0; x < side; ++x) {
            double px = double(x) * scale, py = double(y) * scale;
            TransformPoint(back, px, py);
            const int32_t sx = int32_t(px + 0.5), sy = int32_t(py + 0.5);
            if (sx < 0 || sx >= w || sy < 0 || sy >= h || px + 0.5 < 0 || py + 0.5 < 0) continue;
            const uint8_t* s = src + size_t(sy) * pitch + 2 * size_t(sx);
            if (noisy) {  // the mean of the block of photo pixels around the sample
                const int32_t x0 = int32_t(std::floor(px + 1 - 0.5 * kNoisyBlock)),
                              y0 = int32_t(std::floor(py + 1 - 0.5 * kNoisyBlock));
                int32_t sum = 0;
                for (int32_t dy = 0; dy < kNoisyBlock; ++dy)
                    for (int32_t dx = 0; dx < kNoisyBlock; ++dx) sum += luma(x0 + dx, y0 + dy);
                row[2 * x] = uint8_t((sum + kNoisyBlock * kNoisyBlock / 2) / (kNoisyBlock * kNoisyBlock));
            } else {
                row[2 * x] = s[0];
            }
            if ((x & 1) == 0) {
                if ((sx & 1) == 0) {
                    row[2 * x + 1] = s[1];
                    row[2 * x + 3] = s[3];
                } else {
                    row[2 * x + 1] = s[-1];
                    row[2 * x + 3] = s[1];
                }
            }
        }
    }
    StretchFlatFace(plane.get(), side);
    canvas = {};
    canvas.u32PixelArrayFormat = QSVL_PAF_YUYV;
    canvas.i32Width = canvas.i32Height = side;
    canvas.ppu8Plane[0] = plane.get();
    canvas.pi32Pitch[0] = 2 * side;
    return true;
}

bool CEngineBellixa::FillsPhoto(int32_t index) const
{
    const QRECT& r = faces_[index].rect;
    const int32_t margin = (r.right - r.left) / 20;
    return r.left < margin || r.top < margin || r.right > image.i32Width - margin ||
           r.bottom > image.i32Height - margin;
}

bool CEngineBellixa::FarApart(const QRECT& given, const QRECT& asked)
{
    const double w = double(given.right) - given.left, side = double(asked.right) - asked.left;
    const double off = std::hypot(0.5 * (double(asked.left) + asked.right - given.left - given.right),
                                  0.5 * (double(asked.top) + asked.bottom - given.top - given.bottom));
    return !(off <= kFarCentre * w && std::fabs(side / w - 1) <= kFarSide);
}

QRECT CEngineBellixa::CalibratedFitBox(int32_t index) const
{
    // the detector's rectangle moved down onto the face and shrunk to it
    const QRECT& b = canvasBox_[index];
    const double side = 0.5 * ((b.right - b.left) + (b.bottom - b.top));
    const BoxShift shift = FaceBoxShift(faces_[index].orientation);
    const double cx = 0.5 * (b.left + b.right) + shift.right * side,
                 cy = 0.5 * (b.top + b.bottom) + (shift.down - kFitBoxUp) * side;
    const double half = 0.5 * kFitBoxScale * side;
    return {int32_t(std::lround(cx - half)), int32_t(std::lround(cy - half)), int32_t(std::lround(cx + half)),
            int32_t(std::lround(cy + half))};
}

void CEngineBellixa::FindKeyBox(int32_t i)
{
    keyBoxOk_[i] = false;
    if (!detected_[i] || image.u32PixelArrayFormat != QSVL_PAF_YUYV || !image.ppu8Plane[0]) return;
    // the key points are looked for where the fit would look for them: in the
    // calibrated box on the half-resolution canvas, or, for a face that fills
    // the photo, in the rectangle cut with the photo's edge repeated around it
    constexpr int32_t scale = 2;
    std::unique_ptr<uint8_t[]> plane;
    QSVL_OFFSCREEN canvas{};
    const bool fills = FillsPhoto(i);
    if (!SampleCanvas(i, scale, plane, canvas)) return;
    // (a face whose eyes or mouth fail the checks there, or whose box is
    // refused below, gets a second try in the other of the two boxes)
    const QRECT tries[2] = {fills ? canvasBox_[i] : CalibratedFitBox(i), fills ? CalibratedFitBox(i) : canvasBox_[i]};
    const QRECT& c = canvasBox_[i];
    const double side = 0.5 * ((c.right - c.left) + (c.bottom - c.top));
    QRECT k{};
    QPOINT keys[QFP_KEY_POINTS] = {};
    bool found = false;
    CATCenterMemBuffer buffer(kDetectPoolBytes);
    PoolHolder holder(buffer);
    if (!holder.pool) return;
    for (const QRECT& b : tries) {
        if (QFP_KeyPointBox(holder.pool, &canvas, b.left / scale, b.top / scale, b.right / scale, b.bottom / scale,
                            fills ? 1 : 0, &k, keys) != QFACE_OK)
            continue;
        // a box the key points ask for far from the detector's face is no box of this face
        const double kside = scale * double(k.right - k.left);
        const double dx = scale * 0.5 * (k.left + k.right) - 0.5 * (c.left + c.right),
                     dy = scale * 0.5 * (k.top + k.bottom) - 0.5 * (c.top + c.bottom);
        if (kside >= kKeyBoxMin * side && kside <= kKeyBoxMax * side && std::hypot(dx, dy) <= kKeyBoxReach * side) {
            found = true;
            break;
        }
    }
    if (!found) return;
    keyBox_[i] = {scale * k.left, scale * k.top, scale * k.right, scale * k.bottom};
    keyBoxOk_[i] = true;
    for (int32_t q = 0; q < QFP_KEY_POINTS; ++q) {  // the checked key points, back on the image
        double x = double(scale) * keys[q].x, y = double(scale) * keys[q].y;
        TransformPoint(toImage_[i], x, y);
        keyPoints_[i][q] = {int32_t(std::lround(x)), int32_t(std::lround(y))};
    }
    // the cheeks' middle beside the eyes' (a face turned aside reaches further to one side)
    keyCheek_[i] = scale * (0.5 * (keys[12].x + keys[13].x) - 0.25 * (keys[0].x + keys[3].x + keys[4].x + keys[7].x));
}

double CEngineBellixa::KeyPointRoll(int32_t index) const
{
    // the eyes' middles (corners 0 and 3, 4 and 7) back on the canvas
    const QPOINT* k = keyPoints_[index];
    double lx = 0.5 * (k[0].x + k[3].x), ly = 0.5 * (k[0].y + k[3].y);
    double rx = 0.5 * (k[4].x + k[7].x), ry = 0.5 * (k[4].y + k[7].y);
    TransformPoint(toCanvas_[index], lx, ly);
    TransformPoint(toCanvas_[index], rx, ry);
    if (rx <= lx) return 0;
    return std::atan2(ry - ly, rx - lx) * 180.0 / M_PI;
}

int32_t CEngineBellixa::GetWorkBox(int32_t* out, int32_t length, int32_t index) const
{
    if (!out || length != kOutlineRecordBytes || index < 0 || index >= transformedCount_) return 0;
    const QRECT& b = canvasBox_[index];
    out[0] = b.left;
    out[1] = b.top;
    out[2] = b.right - b.left;
    out[3] = b.bottom - b.top;
    return 1;
}

namespace {

bool SameTransform(const Transform& a, const Transform& b)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (a.m[r][c] != b.m[r][c]) return false;
    return true;
}

// `base` turned by `roll` degrees about (bx, by) of the canvas, so that a
// head rolled by it lies level there.
Transform LevelAbout(const Transform& base, double bx, double by, double roll)
{
    Transform t = MakeTransform(1, 1, 0, -bx, -by);
    MultiplyTransform(t, t, MakeTransform(1, 1, -roll * M_PI / 180.0, 0, 0));
    MultiplyTransform(t, t, MakeTransform(1, 1, 0, bx, by));
    MultiplyTransform(t, t, base);
    return t;
}

// A roll worth levelling: at least `least` degrees, and no more than the
// fit can be trusted with.
bool Rolled(double roll, double least)
{
    return std::fabs(roll) >= least && std::fabs(roll) <= kLevelRollMax;
}

// The least roll of the fitted eyes that fits a face once more: a face
// without key points from kLevelRollMin, one whose canvas the key points
// already levelled from kLevelledRefitRollMin (their roll falls short),
// any other from kRefitRollMin.
double RefitRollLeast(bool keyRoll, bool levelled)
{
    if (!keyRoll) return kLevelRollMin;
    return levelled ? kLevelledRefitRollMin : kRefitRollMin;
}

}  // namespace

// One outline fit's inputs: the pool, the start box on the canvas, the
// sampling scale and the model; the canvas it samples into.
struct CEngineBellixa::OutlineFit {
    void* holder;  // the pool holder the outline fit reads
    QMEM_HANDLE pool;
    QRECT b;
    int32_t scale;
    const uint8_t* model;
    int32_t modelLength;
    std::unique_ptr<uint8_t[]> plane;
    QSVL_OFFSCREEN canvas{};
    bool levelled = false;  // the canvas turned by the key points' roll before the first fit
    bool record = false;    // every fit's points kept in tried (a detected face fitted from its own box)
    struct Tried {
        QPOINT pts[95];  // on the canvas, in samples
        Transform back;
        int64_t score;
    };
    std::vector<Tried> tried;
    double bx() const { return 0.5 * (b.left + b.right); }
    double by() const { return 0.5 * (b.top + b.bottom); }
};

// Without seed points the fit starts from its own box: the detector's
// rectangle moved down onto the face and shrunk to it. Seed points keep the
// work box the service was given.
QRECT CEngineBellixa::FitStartBox(int32_t index, bool seeded) const
{
    QRECT b = canvasBox_[index];
    if (!seeded && detected_[index] && !FillsPhoto(index)) {
        b = CalibratedFitBox(index);
        // When the face's key points, found with the detection, ask for a
        // box far from that one, the fit would find so too and run once
        // more there: it starts there instead.
        if (keyBoxOk_[index] && FarApart(b, keyBox_[index])) b = keyBox_[index];
    }
    return b;
}

bool CEngineBellixa::FitOutlineOn(OutlineFit& f, const Transform& back, int32_t* seeds, QPOINT* out,
                                  int64_t* score) const
{
    const QRECT& b = f.b;
    const int32_t scale = f.scale;
    ++trace_.fits;
    // A face that fills the photo keeps the rectangle, so that the fit cuts
    // it with the photo's edge repeated around it (and mends the box itself).
    const bool ok =
        SampleCanvas(back, scale, f.plane, f.canvas) &&
        QFP_FitOutlineScored(f.holder, f.canvas, b.left / scale, b.top / scale, b.right / scale, b.bottom / scale,
                             f.model, f.modelLength, seeds, seeds ? 1 : 0, out, score) == QFACE_OK;
    if (ok && f.record) {
        f.tried.emplace_back();
        std::memcpy(f.tried.back().pts, out, sizeof(f.tried.back().pts));
        f.tried.back().back = back;
        f.tried.back().score = *score;
    }
    return ok;
}

// Key points that failed their checks on the upright canvas are looked for
// once more on canvases turned by kTrialRoll either way; the turn on which
// their eyes lie most nearly level is taken (`roll`, false: none passed).
bool CEngineBellixa::TrialKeyRoll(OutlineFit& f, int32_t index, const Transform& back, double* roll) const
{
    const QRECT& b = f.b;
    const int32_t scale = f.scale;
    const bool fills = FillsPhoto(index);
    double found = 0, foundOff = kLevelRollMax;
    bool passed = false;
    for (double trial : {kTrialRoll, -kTrialRoll}) {
        const Transform turned = LevelAbout(back, f.bx(), f.by(), trial);
        if (!SampleCanvas(turned, scale, f.plane, f.canvas)) break;
        QRECT k{};
        QPOINT keys[QFP_KEY_POINTS] = {};
        if (QFP_KeyPointBox(f.pool, &f.canvas, b.left / scale, b.top / scale, b.right / scale, b.bottom / scale,
                            fills ? 1 : 0, &k, keys) != QFACE_OK)
            continue;
        const double side = double(b.right - b.left), kside = scale * double(k.right - k.left);
        const double dx = scale * 0.5 * (k.left + k.right) - f.bx(), dy = scale * 0.5 * (k.top + k.bottom) - f.by();
        const double ex = 0.5 * (keys[4].x + keys[7].x - keys[0].x - keys[3].x),
                     ey = 0.5 * (keys[4].y + keys[7].y - keys[0].y - keys[3].y);
        const double off = std::atan2(ey, ex) * 180.0 / M_PI;
        if (ex <= 0 || kside < kKeyBoxMin * side || kside > kKeyBoxMax * side ||
            std::hypot(dx, dy) > kKeyBoxReach * side || std::fabs(off) >= foundOff)
            continue;
        found = trial + off;
        foundOff = std::fabs(off);
        passed = true;
    }
    *roll = found;
    return passed;
}

// The fitted outline's eye line still off level: a second fit on the canvas
// turned by it replaces the first when it succeeds. The fit's own eye line
// falls short of the head's (its shape models hold it near level on its
// canvas): the turn read off the canvas around its eyes is added when the
// eyes score kEyeBandScore or more and their bands match (kEyeBandMatch).
void CEngineBellixa::RefitLevelled(OutlineFit& f, bool keyRoll, Transform& back, QPOINT* out, int64_t& score) const
{
    const double ex = 0.5 * (out[51].x + out[57].x - out[39].x - out[45].x),
                 ey = 0.5 * (out[51].y + out[57].y - out[39].y - out[45].y);
    double roll = std::atan2(ey, ex) * 180.0 / M_PI, turn = 0, match = 0;
    if (score >= kEyeBandScore && QFP_EyeLineTurn(&f.canvas, out, &turn, &match) == QFACE_OK && match >= kEyeBandMatch)
        roll += turn;
    if (ex <= 0 || !Rolled(roll, RefitRollLeast(keyRoll, f.levelled))) return;
    const Transform levelled = LevelAbout(back, f.bx(), f.by(), roll);
    QPOINT again[kOutlinePoints] = {};
    int64_t s = 0;
    if (FitOutlineOn(f, levelled, nullptr, again, &s)) {
        std::memcpy(out, again, sizeof(again));
        back = levelled;
        score = s;
    }
}

// The roll can be wrong: key points that passed their checks with a wrong
// eye (on the hair or an ear), or that passed only on a turned canvas, turn
// the head further off level, and the fit there, held near level by its
// shape models, does not see it. A fit on a levelled canvas whose eyes score
// below kLevelCheckScore is checked against the fit on the canvas as the
// detector turned it, and against that fit levelled by its own eyes; the one
// whose eyes score most is kept.
void CEngineBellixa::CheckLevelledFit(OutlineFit& f, int32_t index, Transform& back, QPOINT* out, int64_t& score) const
{
    if (score <= 0 || score >= kLevelCheckScore || SameTransform(back, toImage_[index])) return;
    QPOINT again[kOutlinePoints] = {};
    int64_t s = 0;
    if (!FitOutlineOn(f, toImage_[index], nullptr, again, &s)) return;
    if (LevelCheckedFit(f, index, again, s, back, out, score)) return;
    if (s > score) {
        std::memcpy(out, again, sizeof(again));
        back = toImage_[index];
        score = s;
    }
}

// The check's fit on the detector's canvas, itself off level (a head rolled
// between the detector's views lies up to 15 degrees off there), fitted once
// more on the canvas levelled by its own eyes (RefitLevelled). That fit
// replaces the kept one when its eyes score more than both the kept fit's and
// the detector's canvas's (`fitted`, `fittedScore`); true when it did.
bool CEngineBellixa::LevelCheckedFit(OutlineFit& f, int32_t index, const QPOINT* fitted, int64_t fittedScore,
                                     Transform& back, QPOINT* out, int64_t& score) const
{
    QPOINT again[kOutlinePoints];
    std::memcpy(again, fitted, sizeof(again));
    Transform levelled = toImage_[index];
    int64_t s = fittedScore;
    RefitLevelled(f, true, levelled, again, s);
    if (SameTransform(levelled, toImage_[index]) || s <= fittedScore || s <= score) return false;
    std::memcpy(out, again, sizeof(again));
    back = levelled;
    score = s;
    return true;
}

double FartherEyeApart(const QPOINT* a, const Transform& backA, const QPOINT* b, const Transform& backB, int32_t scale)
{
    double mid[2][2][2] = {};  // fit, eye, x/y
    for (int32_t k = 0; k < 2; ++k) {
        const QPOINT* p = k ? b : a;
        const Transform& back = k ? backB : backA;
        for (int32_t e = 0; e < 2; ++e) {
            double x = 0, y = 0;
            for (int32_t i = 39 + 12 * e; i < 51 + 12 * e; ++i) x += p[i].x / 12.0, y += p[i].y / 12.0;
            x *= scale, y *= scale;
            TransformPoint(back, x, y);
            mid[k][e][0] = x, mid[k][e][1] = y;
        }
    }
    const double iod = std::hypot(mid[0][1][0] - mid[0][0][0], mid[0][1][1] - mid[0][0][1]);
    if (iod < 1) return 0;
    return std::max(std::hypot(mid[1][0][0] - mid[0][0][0], mid[1][0][1] - mid[0][0][1]),
                    std::hypot(mid[1][1][0] - mid[0][1][0], mid[1][1][1] - mid[0][1][1])) /
           iod;
}

// A tilted view's face fitted once more on the canvases turned by
// kTiltedRetryRoll either way from the kept one; a fit whose eyes score
// kTiltedRetryGain more, with an eye kTiltedRetryMove or more from where the
// kept fit put it, is kept.
void CEngineBellixa::RetryTiltedTurns(OutlineFit& f, Transform& back, QPOINT* out, int64_t& score) const
{
    if (score <= 0) return;
    const Transform kept = back;
    QPOINT first[kOutlinePoints];
    std::memcpy(first, out, sizeof(first));
    for (double trial : {kTiltedRetryRoll, -kTiltedRetryRoll}) {
        Transform turned = LevelAbout(kept, f.bx(), f.by(), trial);
        QPOINT again[kOutlinePoints] = {};
        int64_t s = 0;
        if (!FitOutlineOn(f, turned, nullptr, again, &s)) continue;
        RefitLevelled(f, true, turned, again, s);
        if (s <= score + kTiltedRetryGain || FartherEyeApart(first, kept, again, turned, f.scale) < kTiltedRetryMove)
            continue;
        std::memcpy(out, again, sizeof(again));
        back = turned;
        score = s;
    }
}

// A face of a view a quarter turn or more off the photo's upright is fitted
// once more on the canvas turned back to the photo's upright about the fit
// box's middle (levelled by the fit's own eyes when they are off there); the
// fit whose eyes score more is kept.
void CEngineBellixa::RetryUprightCanvas(OutlineFit& f, int32_t index, Transform& back, QPOINT* out,
                                        int64_t& score) const
{
    const int32_t roll = RollOfCode(faces_[index].orientation);
    if (score <= 0 || roll < kFarViewRoll || roll > 360 - kFarViewRoll) return;
    // the key points and the calibration's shift belong to the far view: the
    // start box is the detector's rectangle shrunk about its middle
    const QRECT kept = f.b;
    const QRECT& c = canvasBox_[index];
    const double cx = 0.5 * (c.left + c.right), cy = 0.5 * (c.top + c.bottom);
    const double half = 0.25 * kFitBoxScale * ((c.right - c.left) + (c.bottom - c.top));
    f.b = {int32_t(std::lround(cx - half)), int32_t(std::lround(cy - half)), int32_t(std::lround(cx + half)),
           int32_t(std::lround(cy + half))};
    const Transform& d = toImage_[index];
    Transform upright = LevelAbout(d, f.bx(), f.by(), -double(roll));
    if (std::fabs(std::atan2(upright.m[0][1], upright.m[0][0])) > 0.01)
        upright = LevelAbout(d, f.bx(), f.by(), double(roll));
    QPOINT again[kOutlinePoints] = {};
    int64_t s = 0;
    const bool fitted = FitOutlineOn(f, upright, nullptr, again, &s);
    if (fitted) RefitLevelled(f, false, upright, again, s);
    f.b = kept;
    if (!fitted || s <= score) return;
    std::memcpy(out, again, sizeof(again));
    back = upright;
    score = s;
    trace_.uprighted = true;
}

// The fitted eyes' distance against the detector's rectangle's side (both on the canvas).
double CEngineBellixa::FittedEyeShare(const OutlineFit& f, int32_t index, const QPOINT* out) const
{
    double l[2] = {}, r[2] = {};
    for (int32_t i = 0; i < 12; ++i) {
        l[0] += out[39 + i].x / 12.0, l[1] += out[39 + i].y / 12.0;
        r[0] += out[51 + i].x / 12.0, r[1] += out[51 + i].y / 12.0;
    }
    const QRECT& c = canvasBox_[index];
    const double side = 0.5 * ((c.right - c.left) + (c.bottom - c.top));
    return side > 0 ? f.scale * std::hypot(r[0] - l[0], r[1] - l[1]) / side : 1;
}

// A fit shrunk onto a part of the face (both eyes on one eye, the eyes on the
// nose or the mouth) runs once more on the detector's canvas from its
// calibrated box grown by kShrunkRetryBox; that fit replaces it when its eyes
// lie kUnshrunkEyeShare of the rectangle's side apart or more.
void CEngineBellixa::RetryShrunkFit(OutlineFit& f, int32_t index, Transform& back, QPOINT* out, int64_t& score) const
{
    if (score <= 0 || FittedEyeShare(f, index, out) >= kShrunkEyeShare) return;
    const QRECT kept = f.b;
    const QRECT c = CalibratedFitBox(index);
    const double cx = 0.5 * (c.left + c.right), cy = 0.5 * (c.top + c.bottom),
                 h = 0.5 * kShrunkRetryBox * (c.right - c.left);
    f.b = {int32_t(std::lround(cx - h)), int32_t(std::lround(cy - h)), int32_t(std::lround(cx + h)),
           int32_t(std::lround(cy + h))};
    Transform t = toImage_[index];
    QPOINT again[kOutlinePoints] = {};
    int64_t s = 0;
    const bool fitted = FitOutlineOn(f, t, nullptr, again, &s);
    if (fitted) RefitLevelled(f, false, t, again, s);
    const double share = fitted ? FittedEyeShare(f, index, again) : 0;
    f.b = kept;
    if (!fitted || share < kUnshrunkEyeShare) return;
    std::memcpy(out, again, sizeof(again));
    back = t;
    score = s;
    trace_.unshrunk = true;
}

namespace {

// The middles of a fit's two eyes (canvas pixels of its sampling).
void EyeMiddles(const QPOINT* out, double l[2], double r[2])
{
    l[0] = l[1] = r[0] = r[1] = 0;
    for (int32_t i = 0; i < 12; ++i) {
        l[0] += out[39 + i].x / 12.0, l[1] += out[39 + i].y / 12.0;
        r[0] += out[51 + i].x / 12.0, r[1] += out[51 + i].y / 12.0;
    }
}

}  // namespace

// A fit from a square box of side `box` about the eyes' middles l, r (canvas
// pixels), placed as the outline fit wants the eyes of a face whose box side
// is `side`: the eyes' middle at kBoxEyeHeight of it. The fit's own box is
// kept.
bool CEngineBellixa::FitAroundEyes(OutlineFit& f, const Transform& back, const double* l, const double* r, double side,
                                   double box, QPOINT* again, int64_t* score) const
{
    const double half = 0.5 * box;
    const double cx = 0.5 * f.scale * (l[0] + r[0]), cy = 0.5 * f.scale * (l[1] + r[1]) + (0.5 - kBoxEyeHeight) * side;
    const QRECT kept = f.b;
    f.b = {int32_t(std::lround(cx - half)), int32_t(std::lround(cy - half)), int32_t(std::lround(cx + half)),
           int32_t(std::lround(cy + half))};
    const bool fitted = FitOutlineOn(f, back, nullptr, again, score);
    f.b = kept;
    return fitted;
}

// A fit whose eyes score below kSmallFitScore and lie closer than
// kSmallEyeShare of the detector's rectangle's side has often shrunk on a
// small, blurred face (its eyes drawn in towards the nose). It runs once more
// on its own canvas from the box its eyes ask for grown kSmallRetryBox times,
// and that fit replaces it when its eyes lie kSmallRetryGrowth times as far
// apart or more, score no more than kSmallRetryLoss less, and its mouth's
// middle lies within kSmallRetryMouth eye distances of the first fit's.
void CEngineBellixa::RetrySmallFit(OutlineFit& f, int32_t index, Transform& back, QPOINT* out, int64_t& score) const
{
    if (score <= 0 || score >= kSmallFitScore || FittedEyeShare(f, index, out) >= kSmallEyeShare) return;
    double l[2], r[2];
    EyeMiddles(out, l, r);
    const double iod = f.scale * std::hypot(r[0] - l[0], r[1] - l[1]);
    if (iod < 4) return;
    // the box the outline fit asks for: eye middles 0.395 of its side apart, at 0.31 of its height
    const double side = iod / kBoxEyeShare;
    QPOINT again[kOutlinePoints] = {};
    int64_t s = 0;
    if (!FitAroundEyes(f, back, l, r, side, kSmallRetryBox * side, again, &s) || s < score - kSmallRetryLoss) return;
    EyeMiddles(again, l, r);
    if (f.scale * std::hypot(r[0] - l[0], r[1] - l[1]) < kSmallRetryGrowth * iod) return;
    // the retry is there to move the eyes up and apart: a mouth moved off the first fit's is another fit's
    const double mouthMoved = 0.5 * f.scale *
                              std::hypot(again[75].x + again[81].x - out[75].x - out[81].x,
                                         again[75].y + again[81].y - out[75].y - out[81].y);
    if (mouthMoved > kSmallRetryMouth * iod) return;
    std::memcpy(out, again, sizeof(again));
    score = s;
    trace_.ungrown = true;
}

double ScaledFitEyeDistance(double fitted, double byRect, double byKeys)
{
    if (!(fitted > 0) || !(byRect > 0) || !(byKeys > 0)) return 0;
    const bool small = fitted < kScaledFitLow * byRect && fitted < kScaledFitLow * byKeys;
    const bool large = fitted > kScaledFitHigh * byRect && fitted > kScaledFitHigh * byKeys;
    return small || large ? std::sqrt(byRect * byKeys) : 0;
}

// A fit whose eye distance disagrees with both the detector's rectangle and
// the checked key points (kScaledFitLow, kScaledFitHigh) runs once more from
// the box of their mean eye distance about its own eyes' middle; that fit is
// kept when its eye distance lies nearer theirs and it scores no more than
// kScaledRetryLoss less.
void CEngineBellixa::RetryScaledFit(OutlineFit& f, int32_t index, Transform& back, QPOINT* out, int64_t& score) const
{
    if (score <= 0 || !keyBoxOk_[index]) return;
    double l[2], r[2];
    EyeMiddles(out, l, r);
    const double iod = f.scale * std::hypot(r[0] - l[0], r[1] - l[1]);
    const QRECT& c = canvasBox_[index];
    const double side = 0.5 * ((c.right - c.left) + (c.bottom - c.top));
    // the key points' eye middles (corners 0 and 3, 4 and 7) on the canvas
    const QPOINT* k = keyPoints_[index];
    double kl[2] = {0.5 * (k[0].x + k[3].x), 0.5 * (k[0].y + k[3].y)};
    double kr[2] = {0.5 * (k[4].x + k[7].x), 0.5 * (k[4].y + k[7].y)};
    TransformPoint(toCanvas_[index], kl[0], kl[1]);
    TransformPoint(toCanvas_[index], kr[0], kr[1]);
    const double byRect = kRectEyeShare * side, byKeys = std::hypot(kr[0] - kl[0], kr[1] - kl[1]);
    if (iod < 4 || byRect < 4 || byKeys < 4) return;
    const double want = ScaledFitEyeDistance(iod, byRect, byKeys);
    if (want <= 0) return;
    // the box of that eye distance with the fit's eyes' middle where the outline fit wants it
    const double wantSide = want / kBoxEyeShare;
    QPOINT again[kOutlinePoints] = {};
    int64_t s = 0;
    if (!FitAroundEyes(f, back, l, r, wantSide, wantSide, again, &s) || s < score - kScaledRetryLoss) return;
    EyeMiddles(again, l, r);
    const double iodAgain = f.scale * std::hypot(r[0] - l[0], r[1] - l[1]);
    if (iodAgain < 4 || std::fabs(std::log(iodAgain / want)) >= std::fabs(std::log(iod / want))) return;
    std::memcpy(out, again, sizeof(again));
    score = s;
    trace_.rescaled = true;
}

namespace {

// The canvas point (through `back` onto the image) of the image point (x, y).
void CanvasPointOf(const Transform& back, double& x, double& y)
{
    const double a = back.m[0][0], b = back.m[0][1], c = back.m[1][0], e = back.m[1][1];
    const double det = a * e - b * c;
    if (det == 0) return;
    const double u = x - back.m[2][0], v = y - back.m[2][1];
    x = (u * e - v * c) / det;
    y = (v * a - u * b) / det;
}

}  // namespace

bool FitOffFace(double share, double keyShare, double keyOff, double right, double down)
{
    const bool keys = keyShare > 0;
    const bool drawnIn = keys ? share < kPlacedKeyShare * keyShare : share < kPlacedEyeShare;
    const bool raised = down < -kPlacedEyeHigh && (!keys || keyOff > kPlacedKeyOff);
    return drawnIn || raised || down > kPlacedEyeLow || std::fabs(right) > kPlacedEyeAside;
}

// A fit's eyes on the detector's canvas of the slot: their distance (and the
// key points') in the rectangle's sides, and their middle from its middle.
CEngineBellixa::FitPlace CEngineBellixa::PlaceOfFit(int32_t index, int32_t scale, const Transform& back,
                                                    const QPOINT* out) const
{
    FitPlace p;
    const QRECT& c = canvasBox_[index];
    const double side = 0.5 * ((c.right - c.left) + (c.bottom - c.top));
    if (side <= 0) return p;
    double l[2], r[2];
    EyeMiddles(out, l, r);
    double lx = l[0] * scale, ly = l[1] * scale, rx = r[0] * scale, ry = r[1] * scale;
    TransformPoint(back, lx, ly);
    TransformPoint(back, rx, ry);
    TransformPoint(toCanvas_[index], lx, ly);
    TransformPoint(toCanvas_[index], rx, ry);
    p.share = std::hypot(rx - lx, ry - ly) / side;
    p.right = (0.5 * (lx + rx) - 0.5 * (c.left + c.right)) / side;
    p.down = (0.5 * (ly + ry) - 0.5 * (c.top + c.bottom)) / side;
    if (keyBoxOk_[index]) {
        const QPOINT* k = keyPoints_[index];
        double kl[2] = {0.5 * (k[0].x + k[3].x), 0.5 * (k[0].y + k[3].y)};
        double kr[2] = {0.5 * (k[4].x + k[7].x), 0.5 * (k[4].y + k[7].y)};
        TransformPoint(toCanvas_[index], kl[0], kl[1]);
        TransformPoint(toCanvas_[index], kr[0], kr[1]);
        p.keyShare = std::hypot(kr[0] - kl[0], kr[1] - kl[1]) / side;
        p.keyOff = std::hypot(0.5 * (lx + rx - kl[0] - kr[0]), 0.5 * (ly + ry - kl[1] - kr[1])) /
                   std::max(1e-9, std::hypot(kr[0] - kl[0], kr[1] - kl[1]));
    }
    return p;
}

// A fit off the face (FitOffFace) against the first fit (`first` through
// `firstBack`) and the fits from the calibrated box and from the box of the
// face's size about the key points' eyes, on the detector's canvas and on
// that canvas levelled by the key points' eye line: the one on the face whose
// eyes score most is kept (none on it: the fit stays).
void CEngineBellixa::RetryOffFaceFit(OutlineFit& f, int32_t index, Transform& back, QPOINT* out, int64_t& score,
                                     const QPOINT* first, const Transform& firstBack, int64_t firstScore) const
{
    // a far view's rectangle and key points belong to a view the face may not be seen in (RetryUprightCanvas)
    const int32_t view = RollOfCode(faces_[index].orientation);
    if (score <= 0 || (view >= kFarViewRoll && view <= 360 - kFarViewRoll)) return;
    const FitPlace now = PlaceOfFit(index, f.scale, back, out);
    if (!FitOffFace(now.share, now.keyShare, now.keyOff, now.right, now.down)) return;
    const Transform& d = toImage_[index];
    QPOINT best[kOutlinePoints];
    Transform bestBack = back;
    int64_t bestScore = 0;
    const auto offer = [&](const QPOINT* pts, const Transform& t, int64_t s) {
        const FitPlace p = PlaceOfFit(index, f.scale, t, pts);
        if (s <= bestScore || FitOffFace(p.share, p.keyShare, p.keyOff, p.right, p.down)) return;
        std::memcpy(best, pts, sizeof(best));
        bestBack = t;
        bestScore = s;
    };
    if (firstScore > 0) offer(first, firstBack, firstScore);
    const QRECT kept = f.b;
    const QRECT calibrated = CalibratedFitBox(index);
    const QRECT& c = canvasBox_[index];
    const double side = 0.5 * ((c.right - c.left) + (c.bottom - c.top));
    // the detector's canvas, and that canvas levelled by the key points' eye line when it is off level
    Transform canvases[2] = {d, d};
    int32_t count = 1;
    const double roll = keyBoxOk_[index] ? KeyPointRoll(index) : 0;
    if (Rolled(roll, kLevelRollMin))
        canvases[count++] =
            LevelAbout(d, 0.5 * (calibrated.left + calibrated.right), 0.5 * (calibrated.top + calibrated.bottom), roll);
    for (int32_t n = 0; n < count; ++n) {
        const Transform& t = canvases[n];
        QPOINT again[kOutlinePoints] = {};
        int64_t s = 0;
        f.b = calibrated;
        if (FitOutlineOn(f, t, nullptr, again, &s)) offer(again, t, s);
        f.b = kept;
        if (now.keyShare <= 0) continue;
        // the key points' eye middles on this canvas, in the fit's samples
        const QPOINT* k = keyPoints_[index];
        double l[2] = {0.5 * (k[0].x + k[3].x), 0.5 * (k[0].y + k[3].y)};
        double r[2] = {0.5 * (k[4].x + k[7].x), 0.5 * (k[4].y + k[7].y)};
        CanvasPointOf(t, l[0], l[1]);
        CanvasPointOf(t, r[0], r[1]);
        for (double* e : {l, r}) e[0] /= f.scale, e[1] /= f.scale;
        const double want = std::sqrt(kRectEyeShare * now.keyShare) * side / kBoxEyeShare;
        if (FitAroundEyes(f, t, l, r, want, want, again, &s)) offer(again, t, s);
    }
    if (bestScore <= 0) return;
    std::memcpy(out, best, sizeof(best));
    back = bestBack;
    score = bestScore;
    trace_.placed = true;
}

namespace {

// How far the mouth's middle (its corners') of fit `b` (through `backB`) lies
// from that of fit `a` (through `backA`) on the image, in eye distances of `a`.
double MouthApart(const QPOINT* a, const Transform& backA, const QPOINT* b, const Transform& backB, int32_t scale)
{
    double eye[2][2] = {}, mouth[2][2] = {};
    for (int32_t k = 0; k < 2; ++k) {
        const QPOINT* p = k ? b : a;
        const Transform& t = k ? backB : backA;
        double x = 0.5 * scale * (p[75].x + p[81].x), y = 0.5 * scale * (p[75].y + p[81].y);
        TransformPoint(t, x, y);
        mouth[k][0] = x, mouth[k][1] = y;
        if (k) continue;
        double l[2], r[2];
        EyeMiddles(p, l, r);
        for (double* e : {l, r}) {
            e[0] *= scale, e[1] *= scale;
            TransformPoint(t, e[0], e[1]);
        }
        eye[0][0] = l[0], eye[0][1] = l[1], eye[1][0] = r[0], eye[1][1] = r[1];
    }
    const double iod = std::hypot(eye[1][0] - eye[0][0], eye[1][1] - eye[0][1]);
    return iod < 1 ? 1e9 : std::hypot(mouth[1][0] - mouth[0][0], mouth[1][1] - mouth[0][1]) / iod;
}

}  // namespace

// A fit outgrown its rectangle (kOutgrownEyeShare) against the fit from the
// calibrated box grown kOutgrownRetryBox times; a fit scored low
// (kLowPlacedScore) against the fits from the calibrated box on the canvases
// turned kLowPlacedRoll either way, each of those by kLowPlacedGain more: the
// one whose eyes score most is kept.
void CEngineBellixa::RetryMisplacedFit(OutlineFit& f, int32_t index, Transform& back, QPOINT* out, int64_t& score) const
{
    if (score <= 0) return;
    const bool outgrown = score < kOutgrownScore && PlaceOfFit(index, f.scale, back, out).share > kOutgrownEyeShare;
    const bool low = score < kLowPlacedScore;
    if (!outgrown && !low) return;
    const QRECT kept = f.b;
    const QRECT c = CalibratedFitBox(index);
    const double cx = 0.5 * (c.left + c.right), cy = 0.5 * (c.top + c.bottom);
    const Transform& d = toImage_[index];
    QPOINT best[kOutlinePoints];
    Transform bestBack = back;
    int64_t bestScore = score;
    QPOINT again[kOutlinePoints] = {};
    int64_t s = 0;
    const auto offer = [&](const Transform& t, int64_t need) {
        if (s < need || s <= bestScore) return;
        std::memcpy(best, again, sizeof(best));
        bestBack = t;
        bestScore = s;
    };
    if (outgrown) {
        const double half = 0.5 * kOutgrownRetryBox * (c.right - c.left);
        f.b = {int32_t(std::lround(cx - half)), int32_t(std::lround(cy - half)), int32_t(std::lround(cx + half)),
               int32_t(std::lround(cy + half))};
        if (FitOutlineOn(f, back, nullptr, again, &s)) {
            const FitPlace p = PlaceOfFit(index, f.scale, back, again);
            if (!FitOffFace(p.share, p.keyShare, p.keyOff, p.right, p.down)) offer(back, score + 1);
        }
    }
    if (low) {
        // a low score tells little alone: the turned fit must lie on the face, near the fit and at its size
        const FitPlace now = PlaceOfFit(index, f.scale, back, out);
        f.b = c;
        for (double turn : {kLowPlacedRoll, -kLowPlacedRoll}) {
            Transform t = LevelAbout(d, cx, cy, turn);
            if (!FitOutlineOn(f, t, nullptr, again, &s)) continue;
            RefitLevelled(f, false, t, again, s);
            const FitPlace p = PlaceOfFit(index, f.scale, t, again);
            if (FitOffFace(p.share, p.keyShare, p.keyOff, p.right, p.down) || !(p.share > 0) || !(now.share > 0) ||
                std::hypot(p.right - now.right, p.down - now.down) > kLowPlacedMove * now.share ||
                std::fabs(std::log(p.share / now.share)) > kLowPlacedSize ||
                MouthApart(out, back, again, t, f.scale) > kLowPlacedMouth)
                continue;
            offer(t, score + kLowPlacedGain);
        }
    }
    f.b = kept;
    if (bestScore == score) return;
    std::memcpy(out, best, sizeof(best));
    back = bestBack;
    score = bestScore;
    trace_.replaced = true;
}

// The fits run for the face (f.tried) noted on the image in the trace, and
// which of them is kept. Fits from other starts or canvases that land near
// the kept one differ from it by the searches' noise: the mean of those that
// agree with it (kAgreeingFitsReach) is given out in `mean` for the brows,
// eyes, nose and lips.
bool CEngineBellixa::AverageAgreeingFits(OutlineFit& f, const Transform& back, const QPOINT* out, int64_t score,
                                         QPOINT* mean) const
{
    trace_.candidates.clear();
    trace_.kept = -1;
    const int32_t n = int32_t(f.tried.size());
    std::vector<double> onImage(size_t(n) * 2 * kOutlinePoints);
    std::vector<bool> repeated(size_t(n), false);
    for (int32_t k = 0; k < n; ++k) {
        const OutlineFit::Tried& t = f.tried[size_t(k)];
        FitTrace::Candidate c;
        double* p = &onImage[size_t(k) * 2 * kOutlinePoints];
        for (int32_t i = 0; i < kOutlinePoints; ++i) {
            double x = double(t.pts[i].x) * f.scale, y = double(t.pts[i].y) * f.scale;
            c.pts[i] = ImagePixelOf(t.back, x, y, image.i32Width, image.i32Height);
            TransformPoint(t.back, x, y);
            p[2 * i] = x, p[2 * i + 1] = y;
        }
        c.score = t.score;
        const bool same =
            t.score == score && SameTransform(t.back, back) && std::memcmp(t.pts, out, sizeof(t.pts)) == 0;
        for (int32_t j = 0; j < k && !repeated[size_t(k)]; ++j)
            repeated[size_t(k)] = SameTransform(f.tried[size_t(j)].back, t.back) &&
                                  std::memcmp(f.tried[size_t(j)].pts, t.pts, sizeof(t.pts)) == 0;
        if (trace_.kept < 0 && same) trace_.kept = k;
        trace_.candidates.push_back(c);
    }
    const int32_t kept = trace_.kept;
    if (kept < 0) return false;
    const double* kp = &onImage[size_t(kept) * 2 * kOutlinePoints];
    double l[2] = {}, r[2] = {};
    for (int32_t i = 0; i < 12; ++i) {
        l[0] += kp[2 * (39 + i)] / 12.0, l[1] += kp[2 * (39 + i) + 1] / 12.0;
        r[0] += kp[2 * (51 + i)] / 12.0, r[1] += kp[2 * (51 + i) + 1] / 12.0;
    }
    const double iod = std::max(1.0, std::hypot(r[0] - l[0], r[1] - l[1]));
    std::vector<double> sum(2 * kOutlinePoints, 0.0);
    double weight = 0;
    int32_t agreeing = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (repeated[size_t(k)]) continue;
        const double* p = &onImage[size_t(k) * 2 * kOutlinePoints];
        double apart = 0;
        for (int32_t i = 39; i < kOutlinePoints; ++i)
            apart += std::hypot(p[2 * i] - kp[2 * i], p[2 * i + 1] - kp[2 * i + 1]);
        if (apart / (kOutlinePoints - 39) > kAgreeingFitsReach * iod) continue;
        // the kept fit may have run before as well: its first run counts as the kept one
        const bool isKept =
            std::memcmp(f.tried[size_t(k)].pts, f.tried[size_t(kept)].pts, sizeof(QPOINT) * kOutlinePoints) == 0 &&
            SameTransform(f.tried[size_t(k)].back, f.tried[size_t(kept)].back);
        const double w = isKept ? kAgreeingFitsKeptWeight : 1.0;
        for (int32_t i = 0; i < 2 * kOutlinePoints; ++i) sum[size_t(i)] += w * p[i];
        weight += w;
        ++agreeing;
    }
    if (agreeing < 2) return false;
    const auto nearest = [](double v, int32_t hi) {
        return std::clamp(int32_t(std::floor(std::clamp(v, -1e9, 1e9) + 0.5)), 1, std::max(1, hi));
    };
    for (int32_t i = 0; i < kOutlinePoints; ++i)
        mean[i] = {nearest(sum[size_t(2 * i)] / weight, image.i32Width - 2),
                   nearest(sum[size_t(2 * i + 1)] / weight, image.i32Height - 2)};
    return true;
}

// The outline fitted on the canvas (through `back`, at `scale`) onto the
// image, and the face box of it: the contour's width, from the brows' top to
// the chin, on the upright canvas, then turned back onto the image.
void CEngineBellixa::KeepFittedOutline(int32_t index, QPOINT* out, const Transform& back, int32_t scale)
{
    const int32_t w = image.i32Width, h = image.i32Height;
    double x0 = out[0].x, x1 = out[0].x, y0 = out[19].y;
    for (int32_t i = 1; i <= 18; ++i) x0 = std::min<double>(x0, out[i].x), x1 = std::max<double>(x1, out[i].x);
    for (int32_t i = 19; i <= 38; ++i) y0 = std::min<double>(y0, out[i].y);
    double fx = 0.5 * (x0 + x1) * scale, fy = 0.5 * (y0 + out[9].y) * scale;
    const double fside = 0.5 * ((x1 - x0) + std::fabs(out[9].y - y0)) * scale;
    for (int32_t i = 0; i < kOutlinePoints; ++i) {
        QPOINT& p = out[i];
        p = ImagePixelOf(back, double(p.x) * scale, double(p.y) * scale, w, h);
    }
    faces_[index].points.SetOutline(out);
    TransformPoint(back, fx, fy);
    const double one = std::hypot(back.m[0][0], back.m[0][1]);  // image pixels per canvas pixel
    const double half = 0.5 * fside * one;
    if (half >= 1 && std::fabs(fx) < 1e9 && std::fabs(fy) < 1e9)
        faces_[index].faceBox = {int32_t(std::lround(fx - half)), int32_t(std::lround(fy - half)),
                                 int32_t(std::lround(fx + half)), int32_t(std::lround(fy + half))};
}

int32_t CEngineBellixa::FitFaceOutline(const uint8_t* model, int32_t modelLength, const uint8_t* seeds,
                                       int32_t seedBytes, int32_t seedFlag, int32_t index)
{
    if (index < 0 || index >= transformedCount_) return 0;
    if (seedFlag && (!seeds || seedBytes != kOutlineRecordBytes)) return 0;
    if (image.u32PixelArrayFormat != QSVL_PAF_YUYV || !image.ppu8Plane[0] || !model || modelLength <= 0) return 0;
    // Without seed points the fit runs on the canvas at half its resolution
    // (`scale` canvas pixels a sample): the fit then cuts the face at the
    // size it was trained at (a face box of 400 pixels or less), in a
    // quarter of the time. Seed points belong to the full canvas.
    const int32_t scale = seedFlag ? 1 : 2;
    Transform back = toImage_[index];
    int32_t seedWords[2 * kOutlinePoints] = {};
    if (seedFlag) std::memcpy(seedWords, seeds, sizeof(seedWords));
    QPOINT out[kOutlinePoints] = {};
    QPOINT mean[kOutlinePoints] = {};  // fits agreeing with the kept one averaged (AverageAgreeingFits)
    bool averaged = false;
    {
        CATCenterMemBuffer buffer(kDetectPoolBytes);
        PoolHolder holder(buffer);
        if (!holder.pool) return 0;
        OutlineFit f{&holder, holder.pool, FitStartBox(index, seedFlag != 0), scale, model, modelLength, {}, {}, false,
                     false,   {}};
        // A rolled head is fitted on a canvas turned about the box's middle
        // until its eyes lie level (the box stays the same square there): by
        // the key points' eye line first (found on turned canvases when they
        // failed on the upright one), then by the fit's own when that is
        // still off level (a second fit).
        const bool own = !seedFlag && detected_[index];  // a detected face fitted from its own box
        bool keyRoll = own && keyBoxOk_[index];
        f.record = own;
        trace_ = FitTrace{};
        if (keyRoll) trace_.keyRoll = KeyPointRoll(index);
        if (keyRoll && Rolled(KeyPointRoll(index), kLevelRollMin)) {
            back = LevelAbout(back, f.bx(), f.by(), KeyPointRoll(index));
            trace_.keyLevel = KeyPointRoll(index);
            f.levelled = true;
        }
        double found = 0;
        if (own && !keyBoxOk_[index] && TrialKeyRoll(f, index, back, &found)) {
            keyRoll = true;
            trace_.trialRoll = found;
            f.levelled = found != 0;
            if (std::fabs(found) <= kLevelRollMax) back = LevelAbout(back, f.bx(), f.by(), found);
        }
        int64_t score = 0;
        if (!FitOutlineOn(f, back, seedFlag ? seedWords : nullptr, out, &score)) return 0;
        if (own) {
            // the first fit, looked at once more should the retries leave the fit off the face
            QPOINT start[kOutlinePoints];
            std::memcpy(start, out, sizeof(start));
            const Transform startBack = back;
            const int64_t startScore = score;
            trace_.fitRoll = std::atan2(0.5 * (out[51].y + out[57].y - out[39].y - out[45].y),
                                        0.5 * (out[51].x + out[57].x - out[39].x - out[45].x)) *
                             180.0 / M_PI;
            for (int32_t i = 0; i < kOutlinePoints; ++i)
                trace_.first[i] = ImagePixelOf(back, double(out[i].x) * scale, double(out[i].y) * scale, image.i32Width,
                                               image.i32Height);
            const Transform firstBack = back;
            RefitLevelled(f, keyRoll, back, out, score);
            if (!SameTransform(back, firstBack)) trace_.refitLevel = trace_.fitRoll;
            const Transform refitBack = back;
            CheckLevelledFit(f, index, back, out, score);
            trace_.checkedBack = !SameTransform(back, refitBack);
            const Transform checkedBack = back;
            const int32_t code = faces_[index].orientation;
            if (code >= 5 && code <= 12) RetryTiltedTurns(f, back, out, score);
            trace_.retried = !SameTransform(back, checkedBack);
            RetryUprightCanvas(f, index, back, out, score);
            RetryShrunkFit(f, index, back, out, score);
            RetrySmallFit(f, index, back, out, score);
            RetryScaledFit(f, index, back, out, score);
            RetryOffFaceFit(f, index, back, out, score, start, startBack, startScore);
            RetryMisplacedFit(f, index, back, out, score);
            averaged = AverageAgreeingFits(f, back, out, score, mean);
            const Transform& d = toImage_[index];
            trace_.canvasTurn =
                std::remainder(std::atan2(back.m[0][1], back.m[0][0]) - std::atan2(d.m[0][1], d.m[0][0]), 2 * M_PI) *
                180.0 / M_PI;
            trace_.score = score;
        }
        trace_.back = back;
        trace_.scale = scale;
    }
    KeepFittedOutline(index, out, back, scale);
    if (averaged) {
        std::memcpy(out + kAgreeingFitsFirst, mean + kAgreeingFitsFirst,
                    sizeof(QPOINT) * (kOutlinePoints - kAgreeingFitsFirst));
        faces_[index].points.SetOutline(out);
    }
    if (!seedFlag && detected_[index]) FinishEyes(index, out);
    return 1;
}

// The fitted eyes' widths set once every check that fits the face again has
// judged the fit as it came (the checks read the eyes' places and distance):
// the near eye of a head turned aside wider than the far one, and the eyes'
// corners part way towards the checked key points'. `out` is on the image.
void CEngineBellixa::FinishEyes(int32_t index, QPOINT* out)
{
    trace_.eyesMoved = QFP_EyeWidthsForYaw(out);
    if (keyBoxOk_[index]) trace_.eyesMoved += QFP_EyeCornersTowardKeys(out, keyPoints_[index]);
    trace_.eyesMoved += EyeHeightsByCascade(out);
    faces_[index].points.SetOutline(out);
}

// Each fitted eye's height read again by the eye cascade about it (its own
// working memory: the fit's pool is gone by now). `out` is on the image.
int32_t CEngineBellixa::EyeHeightsByCascade(QPOINT* out) const
{
    CATCenterMemBuffer buffer(kEyeCascadePoolBytes);
    PoolHolder holder(buffer);
    return holder.pool ? QFP_EyeHeightsByCascade(holder.pool, &image, out) : 0;
}

// ---- render ------------------------------------------------------------------------------------

int32_t RenderPoolBytes(const QRECT& face)
{
    const int64_t w = std::max<int64_t>(0, int64_t(face.right) - face.left);
    const int64_t h = std::max<int64_t>(0, int64_t(face.bottom) - face.top);
    // The skin mask, its regions and the warps' maps grow with the face's
    // area: about 4 bytes a face pixel beyond the fixed 12 MiB (6 for margin);
    // a 1,500-pixel face gets 25 MiB, a 2,400-pixel one 45 MiB.
    const int64_t bytes = int64_t(kRenderPoolBytes) + w * h * 6;
    return int32_t(std::min<int64_t>(bytes, kMaxRenderPoolBytes));
}

int32_t CEngineBellixa::RenderMakeup(const QSVL_OFFSCREEN& input, QSVL_OFFSCREEN& output, const FACEPARAMETER& face,
                                     const QFF_PARAM& caller, const BUFFERPARAMETER models[kModelTableSlots],
                                     const QFF_INIT& init, std::vector<QFF_FAILURE>* failures, RenderPoolBuffer* keep)
{
    if (!input.ppu8Plane[0] || !output.ppu8Plane[0] || input.i32Height < 1 ||
        input.pi32Pitch[0] != output.pi32Pitch[0] || input.i32Height != output.i32Height)
        return 0;
    // A render that cannot run leaves the photo in the output (the run itself
    // copies it there before it draws).
    const auto photoOnly = [&] {
        if (input.ppu8Plane[0] != output.ppu8Plane[0])
            std::memcpy(output.ppu8Plane[0], input.ppu8Plane[0], size_t(input.i32Height) * size_t(input.pi32Pitch[0]));
        return 0;
    };

    // A kept buffer holds a pool of exactly this render's size, the pool the
    // render would get on its own.
    const int32_t bytes = RenderPoolBytes(face.rect);
    CATCenterMemBuffer own(keep ? 0 : bytes);
    auto holder = std::make_shared<MakeupHolder>(keep ? keep->Take(bytes) : own.Data(), bytes, init);
    // On every way out: a kept pool releases the engine in the background
    // (the output is complete by then); memory of its own releases it here.
    struct Release {
        RenderPoolBuffer* keep;
        std::shared_ptr<MakeupHolder>& holder;
        ~Release()
        {
            if (keep) keep->Retire([h = std::move(holder)]() mutable { h.reset(); });
        }
    } release{keep, holder};
    if (!holder->engine) return photoOnly();
    QFF_ENGINE* e = holder->engine;

    QFF_FACES faces{};
    faces.i32Count = 1;
    faces.rects[0] = face.rect;
    faces.i32Roll[0] = RollOfCode(face.orientation);
    QPOINT pts[kOutlinePoints];
    std::memcpy(pts, face.points.Outline(), sizeof(pts));
    QFF_KEYPOINTS kp{};
    kp.face[0] = QFF_POINTLIST{pts, kOutlinePoints};
    QFF_PARAM work{};
    // The engine is bound to the photo as taken and draws into the output: the
    // makeup reads the lips' edges from the photo, not from the skin the
    // retouch has already smoothed and brightened (which took the pale rim
    // of a lower lip for skin).
    if (QFF_ResetFaceInImage(e, &input, &faces, &kp, &work, nullptr, QFF_RESET_SKIN_GRAPHCUT) != QFF_OK)
        return photoOnly();

    QFF_FACEINFO info{};
    for (const RenderStep& st : kRenderSteps) {
        if (caller.w[st.status] == 0) continue;
        if (st.needs >= 0 && caller.w[st.needs] == 0) continue;
        if (st.pair >= 0 && models && models[st.pair].data && models[st.pair].length > 0)
            QFF_LoadParamFromConfig(e, &work, models[st.pair].data, models[st.pair].length);
        work.w[st.status] = QFF_STATUS_ENABLE;
        forEachRenderWord(st, [&](int32_t wd) { work.w[wd] = QFF_ScaleWord(wd, caller.w[wd]); });
        if (QFF_UpdateFaceInfo(e, &input, nullptr, nullptr, &work, &work, &info) != QFF_OK) return photoOnly();
    }
    // The engine keeps the faces and key groups of its bind and merges.
    const int32_t rc = QFF_Process(e, &input, &work, nullptr, &output, nullptr, nullptr);
    if (rc == QFF_OK) return 1;
    if (rc != QFF_ERR_FEATURE) return 0;
    // The run went to the end. A set-up call that failed (no skin context, no
    // makeup models) leaves nothing worth showing; a single feature that
    // failed (eyes shut leave the eye features no eye) is reported and the
    // other features stay drawn.
    QFF_FAILURE list[32];
    const int32_t n = std::min<int32_t>(QFF_GetFailures(e, list, 32), 32);
    for (int32_t k = 0; k < n; ++k)
        if (list[k].i32Code != QFF_ERR_NO_MODULE && list[k].i32Feature == 0) return 0;
    for (int32_t k = 0; k < n && failures; ++k)
        if (list[k].i32Code != QFF_ERR_NO_MODULE) failures->push_back(list[k]);
    return 1;
}

}  // namespace lv::bridge
