#include "common/GlobalConfig.h"

#include "common/AppContext.h"

#include "platform/keyed_archive.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>

namespace {

const char* const kKeyStrings[kGlobalConfigKeyCount] = {
    "GlobalConfigDefault", "AppEverLaunched", "LatestVersion", "AppLanchedLatestVersion",
    "AppLanchedLatestVersionCheckedTime", "MakeupResourceVersion", "ShouldDisplayGuideView2_4",
    "SettingsLatestVersionChecked", "DefaultCameraDevice", "CameraFlashMode", "CameraMode",
    "CameraTouchScreen", "CameraTakePhotoInSquare", "ShouldDisplayCameraGuid", "CameraShootTipGuid",
    "ShouldDisplayMakeupGuid", "ShouldDisplayMultiSelectedGuid", "CheckUpdateLatestVersionChecked",
    "StartupFromCamera", "FeedbackIsFirstPositive", "FeedbackLastRejectScoreDate",
    "PuzzleNeedCopyResourceV1_2", "CurrentPuzzleLibraryVersion", "CurrentPuzzleLibraryChecked",
    "CurrentPuzzleLibraryUpdating", "PuzzleResourceVersion", "PuzzleCurrentStyleKey",
    "PuzzleCurrentStyleCategoryKey", "PuzzleLongPressTip", "PuzzleStyleNewTag", "PuzzleDownloadButtonTag",
    "showTheModel", "originalImageSwitch", "AppLanchedAnimation", "ScoreCancelLabel", "ScoreOkLabel",
    "ScoreMessage", "ScoreTitle", "MakeupGuide", "SNSActionURL", "LastSNSActionIconURL",
    "SNSActionBeginDate", "SNSActionEndDate", "SNSAction4Functions", "BeepWeakLevel", "BeepNormalLevel",
    "BeepStrongLevel", "MakeupTemplateVersion", "MakeupNewTemplateNumber", "MakeupTryUnlockTemplate",
    "BgUrl", "BgLocalUrl", "BgBeginDate", "BgEndDate", "SettingFavouriteNew", "SettingFavourite",
    "SettingFavouriteIcon", "ModuleNewTag", "SettingModule", "SettingModuleIcon", "HomeFunction",
    "HomeFunctionIcon", "SettingRecommendNew", "SettingRecommend", "SettingRecommendIcon", "LumviSocailUser",
};

const char* const kObsoleteKeys[] = {
    "NeedCopyResource1_0", "NeedCopyResource1_5", "ShouldDisplayGuideView1_5", "ShouldDisplayGuideView1_4",
    "NeedReplaceResource2_0", "NeedReplaceResource2_3", "MakeupTemplateIndices", "NeedCopyResource1_10",
    "ShouldDisplayGuideView2_0",
};

bool validKey(GlobalConfigKey k) { return uint32_t(k) < uint32_t(kGlobalConfigKeyCount); }

std::mutex g_sharedMutex;
std::unique_ptr<GlobalConfig> g_shared;

} // namespace

GlobalConfig& GlobalConfig::sharedConfig() {
    if (lv::AppContext* context = lv::AppContext::current()) return *context->settings();
    std::lock_guard<std::mutex> lk(g_sharedMutex);
    if (!g_shared) g_shared = std::make_unique<GlobalConfig>(lv::Sandbox::documentsPath("GlobalConfig.data"));
    return *g_shared;
}

void GlobalConfig::releaseSharedConfig() {
    std::lock_guard<std::mutex> lk(g_sharedMutex);
    g_shared.reset();
}

QString GlobalConfig::keyString(GlobalConfigKey key) {
    return validKey(key) ? QString::fromLatin1(kKeyStrings[key]) : QString();
}

GlobalConfig::GlobalConfig(QString filePath) : filePath_(std::move(filePath)) { startUp(); }

GlobalConfig::~GlobalConfig() {
    synchronous();
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    dict_.clear();
}

bool GlobalConfig::open() {
    bool exists = QFileInfo::exists(filePath_);
    std::optional<QVariant> v = exists ? lv::KeyedArchive::readFile(filePath_) : std::nullopt;
    if (v && v->typeId() == QMetaType::QVariantMap) {
        dict_ = v->toMap();
        return true;
    }
    // Missing or unreadable: start empty so that the defaults apply.
    dict_.clear();
    setObject(false, kGlobalConfigDefault);
    return !exists;
}

void GlobalConfig::startUp() {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    // 1-4: open, nothing to write yet, auto-save from key 0.
    bool corrupt = !open();
    needSave_ = false;
    autoSave_ = boolForKey(kGlobalConfigDefault);

    // 5: one-shot flags of the older file.
    QString legacy = QFileInfo(filePath_).absolutePath() + "/disposable.data";
    bool migrated = false;
    if (QFileInfo::exists(legacy)) {
        std::optional<QVariant> rec = lv::KeyedArchive::readFile(legacy);
        if (rec && rec->typeId() == QMetaType::QVariantMap) {
            QVariantMap m = rec->toMap();
            setObject(m.value("showTheModel").toBool(), kShowTheModel);
            setObject(m.value("originalImageSwitch").toBool(), kOriginalImageSwitch);
            synchronous();
            migrated = true;
        }
        QFile::remove(legacy);
    }
    if (!migrated) {
        setDefault(true, kShowTheModel);
        setDefault(false, kOriginalImageSwitch);
    }

    // 6: stores of earlier versions that already replaced their resources.
    if (intForKey(kMakeupResourceVersion) <= 20399) {
        QVariant flag = dict_.value("NeedReplaceResource2_3");
        if (flag.isValid() && !flag.toBool()) setDefault(20300, kMakeupResourceVersion);
    }

    // 7-8: defaults.
    lv::Bundle bundle = lv::Bundle::main();
    setDefault(bundle.shortVersionString(), kLatestVersion);
    setDefault(true, kShouldDisplayGuideView2_4);
    for (GlobalConfigKey k : {kShouldDisplayCameraGuid, kCameraShootTipGuid, kShouldDisplayMakeupGuid,
                              kShouldDisplayMultiSelectedGuid, kMakeupGuide})
        setDefault(true, k);
    setDefault(3, kCameraFlashMode);
    setDefault(1, kCameraMode);
    setDefault(2, kCameraTouchScreen);
    setDefault(2, kCameraTakePhotoInSquare);
    setDefault(true, kPuzzleNeedCopyResourceV1_2);
    setDefault(0, kCurrentPuzzleLibraryVersion);
    setDefault(true, kCurrentPuzzleLibraryChecked);
    setDefault(false, kCurrentPuzzleLibraryUpdating);
    setDefault(true, kPuzzleLongPressTip);
    setDefault(false, kPuzzleDownloadButtonTag);
    setDefault(true, kFeedbackIsFirstPositive);
    setDefault(true, kAppLanchedAnimation);
    setDefault(false, kModuleNewTag);
    setDefault(false, kSettingFavouriteNew);
    setDefault(false, kSettingRecommendNew);
    setDefault(102, kPuzzleCurrentStyleCategoryKey);
    setDefault(1021001, kPuzzleCurrentStyleKey);
    setDefault(QStringLiteral("10"), kBeepWeakLevel);
    setDefault(QStringLiteral("20"), kBeepNormalLevel);
    setDefault(QStringLiteral("30"), kBeepStrongLevel);
    setDefault(bundle.localizedString("appstore_refuse", QString("")), kScoreCancelLabel);
    setDefault(bundle.localizedString("appstore_agree", QString("")), kScoreOkLabel);
    setDefault(bundle.localizedString("appstore_tip", QString("")), kScoreMessage);
    setDefault(QString(""), kScoreTitle);

    // 9: obsolete keys leave the dictionary (and the file at the next write).
    dealRemoveKey();

    // An unreadable store file is kept as it is until a caller changes a
    // setting: the defaults above alone do not overwrite it.
    if (corrupt && !migrated) needSave_ = false;
}

void GlobalConfig::dealRemoveKey() {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    for (const char* k : kObsoleteKeys) dict_.remove(QString::fromLatin1(k));
}

QVariant GlobalConfig::objectForKey(GlobalConfigKey key) const {
    if (!validKey(key)) return {};
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return dict_.value(keyString(key));
}

void GlobalConfig::setObject(const QVariant& value, GlobalConfigKey key) {
    if (!validKey(key)) return;
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    if (value.isValid() && !value.isNull()) dict_.insert(keyString(key), value);
    else dict_.remove(keyString(key));
    needSave_ = true;
    if (autoSave_) writeLocked();
}

void GlobalConfig::setDefault(const QVariant& value, GlobalConfigKey key) {
    if (!validKey(key)) return;
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    if (!dict_.contains(keyString(key))) setObject(value, key);
}

bool GlobalConfig::writeLocked() {
    ++writes_;
    if (!lv::KeyedArchive::writeFile(filePath_, dict_)) return false;  // stays marked changed
    needSave_ = false;
    return true;
}

bool GlobalConfig::synchronous() {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    if (!needSave_) return true;
    return writeLocked();
}

void GlobalConfig::autoSync(bool on) {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    if (on == autoSave_) return;
    autoSave_ = on;
    setObject(on, kGlobalConfigDefault);
}

bool GlobalConfig::needSave() const {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return needSave_;
}

bool GlobalConfig::autoSave() const {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return autoSave_;
}

QVariantMap GlobalConfig::configDict() const {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return dict_;
}

int GlobalConfig::writeCount() const {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return writes_;
}
