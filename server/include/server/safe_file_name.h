#pragma once
// Names that come from outside (member ids and post names from the server or
// the database) become one component of a path only through this check, so
// that no such name can leave its folder.
#include <QString>

#include <optional>

namespace lv::server {

// The name itself when it is safe as one file-name component: not empty,
// not "." or "..", at most 200 characters, and without "/", "\", NUL or
// other control characters. None otherwise.
std::optional<QString> safeFileName(const QString& name);

}  // namespace lv::server
