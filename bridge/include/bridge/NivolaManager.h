#pragma once
// The one road from the screens into the face engine: holds the working
// photo, its faces (at most three are used), the current face, a parameter
// set per face and the last rendered image; detects faces with outline fits
// (asking the face-outline service for seeds), places faces by hand or from
// storage, maps the 24 display points onto the 95-point outline and renders
// presets and looks through a per-image engine.
//
// The operations below are synchronous and serialised by the manager's own
// lock (screens call them from worker threads). The asynchronous forms at the
// end run them on a global queue and report through typed signals emitted on
// the manager's thread; a newer render supersedes an older one.
#include <QMetaType>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "bridge/FaceOutlineClient.h"
#include "bridge/NivolaEngine.h"
#include "bridge/NivolaFace.h"
#include "bridge/NivolaParam.h"
#include "platform/image.h"
#include "platform/newest_wins.h"

class DataSourceController;
namespace lv {
class AppContext;
class Reachability;
}  // namespace lv

Q_DECLARE_METATYPE(lv::Image)

class NivolaManager : public QObject, public NivolaResourceDelegate {
    Q_OBJECT
public:
    struct Options {
        DataSourceController* workflow = nullptr;        // face-detect type, photo source; may be null
        std::shared_ptr<lv::Reachability> reachability;  // null: a system monitor
        FaceOutlineClient::Options outline;              // the outline service (its reachability defaults to the above)
        QString resourceDir;  // model files, "model.jpg", "modelPoint.dat"; empty: the main bundle
        QString cngDir;       // engine model folder; empty: Documents/res/cng
        QString beautyDir;    // beauty presets; empty: makeup.bundle/beauty of the main bundle
    };
    static constexpr int kMaxFaces = 3;

    explicit NivolaManager(Options options, QObject* parent = nullptr);
    // Without workflow state, over the system network monitor.
    explicit NivolaManager(QObject* parent = nullptr);
    // Waits for the manager's running jobs.
    ~NivolaManager() override;

    // The workflow state and network monitor of a context (which must outlive the manager).
    static Options optionsFor(lv::AppContext& context);

    // ---- detection (seconds; off the main thread) ----
    void faceDetectWithImage(const lv::Image& image);
    bool faceBeautyChecking(const lv::Image& image, bool* isRotated);
    // False (and faceDetectFailed) when the built-in model face could not be set up.
    bool handFaceDetectWithImage(const lv::Image& image, int32_t orientation);
    void handFaceDetectWithFeaturePoints(const lv::Image& image, const QList<QPointF>& points);
    void handFaceDetectWithFaceInfo(const lv::Image& image, const QList<NivolaFacePtr>& faces);
    void cancelBolock();
    // Drops the photo, its faces, their looks and the engine: the next edit
    // starts from empty state (the home screen does it whenever it shows).
    void releaseState();
    bool getOutline(bool timing, double timeoutSeconds = FaceOutlineClient::kDefaultTimeout);

    // ---- binding and selection ----
    bool initEngineWithImage(const lv::Image& image);
    void replaceEngineImage(const lv::Image& image);
    void setFaceIndex(int32_t index);
    QList<lv::Image> multiFaceImage();
    // Display orientation of a face crop for the face's roll step (0..11, 30 degrees each).
    static int cropOrientation(int faceOrientation);
    int32_t faceIndex() const;
    QList<NivolaFacePtr> faceInfoArray() const;
    void setFaceInfoArray(const QList<NivolaFacePtr>& faces);
    NivolaFacePtr face() const;
    lv::Image detectImage() const;
    lv::Image resultImage() const;
    std::shared_ptr<NivolaParam> nivolaParam(int32_t faceIndex) const;
    bool hasNivolaParams() const;
    // Whether the beauty check's first face was fitted with the service's seeds.
    bool hadGetNetOutline() const { return hadNetOutline_; }
    void setHadGetNetOutline(bool v) { hadNetOutline_ = v; }
    bool forceStopFD() const { return forceStop_; }
    void setForceStopFD(bool v) { forceStop_ = v; }

    // ---- parameters ----
    // A missing or unreadable preset, or a name that is not a plain file name, renders all-off.
    lv::Image configBeautyParam(const QString& presetName, const std::function<void(NivolaParam&)>& postProcess = {});
    std::shared_ptr<NivolaParam> configMakeupParam(const IniDictionary& ini);
    std::shared_ptr<NivolaParam> configMakeupParamWithData(const QByteArray& iniText);
    NivolaParam& configMakeupParam(NivolaParam& param, const IniDictionary& zone);

    // ---- rendering ----
    lv::Image makeupWithParam(const NivolaParam& param);
    lv::Image makeupFacesWithParam(const NivolaParam& param);

    // ---- points (normalised; pixel forms in detect-image units) ----
    QList<QPointF> featurePoints() const;
    void setFeaturePoints(const QList<QPointF>& points);
    void configOutLine(const QList<QPointF>& pixelPoints);
    QList<QPointF> obtainOutLine() const;
    QRectF faceRect() const;
    void setFaceRect(const QRectF& pixelRect);
    // Returns the points normalised (empty when nothing was set).
    QList<QPointF> setHandFaceArray(const QList<QPointF>& pixelPoints95);

    static int32_t convertOrientation(int32_t faceOrientation);

    // ---- resource delegate ----
    QByteArray dataForModel(const QString& name, int32_t type) override;
    QByteArray dataForHairModel(const QString&) override { return {}; }
    QByteArray dataForHairMaskModel(const QString&) override { return {}; }
    QByteArray dataForHairParameterModel(const QString&) override { return {}; }
    QByteArray dataForHairColorHist() override { return {}; }

    // ---- asynchronous forms ----
    // Detection on a global queue; faceDetectFailed / faceDetectSuccessed follow
    // (also after an earlier cancelBolock, which silences the synchronous forms).
    void startFaceDetect(const lv::Image& image);
    // A render of the current face (or all faces); renderFinished carries the
    // request's number, and only the newest request's result is reported.
    quint64 requestRender(const NivolaParam& param, bool allFaces = false);

signals:
    void faceDetectFailed();
    void faceDetectSuccessed(int correction);
    void renderFinished(quint64 request, const lv::Image& image);
    void renderFailed(quint64 request);

private:
    bool detectionCurrent(quint64 serial) const;
    void reportDetectFailed();
    void reportDetectSuccessed(int32_t correction);
    bool bindEngine(const lv::Image& image);
    bool fitWithoutService();
    bool fitWithService(bool timing, double timeout);
    lv::Image renderFace(NivolaEngine& engine, const NivolaFace& face, const NivolaParam* param);
    bool bindDonor();
    QString resourcePath(const QString& name) const;
    QSizeF detectSize() const;

    Options options_;
    mutable std::recursive_mutex lock_;  // one engine call at a time, whatever thread asks
    std::unique_ptr<NivolaEngine> engine_;
    NivolaFacePtr face_;
    QList<NivolaFacePtr> faces_;
    QList<lv::Image> crops_;
    int32_t faceIndex_ = 0;
    std::unique_ptr<QMap<QString, std::shared_ptr<NivolaParam>>> params_;
    lv::Image detectImage_, resultImage_;
    std::atomic<bool> hadNetOutline_{false};
    std::atomic<bool> forceStop_{false};
    std::atomic<bool> reportDetection_{true};
    std::atomic<quint64> detectSerial_{0};  // the newest detection (startFaceDetect, cancelBolock)
    FaceOutlineClient outline_;
    lv::NewestWins renderSerial_;
    // jobs of the asynchronous forms still running; the destructor waits for them
    std::mutex jobsLock_;
    std::condition_variable jobsDone_;
    int jobs_ = 0;
    void runJob(std::function<void()> job);
};
