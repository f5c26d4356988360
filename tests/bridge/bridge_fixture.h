#pragma once
// Shared set-up of the object-layer tests: a main bundle folder holding
// "nivolaBundle.bundle" (the outline and makeup models of resources/models),
// the astronaut photo, a recording resource delegate and the sample hairstyle.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

#include "bridge/NivolaEngine.h"
#include "hair_model.h"
#include "platform/image.h"
#include "platform/paths.h"

namespace bridgetest {

// Points the main bundle at a temporary folder with the engine's bundle.
struct BundleDir {
    QTemporaryDir dir;
    BundleDir()
    {
        const QString b = dir.path() + "/nivolaBundle.bundle";
        QDir().mkpath(b);
        QFile::copy(QStringLiteral(LUMVI_MODELS) + "/outline.dat", b + "/outline.dat");
        QFile::copy(QStringLiteral(LUMVI_MODELS) + "/makeup_basic.dat", b + "/makeup_basic.dat");
        lv::Bundle::setMainPathForTesting(dir.path());
    }
    ~BundleDir() { lv::Bundle::setMainPathForTesting({}); }
    QString path() const { return dir.path(); }
};

inline QString SkimagePath(const char* name)
{
    return QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/") + QString::fromLatin1(name);
}

inline lv::Image Astronaut()
{
    return lv::Image::fromFile(SkimagePath("astronaut.png"));
}

inline QByteArray Png(const QImage& img)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out;
}

// The sample hairstyle at half size (its picture, mask, parameter file and colour templates).
struct HairFiles {
    QByteArray picture, mask, parameters, colours;
    HairFiles()
    {
        const hairdata::Model big = hairdata::HairModel();
        const int w = big.w / 2, h = big.h / 2;
        QImage pic(w, h, QImage::Format_RGBA8888), m(w, h, QImage::Format_RGBA8888);
        hairdata::Model half = big;
        half.w = w;
        half.h = h;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t s = size_t(2 * y) * big.w + 2 * x;
                std::memcpy(pic.scanLine(y) + 4 * x, &big.rgba[s * 4], 3);
                pic.scanLine(y)[4 * x + 3] = 255;
                const uint8_t v = big.mask[s];
                uint8_t* q = m.scanLine(y) + 4 * x;
                q[0] = q[1] = q[2] = v;
                q[3] = 255;
            }
        for (auto& p : half.contour) p = {p.x / 2, p.y / 2};
        for (auto& p : half.anchors) p = {p.x / 2, p.y / 2};
        picture = Png(pic);
        mask = Png(m);
        const auto file = hairdata::ParameterFile(half);
        parameters = QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
        const auto blob = hairdata::TemplateBlob(hairdata::kHairKeys, 9);
        colours = QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
    }
};

// Answers model requests from the makeup models folder and records them.
class RecordingDelegate : public NivolaResourceDelegate {
public:
    QStringList asked;
    std::shared_ptr<HairFiles> hair;
    QByteArray dataForModel(const QString& name, int32_t type) override
    {
        asked << QStringLiteral("%1:%2").arg(type).arg(name);
        QFile f(QStringLiteral(LUMVI_CNG) + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray dataForHairModel(const QString&) override { return hair ? hair->picture : QByteArray(); }
    QByteArray dataForHairMaskModel(const QString&) override { return hair ? hair->mask : QByteArray(); }
    QByteArray dataForHairParameterModel(const QString&) override { return hair ? hair->parameters : QByteArray(); }
    QByteArray dataForHairColorHist() override { return hair ? hair->colours : QByteArray(); }
};

// Lipstick and blush with the default blush model.
inline NivolaParam Look()
{
    NivolaParam p;
    p.setLipStickIntensity(80);
    p.setLipStickColor(QColor(200, 30, 60));
    p.setBlushIntensity(60);
    p.setBlushColorList(QList<QColor>{QColor(230, 80, 110)});
    p.setBlushModel("blush_default.cng");
    return p;
}

}  // namespace bridgetest
