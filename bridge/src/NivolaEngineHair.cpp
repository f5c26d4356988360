// The per-image engine's hair operations, backup and image files.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

#include "bridge/BitmapHelpers.h"
#include "bridge/NivolaEngine.h"
#include "bridge/core/PixelConvert.h"
#include "platform/keyed_archive.h"

using namespace lv::bridge;

namespace {
// Eleven 4-byte fields: format, width and height take 12 bytes, the four plane slots 16 and the
// four pitches 16, so 12 + 16 + 16 = 44. The pixel rows start right after them.
constexpr int32_t kFileHeaderBytes = 44;
// 2^28 is 268,435,456 pixels. loadFile() tests this cap before it multiplies the width by the
// bytes per pixel, so with 4 bytes at most that product stays within 2^30 and cannot overflow
// int32_t.
constexpr int64_t kMaxFilePixels = int64_t(1) << 28;
}  // namespace

// The index counts from 1, so 6 reads t[5], which is 0x0000FF. Both 0 and values above 9 give
// QHAIR_NO_RECOLOUR.
uint32_t NivolaEngine::hairColorFrom(uint32_t index)
{
    static const uint32_t t[9] = {0x080D0C, 0x375A7D, 0xABC4CD, 0xA8C8E5, 0x99BCDE,
                                  0x0000FF, 0x262F71, 0x2F3F49, 0x2A2AA5};
    return index >= 1 && index <= 9 ? t[index - 1] : QHAIR_NO_RECOLOUR;
}

// Decodes the image bytes and lays the pixels out in store. The returned descriptor points into
// store, so store must outlive it and must not be resized meanwhile. Data that cannot be decoded
// gives a descriptor with a null plane, which gatherHair() treats as failure.
QSVL_OFFSCREEN NivolaEngine::offscreenFrom(const QByteArray& data, uint32_t format, std::vector<uint8_t>& store)
{
    QSVL_OFFSCREEN o{};
    store.clear();
    RgbaBitmap bmp = bitmapFromImage(lv::Image::fromData(data));
    if (bmp.empty()) return o;
    // The width is rounded down to even, since two neighbouring YUYV pixels share their chroma:
    // 101 columns become 100 and the last one is dropped.
    const int32_t w = bmp.width, h = bmp.height, n = w & ~1;
    int32_t pitch;
    switch (format) {
    case QSVL_PAF_YUYV:
        pitch = n * 2;
        break;
    case QSVL_PAF_GRAY:
        pitch = n;
        break;
    case QSVL_PAF_RGBA32:
        pitch = n * 4;
        break;
    default:
        o.i32Width = n;
        o.i32Height = h;
        return o;  // format 0, no pixels
    }
    // A picture one pixel wide rounds down to width 0 and leaves nothing to store.
    if (n < 2) return QSVL_OFFSCREEN{};
    store.assign(size_t(h) * size_t(pitch), 0);
    if (format == QSVL_PAF_YUYV) {
        RGBAToYUYV(bmp.bytes.data(), store.data(), w, h, w * 4);
    } else if (format == QSVL_PAF_GRAY) {
        // Source rows lie w * 4 bytes apart and mask rows n bytes, so they are converted one by
        // one. With an odd w, a single run across both buffers would slip by one column per row.
        for (int32_t y = 0; y < h; ++y)
            RGBAToMask(bmp.bytes.data() + size_t(y) * w * 4, store.data() + size_t(y) * n, n, 1, w * 4);
    } else {
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(store.data() + size_t(y) * pitch, bmp.bytes.data() + size_t(y) * w * 4, size_t(pitch));
    }
    return onePlane(format, n, h, store.data(), pitch);
}

// Collects what the engine needs for one hair model through the delegate. The descriptors in hair
// point into pic, mask and colours, so the caller must keep those three unchanged for as long as
// hair is in use. On false, hair may be partly filled and must not be used.
bool NivolaEngine::gatherHair(const NivolaParam& param, uint32_t pictureFormat, HAIRPARAMETER& hair,
                              std::vector<uint8_t>& pic, std::vector<uint8_t>& mask, QByteArray& colours)
{
    hair = HAIRPARAMETER{};
    hair.colourKey = hairColorFrom(param.hairColor());
    if (!delegate_) return false;
    const QString name = param.hairModel();
    const QByteArray picture = delegate_->dataForHairModel(name);
    const QByteArray maskData = delegate_->dataForHairMaskModel(name);
    const QByteArray file = delegate_->dataForHairParameterModel(name);
    colours = delegate_->dataForHairColorHist();
    if (picture.isEmpty() || maskData.isEmpty() || file.isEmpty() || colours.isEmpty()) return false;
    hair.hairPicture = offscreenFrom(picture, pictureFormat, pic);
    hair.hairMask = offscreenFrom(maskData, QSVL_PAF_GRAY, mask);
    if (!hair.hairPicture.ppu8Plane[0] || !hair.hairMask.ppu8Plane[0]) return false;
    // counts above 100 or a file shorter than its counts are refused
    if (QHair_ParseParameterFile(reinterpret_cast<const uint8_t*>(file.constData()), int32_t(file.size()),
                                 &hair.model) != QHAIR_OK)
        return false;
    hair.colourData = reinterpret_cast<const uint8_t*>(colours.constData());
    hair.colourDataLength = int32_t(colours.size());
    return true;
}

// Needs hair.model already parsed by gatherHair(), because the points are accepted when their
// number equals the model's contour count and fits the array. Otherwise the record keeps what it
// had. Fractions become pixels by truncation: 0.5 on a width of 801 gives 400.
void NivolaEngine::hairPointsFromParam(const NivolaParam& param, HAIRPARAMETER& hair) const
{
    const QList<QPointF> f = param.hairFeatures();
    if (f.size() != hair.model.contourCount || f.size() > QHAIR_MAX_POINTS) return;
    const float W = float(image_.i32Width), H = float(image_.i32Height);
    for (qsizetype i = 0; i < f.size(); ++i)
        hair.hairPoints[i] = QPOINT{int32_t(float(f[i].x()) * W), int32_t(float(f[i].y()) * H)};
    hair.pointsGiven = 1;
}

// Draws the hair into a separate buffer, so pixels_ keeps the photo without hair. The previous
// hair context is dropped first, which means a failed call cannot leave an older hairstyle open to
// the two adjust methods.
lv::Image NivolaEngine::hairOnlyWithFace(const NivolaFace& face, const NivolaParam& param, const HairPointsBlock& block)
{
    clearHairContext();
    if (!engine_ || !image_.ppu8Plane[0]) return {};
    const std::optional<FACEPARAMETER> slot = faceParamConvertFrom(face);
    if (!slot) return {};
    std::vector<uint8_t> work(imageBytes());
    QSVL_OFFSCREEN out = image_;
    out.ppu8Plane[0] = work.data();
    // The switch, the model and the points are read from this one copy, so they belong to the same
    // set of values.
    const NivolaParam snapshot(param);
    // With hair switched off or no delegate, the caller gets the plain photo and not an empty
    // image, and no hair context is set up.
    if (!snapshot.hairEnable() || !delegate_) {
        std::memcpy(work.data(), pixels_.data(), work.size());
        return imageFromBuffer(work);
    }
    // The hair picture in the engine's own layout: the hair is drawn onto a photo of that format.
    if (!gatherHair(snapshot, image_.u32PixelArrayFormat, keptHair_, hairPicture_, hairMask_, colourHist_)) {
        clearHairContext();
        return {};
    }
    // This has to follow gatherHair(), which resets the record, and come before SetUpHair(), which
    // receives the points.
    hairPointsFromParam(snapshot, keptHair_);
    keptHair_.colourData = reinterpret_cast<const uint8_t*>(colourHist_.constData());
    if (!engine_->SetUpHair(image_, out, *slot, &keptHair_)) {
        clearHairContext();
        return {};
    }
    if (block) block(normalised(keptHair_.hairPoints, keptHair_.model.contourCount));
    return imageFromBuffer(work);
}

// Moves the hair by a drag given in fractions of the photo. It needs a context from
// hairOnlyWithFace(). Each call starts again from the hairless pixels_, so successive moves do not
// pile up in the picture.
lv::Image NivolaEngine::hairSalonAdjustFrom(QPointF from, QPointF to, const HairPointsBlock& block)
{
    if (!engine_ || !engine_->HasHairContext() || !image_.ppu8Plane[0]) return {};
    std::vector<uint8_t> work(pixels_);
    QSVL_OFFSCREEN out = image_;
    out.ppu8Plane[0] = work.data();
    const float W = float(image_.i32Width), H = float(image_.i32Height);
    const QPOINT a{int32_t(float(from.x()) * W), int32_t(float(from.y()) * H)};
    const QPOINT b{int32_t(float(to.x()) * W), int32_t(float(to.y()) * H)};
    if (a.x != lastPoint_.x) {  // a new drag
        if (!engine_->AdjustHair(out, a.x, a.y, 0, 0, nullptr, nullptr, 1)) return {};
        // Stored after the call has succeeded, so a start that failed is tried again on the next
        // move.
        lastPoint_ = a;
    }
    QPOINT pts[QHAIR_MAX_POINTS];
    // Passed in as the room in pts, and read afterwards as the number of points to report.
    int32_t count = QHAIR_MAX_POINTS;
    // The engine takes the start point and an offset: a drag from x 100 to x 130 passes 30.
    if (!engine_->AdjustHair(out, a.x, a.y, b.x - a.x, b.y - a.y, pts, &count, 0)) return {};
    if (block) block(normalised(pts, count));
    return imageFromBuffer(work);
}

// Redraws the hair from a whole set of points. A longer list than QHAIR_MAX_POINTS is refused up
// front because it would overrun pts.
lv::Image NivolaEngine::hairSalonAdjustFull(const QList<QPointF>& points)
{
    if (!engine_ || !engine_->HasHairContext() || !image_.ppu8Plane[0] || points.size() > QHAIR_MAX_POINTS) return {};
    std::vector<uint8_t> work(pixels_);
    QSVL_OFFSCREEN out = image_;
    out.ppu8Plane[0] = work.data();
    QPOINT pts[QHAIR_MAX_POINTS];
    const float W = float(image_.i32Width), H = float(image_.i32Height);
    for (qsizetype i = 0; i < points.size(); ++i)
        pts[i] = QPOINT{int32_t(float(points[i].x()) * W), int32_t(float(points[i].y()) * H)};
    if (!engine_->RedoHair(out, pts, int32_t(points.size()))) return {};
    return imageFromBuffer(work);
}

lv::Image NivolaEngine::glassAdjustWithFace(const NivolaFace&, const NivolaParam&)
{
    return currentImage();
}

// ---- copies and files ----------------------------------------------------------------------------

QByteArray NivolaEngine::dataForBackup() const
{
    // A copy of the bare rows without format, size or pitch, so restore() can check it by its byte
    // count alone.
    return QByteArray(reinterpret_cast<const char*>(pixels_.data()), qsizetype(pixels_.size()));
}

bool NivolaEngine::restore(const QByteArray& data)
{
    if (pixels_.empty() || size_t(data.size()) != pixels_.size()) return false;
    // Copying in place keeps the address of the buffer, so a plane pointer into pixels_ stays
    // valid.
    std::memcpy(pixels_.data(), data.constData(), pixels_.size());
    return true;
}

bool NivolaEngine::saveToFile(const QString& path) const
{
    if (!image_.ppu8Plane[0]) return false;
    QByteArray out(kFileHeaderBytes, '\0');
    // Writes the low byte first whatever the machine's byte order: 0x01020304 is stored as 04 03
    // 02 01. The get helper in loadFile() must mirror this.
    auto put = [&](int off, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[off + i] = char((v >> (8 * i)) & 0xFF);
    };
    put(0, image_.u32PixelArrayFormat);
    put(4, uint32_t(image_.i32Width));
    put(8, uint32_t(image_.i32Height));
    // 12..27: the plane references of the old layout, written as zeros
    for (int i = 0; i < 4; ++i) put(28 + 4 * i, uint32_t(image_.pi32Pitch[i]));
    out.append(reinterpret_cast<const char*>(pixels_.data()), qsizetype(pixels_.size()));
    return lv::writeFileAtomically(path, out);
}

// Reads and checks the whole file before touching the engine, so a refused file leaves the current
// image as it was.
bool NivolaEngine::loadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(kFileHeaderBytes);
    if (head.size() != kFileHeaderBytes) return false;
    auto get = [&](int off) {
        uint32_t v = 0;
        // The cast to uint8_t matters where char is signed: a byte of 0x80 would otherwise widen
        // to a negative value and set the upper bits.
        for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(head[off + i])) << (8 * i);
        return v;
    };
    const uint32_t format = get(0);
    // A field with its top bit set turns negative here and is refused by the range tests below.
    const int32_t w = int32_t(get(4)), h = int32_t(get(8)), pitch = int32_t(get(28));
    const int32_t bpp = format == QSVL_PAF_YUYV ? 2 : (format == QSVL_PAF_RGBA32 ? 4 : 0);
    // a file whose header does not describe a whole image of a known layout is refused
    if (bpp == 0 || w < 2 || (w & 1) || h < 1 || int64_t(w) * h > kMaxFilePixels || pitch < w * bpp ||
        pitch > w * bpp + 64)
        return false;
    const size_t bytes = size_t(h) * size_t(pitch);
    // The size must match exactly, and this is tested before the buffer is allocated. A YUYV image
    // of 640 x 480 with pitch 1280 needs 44 + 614,400 = 614,444 bytes.
    if (size_t(f.size()) != kFileHeaderBytes + bytes) return false;
    std::vector<uint8_t> px(bytes);
    if (f.read(reinterpret_cast<char*>(px.data()), qint64(bytes)) != qint64(bytes)) return false;
    clear();
    pixels_ = std::move(px);
    type_ = kTypeYuyv;
    // Built after the move, because the descriptor must point at the buffer pixels_ now holds.
    image_ = onePlane(format, w, h, pixels_.data(), pitch);
    return true;
}

std::unique_ptr<NivolaEngine> NivolaEngine::loadFromFile(const QString& path)
{
    auto e = std::make_unique<NivolaEngine>();
    if (!e->loadFile(path)) return nullptr;
    return e;
}
