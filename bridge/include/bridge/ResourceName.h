#pragma once
// Model and preset names arrive from template files; they name files inside the
// bundle or template folder only.
#include <QString>

namespace lv::bridge {

// True for a plain file name: not empty, not "." or "..", no directory
// separators, no drive or scheme colon, no control characters, at most 255 bytes.
bool isPlainFileName(const QString& name);

}  // namespace lv::bridge
