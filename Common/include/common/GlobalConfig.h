#pragma once
// The application's settings store: one dictionary of settings addressed by a
// small integer key (0..65), kept in memory and archived to
// Documents/"GlobalConfig.data". Safe to use from any thread; changed(key)
// is emitted on the thread that made the change.
//
// Every key is declared once, in LUMVI_GLOBAL_CONFIG_KEYS below: its index,
// its name (the enum is k<Name>), the key string stored in the archive, the
// value type, and the default the store is seeded with at start-up (LV_NONE:
// the key has no entry until something stores one). The enum, the key-string
// table, the typed accessors (value<K>() / setValue<K>()) and the defaults all
// come from this one list.
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <mutex>

using GlobalConfigKey = int32_t;

// X(index, Name, stored key string, value type, default)
#define LUMVI_GLOBAL_CONFIG_KEYS(X)                                                                                    \
    X(0, GlobalConfigDefault, "GlobalConfigDefault", bool, LV_NONE)                                                    \
    X(1, AppEverLaunched, "AppEverLaunched", QVariant, LV_NONE)                                                        \
    X(2, LatestVersion, "LatestVersion", QString, LV_VERSION)                                                          \
    X(3, AppLanchedLatestVersion, "AppLanchedLatestVersion", QString, LV_NONE)                                         \
    X(4, AppLanchedLatestVersionCheckedTime, "AppLanchedLatestVersionCheckedTime", int, LV_NONE)                       \
    X(5, MakeupResourceVersion, "MakeupResourceVersion", int, LV_NONE)                                                 \
    X(6, ShouldDisplayGuideView2_4, "ShouldDisplayGuideView2_4", bool, true)                                           \
    X(7, SettingsLatestVersionChecked, "SettingsLatestVersionChecked", int, LV_NONE)                                   \
    X(8, DefaultCameraDevice, "DefaultCameraDevice", int, LV_NONE)                                                     \
    X(9, CameraFlashMode, "CameraFlashMode", int, 3)                                                                   \
    X(10, CameraMode, "CameraMode", int, 1)                                                                            \
    X(11, CameraTouchScreen, "CameraTouchScreen", int, 2)                                                              \
    X(12, CameraTakePhotoInSquare, "CameraTakePhotoInSquare", int, 2)                                                  \
    X(13, ShouldDisplayCameraGuid, "ShouldDisplayCameraGuid", bool, true)                                              \
    X(14, CameraShootTipGuid, "CameraShootTipGuid", bool, true)                                                        \
    X(15, ShouldDisplayMakeupGuid, "ShouldDisplayMakeupGuid", bool, true)                                              \
    X(16, ShouldDisplayMultiSelectedGuid, "ShouldDisplayMultiSelectedGuid", bool, true)                                \
    X(17, CheckUpdateLatestVersionChecked, "CheckUpdateLatestVersionChecked", int, LV_NONE)                            \
    X(18, StartupFromCamera, "StartupFromCamera", bool, LV_NONE)                                                       \
    X(19, FeedbackIsFirstPositive, "FeedbackIsFirstPositive", bool, true)                                              \
    X(20, FeedbackLastRejectScoreDate, "FeedbackLastRejectScoreDate", double, LV_NONE)                                 \
    X(21, PuzzleNeedCopyResourceV1_2, "PuzzleNeedCopyResourceV1_2", bool, true)                                        \
    X(22, CurrentPuzzleLibraryVersion, "CurrentPuzzleLibraryVersion", int, 0)                                          \
    X(23, CurrentPuzzleLibraryChecked, "CurrentPuzzleLibraryChecked", bool, true)                                      \
    X(24, CurrentPuzzleLibraryUpdating, "CurrentPuzzleLibraryUpdating", bool, false)                                   \
    X(25, PuzzleResourceVersion, "PuzzleResourceVersion", int, LV_NONE)                                                \
    X(26, PuzzleCurrentStyleKey, "PuzzleCurrentStyleKey", qint64, 1021001)                                             \
    X(27, PuzzleCurrentStyleCategoryKey, "PuzzleCurrentStyleCategoryKey", qint64, 102)                                 \
    X(28, PuzzleLongPressTip, "PuzzleLongPressTip", bool, true)                                                        \
    X(29, PuzzleStyleNewTag, "PuzzleStyleNewTag", QVariantMap, LV_NONE)                                                \
    X(30, PuzzleDownloadButtonTag, "PuzzleDownloadButtonTag", bool, false)                                             \
    X(31, ShowTheModel, "showTheModel", bool, true)                                                                    \
    X(32, OriginalImageSwitch, "originalImageSwitch", bool, false)                                                     \
    X(33, AppLanchedAnimation, "AppLanchedAnimation", bool, true)                                                      \
    X(34, ScoreCancelLabel, "ScoreCancelLabel", QString, LV_TEXT("appstore_refuse"))                                   \
    X(35, ScoreOkLabel, "ScoreOkLabel", QString, LV_TEXT("appstore_agree"))                                            \
    X(36, ScoreMessage, "ScoreMessage", QString, LV_TEXT("appstore_tip"))                                              \
    X(37, ScoreTitle, "ScoreTitle", QString, QString(""))                                                              \
    X(38, MakeupGuide, "MakeupGuide", bool, true)                                                                      \
    X(39, SNSActionURL, "SNSActionURL", QVariantMap, LV_NONE)                                                          \
    X(40, LastSNSActionIconURL, "LastSNSActionIconURL", QString, LV_NONE)                                              \
    X(41, SNSActionBeginDate, "SNSActionBeginDate", QVariant, LV_NONE)                                                 \
    X(42, SNSActionEndDate, "SNSActionEndDate", QVariant, LV_NONE)                                                     \
    X(43, SNSAction4Functions, "SNSAction4Functions", QVariantList, LV_NONE)                                           \
    X(44, BeepWeakLevel, "BeepWeakLevel", QString, QString("10"))                                                      \
    X(45, BeepNormalLevel, "BeepNormalLevel", QString, QString("20"))                                                  \
    X(46, BeepStrongLevel, "BeepStrongLevel", QString, QString("30"))                                                  \
    X(47, MakeupTemplateVersion, "MakeupTemplateVersion", qint64, LV_NONE)                                             \
    X(48, MakeupNewTemplateNumber, "MakeupNewTemplateNumber", int, LV_NONE)                                            \
    X(49, MakeupTryUnlockTemplate, "MakeupTryUnlockTemplate", QVariantMap, LV_NONE)                                    \
    X(50, BgUrl, "BgUrl", QString, LV_NONE)                                                                            \
    X(51, BgLocalUrl, "BgLocalUrl", QString, LV_NONE)                                                                  \
    X(52, BgBeginDate, "BgBeginDate", qint64, LV_NONE)                                                                 \
    X(53, BgEndDate, "BgEndDate", qint64, LV_NONE)                                                                     \
    X(54, SettingFavouriteNew, "SettingFavouriteNew", bool, false)                                                     \
    X(55, SettingFavourite, "SettingFavourite", QVariantMap, LV_NONE)                                                  \
    X(56, SettingFavouriteIcon, "SettingFavouriteIcon", QString, LV_NONE)                                              \
    X(57, ModuleNewTag, "ModuleNewTag", bool, false)                                                                   \
    X(58, SettingModule, "SettingModule", QVariantMap, LV_NONE)                                                        \
    X(59, SettingModuleIcon, "SettingModuleIcon", QString, LV_NONE)                                                    \
    X(60, HomeFunction, "HomeFunction", QVariantMap, LV_NONE)                                                          \
    X(61, HomeFunctionIcon, "HomeFunctionIcon", QString, LV_NONE)                                                      \
    X(62, SettingRecommendNew, "SettingRecommendNew", bool, false)                                                     \
    X(63, SettingRecommend, "SettingRecommend", QVariantMap, LV_NONE)                                                  \
    X(64, SettingRecommendIcon, "SettingRecommendIcon", QString, LV_NONE)                                              \
    X(65, LumviSocailUser, "LumviSocailUser", QVariant, LV_NONE)

enum : GlobalConfigKey {
#define LV_GLOBAL_CONFIG_ENUM(index, name, stored, type, def) k##name = index,
    LUMVI_GLOBAL_CONFIG_KEYS(LV_GLOBAL_CONFIG_ENUM)
#undef LV_GLOBAL_CONFIG_ENUM
        kGlobalConfigKeyCount = 66,
};

// The declared value type of a key: GlobalConfigKeyType<kCameraMode>::type is int.
template <GlobalConfigKey K> struct GlobalConfigKeyType;
#define LV_GLOBAL_CONFIG_TYPE(index, name, stored, valueType, def)                                                     \
    template <> struct GlobalConfigKeyType<index> {                                                                    \
        using type = valueType;                                                                                        \
    };
LUMVI_GLOBAL_CONFIG_KEYS(LV_GLOBAL_CONFIG_TYPE)
#undef LV_GLOBAL_CONFIG_TYPE

class GlobalConfig : public QObject {
    Q_OBJECT
public:
    // Opens the store at `filePath` and runs the start-up steps (migration, defaults).
    explicit GlobalConfig(QString filePath, QObject* parent = nullptr);
    ~GlobalConfig() override;  // writes as synchronous() does

    // The key string of an index, or an empty text outside 0..65.
    static QString keyString(GlobalConfigKey key);

    QVariant objectForKey(GlobalConfigKey key) const;  // invalid: nothing stored
    bool boolForKey(GlobalConfigKey key) const { return objectForKey(key).toBool(); }
    int intForKey(GlobalConfigKey key) const { return objectForKey(key).toInt(); }
    qint64 integerForKey(GlobalConfigKey key) const { return objectForKey(key).toLongLong(); }
    double doubleForKey(GlobalConfigKey key) const { return objectForKey(key).toDouble(); }
    QString stringForKey(GlobalConfigKey key) const { return objectForKey(key).toString(); }

    // Typed access by the declared type (a missing entry reads as the type's zero).
    template <GlobalConfigKey K> typename GlobalConfigKeyType<K>::type value() const
    {
        using T = typename GlobalConfigKeyType<K>::type;
        if constexpr (std::is_same_v<T, QVariant>)
            return objectForKey(K);
        else
            return objectForKey(K).template value<T>();
    }
    template <GlobalConfigKey K> void setValue(const typename GlobalConfigKeyType<K>::type& v)
    {
        setObject(QVariant::fromValue(v), K);
    }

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

signals:
    // The entry of `key` now holds another value (or none).
    void changed(GlobalConfigKey key);

private:
    bool open();  // false when the file exists but does not hold a store
    void startUp();
    void applyDefaults();
    void dealRemoveKey();
    bool writeLocked();

    QString filePath_;
    mutable std::recursive_mutex mutex_;
    QVariantMap dict_;
    bool needSave_ = false;
    bool autoSave_ = false;
    int writes_ = 0;
};
