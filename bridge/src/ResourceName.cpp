/*
 * Accepts a string only as a single path component, without separators, colons or ASCII control
 * characters.
 */
#include "bridge/ResourceName.h"

namespace lv::bridge {

bool isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    // The limit counts UTF-8 bytes, not characters.
    if (name.toUtf8().size() > 255) return false;
    for (QChar c : name) {
        if (c == '/' || c == '\\' || c == ':' || c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
    }
    return true;
}

}  // namespace lv::bridge
