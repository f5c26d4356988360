/*
 * Runs two sheets that choose the photo for a makeup design, one offering camera, album, model or
 * a recent photo, the other offering bundled models. Both follow the same path: a choice counts
 * only while the sheet is shown, the sheet closes, the workflow gets its face type and photo
 * source, and the routes open the next page. Where face data is already stored it is handed over
 * and the makeup page opens directly; otherwise the photo goes to face detection.
 */
#include "LVSMakeupImageSourceSelector.h"

#include "common/DataSourceController.h"
#include "platform/dispatch.h"
#include "platform/keyed_archive.h"
#include "server/lvs_manager.h"

#include <QAtomicInt>
#include <QDir>

#include <array>

namespace lv::makeup {

namespace {
// Process-wide: a later design start supersedes an earlier recent-photo request.
QAtomicInt g_recentRequest;

void setWorkflow(DataSourceController* w, int type, int source)
{
    if (!w) return;
    w->setNivolaFaceType(DataSourceController::FaceType(type));
    w->setNivolaPhotoSource(DataSourceController::PhotoSource(source));
}
}  // namespace

LVSMakeupImageSourceSelector::LVSMakeupImageSourceSelector(Services services, QObject* parent)
    : QObject(parent), s_(std::move(services))
{
}

// Calling this while the sheet is shown only swaps the template and face type; it sends no signal
// and fetches nothing. Recent photos are fetched only when there is no template.
void LVSMakeupImageSourceSelector::startWithTemplate(std::shared_ptr<LVSMakeupTemplate> makeup)
{
    makeup_ = std::move(makeup);
    faceType_ = makeup_ ? 8 : 7;
    if (s_.workflow) s_.workflow->setMakeupTemplate(makeup_);
    if (shown_) return;
    shown_ = true;
    recent_.clear();
    emit sheetChanged(true);
    if (makeup_ || !s_.fetchRecentFiles) return;
    // fetchAndAddOrdered returns the old value, so 1 is added to get this request's own number. If
    // the counter goes from 4 to 5 this is request 5; once another start makes it 6, the result of
    // 5 is dropped.
    const int request = g_recentRequest.fetchAndAddOrdered(1) + 1;
    QPointer<LVSMakeupImageSourceSelector> self(this);
    // The work gets its own copy of the fetch function and so does not touch this object. The
    // result goes through a QPointer, as the selector may be gone by then.
    lv::runInBackground(
        this, [fetch = s_.fetchRecentFiles] { return fetch(); },
        [self, request](QStringList names) {
            if (!self || g_recentRequest.loadAcquire() != request || !self->shown_) return;
            self->recent_ = names;
            emit self->recentChanged();
        },
        lv::QueuePriority::High);
}

void LVSMakeupImageSourceSelector::hide()
{
    if (!shown_) return;
    shown_ = false;
    recent_.clear();
    emit sheetChanged(false);
}

void LVSMakeupImageSourceSelector::close()
{
    hide();
}

void LVSMakeupImageSourceSelector::choose(Choice choice)
{
    if (!shown_) return;
    // Hiding first clears shown_, so a second choice made while the next page opens is ignored.
    hide();
    const int source = choice == Camera ? 2 : choice == Album ? 0 : 1;
    setWorkflow(s_.workflow, faceType_, source);
    if (!s_.routes) return;
    switch (choice) {
    case Camera:
        s_.routes->presentCamera();
        break;
    case Album:
        s_.routes->presentAlbum();
        break;
    case Model:
        s_.routes->presentFaceDetection(s_.modelPhoto ? s_.modelPhoto() : lv::Image(), QString());
        break;
    }
}

std::optional<lv::Image> LVSMakeupImageSourceSelector::recentPhoto(const QString& name) const
{
    return s_.manager ? s_.manager->topicRecentSourceImageFromName(name) : std::nullopt;
}

void LVSMakeupImageSourceSelector::fileSelected(const QString& name)
{
    if (!shown_ || !s_.routes) return;
    const std::optional<lv::Image> photo = recentPhoto(name);
    // Checked before hide, so that after the alert the sheet is still open for another choice.
    if (!photo || photo->isNull()) {
        s_.routes->alert(corruptText());
        return;
    }
    hide();
    setWorkflow(s_.workflow, faceType_, 3);
    QList<NivolaFacePtr> faces;
    // The manager needs no null check here: without one recentPhoto returns nothing and the method
    // has already left.
    if (const auto bytes = s_.manager->topicRecentFaceFeaturesFromName(name)) {
        if (const auto root = lv::KeyedArchive::unarchive(*bytes)) {
            for (const QVariant& v : root->toList())
                if (auto f = NivolaFace::decode(v)) faces << f;
        }
    }
    // Reached with no faces when the stored features are missing, unreadable or decode to nothing.
    // Entries that fail to decode are skipped, so one good face is enough to go past detection.
    if (faces.isEmpty()) {
        s_.routes->presentFaceDetection(*photo, name);
        return;
    }
    s_.routes->handFaceDetectWithFaceInfo(*photo, faces);
    s_.routes->presentMakeupPage(name);
}

void LVSMakeupImageSourceSelector::removeRecentFile(int index)
{
    // hide clears recent_, so once the sheet is closed this check refuses every index.
    if (index < 0 || index >= recent_.size()) return;
    const QString name = recent_.takeAt(index);
    emit recentChanged();
    // The photo, its faces and its record go (small files: on this thread,
    // where the manager lives).
    if (s_.manager) s_.manager->deleteTopicRecentFile(name);
}

// ---------------------------------------------------------------- models

const std::array<LVSMakeupModelSelector::Model, 3>& LVSMakeupModelSelector::models()
{
    // An entry's position is the tag modelSelected takes, so reordering the table changes which
    // model a tag opens. Photo and points paths are relative to the resource directory.
    static const std::array<Model, 3> m{{
        {"makeup.bundle/models/thumb01.png", "model_name_1", "makeup.bundle/models/model_one.jpg",
         "makeup.bundle/models/modelPoint_01.dat"},
        {"addmakeup_frommodel", "model_name_2", "model.jpg", "modelPoint.dat"},
        {"makeup.bundle/models/thumb03.png", "model_name_3", "makeup.bundle/models/model_three.jpg",
         "makeup.bundle/models/modelPoint_03.dat"},
    }};
    return m;
}

LVSMakeupModelSelector::LVSMakeupModelSelector(Services services, QObject* parent)
    : QObject(parent), s_(std::move(services))
{
}

void LVSMakeupModelSelector::start()
{
    if (shown_) return;
    shown_ = true;
    emit sheetChanged(true);
}

void LVSMakeupModelSelector::close()
{
    if (!shown_) return;
    shown_ = false;
    emit sheetChanged(false);
}

// An empty result stands for a missing file, a wrong format and an empty list alike; modelSelected
// treats them all the same way.
QList<QPointF> LVSMakeupModelSelector::readPoints(const QString& path)
{
    QList<QPointF> out;
    const auto root = lv::KeyedArchive::readFile(path);
    if (!root) return out;
    // A list of [x, y] pairs; anything else is no points file.
    for (const QVariant& v : root->toList()) {
        const QVariantList xy = v.toList();
        bool okX = false, okY = false;
        // value() gives an invalid QVariant past the end, so a short entry fails through the ok
        // flags instead of reading out of range. One bad pair discards the whole list, since a
        // partial outline would shift the points after it.
        const double x = xy.value(0).toDouble(&okX), y = xy.value(1).toDouble(&okY);
        if (xy.size() != 2 || !okX || !okY) return {};
        out << QPointF(x, y);
    }
    return out;
}

void LVSMakeupModelSelector::modelSelected(int tag)
{
    if (!shown_ || tag < 0 || tag >= int(models().size())) return;
    // Closed before the photo is loaded, so unlike a damaged recent photo, one that fails here
    // shows its alert with the sheet already gone.
    close();
    setWorkflow(s_.workflow, 7, 3);
    if (!s_.routes) return;
    const Model& m = models()[tag];
    const QDir dir(s_.resourceDir);
    const lv::Image photo = lv::Image::fromFile(dir.filePath(QString::fromLatin1(m.photo)));
    if (photo.isNull()) {
        s_.routes->alert(LVSMakeupImageSourceSelector::corruptText());
        return;
    }
    const QList<QPointF> points = readPoints(dir.filePath(QString::fromLatin1(m.points)));
    // Without its stored points the model goes through face detection.
    if (points.isEmpty()) {
        s_.routes->presentFaceDetection(photo, QString());
        return;
    }
    s_.routes->handFaceDetectWithFeaturePoints(photo, points);
    s_.routes->presentMakeupPage(QString());
}

}  // namespace lv::makeup
