#include "delegate/ResourceUpgrade.h"

#include "common/GlobalConfig.h"
#include "delegate/StartupRules.h"

namespace lv::shell {

void storeResourceUpgrade(GlobalConfig& settings, const UpgradeResult& r, int stored)
{
    if (!r.changed || !r.ok) return;
    settings.setObject(kResourceVersion, kMakeupResourceVersion);
    if (decideResourceUpgrade(stored) == ResourceUpgrade::Unpack)
        settings.setObject(r.newTemplates, kMakeupNewTemplateNumber);
    settings.synchronous();
}

}  // namespace lv::shell
