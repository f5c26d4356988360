#pragma once
// The application's settings store: one dictionary of settings addressed by a
// small integer key (0..65), kept in memory and archived to
// Documents/"GlobalConfig.data". Safe to use from any thread.
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <mutex>

using GlobalConfigKey = int32_t;

// Key indexes; the key strings are in GlobalConfig::keyString().
enum : GlobalConfigKey {
    kGlobalConfigDefault = 0, kAppEverLaunched = 1, kLatestVersion = 2, kAppLanchedLatestVersion = 3,
    kAppLanchedLatestVersionCheckedTime = 4, kMakeupResourceVersion = 5, kShouldDisplayGuideView2_4 = 6,
    kSettingsLatestVersionChecked = 7, kDefaultCameraDevice = 8, kCameraFlashMode = 9, kCameraMode = 10,
    kCameraTouchScreen = 11, kCameraTakePhotoInSquare = 12, kShouldDisplayCameraGuid = 13,
    kCameraShootTipGuid = 14, kShouldDisplayMakeupGuid = 15, kShouldDisplayMultiSelectedGuid = 16,
    kCheckUpdateLatestVersionChecked = 17, kStartupFromCamera = 18, kFeedbackIsFirstPositive = 19,
    kFeedbackLastRejectScoreDate = 20, kPuzzleNeedCopyResourceV1_2 = 21, kCurrentPuzzleLibraryVersion = 22,
    kCurrentPuzzleLibraryChecked = 23, kCurrentPuzzleLibraryUpdating = 24, kPuzzleResourceVersion = 25,
    kPuzzleCurrentStyleKey = 26, kPuzzleCurrentStyleCategoryKey = 27, kPuzzleLongPressTip = 28,
    kPuzzleStyleNewTag = 29, kPuzzleDownloadButtonTag = 30, kShowTheModel = 31, kOriginalImageSwitch = 32,
    kAppLanchedAnimation = 33, kScoreCancelLabel = 34, kScoreOkLabel = 35, kScoreMessage = 36,
    kScoreTitle = 37, kMakeupGuide = 38, kSNSActionURL = 39, kLastSNSActionIconURL = 40,
    kSNSActionBeginDate = 41, kSNSActionEndDate = 42, kSNSAction4Functions = 43, kBeepWeakLevel = 44,
    kBeepNormalLevel = 45, kBeepStrongLevel = 46, kMakeupTemplateVersion = 47,
    kMakeupNewTemplateNumber = 48, kMakeupTryUnlockTemplate = 49, kBgUrl = 50, kBgLocalUrl = 51,
    kBgBeginDate = 52, kBgEndDate = 53, kSettingFavouriteNew = 54, kSettingFavourite = 55,
    kSettingFavouriteIcon = 56, kModuleNewTag = 57, kSettingModule = 58, kSettingModuleIcon = 59,
    kHomeFunction = 60, kHomeFunctionIcon = 61, kSettingRecommendNew = 62, kSettingRecommend = 63,
    kSettingRecommendIcon = 64, kLumviSocailUser = 65,
    kGlobalConfigKeyCount = 66,
};

class GlobalConfig {
public:
    // The process's store, made once (thread-safe) over Documents/"GlobalConfig.data".
    static GlobalConfig& sharedConfig();
    // Tests: drops the shared store (writing it as on destruction) so that the
    // next sharedConfig() starts over from the files.
    static void releaseSharedConfig();

    // Opens the store at `filePath` and runs the start-up steps (migration, defaults).
    explicit GlobalConfig(QString filePath);
    ~GlobalConfig();  // writes as synchronous() does
    GlobalConfig(const GlobalConfig&) = delete;
    GlobalConfig& operator=(const GlobalConfig&) = delete;

    // The key string of an index, or an empty text outside 0..65.
    static QString keyString(GlobalConfigKey key);

    QVariant objectForKey(GlobalConfigKey key) const;  // invalid: nothing stored
    bool boolForKey(GlobalConfigKey key) const { return objectForKey(key).toBool(); }
    int intForKey(GlobalConfigKey key) const { return objectForKey(key).toInt(); }
    qint64 integerForKey(GlobalConfigKey key) const { return objectForKey(key).toLongLong(); }
    double doubleForKey(GlobalConfigKey key) const { return objectForKey(key).toDouble(); }
    QString stringForKey(GlobalConfigKey key) const { return objectForKey(key).toString(); }

    // Stores the value (an invalid QVariant removes the entry) and marks the
    // store changed; writes at once when auto-save is on. Outside 0..65: nothing.
    void setObject(const QVariant& value, GlobalConfigKey key);
    // Stores only when the key holds no entry (NO, 0 and "" count as entries).
    void setDefault(const QVariant& value, GlobalConfigKey key);
    // Writes the store when it changed. Returns false when a write was due and
    // failed; the store then stays marked changed.
    bool synchronous();
    void autoSync(bool on);

    bool needSave() const;
    bool autoSave() const;
    QString filePath() const { return filePath_; }
    QVariantMap configDict() const;
    // Number of archive writes made (tests check "writes once per change").
    int writeCount() const;

private:
    bool open();  // false when the file exists but does not hold a store
    void startUp();
    void dealRemoveKey();
    bool writeLocked();

    QString filePath_;
    mutable std::recursive_mutex mutex_;
    QVariantMap dict_;
    bool needSave_ = false;
    bool autoSave_ = false;
    int writes_ = 0;
};
