// Writes the resources the object layer reads:
//   <out>/nivolaBundle.bundle/outline.dat and makeup_basic.dat (the engine's
//     outline and makeup model files, copied from resources/models),
//   <out>/model.jpg (the built-in model photo: python3-skimage's astronaut,
//     public domain), and
//   <out>/modelPoint.dat (a keyed archive of the photo's 24 display points,
//     normalised, as "{x, y}" texts), found by the engine's own detection and
//     outline fit.
// Usage: lumvi_nivola_bundle <out-dir> <models-dir> [photo.png]
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QVariantList>

#include <cstdio>

#include "bridge/NivolaEngine.h"
#include "platform/keyed_archive.h"
#include "platform/paths.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <out-dir> <models-dir> [photo]\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]), models = QString::fromLocal8Bit(argv[2]);
    const QString photoPath = argc > 3 ? QString::fromLocal8Bit(argv[3])
                                       : QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png");
    const QString bundle = out + "/nivolaBundle.bundle";
    QDir().mkpath(bundle);
    for (const char* name : {"outline.dat", "makeup_basic.dat"}) {
        const QByteArray bytes = [&] {
            QFile f(models + "/" + name);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        if (bytes.isEmpty() || !lv::writeFileAtomically(bundle + "/" + name, bytes)) {
            std::fprintf(stderr, "cannot copy %s\n", name);
            return 1;
        }
    }
    const lv::Image photo = lv::Image::fromFile(photoPath);
    if (photo.isNull() || !photo.writeJpeg(out + "/model.jpg", 0.92)) {
        std::fprintf(stderr, "cannot write model.jpg from %s\n", qPrintable(photoPath));
        return 1;
    }
    // The display points of the photo as the application will see it (the JPEG).
    lv::Bundle::setMainPathForTesting(out);
    auto engine = NivolaEngine::engineWithImage(lv::Image::fromFile(out + "/model.jpg"));
    const auto faces = engine ? engine->getAllFaces() : std::nullopt;
    if (!faces || !engine->getOutlineinFace(*faces->first(), {})) {
        std::fprintf(stderr, "no face found in the model photo\n");
        return 1;
    }
    QVariantList points;
    for (const QPointF& p : faces->first()->displayPointsinSize(QSizeF(1, 1))) points.append(NivolaFace::pointText(p));
    if (!lv::KeyedArchive::writeFile(out + "/modelPoint.dat", points)) {
        std::fprintf(stderr, "cannot write modelPoint.dat\n");
        return 1;
    }
    std::printf("wrote %s (24 display points)\n", qPrintable(out));
    return 0;
}
