#pragma once
// Generates the collage style library shipped with the application
// ("puzzle.zip") and the downloadable style packages, all art drawn with
// QPainter. Style 1021001 of category 102 is installed and has layouts for 2
// to 6 photos with polygon, mask and rectangle cells, decorations, coloured
// regions and thumbnails; 1021002 is a second installed style; 1021003 is the
// downloadable one. The hostile packages are for the tests.
#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace collagebundle {

inline constexpr qint64 kCategoryId = 102;
inline constexpr qint64 kStartStyleId = 1021001;
inline constexpr qint64 kSecondStyleId = 1021002;
inline constexpr qint64 kPackageStyleId = 1021003;

// Writes one style's folder content (layouts "template_2..6.json", masks,
// decorations, background and thumbnails "thumb_<n>.jpg", "bigthumb_<n>.jpg").
// variant 0: the start style, 1: the second installed style, 2: the package style.
bool writeStyleFolder(const QString& folder, int variant);

// Writes "puzzle.zip" (top folder "puzzle") at `zipPath`.
bool writeSeedArchive(const QString& zipPath);

// The zip bytes of the downloadable style (files at the top of the archive).
QByteArray makeStylePackage();
// A package with an entry "../escape.txt" besides a valid style.
QByteArray makeTraversalPackage();
// A package whose layouts name files outside the style folder ("../..", absolute).
QByteArray makeHostileLayoutPackage();

// The server style record of the package style, its files under `baseUrl`
// ("<base>/collage/1021003.zip", thumbnails "<base>/collage/thumb_1021003_#num#.jpg").
QVariantMap packageStyleRecord(const QString& baseUrl, const QByteArray& package);
// A "GetTemplates" reply listing the shipped styles and the package style.
QVariantMap catalogueReply(const QString& baseUrl, const QByteArray& package);

// Writes packages/ (1021003.zip, its thumbnails, the hostile packages) and
// "catalogue.json" (with "{BASE}" where the server address goes) into `outDir`.
bool writePackages(const QString& outDir);

}  // namespace collagebundle
