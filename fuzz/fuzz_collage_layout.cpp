// Collage data from outside: a style's layout file ("template_<n>.json", from
// a downloaded package) read into a collage description and rendered, and the
// server's style list merged into a library (a scratch folder per run).
#include "PuzzleLayout.h"
#include "PuzzleManager.h"
#include "app_fuzz_support.h"
#include "fuzz_support.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace {

std::vector<std::string> seeds()
{
    return {
        R"({"bg":"fdf6f9","elements":[{"type":0,"x":16,"y":16,"width":688,"height":440,"level":1,"param":{"image":{"type":2,"cornerradius":18}}},{"type":0,"x":16,"y":476,"width":340,"height":340,"level":1,"param":{"image":{"type":0,"list":[{"x":16,"y":476},{"x":356,"y":476},{"x":16,"y":816}]}}},{"type":2,"x":0,"y":0,"width":720,"height":12,"level":0,"param":{"fill":"e85d9b","list":[{"x":0,"y":0},{"x":720,"y":0},{"x":720,"y":12}]}}]})",
        R"({"bg":"../../x.png","elements":[{"type":1,"x":0,"y":0,"width":10,"height":10,"level":3,"param":{"path":"/etc/passwd"}},{"type":0,"x":1e308,"y":-5,"width":-1,"height":1e9,"level":2,"param":{"image":{"type":1,"path":".."}}}]})",
        R"([{"id":102,"name":"Cat","items":[{"id":7,"name":"x","templatelist":[2],"thumburl":"http://h/t_#num#.jpg","expireddate":0}]},{"id":"../x","name":"y","items":[{"id":1}]}])",
    };
}

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString home = lvfuzz::appHome();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString folder = home + "/style";
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QFile f(folder + "/template_2.json");
    if (f.open(QIODevice::WriteOnly)) {
        f.write(bytes);
        f.close();
    }
    QImage photo(8, 6, QImage::Format_RGB32);
    photo.fill(Qt::gray);
    if (const auto d = lv::collage::buildDescription({{"path", folder}, {"id", 1}}, {photo, photo})) {
        // Only small canvases of sane frames are rendered (the render is bounded by the canvas).
        (void)lv::collage::renderCollage(*d, {photo, photo});
    }
    const QString root = home + "/puzzle";
    QDir(root).removeRecursively();
    QDir().mkpath(root + "/classic");
    const QVariantList local{
        QVariantMap{{"id", 102}, {"name", "classic"}, {"items", QVariantList{QVariantMap{{"id", 1}, {"name", "1"}}}}}};
    (void)lv::collage::mergeUpdate({local, QJsonDocument::fromJson(bytes).toVariant(), true, 20260315, root});
    return 0;
}
