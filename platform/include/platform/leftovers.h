#pragma once
// What an interrupted write leaves behind (a kill, a full disk, a power
// loss), found and removed when the program starts.

#include <QString>

#include <chrono>

namespace lv {

// Removes, below `root`, the staging folders of unpacking and installing
// (".unzip-XXXXXX", ".install-XXXXXX", "<folder>.unpacking") and the
// temporary files of atomic writes ("<name>.XXXXXX", six letters or digits,
// where <name> has an extension or stands beside it), when they were last
// changed more than `minAge` ago, so that a write still running elsewhere is
// left alone. Returns how many were removed.
int sweepInterruptedWrites(const QString& root, std::chrono::seconds minAge = std::chrono::minutes(10));

}  // namespace lv
