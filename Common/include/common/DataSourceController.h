#pragma once
// The workflow state of the run: which feature the working photo is for,
// where it came from, the shared photo tray, the makeup attached to a post.
// Nothing of it is stored.
#include <QRectF>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class LVSMakeupTemplate;  // server client model

// NivolaFaceType
enum : int32_t {
    NivolaFaceTypeMakeup = 0, NivolaFaceTypeSelfie = 1, NivolaFaceTypeBeautify = 2, NivolaFaceTypeCollage = 3,
    NivolaFaceTypePreview = 4, NivolaFaceTypeAvatar = 5, NivolaFaceTypePost = 6, NivolaFaceTypeMakeupDesign = 7,
    NivolaFaceTypeMakeupFromTemplate = 8,
};
// NivolaPhotoSource
enum : int32_t {
    NivolaPhotoSourceAlbum = 0, NivolaPhotoSourceModel = 1, NivolaPhotoSourceCamera = 2,
    NivolaPhotoSourceInApp = 3, NivolaPhotoSourceOwnAlbum = 4,
};

// The shared photo tray as the workflow state sees it (the collage subsystem implements it).
class PhotoTray {
public:
    virtual ~PhotoTray() = default;
    virtual void reset() = 0;
};

class DataSourceController {
public:
    // Links to subsystems built later; each may be left empty.
    struct Hooks {
        std::function<std::shared_ptr<PhotoTray>(const QRectF& frame)> makeTray;
        std::function<void(bool start)> cloudAlbumManager;   // start (feature 4) / stop
        std::function<bool()> hasSNSActivity;                // content sync's share activity
        std::function<QRectF()> applicationFrame;            // default 320 x 568
    };

    static DataSourceController& singleton();
    static void releaseSingleton();
    static void setHooks(Hooks hooks);  // applies to instances made afterwards and the current one

    int32_t nivolaFaceType() const { return faceType_; }
    void setNivolaFaceType(int32_t t);
    int32_t nivolaPhotoSource() const { return photoSource_; }
    void setNivolaPhotoSource(int32_t v) { photoSource_ = v; }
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

private:
    std::atomic<int32_t> faceType_{0}, photoSource_{0}, faceDetectType_{0}, puzzleSelectMode_{0}, wwanAuth_{0};
    std::atomic<bool> shownsxy_{false}, smallPanel_{false};
    mutable std::mutex mutex_;
    QString sinaShareMessage_;
    QVariantList recommendMakeups_;
    std::shared_ptr<LVSMakeupTemplate> makeupTemplate_;
    std::shared_ptr<PhotoTray> tray_;
};
