// Writes the makeup bundle, the built-in index archive, the model files and
// the sample face (see makeup_bundle_gen.h), or with "packages" a few
// template packages and a catalogue for trying updates against a local server:
//   lumvi_makeup_bundle <out> <default .cng folder> <astronaut.png>
//   lumvi_makeup_bundle packages <out> <base URL>
#include "makeup_bundle_gen.h"

#include "platform/crypto.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QVariantMap>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == "packages") {
        const QString out = args[2];
        QDir().mkpath(out);
        QVariantList list;
        int id = 9001;
        for (const QString& category : {QString("blush"), QString("eye_shadow")}) {
            const QString folder = category + "_server";
            const QByteArray zip = makeupbundle::makeTemplatePackage({folder, true, 2, {folder + ".cng"}, {}});
            QFile f(out + "/" + folder + ".zip");
            if (zip.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(zip) != zip.size()) return 1;
            list << QVariantMap{{"type", category == "blush" ? 3002 : 3004},
                                {"packagename", args[3] + "/" + folder + ".zip"},
                                {"packagemd5", lv::crypto::md5Hex(zip, false)},
                                {"id", id++},
                                {"url", args[3] + "/promo.html"},
                                {"name", folder},
                                {"name_en", folder},
                                {"unlock", 0}};
        }
        QFile c(out + "/catalogue.json");
        if (!c.open(QIODevice::WriteOnly)) return 1;
        c.write(QJsonDocument::fromVariant(QVariantMap{{"code", 1}, {"list", list}}).toJson());
        return 0;
    }
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: lumvi_makeup_bundle <out> <default .cng folder> <photo>\n"
                             "       lumvi_makeup_bundle packages <out> <base URL>\n");
        return 2;
    }
    const QString error = makeupbundle::writeMakeupBundle(args[1], args[2], args[3]);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
