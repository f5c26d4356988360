/*
 * Builds the task schedule, its notifications and the image caches, hands them to the context and
 * then installs the community manager.
 */
#include "server/server_services.h"

#include "server/lv_image_cache.h"
#include "server/lvs_manager.h"
#include "server/lvs_task_schedule.h"

#include "common/AppContext.h"

namespace lv::server {

void installServerServices(AppContext& context, const QString& diskCacheFolder, std::optional<QVariant> storedAuthor)
{
    AppContext::ServerServices s;
    s.taskSchedule = new LVSTaskSchedule(&context);
    // Not stored anywhere: the context, as QObject parent, keeps and deletes it.
    new LVSTaskScheduleNotice(s.taskSchedule, context.notifications(), &context);
    s.diskImageCache = LVImageCache::createAt(diskCacheFolder.isEmpty() ? LVImageCache::RootPath() : diskCacheFolder);
    s.memoryImageCache = new UIImageCache(&context);
    s.memoryImageCache->observeMemoryWarnings(context.notifications());
    // Moves s away, so its fields must be set before this.
    context.setServerServices(std::move(s));
    installCommunityManager(context, storedAuthor ? *storedAuthor : QVariant());
}

}  // namespace lv::server
