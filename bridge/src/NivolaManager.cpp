/*
 * Finds the faces in a photo, fits their outlines and renders makeup on them, using one engine
 * that is bound to one image at a time. Detection fills the face list and keeps the upright photo;
 * selecting a face or rendering several then rebinds the engine to intermediate pictures, so later
 * steps depend on which image was bound last. This state is guarded by a recursive lock, because
 * the public methods call one another while holding it. The asynchronous forms run the same
 * methods as background jobs and post the outcome back as signals. Serial numbers drop outcomes
 * that were cancelled or superseded, and destruction waits for the running jobs.
 */
#include "bridge/NivolaManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "bridge/ResourceName.h"
#include "common/AppContext.h"
#include "common/BeautyHelper.h"
#include "common/DataSourceController.h"
#include "common/ImageHelper.h"
#include "platform/keyed_archive.h"
#include "platform/paths.h"
#include "platform/reachability.h"

namespace {

// A monitor set for the outline client itself takes precedence over the manager's.
FaceOutlineClient::Options outlineOptions(const NivolaManager::Options& o)
{
    FaceOutlineClient::Options c = o.outline;
    if (!c.reachability) c.reachability = o.reachability;
    return c;
}

// An empty path, a file that cannot be opened and an empty file all give empty bytes, so the
// caller cannot tell them apart.
QByteArray readFile(const QString& path)
{
    if (path.isEmpty()) return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The outline block of fits without the web service.
QByteArray noReply(const QByteArray&, bool*)
{
    return {};
}

}  // namespace

// The shared pointer is given a deleter that does nothing, so it does not own the monitor. A
// manager made from these options must not outlive the context.
NivolaManager::Options NivolaManager::optionsFor(lv::AppContext& context)
{
    Options o;
    o.workflow = context.workflow();
    // The context's monitor, which lives as long as the context.
    o.reachability = std::shared_ptr<lv::Reachability>(context.reachability(), [](lv::Reachability*) {});
    return o;
}

NivolaManager::NivolaManager(QObject* parent) : NivolaManager(Options{}, parent) {}

// The argument has been moved from by the time outline_ is built, so outline_ reads options_. This
// requires options_ to be declared before outline_ in the class.
NivolaManager::NivolaManager(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), outline_(outlineOptions(options_))
{
    // Folders the caller left empty get their defaults here; the ones that were set are kept.
    if (options_.resourceDir.isEmpty()) options_.resourceDir = lv::Bundle::main().path();
    if (options_.cngDir.isEmpty()) options_.cngDir = lv::Sandbox::documentsPath(QStringLiteral("res/cng"));
    if (options_.beautyDir.isEmpty())
        options_.beautyDir = lv::Bundle::named(QStringLiteral("makeup.bundle")).path() + QStringLiteral("/beauty");
}

// Stops reporting, cancels the web request so a waiting job can finish, then waits for the job
// count to reach zero before letting go of the engine. The jobs capture this and take lock_, so
// waiting with lock_ held would deadlock.
NivolaManager::~NivolaManager()
{
    reportDetection_ = false;
    outline_.cancel();
    std::unique_lock<std::mutex> lk(jobsLock_);
    jobsDone_.wait(lk, [this] { return jobs_ == 0; });
    lk.unlock();
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (engine_) engine_->setDelegate(nullptr);
    engine_.reset();
}

// The job is counted before it is queued. Counting it inside the job would let the destructor see
// zero while a job was still waiting to start.
void NivolaManager::runJob(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> g(jobsLock_);
        ++jobs_;
    }
    lv::runInBackground([this, job = std::move(job)] {
        job();
        std::lock_guard<std::mutex> g(jobsLock_);
        // Notifying with the lock held keeps the destructor from going on, and destroying
        // jobsDone_, before notify_all() has returned.
        if (--jobs_ == 0) jobsDone_.notify_all();
    });
}

// ---- reporting -----------------------------------------------------------------------------------

int32_t NivolaManager::convertOrientation(int32_t o)
{
    // Groups the twelve 30 degree steps into the correction code for doUnrotateImage(); 11, 0 and
    // 1 count as upright. These codes differ from those of NivolaFace::shouldRotateToPortraitUp():
    // orientation 3 gives 2 here and 3 there, so the two must not be mixed.
    if (o >= 2 && o <= 4) return 2;
    if (o >= 5 && o <= 7) return 1;
    if (o >= 8 && o <= 10) return 3;
    return 0;
}

namespace {
// The detection a worker runs for startFaceDetect (0: a direct call, which
// reports as the current detection).
thread_local quint64 t_detectSerial = 0;
}  // namespace

// A detection reports only while it is the newest one and was not cancelled,
// checked when it ends and again on the receiving thread: a cancelled scan
// that finishes late never answers for the scan after it.
bool NivolaManager::detectionCurrent(quint64 serial) const
{
    return reportDetection_ && serial == detectSerial_.load();
}

void NivolaManager::reportDetectFailed()
{
    // Read here and not in the posted call, because the thread-local value belongs to the worker
    // and would not be seen on the receiving thread.
    const quint64 serial = t_detectSerial ? t_detectSerial : detectSerial_.load();
    if (!detectionCurrent(serial)) return;
    lv::post(this, [this, serial] {
        if (detectionCurrent(serial)) emit faceDetectFailed();
    });
}

// The correction tells the receiver which turn was applied to the photo; 0 means it was left as it
// was.
void NivolaManager::reportDetectSuccessed(int32_t correction)
{
    const quint64 serial = t_detectSerial ? t_detectSerial : detectSerial_.load();
    if (!detectionCurrent(serial)) return;
    lv::post(this, [this, serial, correction] {
        if (detectionCurrent(serial)) emit faceDetectSuccessed(correction);
    });
}

// ---- binding -------------------------------------------------------------------------------------

bool NivolaManager::bindEngine(const lv::Image& image)
{
    // The old engine is detached from this delegate before it is replaced. When no engine can be
    // made, engine_ stays null, so code that uses it afterwards has to test for that.
    if (engine_) engine_->setDelegate(nullptr);
    engine_ = NivolaEngine::engineWithImage(image);
    if (!engine_) return false;
    engine_->setDelegate(this);
    return true;
}

bool NivolaManager::initEngineWithImage(const lv::Image& image)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return bindEngine(image);
}

// The face list and crops belong to the old photo and are dropped. The current face, its index and
// the parameter sets are kept.
void NivolaManager::replaceEngineImage(const lv::Image& image)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    faces_.clear();
    crops_.clear();
    detectImage_ = resultImage_ = image;
    bindEngine(image);
}

// Without a photo this is the default QSizeF, which is -1 by -1. Callers therefore test for sizes
// above 0 before dividing.
QSizeF NivolaManager::detectSize() const
{
    return detectImage_.isNull() ? QSizeF() : detectImage_.size();
}

// Fits the current face on whatever image the engine is bound to. Like fitWithService(), it takes
// no lock itself and expects the caller to hold lock_.
bool NivolaManager::fitWithoutService()
{
    return engine_ && face_ && engine_->getOutlineinFace(*face_, noReply);
}

bool NivolaManager::fitWithService(bool timing, double timeout)
{
    return engine_ && face_ && engine_->getOutlineinFace(*face_, outline_.block(timing, timeout));
}

// Holds lock_ for the whole fit, so the other locked methods wait until the service has answered
// or the fit has given up.
bool NivolaManager::getOutline(bool timing, double timeoutSeconds)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return fitWithService(timing, timeoutSeconds);
}

// Takes no lock on purpose of use during a scan: a running detection holds lock_ to its end, and
// waiting for it would defeat the cancel. Raising the serial also makes queued jobs and reports
// already posted stale.
void NivolaManager::cancelBolock()
{
    reportDetection_ = false;
    ++detectSerial_;
    outline_.cancel();
}

// Waits for a running detection or render to release lock_. A render job that starts afterwards
// finds no engine and gives a null image.
void NivolaManager::releaseState()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (engine_) engine_->setDelegate(nullptr);
    engine_.reset();
    face_.reset();
    faces_.clear();
    crops_.clear();
    faceIndex_ = 0;
    params_.reset();
    detectImage_ = lv::Image();
    resultImage_ = lv::Image();
    hadNetOutline_ = false;
}

// ---- detection -----------------------------------------------------------------------------------

void NivolaManager::faceDetectWithImage(const lv::Image& input)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    lv::Image photo = input;
    // The early exits report a failure, so a listener gets an answer unless the scan was cancelled
    // or replaced.
    if (!bindEngine(photo)) return reportDetectFailed();
    auto faces = engine_->getAllFaces();
    if (!faces) return reportDetectFailed();
    face_ = faces->first();
    // The first face decides the turn for the whole photo, so faces lying in another direction are
    // turned along with it.
    const int32_t correction = convertOrientation(face_->faceOrientation());
    if (options_.workflow) options_.workflow->setFaceDetectType(1);
    if (correction != 0) {
        photo = ImageHelper::doUnrotateImage(photo, correction);
        // The coordinates found so far refer to the unturned picture, so the engine is bound to
        // the turned one and the faces are searched again.
        if (!bindEngine(photo)) return reportDetectFailed();
        faces = engine_->getAllFaces();
        if (!faces) return reportDetectFailed();
    }
    faces_.clear();
    crops_.clear();
    faceIndex_ = 0;
    // At most kMaxFaces are tried, and a face whose fit fails is left out. Positions in faces_ can
    // thus differ from the detector's: if the second of three faces fails, the third one becomes
    // faces_[1].
    for (int i = 0; i < std::min<int>(kMaxFaces, int(faces->size())); ++i) {
        face_ = faces->at(i);
        if (fitWithService(false, FaceOutlineClient::kDefaultTimeout)) faces_.append(face_);
    }
    // Starts an empty set of parameters for the new photo. A null pointer here means that no set
    // has been prepared, which is what hasNivolaParams() reports.
    params_ = std::make_unique<QMap<QString, std::shared_ptr<NivolaParam>>>();
    detectImage_ = resultImage_ = photo;
    // For the model photo, stored points replace the fitted ones. The fit comes first because
    // setFeaturePoints() needs a full outline to edit. If no points can be read, the short list is
    // refused and the fitted outline stays.
    if (options_.workflow && options_.workflow->nivolaPhotoSource() == DataSourceController::PhotoSource::Model) {
        fitWithoutService();
        const auto stored = lv::KeyedArchive::readFile(resourcePath(QStringLiteral("modelPoint.dat")));
        QList<QPointF> pts;
        if (stored)
            for (const QVariant& v : stored->toList())
                if (auto p = NivolaFace::pointFromText(v.toString())) pts.append(*p);
        setFeaturePoints(pts);
        return reportDetectSuccessed(0);
    }
    if (!faces_.isEmpty()) {
        face_ = faces_.first();
        return reportDetectSuccessed(correction);
    }
    reportDetectFailed();
}

// Detects and fits without emitting signals. The return value speaks for the first face alone: it
// may use the service, while the others are fitted locally and kept in the list whether or not
// their fit succeeds.
bool NivolaManager::faceBeautyChecking(const lv::Image& input, bool* isRotated)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    lv::Image photo = input;
    if (!bindEngine(photo)) return false;
    auto faces = engine_->getAllFaces();
    if (!faces) return false;
    const int32_t correction = convertOrientation(faces->first()->faceOrientation());
    if (correction != 0) {
        photo = ImageHelper::doUnrotateImage(photo, correction);
        if (!bindEngine(photo)) return false;
        faces = engine_->getAllFaces();
        if (!faces) return false;
    }
    // Written once the detection has succeeded, so after an early false the caller's variable is
    // unchanged.
    if (isRotated) *isRotated = correction != 0;
    detectImage_ = resultImage_ = photo;
    face_ = faces->first();
    faces_.clear();
    crops_.clear();
    faceIndex_ = 0;
    bool result = false;
    for (int i = 0; i < faces->size(); ++i) {
        face_ = faces->at(i);
        faces_.append(face_);
        if (i == 0) {
            const lv::Reachability* reach = options_.reachability.get();
            // Owns the fallback monitor for as long as the raw pointer reach is in use.
            std::unique_ptr<lv::SystemReachability> own;
            if (!reach) reach = (own = std::make_unique<lv::SystemReachability>()).get();
            // The service is used over WiFi only; on other connections the outline comes from the
            // local fit.
            if (reach->isReachableViaWiFi()) {
                result = fitWithService(true, FaceOutlineClient::kDefaultTimeout);
                // set when the service's seeds shaped the outline (the save-and-share shortcut reads it)
                hadNetOutline_ = result && !face_->outlineInacculate();
            } else {
                hadNetOutline_ = false;
                result = fitWithoutService();
            }
        } else {
            fitWithoutService();
        }
    }
    // The loop leaves face_ at the last face, so the selection is put back to match faceIndex_ 0.
    face_ = faces->first();
    params_ = std::make_unique<QMap<QString, std::shared_ptr<NivolaParam>>>();
    return result;
}

// Returns an empty string when there is no such file, which readers must treat as missing.
QString NivolaManager::resourcePath(const QString& name) const
{
    const QString p = options_.resourceDir + QLatin1Char('/') + name;
    return QFileInfo::exists(p) ? p : QString();
}

// Takes a face record from the bundled model picture, for photos in which no face is searched. On
// success the engine is still bound to the model picture, so the caller has to bind its own photo
// afterwards.
bool NivolaManager::bindDonor()
{
    const lv::Image donor = lv::Image::fromFile(resourcePath(QStringLiteral("model.jpg")));
    if (donor.isNull() || !bindEngine(donor)) return false;
    const auto faces = engine_->getAllFaces();
    if (!faces) return false;
    face_ = faces->first();
    return true;
}

// Prepares a photo for outlining by hand. The steps depend on their order: the model picture is
// bound, its face is fitted while that picture is still in the engine, and then the photo takes
// its place. Success shows in the return value alone; a signal is sent just when the model face is
// not available.
bool NivolaManager::handFaceDetectWithImage(const lv::Image& input, int32_t orientation)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    faces_.clear();
    crops_.clear();
    const lv::Image photo = orientation != 0 ? ImageHelper::doUnrotateImage(input, orientation) : input;
    if (!bindDonor()) {
        reportDetectFailed();
        return false;
    }
    detectImage_ = resultImage_ = photo;
    fitWithoutService();  // a complete face record to edit
    return bindEngine(photo);
}

void NivolaManager::handFaceDetectWithFeaturePoints(const lv::Image& photo, const QList<QPointF>& points)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    faces_.clear();
    crops_.clear();
    if (!bindEngine(photo)) return reportDetectFailed();
    const auto faces = engine_->getAllFaces();
    if (!faces) return reportDetectFailed();
    face_ = faces->first();
    detectImage_ = resultImage_ = photo;
    // The fit must run before the points are set: they move points of an existing outline, and a
    // later fit would work over them.
    fitWithoutService();
    setFeaturePoints(points);
    reportDetectSuccessed(0);
}

// Takes over faces that are already known. An empty list or an unavailable model picture is
// signalled as a failure, with faces_ already replaced by then; success sends no signal.
void NivolaManager::handFaceDetectWithFaceInfo(const lv::Image& photo, const QList<NivolaFacePtr>& faces)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    faces_ = faces;
    crops_.clear();
    if (faces.isEmpty() || !bindDonor()) return reportDetectFailed();
    detectImage_ = resultImage_ = photo;
    fitWithoutService();
    bindEngine(photo);
    face_ = faces.first();
}

// ---- selection -----------------------------------------------------------------------------------

int32_t NivolaManager::faceIndex() const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return faceIndex_;
}
QList<NivolaFacePtr> NivolaManager::faceInfoArray() const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return faces_;
}
void NivolaManager::setFaceInfoArray(const QList<NivolaFacePtr>& faces)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    faces_ = faces;
}
NivolaFacePtr NivolaManager::face() const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return face_;
}
lv::Image NivolaManager::detectImage() const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return detectImage_;
}
lv::Image NivolaManager::resultImage() const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return resultImage_;
}
bool NivolaManager::hasNivolaParams() const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return params_ != nullptr;
}
// Null when no set was stored for that face. The keys are the face indexes written as decimal
// text, as makeupWithParam() stores them.
std::shared_ptr<NivolaParam> NivolaManager::nivolaParam(int32_t i) const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return params_ ? params_->value(QString::number(i)) : nullptr;
}

// A face without a set of its own is rendered with a default-constructed one.
lv::Image NivolaManager::renderFace(NivolaEngine& engine, const NivolaFace& face, const NivolaParam* param)
{
    const NivolaParam none;
    return engine.makeupWithFace(face, param ? *param : none);
}

// Selects a face and binds the engine to a picture in which the other faces already wear their
// makeup. With three faces and index 1, face 0 is rendered on the photo, face 2 on that result,
// and the outcome is bound. makeupWithParam() can then redraw face 1 alone without losing the
// others.
void NivolaManager::setFaceIndex(int32_t index)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (index < 0 || index >= faces_.size()) return;  // no face there: nothing changes
    // The face being left is written back to its slot first, so changes made to it are not lost.
    if (faceIndex_ >= 0 && faceIndex_ < faces_.size() && face_) faces_[faceIndex_] = face_;
    faceIndex_ = index;
    face_ = faces_[index];
    lv::Image image = detectImage_;
    const int n = std::min<int>(kMaxFaces, int(faces_.size()));
    for (int i = 0; i < n; ++i) {
        if (i == index) continue;
        if (!bindEngine(image)) return;
        const auto set = params_ ? params_->value(QString::number(i)) : nullptr;
        const lv::Image out = renderFace(*engine_, *faces_[i], set.get());
        // A failed render leaves the previous picture in place, so one face cannot spoil the rest.
        if (!out.isNull()) image = out;
    }
    bindEngine(image);
}

// The crops keep their pixels as they are and carry this orientation tag for display; orientation
// 3, for example, gives the left tag.
int NivolaManager::cropOrientation(int faceOrientation)
{
    // The face's roll in steps of 30 degrees (0..11), grouped around the
    // quarter turns. (The engine's own codes 1..12 are not in roll order:
    // grouping those sent 180 and 270 degree faces to the left.)
    const int o = faceOrientation;
    return o >= 2 && o <= 4    ? lv::ImageOrientationLeft
           : o >= 5 && o <= 7  ? lv::ImageOrientationDown
           : o >= 8 && o <= 10 ? lv::ImageOrientationRight
                               : lv::ImageOrientationUp;
}

QList<lv::Image> NivolaManager::multiFaceImage()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    // The crops are built once and then reused. Methods that change detectImage_ must clear
    // crops_, or the old photo's faces would be returned.
    if (!crops_.isEmpty() || faces_.isEmpty() || detectImage_.isNull()) return crops_;
    const QImage up = detectImage_.uprightPixels();
    for (const NivolaFacePtr& f : faces_) {
        const QRectF r = f->faceRect();
        // The rectangle is scaled and truncated to whole pixels: x 0.25 on a width of 801 gives
        // 200. Parts outside the photo come back from QImage::copy() as blank pixels.
        const QRect px(int(r.x() * up.width()), int(r.y() * up.height()), int(r.width() * up.width()),
                       int(r.height() * up.height()));
        crops_.append(lv::Image(up.copy(px), cropOrientation(f->faceOrientation()), 1.0));
    }
    return crops_;
}

// ---- parameters ----------------------------------------------------------------------------------

lv::Image NivolaManager::configBeautyParam(const QString& presetName, const std::function<void(NivolaParam&)>& post)
{
    IniDictionary ini;
    // A name that is not a plain file name is not opened. The dictionary then stays empty, and
    // rendering still goes ahead with what post sets.
    if (lv::bridge::isPlainFileName(presetName))
        ini = BeautyHelper::iniWithContentsOfFile(options_.beautyDir + QLatin1Char('/') + presetName);
    auto param = NivolaParam::nivolaParamWithIni(ini);
    if (post) post(*param);
    return makeupFacesWithParam(*param);
}

std::shared_ptr<NivolaParam> NivolaManager::configMakeupParam(const IniDictionary& ini)
{
    return NivolaParam::nivolaParamWithIni(ini);
}

std::shared_ptr<NivolaParam> NivolaManager::configMakeupParamWithData(const QByteArray& text)
{
    return NivolaParam::nivolaParamWithIni(BeautyHelper::iniWithContentsOfData(text));
}

NivolaParam& NivolaManager::configMakeupParam(NivolaParam& param, const IniDictionary& zone)
{
    return NivolaParam::updateNivolaParam(param, zone);
}

// ---- rendering -----------------------------------------------------------------------------------

lv::Image NivolaManager::makeupWithParam(const NivolaParam& param)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Without an engine or a face the result is null, and neither the last result nor the stored
    // sets are touched.
    if (!engine_ || !face_) return {};
    const lv::Image out = engine_->makeupWithFace(*face_, param);
    resultImage_ = out;
    // Kept under the current index so that setFaceIndex() can draw this face again when another
    // one is selected.
    if (params_) params_->insert(QString::number(faceIndex_), std::make_shared<NivolaParam>(param));
    return out;
}

// Applies one set to up to kMaxFaces faces, each render being the input of the next, starting from
// the unedited photo. The sets stored per face are not updated on this path. With fewer than two
// faces it hands over to makeupWithParam(), which locks again and so relies on the recursive lock.
lv::Image NivolaManager::makeupFacesWithParam(const NivolaParam& param)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (faces_.size() < 2) return makeupWithParam(param);
    lv::Image image = detectImage_;
    for (int i = 0; i < std::min<int>(kMaxFaces, int(faces_.size())); ++i) {
        if (!bindEngine(image)) return image;
        const lv::Image out = engine_->makeupWithFace(*faces_[i], param);
        if (!out.isNull()) image = out;
    }
    resultImage_ = image;
    return image;
}

// ---- points --------------------------------------------------------------------------------------

QList<QPointF> NivolaManager::featurePoints() const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!face_) return {};
    // A size of 1 x 1 gives the points as fractions of the photo; obtainOutLine() scales them to
    // pixels.
    return face_->displayPointsinSize(QSizeF(1, 1));
}

void NivolaManager::setFeaturePoints(const QList<QPointF>& points)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Too few points, or a face without a full outline, leave the record unchanged.
    if (!face_ || !face_->setDisplayPoints(points, QSizeF(1, 1))) return;
    // Keeps the list entry in step with the current face.
    if (!faces_.isEmpty() && faceIndex_ >= 0 && faceIndex_ < faces_.size()) faces_[faceIndex_] = face_;
}

// Takes display points in pixels of the detected photo: x 400 on a width of 800 is stored as 0.5.
// Without a photo or with too few points nothing changes.
void NivolaManager::configOutLine(const QList<QPointF>& px)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    const QSizeF s = detectSize();
    if (!face_ || !(s.width() > 0) || !(s.height() > 0) || px.size() < NivolaFace::kDisplayPoints) return;
    QList<QPointF> n;
    for (const QPointF& p : px) n.append(QPointF(p.x() / s.width(), p.y() / s.height()));
    setFeaturePoints(n);
}

QList<QPointF> NivolaManager::obtainOutLine() const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    const QSizeF s = detectSize();
    if (!face_ || s.isEmpty()) return {};
    QList<QPointF> out;
    for (const QPointF& p : featurePoints()) out.append(QPointF(p.x() * s.width(), p.y() * s.height()));
    return out;
}

QRectF NivolaManager::faceRect() const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    const QSizeF s = detectSize();
    if (!face_) return {};
    const QRectF r = face_->faceRect();
    return QRectF(r.x() * s.width(), r.y() * s.height(), r.width() * s.width(), r.height() * s.height());
}

void NivolaManager::setFaceRect(const QRectF& px)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    const QSizeF s = detectSize();
    if (!face_ || !(s.width() > 0) || !(s.height() > 0)) return;  // no photo bound: nothing to divide by
    face_->setFaceRect(
        QRectF(px.x() / s.width(), px.y() / s.height(), px.width() / s.width(), px.height() / s.height()));
}

// Replaces the entire outline, so it wants exactly kOutlinePoints points in pixels and not the
// shorter display set. It returns the points as fractions, or an empty list when they are refused.
QList<QPointF> NivolaManager::setHandFaceArray(const QList<QPointF>& px)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    const QSizeF s = detectSize();
    if (!face_ || !(s.width() > 0) || !(s.height() > 0) || px.size() != NivolaFace::kOutlinePoints) return {};
    PointList n;
    for (const QPointF& p : px) n.append(QPointF(p.x() / s.width(), p.y() / s.height()));
    face_->setFaceFeatureArray(n);
    return n;
}

// ---- resources -----------------------------------------------------------------------------------

QByteArray NivolaManager::dataForModel(const QString& name, int32_t)
{
    // names come from templates: plain file names inside the two folders only
    if (!lv::bridge::isPlainFileName(name)) return {};
    // The resource folder is searched first, so a file there hides one of the same name in the cng
    // folder.
    const QString inResources = options_.resourceDir + QLatin1Char('/') + name;
    if (QFileInfo(inResources).isFile()) return readFile(inResources);
    const QString inCng = options_.cngDir + QLatin1Char('/') + name;
    if (QFileInfo(inCng).isFile()) return readFile(inCng);
    return {};
}

// ---- asynchronous forms --------------------------------------------------------------------------

void NivolaManager::startFaceDetect(const lv::Image& image)
{
    // The new serial makes earlier scans stale, and setting the flag turns reporting back on after
    // a cancel.
    const quint64 serial = ++detectSerial_;
    reportDetection_ = true;
    runJob([this, image, serial] {
        if (serial != detectSerial_.load()) return;  // cancelled or superseded before it began
        t_detectSerial = serial;
        faceDetectWithImage(image);
        // The worker thread may be used again for other jobs, which must not report under this
        // serial.
        t_detectSerial = 0;
    });
}

// Copies the parameters, so the caller may change its own right away. The returned serial comes
// back with the signal; a superseded request sends none, so callers should not wait for an answer
// to each one.
quint64 NivolaManager::requestRender(const NivolaParam& param, bool allFaces)
{
    const quint64 serial = renderSerial_.next();
    auto set = std::make_shared<NivolaParam>(param);
    runJob([this, serial, set, allFaces] {
        // Skips the costly render when a newer request is already queued.
        if (!renderSerial_.isNewest(serial)) return;  // a newer request came first
        const lv::Image out = allFaces ? makeupFacesWithParam(*set) : makeupWithParam(*set);
        lv::post(this, [this, serial, out] {
            if (!renderSerial_.isNewest(serial)) return;  // superseded while it ran
            if (out.isNull())
                emit renderFailed(serial);
            else
                emit renderFinished(serial, out);
        });
    });
    return serial;
}
