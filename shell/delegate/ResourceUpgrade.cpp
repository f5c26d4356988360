/*
 * Turns an upgrade's outcome into settings writes, skipping them all unless something changed and
 * succeeded.
 */
#include "delegate/ResourceUpgrade.h"

#include "common/GlobalConfig.h"
#include "delegate/StartupRules.h"

namespace lv::shell {

void storeResourceUpgrade(GlobalConfig& settings, const UpgradeResult& r, int stored)
{
    if (!r.changed || !r.ok) return;
    settings.setValue<kMakeupResourceVersion>(kResourceVersion);
    // Needs the version from before the upgrade; the setting itself was just overwritten.
    if (decideResourceUpgrade(stored) == ResourceUpgrade::Unpack)
        settings.setValue<kMakeupNewTemplateNumber>(r.newTemplates);
    settings.synchronous();
}

}  // namespace lv::shell
