/*
 * Finds faces in a picture, fits a face outline and renders makeup and hair through
 * CEngineBellixa. setImage() comes first: it fills pixels_, describes them in image_ and creates
 * engine_, and face search, outline fit and render give up without them. Faces travel between the
 * steps as NivolaFace, with positions as fractions of the picture size; makeupWithFace() turns
 * them back into pixels. A render goes into renderOut_ and leaves pixels_ alone unless
 * updateEngine is set, so renders either start from the same picture or build on each other.
 */
#include "bridge/NivolaEngine.h"

#include <QFile>

#include <algorithm>
#include <cstring>

#include "bridge/BitmapHelpers.h"
#include "bridge/LookFeatures.h"
#include "bridge/core/PixelConvert.h"
#include "platform/paths.h"
#include "platform/thread_pool.h"

using namespace lv::bridge;

namespace {

// A rendered frame's conversion: 16 row bands over the caller and 3 helpers.
constexpr int kConvertBands = 16;
constexpr int kConvertHelpers = 3;

// A missing or unreadable file gives an empty array, which the callers pass on to the engine with
// length 0.
QByteArray bundleFile(const char* name)
{
    const QString path = lv::Bundle::named(QStringLiteral("nivolaBundle.bundle"))
                             .pathForResource(QString::fromLatin1(name), QStringLiteral("dat"));
    if (path.isEmpty()) return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

NivolaEngine::~NivolaEngine()
{
    clear();
}

// Only borrows the plane: the owner has to keep the buffer alive and in place for as long as the
// descriptor is used. The pitch is in bytes.
QSVL_OFFSCREEN NivolaEngine::onePlane(uint32_t format, int32_t width, int32_t height, uint8_t* plane, int32_t pitch)
{
    QSVL_OFFSCREEN o{};
    o.u32PixelArrayFormat = format;
    o.i32Width = width;
    o.i32Height = height;
    o.ppu8Plane[0] = plane;
    o.pi32Pitch[0] = pitch;
    return o;
}

std::unique_ptr<NivolaEngine> NivolaEngine::engineWithImage(const lv::Image& image, int32_t type)
{
    auto e = std::make_unique<NivolaEngine>();
    if (!e->setImage(image, type)) return nullptr;
    return e;
}

bool NivolaEngine::setImage(const lv::Image& image, int32_t type)
{
    // The old picture goes first, so a failure below leaves the object without a picture, not with
    // the previous one.
    clear();
    type_ = type;
    if (type != kTypeYuyv && type != kTypeRgba) return false;
    RgbaBitmap bmp = bitmapFromImage(image);
    if (bmp.empty()) return false;
    // Both formats drop the last column of an odd width, since YUYV packs two pixels into four
    // bytes. A width of 101 becomes 100, with a pitch of 200 bytes for YUYV or 400 for RGBA; a
    // width of 1 is refused.
    const int32_t w = bmp.width, h = bmp.height, n = w & ~1;
    if (n < 2) return false;
    const int32_t pitch = n * (type == kTypeRgba ? 4 : 2);
    pixels_.assign(size_t(h) * size_t(pitch), 0);
    if (type == kTypeRgba) {
        // Source rows lie w * 4 bytes apart and target rows one pitch apart, so the dropped column
        // is skipped row by row.
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(pixels_.data() + size_t(y) * pitch, bmp.bytes.data() + size_t(y) * w * 4, size_t(pitch));
    } else {
        RGBAToYUYV(bmp.bytes.data(), pixels_.data(), w, h, w * 4);
    }
    image_ = onePlane(type == kTypeRgba ? QSVL_PAF_RGBA32 : QSVL_PAF_YUYV, n, h, pixels_.data(), pitch);
    engine_ = std::make_unique<CEngineBellixa>();
    // Both descriptors point into pixels_, so that vector must not be reallocated while the engine
    // works on the picture.
    engine_->image = image_;
    return true;
}

void NivolaEngine::clear()
{
    // Has to precede engine_.reset(), as the engine must still exist to let go of the hair mask.
    clearHairContext();
    lastPoint_ = QPOINT{0, 0};
    pixels_.clear();
    pixels_.shrink_to_fit();
    // A null plane is the mark for "no picture" that the other methods test.
    image_.ppu8Plane[0] = nullptr;
    engine_.reset();
}

void NivolaEngine::clearHairContext()
{
    if (engine_) engine_->ReleaseHair();  // it borrows the kept mask
    hairPicture_.clear();
    hairMask_.clear();
    colourHist_.clear();
    keptHair_ = HAIRPARAMETER{};
}

// ---- faces ---------------------------------------------------------------------------------------

int32_t NivolaEngine::orientationConvert(int32_t code)
{
    // Codes 1 to 12 map to 0 to 11, and anything else to 0. orientationConvertBack() is the exact
    // inverse: code 3 gives 9, and 9 gives 3 again. Change the two tables together.
    static const int32_t t[13] = {0, 0, 3, 9, 6, 1, 2, 4, 5, 7, 8, 10, 11};
    return code >= 1 && code <= 12 ? t[code] : 0;
}

int32_t NivolaEngine::orientationConvertBack(int32_t o)
{
    static const int32_t t[12] = {1, 5, 6, 2, 7, 8, 4, 9, 10, 3, 11, 12};
    // Falls back to 1, the code that orientationConvert() maps to 0.
    return o >= 0 && o <= 11 ? t[o] : 1;
}

// A returned list holds at least one face: no picture, no find, or no face whose parameters can be
// read all give nullopt.
std::optional<QList<NivolaFacePtr>> NivolaEngine::getAllFaces()
{
    if (!engine_ || !image_.ppu8Plane[0]) return std::nullopt;
    const int32_t c = engine_->FindFaces();
    if (c <= 0) return std::nullopt;
    const double W = image_.i32Width, H = image_.i32Height;
    QList<NivolaFacePtr> faces;
    for (int32_t i = 0; i < c; ++i) {
        FACEPARAMETER p;
        if (!engine_->GetFaceParameter(p, i)) continue;
        auto f = std::make_shared<NivolaFace>();
        f->setFaceOrientation(orientationConvert(p.orientation));
        f->setFaceRect(QRectF(float(p.rect.left / W), float(p.rect.top / H), float((p.rect.right - p.rect.left) / W),
                              float((p.rect.bottom - p.rect.top) / H)));
        faces.append(f);
    }
    if (faces.isEmpty()) return std::nullopt;
    return faces;
}

namespace {
struct PixelBox {
    int32_t left, top, right, bottom;
};
PixelBox pixelBox(const QRectF& r, int32_t W, int32_t H)
{
    const float fw = float(W), fh = float(H);
    const float l = float(r.x()) * fw, t = float(r.y()) * fh;
    const int32_t left = int32_t(l), top = int32_t(t);
    // The right and bottom edges start from the truncated left and top, so the box size does not
    // depend on the lost fraction. With W = 100, x = 0.257 and width 0.105, left is 25 and right
    // is 35, where adding before truncating would give 36.
    return {left, top, int32_t(float(left) + float(r.width()) * fw), int32_t(float(top) + float(r.height()) * fh)};
}
}  // namespace

// The order matters: SetFace() selects the face, GetWorkBox() then fills the record for the block,
// and the fitted points are read back only after FitFaceOutline(). When the block sets stop, the
// method returns false and leaves the face unchanged.
bool NivolaEngine::getOutlineinFace(NivolaFace& face, const OutlineBlock& block)
{
    if (!engine_ || !image_.ppu8Plane[0]) return false;
    const PixelBox b = pixelBox(face.faceRect(), image_.i32Width, image_.i32Height);
    if (!engine_->SetFace(b.left, b.top, b.right, b.bottom, orientationConvertBack(face.faceOrientation())))
        return false;
    QByteArray record(kOutlineRecordBytes, '\0');  // only the box is defined; the rest goes out as zeros
    engine_->GetWorkBox(reinterpret_cast<int32_t*>(record.data()), kOutlineRecordBytes, 0);
    QByteArray seed;
    if (block) {
        bool stop = false;
        seed = block(record, &stop);
        if (stop) return false;
    }
    const QByteArray model = bundleFile("outline");
    int32_t ok;
    if (seed.size() == kOutlineRecordBytes) {
        ok = engine_->FitFaceOutline(reinterpret_cast<const uint8_t*>(model.constData()), int32_t(model.size()),
                                     reinterpret_cast<const uint8_t*>(seed.constData()), int32_t(seed.size()), 1, 0);
    } else {  // no reply, or one that is not a whole set of seed points
        // Marks the face as fitted without seeds; the fit then runs from the model alone.
        face.setOutlineInacculate(true);
        ok = engine_->FitFaceOutline(reinterpret_cast<const uint8_t*>(model.constData()), int32_t(model.size()),
                                     nullptr, 0, 0, 0);
    }
    if (!ok) return false;
    FACEPARAMETER p;
    engine_->GetFaceParameter(p, 0);
    const double W = image_.i32Width, H = image_.i32Height;
    PointList pts;
    for (int i = 0; i < kOutlinePoints; ++i)
        pts.append(QPointF(float(p.points.Outline()[i].x / W), float(p.points.Outline()[i].y / H)));
    face.setFaceFeatureArray(pts);
    return true;
}

std::optional<FACEPARAMETER> NivolaEngine::faceParamConvertFrom(const NivolaFace& face) const
{
    // Needs a fitted outline, so getOutlineinFace() or another source of at least kOutlinePoints
    // points comes first. Points beyond that number are ignored.
    const auto outline = face.faceFeatureArray();
    if (!outline || outline->size() < kOutlinePoints || image_.i32Width < 1) return std::nullopt;
    const int32_t W = image_.i32Width, H = image_.i32Height;
    const PixelBox b = pixelBox(face.faceRect(), W, H);
    FACEPARAMETER p;
    p.rect = QRECT{b.left, b.top, b.right, b.bottom};
    p.orientation = orientationConvertBack(face.faceOrientation());
    p.angle = 0;
    QPOINT pts[kOutlinePoints];
    for (int i = 0; i < kOutlinePoints; ++i) {
        const QPointF& q = outline->at(i);
        // Clamped before the cast, because converting a double outside the int32_t range is
        // undefined; 1e9 still fits.
        pts[i] = QPOINT{int32_t(std::clamp(q.x() * W, -1e9, 1e9)), int32_t(std::clamp(q.y() * H, -1e9, 1e9))};
    }
    p.points.SetOutline(pts);
    return p;
}

// ---- the engine record ---------------------------------------------------------------------------

uint32_t NivolaEngine::uicolor2Mcolor(const QColor& c)
{
    // An invalid colour gives 0, the same value as black.
    if (!c.isValid()) return 0;
    const QColor rgb = c.toRgb();
    // x 255 truncated; the small bias keeps byte colours exact through the 16-bit channels
    const uint32_t r = uint32_t(rgb.redF() * 255 + 1e-7), g = uint32_t(rgb.greenF() * 255 + 1e-7),
                   b = uint32_t(rgb.blueF() * 255 + 1e-7);
    // Red is the lowest byte and alpha is dropped: (255, 128, 0) becomes 0x0080FF.
    return r | (g << 8) | (b << 16);
}

QFF_PARAM NivolaEngine::paramRecord(const NivolaParam& p)
{
    // Starts zeroed, so a word that no feature row writes stays 0.
    QFF_PARAM r{};
    auto on = [](bool b) { return b ? QFF_STATUS_ENABLE : QFF_STATUS_UNDEFINED; };
    auto mcolor = [](const QColor& c) { return int32_t(uicolor2Mcolor(c)); };
    // One constant caps the list and the other places its count word; if they differed, the count
    // would land on a colour slot or leave a gap.
    static_assert(kListColours == kLookListColours);
    for (const LookFeature& f : kLookFeatures) {
        if (f.shape == LookShape::Switch) {
            r.w[f.statusWord] = on((p.*f.on)());
            continue;
        }
        const int32_t level = (p.*f.intensity)();
        if (f.shape == LookShape::LevelColorsModel) {
            // the level stands beside each colour of the list, four at the most
            const QList<QColor> list = (p.*f.colors)().value_or(QList<QColor>());
            // Two colours at level 60 set the first two level words to 60 and leave the other
            // slots 0. The count 2 then goes into the word right after the slots, in the level run
            // and the colour run alike.
            const int32_t n = std::min<int32_t>(int32_t(list.size()), kListColours);
            r.w[f.statusWord] = on(level > 0);
            for (int32_t i = 0; i < n; ++i) {
                r.w[f.levelWord + i] = level;
                r.w[f.colorWord + i] = mcolor(list[i]);
            }
            r.w[f.levelWord + kLookListColours] = r.w[f.colorWord + kLookListColours] = n;
            continue;
        }
        const int32_t thickness = f.thickness ? (p.*f.thickness)() : 0;
        // Thickness alone is enough: level 0 with thickness 30 still enables the feature.
        r.w[f.statusWord] = on(level > 0 || thickness > 0);
        r.w[f.levelWord] = level;
        // A negative word index means that the feature has no such word in the record.
        if (f.thicknessWord >= 0) r.w[f.thicknessWord] = thickness;
        if (f.colorWord >= 0) r.w[f.colorWord] = mcolor((p.*f.color)());
        if (f.lowerStatusWord >= 0) r.w[f.lowerStatusWord] = r.w[f.statusWord];
    }
    return r;
}

QByteArray NivolaEngine::loadModel(const QString& name, int32_t type)
{
    // No delegate or a null name gives no bytes, which loadModels() treats as no model for that
    // slot.
    if (!delegate_ || name.isNull()) return {};
    return delegate_->dataForModel(name, type);
}

// The table holds plain pointers into the byte arrays in files, so the returned ModelTable has to
// live until the render that uses it has finished.
NivolaEngine::ModelTable NivolaEngine::loadModels(const NivolaParam& p, const QFF_PARAM& r)
{
    ModelTable t;
    t.files.reserve(kModelTableSlots);
    auto put = [&](int slot, bool enabled, const QString& name, int32_t type) {
        // A feature that is off does not ask the delegate for its model. An empty model leaves the
        // slot untouched.
        if (!enabled) return;
        QByteArray bytes = loadModel(name, type);
        if (bytes.isEmpty()) return;
        t.files.push_back(std::move(bytes));
        t.table[slot] = BUFFERPARAMETER{reinterpret_cast<const uint8_t*>(t.files.back().constData()),
                                        int32_t(t.files.back().size())};
    };
    // in the order of the feature table, each into the slot of its render step
    for (const LookFeature& f : kLookFeatures) {
        const RenderStep* step = renderStepOf(f.statusWord);
        const bool enabled = r.w[f.statusWord] == QFF_STATUS_ENABLE;
        if (f.model && f.modelKind >= 0) put(step->pair, enabled, (p.*f.model)(), f.modelKind);
        if (f.upperModel) put(step->pair, enabled, (p.*f.upperModel)(), f.upperModelKind);
        // The lower model goes into the slot of its own render step but follows the feature's main
        // switch, as paramRecord() copies that status to the lower one.
        if (f.lowerModel) put(renderStepOf(f.lowerStatusWord)->pair, enabled, (p.*f.lowerModel)(), f.lowerModelKind);
    }
    return t;
}

// ---- render --------------------------------------------------------------------------------------

lv::Image NivolaEngine::makeupWithFace(const NivolaFace& face, const NivolaParam& param, const HairPointsBlock& block,
                                       bool updateEngine)
{
    // Hair state of an earlier render is dropped even when this one stops at the checks below.
    // Only a picture set as kTypeYuyv is rendered.
    clearHairContext();
    if (!engine_ || !image_.ppu8Plane[0] || type_ != kTypeYuyv) return {};
    const std::optional<FACEPARAMETER> slot = faceParamConvertFrom(face);
    if (!slot) return {};
    // Kept between renders to save an allocation per frame, so with an unchanged size it still
    // holds the previous result when the render starts.
    if (renderOut_.size() != imageBytes()) renderOut_.assign(imageBytes(), 0);
    std::vector<uint8_t>& out = renderOut_;
    const QByteArray makeupModel = bundleFile("makeup_basic");
    const NivolaParam snapshot(param);  // one consistent set for the whole render
    const QFF_PARAM record = paramRecord(snapshot);
    const ModelTable models = loadModels(snapshot, record);
    QFF_INIT init{};
    // Borrowed pointer: makeupModel has to stay alive and unchanged until RenderMakeup() returns.
    init.pu8ModelData = reinterpret_cast<const uint8_t*>(makeupModel.constData());
    init.i32ModelLength = int32_t(makeupModel.size());
    // Takes format, size and pitch from the source and swaps only the plane, so the render reads
    // pixels_ and writes renderOut_.
    QSVL_OFFSCREEN output = image_;
    output.ppu8Plane[0] = out.data();
    std::vector<QFF_FAILURE> failed;
    if (!CEngineBellixa::RenderMakeup(image_, output, *slot, record, models.table, init, &failed, &engine_->renderPool))
        return {};
    // A feature that failed is logged; the look keeps the others.
    for (const QFF_FAILURE& f : failed)
        qWarning("makeup feature %d failed in %s: %d", int(f.i32Feature), f.szCall ? f.szCall : "?", int(f.i32Code));

    if (snapshot.hairEnable() && delegate_) {
        HAIRPARAMETER hair;
        std::vector<uint8_t> pic, mask;
        QByteArray colours;
        // When the hair inputs cannot be gathered, the makeup is still returned without hair; a
        // failure in SetUpHair() gives up the whole image.
        if (gatherHair(snapshot, QSVL_PAF_YUYV, hair, pic, mask, colours)) {
            hairPointsFromParam(snapshot, hair);
            // Source and target are the same buffer, so the hair is laid over the finished makeup.
            const bool ok = engine_->SetUpHair(output, output, *slot, &hair) == 1;
            engine_->ReleaseHair();  // its inputs end with this render
            if (!ok) return {};
            if (block) block(normalised(hair.hairPoints, hair.model.contourCount));
        }
    }
    // Copied in place, not swapped, because image_ and the engine point into pixels_. The next
    // render then starts from this result.
    if (updateEngine) std::memcpy(pixels_.data(), out.data(), out.size());
    return imageFromBuffer(out);
}

lv::Image NivolaEngine::imageFromBuffer(const std::vector<uint8_t>& buffer) const
{
    const int32_t w = image_.i32Width, h = image_.i32Height;
    // A buffer shorter than the picture described by image_ would be read past its end below.
    if (w < 1 || h < 1 || buffer.size() < imageBytes()) return {};
    // Converted straight into the picture's own rows (no cleared buffer and
    // no second copy of a whole frame).
    QImage img(QSize(w, h), QImage::Format_RGBA8888_Premultiplied);
    if (img.isNull()) return {};
    if (image_.u32PixelArrayFormat == QSVL_PAF_YUYV) {
        // In row bands beside the background pool: a frame the page waits for
        // is done sooner, and is less held up by one thread kept from its
        // processor by other load.
        const uint8_t* from = buffer.data();
        // Fetched once before the bands start: bits() may detach the image, which must not happen
        // inside the parallel work.
        uint8_t* to = img.bits();
        const int32_t fromPitch = image_.pi32Pitch[0], toPitch = int32_t(img.bytesPerLine());
        // Never more bands than rows, so no band is empty; a picture of 10 rows gets 10 bands.
        const int bands = std::min<int32_t>(kConvertBands, h);
        lv::runBands(bands, kConvertHelpers, [&](int k) {
            // Each band ends where the next begins, so no row is missed or converted twice. For
            // 100 rows in 16 bands, band 0 covers 0 to 6, band 1 covers 6 to 12 and the last 93 to
            // 100, end excluded. The product is 64-bit to avoid overflow.
            const int32_t top = int32_t(int64_t(h) * k / bands), bottom = int32_t(int64_t(h) * (k + 1) / bands);
            YUYVToRGBA(from + int64_t(top) * fromPitch, to + int64_t(top) * toPitch, w, bottom - top, fromPitch,
                       toPitch);
        });
    } else
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(img.scanLine(y), buffer.data() + size_t(y) * image_.pi32Pitch[0], size_t(w) * 4);
    return lv::Image(std::move(img));
}

lv::Image NivolaEngine::currentImage() const
{
    if (!image_.ppu8Plane[0]) return {};
    // Shows the working picture, which includes earlier renders only where updateEngine was set.
    return imageFromBuffer(pixels_);
}

QList<QPointF> NivolaEngine::normalised(const QPOINT* pts, int32_t n) const
{
    QList<QPointF> out;
    // Doubles, so that the division below is not an integer one: x = 50 in a width of 200 gives
    // 0.25. A count of 0 or less gives an empty list.
    const double W = image_.i32Width, H = image_.i32Height;
    for (int32_t i = 0; i < n; ++i) out.append(QPointF(float(pts[i].x / W), float(pts[i].y / H)));
    return out;
}
