/*
 * Holds settings in a map that is read from its file on first use and written back whole after
 * each change, with one mutex guarding map, path and load state.
 */
#include "platform/user_defaults.h"
#include "platform/keyed_archive.h"
#include "platform/paths.h"

namespace lv {

QString UserDefaults::standardPath()
{
    return Sandbox::libraryDir() + "/Preferences/defaults.data";
}

UserDefaults::UserDefaults(QString filePath) : path_(std::move(filePath)), followsSandbox_(path_.isEmpty()) {}

// The caller must hold mutex_. An unreadable file gives an empty map and still counts as loaded.
void UserDefaults::loadLocked() const
{
    if (loaded_) return;
    auto* self = const_cast<UserDefaults*>(this);
    if (self->path_.isEmpty()) self->path_ = standardPath();
    auto v = KeyedArchive::readFile(path_);
    self->values_ = v ? v->toMap() : QVariantMap();
    self->loaded_ = true;
}

QVariant UserDefaults::objectForKey(const QString& key) const
{
    std::lock_guard<std::mutex> lk(mutex_);
    loadLocked();
    return values_.value(key);
}

bool UserDefaults::setObject(const QVariant& value, const QString& key)
{
    std::lock_guard<std::mutex> lk(mutex_);
    loadLocked();
    // An invalid QVariant deletes the key.
    if (value.isValid())
        values_.insert(key, value);
    else
        values_.remove(key);
    return KeyedArchive::writeFile(path_, values_);
}

void UserDefaults::reload()
{
    std::lock_guard<std::mutex> lk(mutex_);
    loaded_ = false;
    // Clearing the path makes loadLocked() ask for the standard one again, in case the sandbox
    // folder has moved.
    if (followsSandbox_) path_.clear();
    loadLocked();
}

}  // namespace lv
