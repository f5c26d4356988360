/*
 * Returns a name of 1 to 200 UTF-16 units unchanged or rejects it with nullopt, so different
 * accepted names never give equal results.
 */
#include "server/safe_file_name.h"

namespace lv::server {

std::optional<QString> safeFileName(const QString& name)
{
    if (name.isEmpty() || name.size() > 200) return std::nullopt;
    if (name == QLatin1String(".") || name == QLatin1String("..")) return std::nullopt;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F) return std::nullopt;
    }
    return name;
}

}  // namespace lv::server
