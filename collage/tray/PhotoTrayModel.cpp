/*
 * Keeps the picked photos and their makeup flags in two parallel lists, and takes the limit, the
 * titles and the effect of the start button from the workflow's face type. Additions, removals and
 * swaps edit both lists together and then emit photosChanged, on which a view rebuilds itself.
 * Refusals meant for the user leave as alertRequested. The geometry helpers compute from the photo
 * count and strip size alone.
 */
#include "tray/PhotoTrayModel.h"

#include "kit/Assets.h"

#include <QRegularExpression>

namespace lv::collage {

// One pass over the format copies the text between matches. "%2$d of %1$d" with {"3", "6"} gives
// "6 of 3"; a placeholder without an argument becomes empty text.
QString fillPlaceholders(const QString& format, const QStringList& args)
{
    static const QRegularExpression re(QStringLiteral("%(\\d+\\$)?(d|@|ld|lld|i|u)"));
    QString out;
    int last = 0, next = 0;
    auto it = re.globalMatch(format);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += format.mid(last, m.capturedStart() - last);
        // Numbered placeholders advance the counter too, so a plain one is filled by its place
        // among all placeholders.
        int index = next++;
        if (!m.captured(1).isEmpty()) index = m.captured(1).chopped(1).toInt() - 1;
        out += args.value(index);
        last = int(m.capturedEnd());
    }
    out += format.mid(last);
    return out;
}

namespace {
// Compares the identity of the pixel data, not its content: a copy sharing the data matches, the
// same picture decoded again does not.
bool sameImage(const lv::Image& a, const lv::Image& b)
{
    return !a.isNull() && a.pixels().cacheKey() == b.pixels().cacheKey();
}
}  // namespace

PhotoTrayModel::PhotoTrayModel(DataSourceController* workflow, shell::Analytics* analytics, QObject* parent)
    : QObject(parent), workflow_(workflow), analytics_(analytics)
{
}

int PhotoTrayModel::capacity() const
{
    return workflow_ && workflow_->nivolaFaceType() == DataSourceController::FaceType::Post ? 3 : 6;
}

bool PhotoTrayModel::canAddPhoto()
{
    if (count() < capacity()) return true;
    emit alertRequested(fillPlaceholders(kit::tr("puzzle_max_selected_images_count"), {QString::number(capacity())}));
    return false;
}

bool PhotoTrayModel::addPhoto(const lv::Image& image)
{
    if (image.isNull()) return false;
    if (!canAddPhoto()) return false;
    bool badge = false;
    for (const lv::Image& m : withMakeup_) badge = badge || sameImage(image, m);
    photos_.append(image);
    badges_.append(badge);
    // photoAdded must come first: the view notes it and uses the note in the rebuild that
    // photosChanged starts.
    emit photoAdded(count() - 1);
    emit photosChanged();
    return true;
}

bool PhotoTrayModel::removeByDeleteTag(int tag)
{
    // With capacity 6, tag 9 means index 2; a thumbnail's tag comes out negative and removeAt
    // refuses it.
    return removeAt(tag - capacity() - 1);
}

bool PhotoTrayModel::removeAt(int index)
{
    if (index < 0 || index >= count()) return false;
    photos_.removeAt(index);
    badges_.removeAt(index);
    // The remembered index follows its photo: 3 becomes 2 when index 1 goes, and -1 when index 3
    // itself goes.
    if (previous_ == index)
        previous_ = -1;
    else if (previous_ > index)
        --previous_;
    emit photosChanged();
    return true;
}

void PhotoTrayModel::replacePhoto(const lv::Image& image, const std::function<void(const lv::Image&)>& done)
{
    if (previous_ < 0 || previous_ >= count() || image.isNull()) return;
    photos_[previous_] = image;
    emit photosChanged();
    if (done) done(image);
}

void PhotoTrayModel::exchange(int a, int b)
{
    if (a < 0 || b < 0 || a >= count() || b >= count() || a == b) return;
    photos_.swapItemsAt(a, b);
    badges_.swapItemsAt(a, b);
    emit photosChanged();
}

void PhotoTrayModel::reset()
{
    photos_.clear();
    badges_.clear();
    withMakeup_.clear();
    emit photosChanged();
}

QString PhotoTrayModel::title() const
{
    return fillPlaceholders(kit::tr("puzzle_selector_tips"), {QString::number(count()), QString::number(capacity())});
}

QString PhotoTrayModel::startTitle() const
{
    if (workflow_ && workflow_->nivolaFaceType() == DataSourceController::FaceType::Post) return kit::tr("puzzle_done");
    return kit::tr("puzzle_start");
}

QSize PhotoTrayModel::contentSize(QSize strip) const
{
    // At 73 points each, five photos need 365 and scroll in a 313 point strip; four need 292 and
    // take the strip's size.
    const int width = count() * kPitch;
    return width > strip.width() ? QSize(width, strip.height()) : strip;
}

int PhotoTrayModel::offsetAfterAdd(QSize strip) const
{
    return std::max(0, contentSize(strip).width() - strip.width());
}

int PhotoTrayModel::offsetAfterRemove(QSize strip, int currentOffset) const
{
    const int width = contentSize(strip).width();
    if (width <= strip.width()) return 0;
    // The position is kept unless it lies past the new end: offset 125 becomes 52 when the content
    // shrinks to 365 in a 313 point strip.
    return std::min(currentOffset, width - strip.width());
}

PhotoTrayModel::StartResult PhotoTrayModel::start()
{
    const auto type = workflow_ ? workflow_->nivolaFaceType() : DataSourceController::FaceType::Collage;
    if (type == DataSourceController::FaceType::Collage) {
        if (count() < kMinimumToStart) {
            emit alertRequested(
                fillPlaceholders(kit::tr("puzzle_min_selected_images_count"), {QString::number(kMinimumToStart)}));
            return StartResult::MinimumAlert;
        }
        if (analytics_)
            analytics_->event(QStringLiteral("pintu_start"), {{QStringLiteral("label"), QString::number(count())}});
        emit openCollageRequested();
        return StartResult::OpenCollage;
    }
    // A post has no minimum count here.
    if (type == DataSourceController::FaceType::Post) {
        if (completion_) completion_();
        return StartResult::Completion;
    }
    return StartResult::Nothing;
}

}  // namespace lv::collage
