// Writes the shipped collage library and the downloadable style packages:
//   lumvi_collage_bundle <out folder>            -> <out>/puzzle.zip
//   lumvi_collage_bundle packages <out folder>   -> <out>/collage/..., <out>/catalogue.json
//   lumvi_collage_bundle render <variant 0..2> <out.png> <photo>...
//                                                -> the collage of those photos in that style
#include "PuzzleLayout.h"
#include "collage_bundle_gen.h"

#include <QTemporaryDir>

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == "packages") return collagebundle::writePackages(args[2]) ? 0 : 1;
    if (args.size() >= 6 && args[1] == "render") {
        QTemporaryDir tmp;
        if (!collagebundle::writeStyleFolder(tmp.path(), args[2].toInt())) return 1;
        QList<QImage> photos;
        for (int i = 4; i < args.size(); ++i) photos << lv::collage::fitImage(QImage(args[i]));
        const auto d = lv::collage::buildDescription({{"path", tmp.path()}, {"id", 1}}, photos);
        if (!d) return 1;
        return lv::collage::renderCollage(*d, photos).save(args[3]) ? 0 : 1;
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: lumvi_collage_bundle <out> | packages <out>\n");
        return 2;
    }
    QDir().mkpath(args[1]);
    return collagebundle::writeSeedArchive(args[1] + "/puzzle.zip") ? 0 : 1;
}
