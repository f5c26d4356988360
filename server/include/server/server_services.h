#pragma once
// Makes the server client's services into an AppContext: the task schedule
// (with its notice on the context's notification center), the disk image
// cache and the memory image cache (emptied by the memory warning posted on
// the context's center).
#include <QString>

namespace lv {
class AppContext;
}

namespace lv::server {

// diskCacheFolder: where the disk image cache lives (empty: Library/"lvImageCache").
void installServerServices(AppContext& context, const QString& diskCacheFolder = {});

} // namespace lv::server
