#pragma once
// Generator of the makeup bundle and of makeup template packages: used by the
// lumvi_makeup_bundle tool and by the makeup tests (which build their
// packages with the same code).
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointF>
#include <QString>
#include <QStringList>

namespace makeupbundle {

// The 24 key points (face-point adjusting order) placed by hand on skimage's
// astronaut, in its 512 x 512 pixels: the sample face's points and the
// screenshots' stand-in face.
QList<QPointF> astronautKeyPoints();

// The nine makeup categories, in part order.
const QStringList& categories();

// Writes <out>/makeup.bundle (beauty presets, built-in templates of every
// category with drawn icons, model INIs with icons and lists, recommended
// colour files), the model files (".cng", copied from the default style
// files in `cngDir`) under the names the model INIs give, the sample face
// <out>/mm.jpg with its points <out>/mm.dat (from `photoPath`, skimage's
// astronaut), and <out>/makeupIndices.zip (the enciphered built-in index of
// every category, key: lumvi.conf "crypto/templateIndexKey"). Returns an
// error text, empty on success.
QString writeMakeupBundle(const QString& out, const QString& cngDir, const QString& photoPath);

// The enciphered index file bytes of a list of template nodes.
QByteArray encipheredIndex(const QVariantList& nodes);

// One template package (a zip): the folder `folder` holding a drawn icon
// (unless withIcon is false), numbered style texts and model files made
// with the style writer; `extra` adds entries (name, bytes) as they are,
// for packages that try to reach outside their folder.
struct PackageSpec {
    QString folder;
    bool withIcon = true;
    int styleTexts = 2;
    QStringList models;  // ".cng" file names inside the folder
    QList<QPair<QString, QByteArray>> extra;
};
QByteArray makeTemplatePackage(const PackageSpec& spec);

// A small style blob (one eye-shadow block with a 4 x 4 model) made with the
// style writer; `seed` varies its colour so that two blobs can be told apart.
QByteArray smallStyleBlob(int seed);

}  // namespace makeupbundle
