/*
 * Decides, from the numbers of a workflow and the photos given, what the album screens do and
 * show. Nothing is kept between calls. The route function and the flag functions after it each
 * test the face type by themselves, so a new face type has to be entered in each of them that it
 * concerns. For the grid, photos become month sections, and the size of a section gives its rows
 * and their heights.
 */
#include "services/AlbumRules.h"

#include "kit/Assets.h"
#include "services/ShellPorts.h"

#include <QPainter>
#include <QTimeZone>

#include <algorithm>

namespace lv::albums {

PickRoute routeForPick(int faceType, int selectMode)
{
    switch (faceType) {
    case 1:
        return {PickAction::HandOverOrBeautify, QStringLiteral("selfcapture_selectphoto")};
    case 2:
        return {PickAction::FaceDetect, QStringLiteral("beautify_selectphoto")};
    case 0:
        return {PickAction::FaceDetect, QStringLiteral("makeup_selectphoto")};
    case 8:
        return {PickAction::FaceDetect, {}};
    case 7:
        return {PickAction::HandOver, {}};
    case 3:
        if (selectMode == 0) return {PickAction::TrayAdd, {}};
        if (selectMode == 1) return {PickAction::TrayReplace, {}};
        // A collage pick with a select mode other than 0 or 1 gets the default route: action None
        // and no event.
        return {};
    case 5:
        return {PickAction::AvatarCrop, {}};
    case 6:
        return {PickAction::TrayAdd, {}};
    default:
        return {};
    }
}

bool fitsForCollage(int faceType)
{
    return faceType == 3 || faceType == 6;
}

bool closesPicker(int faceType, int selectMode)
{
    if (faceType == 3) return selectMode == 1;
    return faceType == 1 || faceType == 5 || faceType == 6 || faceType == 7 || faceType == 8;
}

bool showsTray(int faceType, int selectMode)
{
    return (faceType == 3 && selectMode == 0) || faceType == 6;
}

bool showsModelPanel(int faceType, int photoSource)
{
    return photoSource == 1 && (faceType == 0 || faceType == 1);
}

lv::Image collageFit(const lv::Image& image)
{
    if (image.isNull()) return {};
    QImage up = image.uprightPixels();
    const double w = up.width(), h = up.height();
    // The area decides whether to scale, so 2000 x 400 (800000) stays as it is while 2000 x 500
    // (1000000) becomes 1024 x 256. From this area on at least one side has reached its limit, so
    // the factor never exceeds 1 and nothing is enlarged.
    if (w * h >= 1024.0 * 960.0) {
        const double s = std::min(1024.0 / w, 960.0 / h);
        up = up.scaled(QSize(std::max(1, int(w * s + 0.5)), std::max(1, int(h * s + 0.5))), Qt::IgnoreAspectRatio,
                       Qt::SmoothTransformation);
    }
    return lv::Image(up, lv::ImageOrientationUp, 1.0);
}

QSize fitDecodeBox()
{
    return QSize(kFitMaxSide - 1, kFitMaxSide - 1);
}

QList<MonthSection> groupByMonth(QList<lv::PhotoAsset> photos)
{
    auto when = [](const lv::PhotoAsset& a) {
        return a.date.isValid() ? a.date : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    };
    // Photos of equal time keep the order they came in.
    std::stable_sort(photos.begin(), photos.end(),
                     [&](const lv::PhotoAsset& a, const lv::PhotoAsset& b) { return when(a) > when(b); });
    QList<MonthSection> out;
    for (const lv::PhotoAsset& p : photos) {
        const QDate d = when(p).toLocalTime().date();
        const MonthKey key{d.year(), d.month()};
        if (out.isEmpty() || !(out.last().key == key)) {
            // Sorted by time, so a month seen before is only met again across
            // a time-zone edge; look it up to keep one section per month.
            auto it = std::find_if(out.begin(), out.end(), [&](const MonthSection& s) { return s.key == key; });
            if (it != out.end()) {
                it->photos << p;
                continue;
            }
            out << MonthSection{key, {}};
        }
        out.last().photos << p;
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const MonthSection& a, const MonthSection& b) { return b.key < a.key; });
    return out;
}

int rowsForMonth(int n)
{
    // 5 to 8 photos give 2 rows and 9 give 3; an empty month still has one row.
    return n >= 5 ? (n + 3) / 4 : 1;
}

int rowHeight(int row, int rows)
{
    // Tested before the last-row case, so the second of two rows is 80 high, not 95; a lone row 0
    // is the last and gets 95.
    if (row == 1) return 80;
    if (row == rows - 1) return 95;
    return 79;
}

QString albumDisplayName(const QString& name)
{
    return name == lv::PhotoLibraryManager::kProductAlbumName ? kit::tr(QStringLiteral("album_product")) : name;
}

shell::ScreenRequest cameraRequest(const shell::CameraAccess* camera)
{
    if (camera && camera->canAccessCamera()) return shell::ScreenRequest(QStringLiteral("CameraViewController"));
    shell::ScreenRequest r(QStringLiteral("RightWarningViewController"));
    r.type = 1;
    return r;
}

}  // namespace lv::albums
