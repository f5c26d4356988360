#pragma once
// The album screens' rules as plain functions: where a picked photo goes by
// the workflow's feature and collage selection mode, which bar items and
// tray a screen shows, the grid's month rows, and the decode sizes.
#include "delegate/ScreenRouter.h"
#include "platform/image.h"
#include "platform/photo_library.h"

#include <QDate>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

namespace lv::shell {
class CameraAccess;
}

namespace lv::albums {

enum class PickAction {
    None,
    HandOverOrBeautify,  // selfie: back to the asking screen, else one-tap beautify
    FaceDetect,          // beautify, makeup, makeup from a template
    HandOver,            // makeup design: back to the asking screen only
    TrayAdd,             // collage (mode 0), post photos
    TrayReplace,         // collage (mode 1): replace, then back to the editor
    AvatarCrop,
};

struct PickRoute {
    PickAction action = PickAction::None;
    QString event;  // analytics event, empty for none
};

// Face types: 0 makeup, 1 selfie, 2 beautify, 3 collage, 4 preview, 5 avatar,
// 6 post photo, 7 makeup design, 8 makeup from a template.
PickRoute routeForPick(int faceType, int selectMode);
// Photos of the collage and post flows are fitted for the collage.
bool fitsForCollage(int faceType);
// The right "close" item (and a dismissing back) instead of home.
bool closesPicker(int faceType, int selectMode);
// The tray lies at the bottom of the picking screens.
bool showsTray(int faceType, int selectMode);
// The model-photo panel of the album list.
bool showsModelPanel(int faceType, int photoSource);

// The collage fit: an image of 1024 x 960 or more in area is scaled by
// min(1024 / w, 960 / h); always drawn upright.
lv::Image collageFit(const lv::Image& image);

// The size a picked photo is decoded at: its full size up to the largest
// side the photo screens take whole (sides of kFitMaxSide and more are
// decoded scaled down into kFitMaxSide - 1).
inline constexpr int kFitMaxSide = 5000;
QSize fitDecodeBox();

// ---- the grid ----------------------------------------------------------------
struct MonthKey {
    int year = 1970, month = 1;
    bool operator==(const MonthKey& o) const { return year == o.year && month == o.month; }
    bool operator<(const MonthKey& o) const { return year != o.year ? year < o.year : month < o.month; }
};
struct MonthSection {
    MonthKey key;
    QList<lv::PhotoAsset> photos;
};
// Photos newest first (an invalid date counts as time 0), grouped by month
// of their local date, months newest first.
QList<MonthSection> groupByMonth(QList<lv::PhotoAsset> photos);
// Rows of a month of n photos: 1 for up to 4, else (n + 3) / 4.
int rowsForMonth(int n);
// Row heights: 80 for the second row, 95 for the last row of its month, 79 otherwise.
int rowHeight(int row, int rows);
inline constexpr int kSectionHeaderHeight = 28;
// The thumbnail k (0..3) of a row.
inline QRect gridThumbnailFrame(int row, int k)
{
    return QRect(4 + 79 * k, row == 0 ? 5 : 4, 75, 75);
}
// Thumbnails are decoded at twice the point size.
inline constexpr QSize kThumbnailPixels{150, 150};

// An album's name as shown: the product's own album in the user's language
// (its folder keeps the name it has on disk).
QString albumDisplayName(const QString& name);

// What the camera button of the album screens opens: the camera, or the
// camera-permission warning when `camera` (null: none) may not be used.
shell::ScreenRequest cameraRequest(const shell::CameraAccess* camera);

}  // namespace lv::albums
