#pragma once
// The object-layer wrapper of one image and one engine object: lists the
// image's faces, fits a face's outline (with seed points from a block, or
// without), renders a face with a parameter set into a new image, and runs
// the hair, backup and image-file operations. Synchronous on the caller's
// thread, no lock: one thread at a time per instance.
#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/NivolaFace.h"
#include "bridge/NivolaParam.h"
#include "bridge/core/EngineBellixa.h"
#include "platform/image.h"

// Supplier of the model files of a render; every method returns the file's
// bytes or an empty array.
class NivolaResourceDelegate {
public:
    virtual ~NivolaResourceDelegate() = default;
    virtual QByteArray dataForModel(const QString& name, int32_t type) = 0;
    virtual QByteArray dataForHairModel(const QString& name) = 0;
    virtual QByteArray dataForHairMaskModel(const QString& name) = 0;
    virtual QByteArray dataForHairParameterModel(const QString& name) = 0;
    virtual QByteArray dataForHairColorHist() = 0;
};

class NivolaEngine {
public:
    static constexpr int32_t kTypeYuyv = 0;
    static constexpr int32_t kTypeRgba = 1;
    static constexpr int32_t kListColours = 4;  // colour slots per list in the engine record

    NivolaEngine() = default;
    ~NivolaEngine();
    NivolaEngine(const NivolaEngine&) = delete;
    NivolaEngine& operator=(const NivolaEngine&) = delete;

    static std::unique_ptr<NivolaEngine> engineWithImage(const lv::Image& image, int32_t type = kTypeYuyv);
    static QString version() { return QStringLiteral("1.2.15"); }

    bool setImage(const lv::Image& image, int32_t type);
    int32_t type() const { return type_; }
    // Not owned; the owner clears it before it goes away.
    void setDelegate(NivolaResourceDelegate* d) { delegate_ = d; }
    NivolaResourceDelegate* delegate() const { return delegate_; }
    int32_t width() const { return image_.i32Width; }
    int32_t height() const { return image_.i32Height; }

    // Faces with box and orientation, no outline; nullopt when none.
    std::optional<QList<NivolaFacePtr>> getAllFaces();

    // Called with the 760-byte face record (face box on the work canvas in the
    // first 16 bytes, the rest zero) and a stop flag; returns the seed reply or
    // an empty array.
    using OutlineBlock = std::function<QByteArray(const QByteArray& record, bool* stop)>;
    bool getOutlineinFace(NivolaFace& face, const OutlineBlock& block);

    using HairPointsBlock = std::function<void(const QList<QPointF>& points)>;
    // Null image when the face has no full outline, the engine is not a
    // packed-YUV one, or the render or its hair step failed.
    lv::Image makeupWithFace(const NivolaFace& face, const NivolaParam& param, const HairPointsBlock& block = {},
                             bool updateEngine = false);

    std::optional<lv::bridge::FACEPARAMETER> faceParamConvertFrom(const NivolaFace& face) const;
    // The engine record of a parameter set (levels unscaled, at most four colours per list).
    static QFF_PARAM paramRecord(const NivolaParam& param);
    static uint32_t uicolor2Mcolor(const QColor& c);
    static int32_t orientationConvert(int32_t code);
    static int32_t orientationConvertBack(int32_t orientation);
    static uint32_t hairColorFrom(uint32_t index);

    void clear();
    void clearHairContext();

    // Hair (type 0 and type 1 engines; the hair picture is decoded in the engine's layout).
    lv::Image hairOnlyWithFace(const NivolaFace& face, const NivolaParam& param, const HairPointsBlock& block = {});
    lv::Image hairSalonAdjustFrom(QPointF from, QPointF to, const HairPointsBlock& block = {});
    lv::Image hairSalonAdjustFull(const QList<QPointF>& points);
    // A copy of the engine's image (no glass step exists).
    lv::Image glassAdjustWithFace(const NivolaFace& face, const NivolaParam& param);

    // Decoded picture in 0x501, 0x701 or 0x305; a zeroed descriptor when unreadable.
    // The pixels live in `store`.
    static QSVL_OFFSCREEN offscreenFrom(const QByteArray& data, uint32_t format, std::vector<uint8_t>& store);

    QByteArray dataForBackup() const;
    bool restore(const QByteArray& data);
    bool saveToFile(const QString& path) const;
    bool loadFile(const QString& path);
    static std::unique_ptr<NivolaEngine> loadFromFile(const QString& path);

    // A one-plane image descriptor.
    static QSVL_OFFSCREEN onePlane(uint32_t format, int32_t width, int32_t height, uint8_t* plane, int32_t pitch);

    // The current image as a platform image (RGBA).
    lv::Image currentImage() const;

private:
    struct ModelTable {
        std::vector<QByteArray> files;
        lv::bridge::BUFFERPARAMETER table[lv::bridge::kModelTableSlots] = {};
    };
    ModelTable loadModels(const NivolaParam& param, const QFF_PARAM& record);
    QByteArray loadModel(const QString& name, int32_t type);
    // Hair inputs into `hair`; false when one is missing.
    bool gatherHair(const NivolaParam& param, uint32_t pictureFormat, lv::bridge::HAIRPARAMETER& hair,
                    std::vector<uint8_t>& pic, std::vector<uint8_t>& mask, QByteArray& colours);
    void hairPointsFromParam(const NivolaParam& param, lv::bridge::HAIRPARAMETER& hair) const;
    QList<QPointF> normalised(const QPOINT* pts, int32_t n) const;
    lv::Image imageFromBuffer(const std::vector<uint8_t>& buffer) const;
    size_t imageBytes() const { return size_t(image_.i32Height) * size_t(image_.pi32Pitch[0]); }

    QSVL_OFFSCREEN image_{};
    std::vector<uint8_t> pixels_;
    // A render's output frame, kept from one render to the next: the engine
    // writes every byte of it, so it is neither cleared nor faulted in again.
    std::vector<uint8_t> renderOut_;
    std::unique_ptr<lv::bridge::CEngineBellixa> engine_;
    QPOINT lastPoint_{0, 0};
    int32_t type_ = kTypeYuyv;
    // hair inputs kept for the adjustments after a hair-only render
    std::vector<uint8_t> hairPicture_, hairMask_;
    QByteArray colourHist_;
    lv::bridge::HAIRPARAMETER keptHair_{};
    NivolaResourceDelegate* delegate_ = nullptr;
};
