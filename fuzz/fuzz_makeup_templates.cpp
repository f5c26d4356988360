// Makeup templates: the first byte picks the reader, the rest is its input.
//   0: a look as INI text, read into a parameter set and its engine record;
//   1: a category index file (enciphered), read; a JSON array written as an
//      index and read back unchanged;
//   2: a template package (zip) installed into a category, then the looks
//      (".txt" INI files) of the installed template read. Nothing is written
//      outside the resource folder and a failed install leaves the category
//      as it was;
//   3: a catalogue package name made into a template folder name, which is
//      empty or one plain name.
#include "ResourceUtility.h"
#include "app_fuzz_support.h"
#include "bridge/NivolaEngine.h"
#include "bridge/NivolaParam.h"
#include "common/BeautyHelper.h"
#include "fuzz_support.h"
#include "platform/zip_archive.h"

#include "fuzz_check.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

using lv::makeup::ResourceUtility;

const QString kCategory = QStringLiteral("blush");
const char kLook[] = "[Blush]\r\nEnable=1\r\nnIntensity=60\r\nColorNum=1\r\nColor0=0x3A2AD0\r\n"
                     "[Lipstick]\r\nEnable=1\r\nnIntensity=70\r\n[EyeLash]\r\nEnable=1\r\nbDown=1\r\n"
                     "Template=lash.cng\r\n";

using lvfuzz::check;

std::string packageSeed()
{
    const QString home = lvfuzz::appHome();
    const QString src = home + "/seed-src";
    QDir(src).removeRecursively();
    QDir().mkpath(src + "/soft");
    auto put = [&](const QString& name, const QByteArray& bytes) {
        QFile f(src + "/soft/" + name);
        if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    };
    put("icon.png", QByteArray("\x89PNG\r\n\x1a\n", 8));
    put("1.txt", kLook);
    put("lash.cng", "model");
    const QString zip = home + "/seed.zip";
    if (!lv::ZipArchive::createZipFileOfFolder(zip, src)) return {};
    QFile f(zip);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    return "\x02" + bytes.toStdString();
}

std::vector<std::string> seeds()
{
    return {
        std::string("\x00", 1) + kLook,
        std::string("\x01") + R"([{"name":"soft","displayName":"Soft","locked":false,"id":7,"isNew":true,)"
                              R"("icon":"icon.png","subitems":["1.txt"]}])",
        packageSeed(),
        "\x03https://a.example/p/soft.zip",
        "\x03..%2F..%2Fetc.zip",
    };
}

void readLook(const QByteArray& text)
{
    const IniDictionary ini = BeautyHelper::iniWithContentsOfData(text);
    const auto param = NivolaParam::nivolaParamWithIni(ini);
    if (param) {
        (void)NivolaEngine::paramRecord(*param);
        NivolaParam copy;
        NivolaParam::updateNivolaParam(copy, ini);
    }
}

// Every file below the sandbox root except the resource folder, with sizes.
QStringList filesOutsideRes(const QString& home)
{
    QStringList out;
    const QString res = QDir(lv::makeup::GetResPath()).absolutePath();
    QDirIterator it(home, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(it.next()).absolutePath();
        if (path.startsWith(res + "/")) continue;
        out << path + ":" + QString::number(QFileInfo(path).size());
    }
    out.sort();
    return out;
}

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) return 0;
    const QString home = lvfuzz::appHome();
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] % 4) {
    case 0:
        readLook(rest);
        break;
    case 1: {
        const QString path = home + "/index.jz";
        {
            QFile f(path);
            if (f.open(QIODevice::WriteOnly)) f.write(rest);
        }
        (void)ResourceUtility::ReadIndexFile(path);
        const QJsonDocument doc = QJsonDocument::fromJson(rest);
        if (doc.isArray()) {
            const QVariantList list = doc.array().toVariantList();
            check(ResourceUtility::WriteIndexFile(path, list));
            const auto back = ResourceUtility::ReadIndexFile(path);
            check(back && QJsonDocument(QJsonArray::fromVariantList(*back)) == QJsonDocument(doc.array()));
        }
        break;
    }
    case 2: {
        QDir(lv::makeup::GetResPath()).removeRecursively();
        check(ResourceUtility::saveTemplatesUnderPath(kCategory, {}));
        const QStringList before = filesOutsideRes(home);
        QVariantMap entry{{"id", 7},
                          {"url", "https://a.example/p/soft.zip"},
                          {"name", "Soft"},
                          {"packagename", "soft.zip"},
                          {"pack", rest}};
        const int fresh = ResourceUtility::UpdateMakeupTemplates(kCategory, {entry});
        check(filesOutsideRes(home) == before);
        const auto list = ResourceUtility::GetMakeupTemplateIndices(kCategory);
        check(bool(list));
        if (fresh < 0) {
            check(list->isEmpty());
            break;
        }
        for (const QVariant& v : *list) {
            const QVariantMap node = v.toMap();
            for (const QString& sub : node.value("subitems").toStringList()) {
                QFile f(ResourceUtility::GetMakeupSubPath(kCategory + "/" + node.value("name").toString() + "/" + sub,
                                                          false));
                if (f.open(QIODevice::ReadOnly)) readLook(f.read(1 << 16));
            }
        }
        break;
    }
    default: {
        const QString name = ResourceUtility::templateFolderName(QString::fromUtf8(rest));
        check(name.isEmpty() || (!name.contains('/') && !name.contains('\\') && name != "." && name != ".."));
        break;
    }
    }
    return 0;
}
