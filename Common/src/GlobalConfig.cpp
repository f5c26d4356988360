/*
 * Keeps the application's settings in a map that is loaded from and written to one archive file.
 * Enum keys are turned into their stored names through a table generated from the key list.
 * Construction loads the file, takes over flags from an older file, fills in missing defaults and
 * drops obsolete keys. Later changes are written at once when auto-save is on, otherwise by
 * synchronous() or the destructor. The mutex is recursive because methods call one another while
 * holding it.
 */
#include "common/GlobalConfig.h"

#include "platform/keyed_archive.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Expanded from the key list in its order and indexed by the key, so a key's number must equal its
// position in the list.
const char* const kKeyStrings[kGlobalConfigKeyCount] = {
#define LV_GLOBAL_CONFIG_STRING(index, name, stored, type, def) stored,
    LUMVI_GLOBAL_CONFIG_KEYS(LV_GLOBAL_CONFIG_STRING)
#undef LV_GLOBAL_CONFIG_STRING
};

const char* const kObsoleteKeys[] = {
    "NeedCopyResource1_0",       "NeedCopyResource1_5",    "ShouldDisplayGuideView1_5",
    "ShouldDisplayGuideView1_4", "NeedReplaceResource2_0", "NeedReplaceResource2_3",
    "MakeupTemplateIndices",     "NeedCopyResource1_10",   "ShouldDisplayGuideView2_0",
};

bool validKey(GlobalConfigKey k)
{
    // The unsigned cast turns negative keys into very large numbers, so one comparison checks both
    // ends of the range.
    return uint32_t(k) < uint32_t(kGlobalConfigKeyCount);
}

}  // namespace

QString GlobalConfig::keyString(GlobalConfigKey key)
{
    return validKey(key) ? QString::fromLatin1(kKeyStrings[key]) : QString();
}

GlobalConfig::GlobalConfig(QString filePath, QObject* parent) : QObject(parent), filePath_(std::move(filePath))
{
    startUp();
}

GlobalConfig::~GlobalConfig()
{
    // Pending changes are written before the map is cleared; afterwards there would be nothing
    // left to save.
    synchronous();
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    dict_.clear();
}

bool GlobalConfig::open()
{
    bool exists = QFileInfo::exists(filePath_);
    std::optional<QVariant> v = exists ? lv::KeyedArchive::readFile(filePath_) : std::nullopt;
    if (v && v->typeId() == QMetaType::QVariantMap) {
        dict_ = v->toMap();
        return true;
    }
    // Missing or unreadable: start empty so that the defaults apply.
    dict_.clear();
    // With this entry false, startUp() finds auto-save off, so the defaults set after it are not
    // written one by one.
    setObject(false, kGlobalConfigDefault);
    // A missing file is an ordinary first start and counts as success; false means that a file
    // exists but holds no readable map.
    return !exists;
}

void GlobalConfig::startUp()
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    // 1-4: open, nothing to write yet, auto-save from key 0.
    bool corrupt = !open();
    // open() may have marked the store as changed through setObject(); loading alone is no reason
    // to write.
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
            // Written before the old file is removed: in the reverse order, a process ending in
            // between would lose the flags.
            synchronous();
            migrated = true;
        }
        QFile::remove(legacy);
    }
    // 6: stores of earlier versions that already replaced their resources.
    if (intForKey(kMakeupResourceVersion) <= 20399) {
        // This has to run before applyDefaults(), since setDefault() does not replace an existing
        // entry, and before dealRemoveKey(), which deletes the flag read here.
        QVariant flag = dict_.value("NeedReplaceResource2_3");
        if (flag.isValid() && !flag.toBool()) setDefault(20300, kMakeupResourceVersion);
    }

    // 7-8: the declared defaults (the migrated flags above are entries already).
    applyDefaults();

    // 9: obsolete keys leave the dictionary (and the file at the next write).
    dealRemoveKey();

    // An unreadable store file is kept as it is until a caller changes a
    // setting: the defaults above alone do not overwrite it.
    if (corrupt && !migrated) needSave_ = false;
}

void GlobalConfig::applyDefaults()
{
    const lv::Bundle bundle = lv::Bundle::main();
#define LV_NONE QVariant()
#define LV_VERSION QVariant(bundle.shortVersionString())
#define LV_TEXT(key) QVariant(bundle.localizedString(QStringLiteral(key), QString("")))
// Expands to one setDefault() call for each listed key; a key declared with LV_NONE has an invalid
// default and gets no entry.
#define LV_GLOBAL_CONFIG_DEFAULT(index, name, stored, type, def)                                                       \
    if (const QVariant v = def; v.isValid()) setDefault(v, index);
    LUMVI_GLOBAL_CONFIG_KEYS(LV_GLOBAL_CONFIG_DEFAULT)
#undef LV_GLOBAL_CONFIG_DEFAULT
#undef LV_TEXT
#undef LV_VERSION
#undef LV_NONE
}

void GlobalConfig::dealRemoveKey()
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    for (const char* k : kObsoleteKeys) dict_.remove(QString::fromLatin1(k));
}

QVariant GlobalConfig::objectForKey(GlobalConfigKey key) const
{
    if (!validKey(key)) return {};
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return dict_.value(keyString(key));
}

void GlobalConfig::setObject(const QVariant& value, GlobalConfigKey key)
{
    if (!validKey(key)) return;
    bool differs;
    {
        std::lock_guard<std::recursive_mutex> lk(mutex_);
        const QString k = keyString(key);
        const QVariant old = dict_.value(k);
        // Storing an invalid or null value removes the entry.
        const bool store = value.isValid() && !value.isNull();
        // The types are compared as well, because variants such as the integer 1 and the double
        // 1.0 can compare equal.
        differs = store ? (!old.isValid() || old != value || old.typeId() != value.typeId()) : old.isValid();
        if (store)
            dict_.insert(k, value);
        else
            dict_.remove(k);
        // Set even when the value is the same; only the signal depends on a real difference.
        needSave_ = true;
        if (autoSave_) writeLocked();
    }
    // This call's own lock is released by now, but setDefault() and autoSync() still hold theirs
    // while directly connected slots run.
    if (differs) emit changed(key);
}

void GlobalConfig::setDefault(const QVariant& value, GlobalConfigKey key)
{
    if (!validKey(key)) return;
    // Held across the check and the store, so no other thread can set the key in between and be
    // overwritten by the default.
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    if (!dict_.contains(keyString(key))) setObject(value, key);
}

bool GlobalConfig::writeLocked()
{
    // Counts attempts, including those that fail.
    ++writes_;
    if (!lv::KeyedArchive::writeFile(filePath_, dict_)) return false;  // stays marked changed
    needSave_ = false;
    return true;
}

bool GlobalConfig::synchronous()
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    // Having nothing to write counts as success.
    if (!needSave_) return true;
    return writeLocked();
}

void GlobalConfig::autoSync(bool on)
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    if (on == autoSave_) return;
    // Set before the entry is stored: switching on therefore writes at once, while switching off
    // leaves the change pending until the next synchronous().
    autoSave_ = on;
    setObject(on, kGlobalConfigDefault);
}

bool GlobalConfig::needSave() const
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return needSave_;
}

bool GlobalConfig::autoSave() const
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return autoSave_;
}

QVariantMap GlobalConfig::configDict() const
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    // The caller gets a copy taken under the lock; later changes do not show in it.
    return dict_;
}

int GlobalConfig::writeCount() const
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return writes_;
}
