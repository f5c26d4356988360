#pragma once
// The outcome of bringing the makeup template resources up to the program's
// version (settings key 5), and how it is stored. The file work itself is the
// makeup studio's (lv::makeup::ResourceUpgrader); the program hands it to the
// application delegate as AppDelegate::Options::upgradeResources.
#include <QString>

#include <functional>

class GlobalConfig;

namespace lv::shell {

struct UpgradeResult {
    bool changed = false;  // the resources or the version were touched
    bool ok = true;        // false: a failed unpack, retried next start
    QString error;
    int newTemplates = 0;  // after an unpack: the count the home screen shows as new
};

// Runs on a worker thread (files only), given the stored version.
using ResourceUpgradeRun = std::function<UpgradeResult(int storedVersion)>;

// Stores the outcome in the settings (main thread): the new version, and the
// count of new templates after an unpack. A failure stores nothing.
void storeResourceUpgrade(GlobalConfig& settings, const UpgradeResult& r, int storedVersion);

}  // namespace lv::shell
