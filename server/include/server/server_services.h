#pragma once
// Makes the server client's services into an AppContext: the task schedule
// (with its notice on the context's notification center), the disk image
// cache and the memory image cache (emptied by the memory warning posted on
// the context's center), and the community facade over them (signed in as
// the member stored under "social_author" of the user defaults).
#include <QString>
#include <QVariant>

#include <optional>

namespace lv {
class AppContext;
}

namespace lv::server {

// diskCacheFolder: where the disk image cache lives (empty: Library/"lvImageCache").
// storedAuthor: the signed-in member record when the caller keeps it (the
// program keeps it in its protected store); none: nobody is signed in.
void installServerServices(AppContext& context, const QString& diskCacheFolder = {},
                           std::optional<QVariant> storedAuthor = std::nullopt);

}  // namespace lv::server
