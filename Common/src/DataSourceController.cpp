#include "common/DataSourceController.h"
#include "common/AppContext.h"
#include "common/GlobalConfig.h"

namespace {
std::mutex g_mutex;
std::unique_ptr<DataSourceController> g_instance;
DataSourceController::Hooks g_hooks;

DataSourceController::Hooks hooks() {
    std::lock_guard<std::mutex> lk(g_mutex);
    return g_hooks;
}
} // namespace

DataSourceController& DataSourceController::singleton() {
    if (lv::AppContext* context = lv::AppContext::current()) return *context->workflow();
    std::lock_guard<std::mutex> lk(g_mutex);
    if (!g_instance) g_instance = std::make_unique<DataSourceController>();
    return *g_instance;
}

void DataSourceController::releaseSingleton() {
    std::lock_guard<std::mutex> lk(g_mutex);
    g_instance.reset();
}

void DataSourceController::setHooks(Hooks h) {
    std::lock_guard<std::mutex> lk(g_mutex);
    g_hooks = std::move(h);
}

void DataSourceController::setNivolaFaceType(int32_t t) {
    if (t != faceType_) {
        faceType_ = t;
        std::shared_ptr<PhotoTray> tray;
        {
            std::lock_guard<std::mutex> lk(mutex_);
            tray.swap(tray_);
        }
        if (tray) tray->reset();
        Hooks h = hooks();
        if (h.cloudAlbumManager) h.cloudAlbumManager(t == NivolaFaceTypePreview);
        if (t != NivolaFaceTypeMakeupFromTemplate) setMakeupTemplate(nullptr);
    }
    if (t == NivolaFaceTypeMakeup) smallPanel_ = false;
}

QString DataSourceController::sinaShareMessage() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return sinaShareMessage_;
}
void DataSourceController::setSinaShareMessage(const QString& s) {
    std::lock_guard<std::mutex> lk(mutex_);
    sinaShareMessage_ = s;
}
QVariantList DataSourceController::recommendMakeups() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return recommendMakeups_;
}
void DataSourceController::setRecommendMakeups(const QVariantList& l) {
    std::lock_guard<std::mutex> lk(mutex_);
    recommendMakeups_ = l;
}
std::shared_ptr<LVSMakeupTemplate> DataSourceController::makeupTemplate() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return makeupTemplate_;
}
void DataSourceController::setMakeupTemplate(std::shared_ptr<LVSMakeupTemplate> t) {
    std::lock_guard<std::mutex> lk(mutex_);
    makeupTemplate_ = std::move(t);
}

std::shared_ptr<PhotoTray> DataSourceController::puzzleSelectorView() {
    std::lock_guard<std::mutex> lk(mutex_);
    int32_t t = faceType_;
    if (!tray_ && (t == NivolaFaceTypeCollage || t == NivolaFaceTypePost)) {
        Hooks h = hooks();
        if (h.makeTray) {
            QRectF app = h.applicationFrame ? h.applicationFrame() : QRectF(0, 0, 320, 568);
            tray_ = h.makeTray(QRectF(0, app.height() - 125, app.width(), 125));
        }
    }
    return tray_;
}

bool DataSourceController::hasActivity() const {
    Hooks h = hooks();
    if (!h.hasSNSActivity || !h.hasSNSActivity()) return false;
    QVariant v = GlobalConfig::sharedConfig().objectForKey(kSNSAction4Functions);
    if (!v.isValid()) return true;
    static const int32_t map[4] = {1, 2, 0, 3};
    for (const QVariant& e : v.toList()) {
        int32_t f = e.toInt();
        if (f >= 0 && f <= 3 && map[f] == faceType_) return true;
    }
    return false;
}
