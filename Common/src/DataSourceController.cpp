/*
 * Holds the state that the photo features share: the current feature, the photo source, the makeup
 * template, share content and the photo tray. Work that belongs to the surrounding application is
 * reached through replaceable hooks. A change of feature drops the tray, tells the album hook,
 * clears a template that no longer applies and then signals the change. One mutex guards the
 * shared objects, while feature and source are exchanged atomically.
 */
#include "common/DataSourceController.h"

#include "common/GlobalConfig.h"

DataSourceController::DataSourceController(GlobalConfig* settings, Hooks hooks, QObject* parent)
    : QObject(parent), settings_(settings), hooks_(std::move(hooks))
{
}

void DataSourceController::setHooks(Hooks h)
{
    std::lock_guard<std::mutex> lk(mutex_);
    hooks_ = std::move(h);
}

DataSourceController::Hooks DataSourceController::hooks() const
{
    // Returns a copy, so that a caller can run the hooks after the lock is released.
    std::lock_guard<std::mutex> lk(mutex_);
    return hooks_;
}

void DataSourceController::setNivolaFaceType(FaceType type)
{
    const int32_t t = int32_t(type);
    // The exchange returns the former value, so of several threads setting the same new type just
    // one sees a change.
    const bool changed = faceType_.exchange(t) != t;
    if (changed) {
        std::shared_ptr<PhotoTray> tray;
        {
            std::lock_guard<std::mutex> lk(mutex_);
            // Taking the tray out under the lock leaves the member null, and the next
            // puzzleSelectorView() can build a new one. The reset follows outside the lock,
            // because the mutex is not recursive.
            tray.swap(tray_);
        }
        if (tray) tray->reset();
        Hooks h = hooks();
        if (h.cloudAlbumManager) h.cloudAlbumManager(type == FaceType::Preview);
        if (type != FaceType::MakeupFromTemplate) setMakeupTemplate(nullptr);
    }
    // Applies even when the type was Makeup already.
    if (type == FaceType::Makeup) smallPanel_ = false;
    if (changed) emit nivolaFaceTypeChanged(type);
}

void DataSourceController::setNivolaPhotoSource(PhotoSource source)
{
    if (photoSource_.exchange(int32_t(source)) != int32_t(source)) emit nivolaPhotoSourceChanged(source);
}

QString DataSourceController::sinaShareMessage() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return sinaShareMessage_;
}
void DataSourceController::setSinaShareMessage(const QString& s)
{
    std::lock_guard<std::mutex> lk(mutex_);
    sinaShareMessage_ = s;
}
QVariantList DataSourceController::recommendMakeups() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return recommendMakeups_;
}
void DataSourceController::setRecommendMakeups(const QVariantList& l)
{
    std::lock_guard<std::mutex> lk(mutex_);
    recommendMakeups_ = l;
}
std::shared_ptr<LVSMakeupTemplate> DataSourceController::makeupTemplate() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return makeupTemplate_;
}
void DataSourceController::setMakeupTemplate(std::shared_ptr<LVSMakeupTemplate> t)
{
    std::lock_guard<std::mutex> lk(mutex_);
    makeupTemplate_ = std::move(t);
}

std::shared_ptr<PhotoTray> DataSourceController::puzzleSelectorView()
{
    std::lock_guard<std::mutex> lk(mutex_);
    // The hooks below run while the mutex is held, so they must not call back into a method that
    // locks it.
    const FaceType t = nivolaFaceType();
    if (!tray_ && (t == FaceType::Collage || t == FaceType::Post) && hooks_.makeTray) {
        const QRectF app = hooks_.applicationFrame ? hooks_.applicationFrame() : QRectF(0, 0, 320, 568);
        // The tray takes the bottom 125 units at full width: in the 320 by 568 default frame it
        // starts at 568 - 125 = 443.
        tray_ = hooks_.makeTray(QRectF(0, app.height() - 125, app.width(), 125));
    }
    return tray_;
}

bool DataSourceController::hasActivity() const
{
    Hooks h = hooks();
    if (!h.hasSNSActivity || !h.hasSNSActivity()) return false;
    const QVariant v = settings_ ? settings_->objectForKey(kSNSAction4Functions) : QVariant();
    // With no stored restriction, an activity applies to every feature.
    if (!v.isValid()) return true;
    // The promotion's function numbers as features: 0 selfie, 1 beautify, 2 makeup, 3 collage.
    static const FaceType map[4] = {FaceType::Selfie, FaceType::Beautify, FaceType::Makeup, FaceType::Collage};
    for (const QVariant& e : v.toList()) {
        const int32_t f = e.toInt();
        // A stored list of 0 and 2 matches while the feature is Selfie or Makeup. Numbers outside
        // the table are skipped, and an empty list matches nothing.
        if (f >= 0 && f <= 3 && map[f] == nivolaFaceType()) return true;
    }
    return false;
}
