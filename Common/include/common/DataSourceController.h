#pragma once
// The workflow state of the run: which feature the working photo is for,
// where it came from, the shared photo tray, the makeup attached to a post.
// Nothing of it is stored. A QObject: the feature and the photo source are
// properties with change signals. Safe to read from any thread; changes are
// signalled on the thread that made them.
#include <QObject>
#include <QRectF>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class LVSMakeupTemplate;  // server client model
class GlobalConfig;

// The shared photo tray as the workflow state sees it (the collage subsystem implements it).
class PhotoTray {
public:
    virtual ~PhotoTray() = default;
    virtual void reset() = 0;
};

class DataSourceController : public QObject {
    Q_OBJECT
    Q_PROPERTY(FaceType nivolaFaceType READ nivolaFaceType WRITE setNivolaFaceType NOTIFY nivolaFaceTypeChanged)
    Q_PROPERTY(
        PhotoSource nivolaPhotoSource READ nivolaPhotoSource WRITE setNivolaPhotoSource NOTIFY nivolaPhotoSourceChanged)
public:
    // The feature the working photo is for (NivolaFaceType).
    enum class FaceType : int32_t {
        Makeup = 0,
        Selfie = 1,
        Beautify = 2,
        Collage = 3,
        Preview = 4,
        Avatar = 5,
        Post = 6,
        MakeupDesign = 7,
        MakeupFromTemplate = 8,
    };
    Q_ENUM(FaceType)
    // Where the working photo came from (NivolaPhotoSource).
    enum class PhotoSource : int32_t { Album = 0, Model = 1, Camera = 2, InApp = 3, OwnAlbum = 4 };
    Q_ENUM(PhotoSource)

    // Links to subsystems built later; each may be left empty.
    struct Hooks {
        std::function<std::shared_ptr<PhotoTray>(const QRectF& frame)> makeTray;
        std::function<void(bool start)> cloudAlbumManager;  // start (feature 4) / stop
        std::function<bool()> hasSNSActivity;               // content sync's share activity
        std::function<QRectF()> applicationFrame;           // default 320 x 568
    };

    // settings: where the promotion's feature list is read (not owned; null: none).
    explicit DataSourceController(GlobalConfig* settings = nullptr, Hooks hooks = {}, QObject* parent = nullptr);

    void setHooks(Hooks hooks);

    FaceType nivolaFaceType() const { return FaceType(faceType_.load()); }
    void setNivolaFaceType(FaceType t);
    PhotoSource nivolaPhotoSource() const { return PhotoSource(photoSource_.load()); }
    void setNivolaPhotoSource(PhotoSource v);
    int32_t faceDetectType() const { return faceDetectType_; }
    void setFaceDetectType(int32_t v) { faceDetectType_ = v; }
    int32_t puzzlePhotoSelectMode() const { return puzzleSelectMode_; }
    void setPuzzlePhotoSelectMode(int32_t v) { puzzleSelectMode_ = v; }
    int32_t wwanAuthStatus() const { return wwanAuth_; }
    void setWwanAuthStatus(int32_t v) { wwanAuth_ = v; }

    QString sinaShareMessage() const;
    void setSinaShareMessage(const QString& s);
    bool shownsxy() const { return shownsxy_; }
    void setShownsxy(bool v) { shownsxy_ = v; }
    QVariantList recommendMakeups() const;
    void setRecommendMakeups(const QVariantList& l);
    bool recommendMakeupSmallPanel() const { return smallPanel_; }
    void setRecommendMakeupSmallPanel(bool v) { smallPanel_ = v; }
    std::shared_ptr<LVSMakeupTemplate> makeupTemplate() const;
    void setMakeupTemplate(std::shared_ptr<LVSMakeupTemplate> t);

    // The tray, made on demand for the collage (3) and post (6) features.
    std::shared_ptr<PhotoTray> puzzleSelectorView();
    // A share promotion applies to the current feature.
    bool hasActivity() const;

signals:
    void nivolaFaceTypeChanged(DataSourceController::FaceType type);
    void nivolaPhotoSourceChanged(DataSourceController::PhotoSource source);

private:
    Hooks hooks() const;

    GlobalConfig* settings_;
    std::atomic<int32_t> faceType_{0}, photoSource_{0}, faceDetectType_{0}, puzzleSelectMode_{0}, wwanAuth_{0};
    std::atomic<bool> shownsxy_{false}, smallPanel_{false};
    mutable std::mutex mutex_;
    Hooks hooks_;
    QString sinaShareMessage_;
    QVariantList recommendMakeups_;
    std::shared_ptr<LVSMakeupTemplate> makeupTemplate_;
    std::shared_ptr<PhotoTray> tray_;
};
