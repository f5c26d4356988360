#pragma once
// What the course and topic detail screens show of their view model alike:
// the waiting, the favourite icon, toasts and the network alert, the end of
// a pull-down, the like animation, the try-on sheet, and the user page, share
// sheet and report popup it asks for.
#include "DetailRows.h"
#include "DetailViewModel.h"
#include "ReadingScreen.h"

#include <QLabel>
#include <QMap>
#include <QPair>

namespace lv::community {

// The hit areas a detail screen keeps per painted row (section, row).
using RowHits = QMap<QPair<int, int>, HitAreas>;

void wireDetailScreen(ReadingScreen* screen, DetailViewModel* vm, ReadingTable* table, RowImages* images,
                      QLabel* favoriteIcon, const RowHits* hits);

// The composer for a comment (mode 0) or a new section (mode 2) of content `cid`.
shell::ScreenRequest composerRequest(int mode, int32_t sectionId, const QString& cid,
                                     const server::LVSCommentPtr& atComment, bool makeupSupported);

}  // namespace lv::community
