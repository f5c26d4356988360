/*
 * Turns the library's style records into a filtered, sorted snapshot per category and shows the
 * open category's styles through a list model. A tab change copies another category out of that
 * snapshot, while a kPuzzleUpdating notification rebuilds the snapshot itself. Download
 * notifications are matched by style id to a row, which is then redrawn. Download state is asked
 * of the library at each read, so the order of the rows can lag behind it until the next rebuild.
 */
#include "manager/PuzzleManagerViewModel.h"

#include "PuzzleManager.h"
#include "common/GlobalConfig.h"

#include <algorithm>

namespace lv::collage {

QVariant StyleGridModel::data(const QModelIndex& index, int role) const
{
    // Without a library nothing can be answered, so the model returns empty values even for rows
    // that exist.
    if (!index.isValid() || index.row() < 0 || index.row() >= items_.size() || !library) return {};
    const QVariantMap item = items_.at(index.row()).toMap();
    switch (role) {
    case StyleRole:
        return item;
    case Qt::DecorationRole:
    case ThumbnailRole: {
        const qint64 id = item.value("id").toLongLong();
        if (const auto it = thumbnails_.constFind(id); it != thumbnails_.constEnd()) return *it;
        const QImage img = library->getStyleThumbnail(item, photoCount);
        // A null image is not cached, so a thumbnail that is not there yet is asked for again at
        // the next read.
        if (!img.isNull()) thumbnails_.insert(id, img);
        return img;
    }
    case StateRole:
        if (!library->needDownload(item)) return 0;
        return library->isDownloading(item) ? 2 : 1;
    case PercentRole:
        return library->isDownloadingPercent(item);
    case IsNewRole:
        return item.contains("packagename") && library->isNewStyle(item);
    case FailedRole:
        return library->isDownloadFailed(item);
    case Qt::DisplayRole:
        // The name stands in when the displayname key is absent; a displayname that is present but
        // empty is shown as it is.
        return item.value("displayname", item.value("name"));
    default:
        return {};
    }
}

void StyleGridModel::setItems(QVariantList items)
{
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

void StyleGridModel::refreshRow(int row)
{
    if (row < 0 || row >= items_.size()) return;
    // The cached picture has to go first, or the redraw below would get the old thumbnail from
    // data(). A signal without a role list tells views that all roles changed.
    thumbnails_.remove(items_[row].toMap().value("id").toLongLong());
    emit dataChanged(index(row), index(row));
}

// The library must not be null, as it is used at once; settings may be. The categories are built
// before the tab is chosen because changeStyleCategory() checks the index against them, so a
// requested index outside the list leaves no tab open.
PuzzleManagerViewModel::PuzzleManagerViewModel(Services services, int categoryIndex, QObject* parent)
    : QObject(parent), s_(std::move(services)), requestedIndex_(categoryIndex), grid_(this)
{
    grid_.library = s_.library;
    grid_.photoCount = s_.photoCount;
    updateCategories();
    changeStyleCategory(requestedIndex_);
    connect(s_.library, &PuzzleManager::notified, this,
            [this](const QString& name, const QVariantMap& info) { onLibraryEvent(name, info); });
}

QVariantList PuzzleManagerViewModel::listedStyles(const QVariantList& items, const PuzzleManager& library, int count)
{
    QVariantList out;
    for (const QVariant& v : items) {
        const QVariantMap m = v.toMap();
        if (m.value("ispromotion").toBool()) continue;
        // A count below 1 turns this filter off, and a style without a templatelist fits any
        // count. With 5 photos, a list of 2, 3, 4 drops the style.
        if (count >= 1 && m.contains("templatelist")) {
            const QVariantList list = m.value("templatelist").toList();
            if (std::none_of(list.begin(), list.end(), [count](const QVariant& t) { return t.toInt() == count; }))
                continue;
        }
        out << m;
    }
    std::stable_sort(out.begin(), out.end(), [&](const QVariant& a, const QVariant& b) {
        const QVariantMap x = a.toMap(), y = b.toMap();
        // The library's answer must not change while the sort runs, or the comparison would
        // contradict itself.
        const bool nx = library.needDownload(x), ny = library.needDownload(y);
        if (nx != ny) return nx;
        const int px = x.value("publishdate").toInt(), py = y.value("publishdate").toInt();
        if (px != py) return px > py;
        const int ex = x.value("expireddate").toInt(), ey = y.value("expireddate").toInt();
        // An expireddate of 0 or a missing one means no expiry and goes last among equals: 0, 9, 5
        // comes out as 5, 9, 0.
        if ((ex > 0) != (ey > 0)) return ex > 0;
        if (ex != ey) return ex < ey;
        return x.value("id").toLongLong() < y.value("id").toLongLong();
    });
    return out;
}

void PuzzleManagerViewModel::updateCategories()
{
    QVariantList list;
    for (const QVariant& c : s_.library->styleCategories()) {
        QVariantMap cat = c.toMap();
        if (cat.contains("items")) cat["items"] = listedStyles(cat.value("items").toList(), *s_.library, s_.photoCount);
        list << cat;
    }
    categories_ = list;
    if (categoryIndex_ >= categories_.size()) categoryIndex_ = -1;  // never an index past the new list
    grid_.setItems(categoryIndex_ >= 0 ? categories_[categoryIndex_].toMap().value("items").toList() : QVariantList());
    emit categoriesChanged();
}

QStringList PuzzleManagerViewModel::categoryTitles() const
{
    QStringList out;
    for (const QVariant& c : categories_) out << c.toMap().value("name").toString();
    return out;
}

bool PuzzleManagerViewModel::categoryIsNew(int n) const
{
    if (n < 0 || n >= categories_.size() || n == categoryIndex_ || !s_.settings) return false;
    // The tags are keyed by category id, not by tab position, so a mark stays with its category
    // when the tabs are rebuilt in another order.
    return s_.settings->value<kPuzzleStyleNewTag>().contains(categories_[n].toMap().value("id").toString());
}

void PuzzleManagerViewModel::styleCategoryClicked(int index)
{
    // The switch does nothing for the tab already open, yet the code below still clears that tab's
    // stored mark. Settings are written only when a mark was really removed.
    changeStyleCategory(index);
    if (index < 0 || index >= categories_.size() || !s_.settings) return;
    QVariantMap tags = s_.settings->value<kPuzzleStyleNewTag>();
    if (tags.remove(categories_[index].toMap().value("id").toString()) > 0) {
        s_.settings->setValue<kPuzzleStyleNewTag>(tags);
        s_.settings->synchronous();
    }
}

void PuzzleManagerViewModel::changeStyleCategory(int index)
{
    if (index == categoryIndex_ || index < 0 || index >= categories_.size()) return;
    categoryIndex_ = index;
    grid_.setItems(categories_[index].toMap().value("items").toList());
    emit styleCategoryIndexChanged(index);
}

void PuzzleManagerViewModel::downloadStyle(int row)
{
    if (row < 0 || row >= grid_.items().size()) return;  // checked against the list as it is now
    // A copy, so the style stays valid even if the list is replaced while the library handles the
    // call.
    const QVariantMap style = grid_.items().at(row).toMap();
    PuzzleManager& lib = *s_.library;
    if (lib.needDownload(style)) {
        if (lib.isDownloading(style)) {
            lib.cancelDownloadWithStyle(style);
        } else {
            // The library may answer after this object is gone, so the callback holds a guarded
            // pointer instead of a bare one.
            QPointer<PuzzleManagerViewModel> self(this);
            lib.startDownloadWithStyle(style, [self, row](bool started) {
                if (self && started) emit self->downloadStarted(row);
            });
        }
        grid_.refreshRow(row);
        return;
    }
    if (categoryIndex_ >= 0) emit applyStyle(style, categories_[categoryIndex_].toMap().value("id"));
}

// Finds the notified style in the open category. The result is -1 when the notification carries no
// id, no tab is open or the style is not listed there; the caller then ignores the event.
int PuzzleManagerViewModel::rowOfNotification(const QVariantMap& info) const
{
    const QVariant id = PuzzleManager::getKeyWithNotification(info);
    if (!id.isValid() || categoryIndex_ < 0) return -1;
    for (int i = 0; i < grid_.items().size(); ++i)
        if (grid_.items()[i].toMap().value("id").toLongLong() == id.toLongLong()) return i;
    return -1;
}

void PuzzleManagerViewModel::onLibraryEvent(const QString& name, const QVariantMap& info)
{
    if (name == kPuzzleUpdating) {
        updateCategories();
        return;
    }
    if (name != kPuzzleDownloadDidStart && name != kPuzzleDownloadAtPercent && name != kPuzzleDownloadFinished &&
        name != kPuzzleDownloadFailed && name != kPuzzleThumbnailDownloaded)
        return;
    const int row = rowOfNotification(info);
    if (row < 0) return;
    grid_.refreshRow(row);
    emit rowChanged(row);
}

}  // namespace lv::collage
