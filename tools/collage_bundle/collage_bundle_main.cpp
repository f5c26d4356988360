// Writes the shipped collage library and the downloadable style packages:
//   lumvi_collage_bundle <out folder>            -> <out>/puzzle.zip
//   lumvi_collage_bundle packages <out folder>   -> <out>/collage/..., <out>/catalogue.json
#include "collage_bundle_gen.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == "packages") return collagebundle::writePackages(args[2]) ? 0 : 1;
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: lumvi_collage_bundle <out> | packages <out>\n");
        return 2;
    }
    QDir().mkpath(args[1]);
    return collagebundle::writeSeedArchive(args[1] + "/puzzle.zip") ? 0 : 1;
}
