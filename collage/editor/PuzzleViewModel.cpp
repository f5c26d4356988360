/*
 * Turns a picked collage style and the tray's photos into a laid-out collage, and keeps the style
 * list beside it in step with the library. A pick is either built at once or waits for its
 * download, whose library events then start the build or roll the pick back. Builds run in the
 * background under a shared counter, so a newer one makes older results void. A finished build
 * replaces the description, the photos and their per-cell views together, and saving renders from
 * those three. start() has to run first, since it connects the library events and picks the
 * initial style.
 */
#include "editor/PuzzleViewModel.h"

#include "PuzzleManager.h"
#include "common/GlobalConfig.h"
#include "platform/dispatch.h"

#include <algorithm>

namespace lv::collage {

// ---- StyleListModel ----

QVariant StyleListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= items_.size()) return {};
    const QVariantMap item = items_.at(index.row()).toMap();
    switch (role) {
    case IdRole:
        return item.value("id");
    case Qt::DecorationRole:
    case ThumbnailRole: {
        const qint64 id = item.value("id").toLongLong();
        // Thumbnails are cached by style id, not by row, so they survive setItems and a switch of
        // category. A null image is not cached, so the next request asks for it again.
        if (const auto it = thumbnails_.constFind(id); it != thumbnails_.constEnd()) return *it;
        const QImage img = thumbnail ? thumbnail(item) : QImage();
        if (!img.isNull()) thumbnails_.insert(id, img);
        return img;
    }
    case IsCurrentRole:
        // The answer is worked out on each request and not stored, so whoever changes the current
        // style must refresh both the old and the new row.
        return isCurrent ? isCurrent(item) : false;
    case IsPromotionRole:
        return item.value("ispromotion").toBool();
    case StyleRole:
        return item;
    case Qt::DisplayRole:
        return item.value("displayname", item.value("name"));
    default:
        return {};
    }
}

QHash<int, QByteArray> StyleListModel::roleNames() const
{
    // This replaces Qt's default role names, so the other roles handled in data() are reachable by
    // number but not by name.
    return {
        {IdRole, "id"}, {ThumbnailRole, "thumbnail"}, {IsCurrentRole, "isCurrent"}, {IsPromotionRole, "isPromotion"}};
}

void StyleListModel::setItems(QVariantList items)
{
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

int StyleListModel::rowOf(const QVariant& id) const
{
    // An invalid id converts to 0 and would match an item that has no id, so it is turned away
    // first. The -1 can go straight into refreshRow, which ignores it.
    if (!id.isValid()) return -1;
    for (int i = 0; i < items_.size(); ++i)
        if (items_[i].toMap().value("id").toLongLong() == id.toLongLong()) return i;
    return -1;
}

void StyleListModel::insertItem(int row, const QVariantMap& item)
{
    // The row is clamped before beginInsertRows, because Qt needs the announced row to be the one
    // really filled. With 3 items, row 9 becomes 3 and appends.
    row = std::clamp(row, 0, int(items_.size()));
    beginInsertRows({}, row, row);
    items_.insert(row, item);
    endInsertRows();
}

void StyleListModel::refreshRow(int row)
{
    if (row < 0 || row >= items_.size()) return;
    // The cached image has to go before dataChanged, or the view would be handed the old thumbnail
    // again.
    thumbnails_.remove(items_[row].toMap().value("id").toLongLong());
    emit dataChanged(index(row), index(row));
}

// ---- PuzzleViewModel ----

PuzzleViewModel::PuzzleViewModel(Services services, QObject* parent)
    : QObject(parent), s_(std::move(services)), reference_(std::make_shared<std::atomic<int>>(0)), styles_(this)
{
    // The photo count is read once here, so thumbnails keep asking for this count even if the tray
    // changes later.
    const int count = s_.trayPhotos ? int(s_.trayPhotos().size()) : 0;
    styles_.thumbnail = [this, count](const QVariantMap& item) {
        return s_.library ? s_.library->getStyleThumbnail(item, count) : QImage();
    };
    styles_.isCurrent = [this](const QVariantMap& item) { return sameId(item.value("id"), style_.value("id")); };
    longPressTip_ = s_.settings && s_.settings->value<kPuzzleLongPressTip>();
}

bool PuzzleViewModel::takeLongPressGuide()
{
    // True at most once per model. The stored setting is read again in case it was cleared since
    // construction, and it is written out before returning so the guide does not come back on the
    // next run.
    if (!longPressTip_ || !s_.settings || !s_.settings->value<kPuzzleLongPressTip>()) return false;
    longPressTip_ = false;
    s_.settings->setValue<kPuzzleLongPressTip>(false);
    s_.settings->synchronous();
    return true;
}

// The worker holds its own shared pointer to the counter, so it can still compare numbers after
// this object is gone.
PuzzleViewModel::~PuzzleViewModel()
{
    // A build still running is dropped.
    ++*reference_;
}

bool PuzzleViewModel::sameId(const QVariant& a, const QVariant& b) const
{
    return a.isValid() && b.isValid() && a.toLongLong() == b.toLongLong();
}

void PuzzleViewModel::setMode(LoadingMode m)
{
    // Repeated calls are silent, so a run of percent events announces Downloading once.
    if (m == mode_) return;
    mode_ = m;
    emit loadingModeChanged(int(m));
}

void PuzzleViewModel::start()
{
    if (started_ || !s_.library) return;
    started_ = true;
    libraryConnection_ = connect(s_.library, &PuzzleManager::notified, this,
                                 [this](const QString& name, const QVariantMap& info) { onLibraryEvent(name, info); });
    if (!s_.library->isInitialized()) {
        setMode(LoadingMode::Building);
        // Initialization can be reported both by notified and by initializedChanged. This flag
        // lets the first report that is acted on start the puzzle and makes the second do nothing.
        waitingForLibrary_ = true;
        connect(
            s_.library, &PuzzleManager::initializedChanged, this, [this] { onLibraryEvent(kPuzzleInitialized, {}); },
            Qt::SingleShotConnection);
        return;
    }
    // This comes before updateCategories because it picks categoryIndex_, which decides whose
    // items fill the list.
    startPuzzle(std::nullopt);
    updateCategories();
    const int remembered = categoryIndex_;
    // changeStyleCategory returns at once for an unchanged index. Clearing it first, for example
    // from 2 to -1, makes the call with 2 go through and emit its signal.
    categoryIndex_ = -1;
    changeStyleCategory(remembered);
}

bool PuzzleViewModel::isCurrentDownloadCancelled() const
{
    return s_.library && s_.library->isDownloadCancelled(style_);
}

int PuzzleViewModel::downloadPercent() const
{
    return s_.library && !style_.isEmpty() ? s_.library->isDownloadingPercent(style_) : 0;
}

// With a style, the caller must already have put it in style_: the argument only supplies the id
// to store, while the build reads style_. Without one, the library chooses both style and
// category.
void PuzzleViewModel::startPuzzle(const std::optional<QVariantMap>& style)
{
    if (style) {
        const QVariant catId = categoryIndex_ >= 0 && categoryIndex_ < categories_.size()
                                   ? categories_[categoryIndex_].toMap().value("id")
                                   : QVariant();
        if (!catId.isValid() || !style->contains("id")) return;
        s_.settings->setValue<kPuzzleCurrentStyleCategoryKey>(catId.toLongLong());
        s_.settings->setValue<kPuzzleCurrentStyleKey>(style->value("id").toLongLong());
        s_.settings->synchronous();
    } else {
        // The library gets a copy of the index to change, so categoryIndex_ and style_ stay as
        // they were when no style fits.
        int category = categoryIndex_;
        const auto start = s_.library->getStartStyle(&category);
        if (!start) {
            // No style fits: say so instead of loading for ever.
            setMode(LoadingMode::None);
            noStyleMessage_ = "puzzle_no_style";
            emit noStyleMessageChanged(noStyleMessage_);
            return;
        }
        categoryIndex_ = category;
        style_ = *start;
    }
    if (!noStyleMessage_.isEmpty()) {
        noStyleMessage_.clear();
        emit noStyleMessageChanged(noStyleMessage_);
    }
    const QList<QImage> photos = s_.trayPhotos ? s_.trayPhotos() : QList<QImage>();
    setMode(LoadingMode::Building);
    // Each build takes the next number. If this one gets 5 and another pick raises the counter to
    // 6, the worker of 5 returns nothing and its completion leaves the mode to build 6.
    const int r = ++*reference_;
    auto ref = reference_;
    // The worker gets copies of the record and photos, so it never reads members that may change
    // meanwhile.
    const QVariantMap record = style_;
    runInBackground(
        this,
        [ref, r, record, photos]() -> std::optional<PuzzleDescription> {
            // Checked before the work, to skip a build already overtaken, and again after it, to
            // drop a result overtaken meanwhile.
            if (ref->load() != r) return std::nullopt;
            auto d = buildDescription(record, photos);
            if (ref->load() != r) return std::nullopt;
            return d;
        },
        [this, r](std::optional<PuzzleDescription> d) {
            if (reference_->load() != r) return;  // a newer build owns the loading view
            // Without a description, or while visible_ is false, the former layout stays and only
            // the loading mode ends.
            if (visible_ && d) {
                description_ = std::move(d);
                photos_.clear();
                // A cell index is the position among photo elements that have an image, not among
                // all elements. For photo, decoration, empty photo, photo, the indexes are 0 and
                // 1. views_ gets the same length, which the cell methods rely on when they check
                // an index against photos_ alone.
                for (const PuzzleElement& e : description_->elements)
                    if (e.type == int(ElementType::Photo) && e.hasImage) photos_ << e.photo;
                views_.assign(size_t(photos_.size()), CellView{});
                emit layoutChanged();
            }
            setMode(LoadingMode::None);
        });
}

// ---- Style bar ----

namespace {
// Promotions come first, then the latest download date, then the lower id. Items that still need a
// download are dropped unless they are promotions. With 7 promoted, 3 dated 100, 9 dated 200 and 5
// not downloaded, the result is 7, 9, 3.
QVariantList derivedItems(const QVariantList& items, const PuzzleManager& library)
{
    QVariantList sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const QVariant& a, const QVariant& b) {
        const QVariantMap x = a.toMap(), y = b.toMap();
        const bool px = x.value("ispromotion").toBool(), py = y.value("ispromotion").toBool();
        if (px != py) return px;
        const double dx = library.downloadedDate(x), dy = library.downloadedDate(y);
        if (dx != dy) return dx > dy;
        return x.value("id").toLongLong() < y.value("id").toLongLong();
    });
    QVariantList out;
    for (const QVariant& v : sorted)
        if (v.toMap().value("ispromotion").toBool() || !library.needDownload(v.toMap())) out << v;
    return out;
}
}  // namespace

void PuzzleViewModel::updateCategories()
{
    QVariantList list;
    for (const QVariant& c : s_.library->styleCategories()) {
        QVariantMap cat = c.toMap();
        if (cat.contains("items")) cat["items"] = derivedItems(cat.value("items").toList(), *s_.library);
        list << cat;
    }
    categories_ = list;
    emit categoriesChanged();
    if (categoryIndex_ >= categories_.size()) categoryIndex_ = -1;  // indexes never outlive a rebuild
    // The list is refilled even if the index did not change, because the items behind it were
    // rebuilt.
    styles_.setItems(categoryIndex_ >= 0 ? categories_[categoryIndex_].toMap().value("items").toList()
                                         : QVariantList());
}

QStringList PuzzleViewModel::categoryTitles() const
{
    QStringList out;
    for (const QVariant& c : categories_) {
        const QVariantMap m = c.toMap();
        // Titles keep the order of categories_, so a title's position is the index that
        // styleCategoryClicked expects.
        out << m.value("displayname", m.value("name")).toString();
    }
    return out;
}

void PuzzleViewModel::togglePanel()
{
    panelVisible_ = !panelVisible_;
    emit panelVisibleChanged(panelVisible_);
}

void PuzzleViewModel::styleCategoryClicked(int index)
{
    // Must be tested before the category changes, or each click would look like one on the current
    // category. With category 1 open, clicking 1 closes the panel, while clicking 2 leaves it open
    // and switches. With the panel closed, a click on either opens it.
    if (index == categoryIndex_ || !panelVisible_) togglePanel();
    changeStyleCategory(index);
}

void PuzzleViewModel::changeStyleCategory(int index)
{
    if (index == categoryIndex_) return;
    // An index out of range becomes -1, meaning no category and an empty list.
    categoryIndex_ = index >= 0 && index < categories_.size() ? index : -1;
    styles_.setItems(categoryIndex_ >= 0 ? categories_[categoryIndex_].toMap().value("items").toList()
                                         : QVariantList());
    emit styleCategoryIndexChanged(categoryIndex_);
}

void PuzzleViewModel::reloadCurrentRows(const QVariant& a, const QVariant& b)
{
    // Rows are looked up by id, so a style that is not in the shown category is skipped.
    styles_.refreshRow(styles_.rowOf(a));
    styles_.refreshRow(styles_.rowOf(b));
}

void PuzzleViewModel::selectStyleRow(int row)
{
    if (row < 0 || row >= styles_.rowCount()) return;  // rows are checked against the current list
    const QVariantMap item = styles_.items().at(row).toMap();
    if (sameId(item.value("id"), style_.value("id"))) return;
    const QVariant oldId = style_.value("id");
    PuzzleManager& lib = *s_.library;
    if (!lib.needDownload(item)) {
        // A ready style needs no way back, so the style kept for a cancelled download is
        // forgotten.
        previousStyle_.clear();
        style_ = item;
        reloadCurrentRows(item.value("id"), oldId);
        startPuzzle(item);
        return;
    }
    auto takeIt = [this, item, oldId, &lib] {
        // Only a style that needs no download is kept to return to. Going from ready A to missing
        // B and then to missing C still keeps A, so cancelling C does not land on B.
        if (!lib.needDownload(style_)) previousStyle_ = style_;
        style_ = item;
        reloadCurrentRows(item.value("id"), oldId);
    };
    // A download that failed earlier is not restarted by picking it. The failed state is shown,
    // and retryDownload starts it again.
    if (lib.isDownloadFailed(item) && !lib.isDownloadCancelled(item)) {
        takeIt();
        setMode(LoadingMode::Failed);
    } else if (!lib.isDownloading(item)) {
        // The answer may come after this object is destroyed, hence the guarded pointer. If the
        // download did not start, the current style stays selected.
        QPointer<PuzzleViewModel> self(this);
        lib.startDownloadWithStyle(item, [self, takeIt](bool started) {
            if (self && started) takeIt();
        });
    } else {
        // The download is already running, so the pick only attaches to it and later events for
        // this id drive the mode.
        takeIt();
        setMode(LoadingMode::Downloading);
    }
}

void PuzzleViewModel::startWithStyle(const QVariantMap& style, const QVariant& categoryId)
{
    if (style.isEmpty() || !categoryId.isValid()) return;
    // When a build is possible now, the style is switched at once. Otherwise just the two ids are
    // stored.
    if (s_.library->isInitialized() && visible_) {
        int found = -1;
        for (int i = 0; i < categories_.size(); ++i)
            if (sameId(categories_[i].toMap().value("id"), categoryId)) found = i;
        if (found < 0 || sameId(style.value("id"), style_.value("id"))) return;
        const QVariant oldId = style_.value("id");
        style_ = style;
        // In the same category the list stays, so the two rows need a refresh. Another category
        // resets the whole list, and it must be switched before startPuzzle, which stores the id
        // of the selected category.
        if (found == categoryIndex_)
            reloadCurrentRows(style.value("id"), oldId);
        else
            changeStyleCategory(found);
        startPuzzle(style);
    } else if (style.contains("id")) {
        s_.settings->setValue<kPuzzleCurrentStyleCategoryKey>(categoryId.toLongLong());
        s_.settings->setValue<kPuzzleCurrentStyleKey>(style.value("id").toLongLong());
        s_.settings->synchronous();
    }
}

void PuzzleViewModel::cancelDownload()
{
    // This only asks the library to stop. The return to the previous style happens when the
    // failure event arrives marked as cancelled.
    if (!style_.isEmpty()) s_.library->cancelDownloadWithStyle(style_);
}

void PuzzleViewModel::retryDownload()
{
    // No callback is needed, as the style is already the current one and the events update the
    // mode.
    if (!style_.isEmpty() && s_.library->needDownload(style_)) s_.library->startDownloadWithStyle(style_, {});
}

bool PuzzleViewModel::showsNewBadge() const
{
    return s_.settings && s_.settings->value<kPuzzleDownloadButtonTag>();
}

void PuzzleViewModel::clearNewBadge()
{
    if (!s_.settings) return;
    s_.settings->setValue<kPuzzleDownloadButtonTag>(false);
    s_.settings->setValue<kCurrentPuzzleLibraryChecked>(true);
    s_.settings->synchronous();
}

// ---- Library events ----

void PuzzleViewModel::insertDownloaded(const QVariantMap& info)
{
    const QVariantMap payload = PuzzleManager::getPayloadWithNotification(info).toMap();
    // A promotion is already listed, because derivedItems keeps it even before its download, so
    // inserting it would show it twice.
    if (payload.isEmpty() || payload.value("ispromotion").toBool()) return;
    const QString name = info.value("categroyname").toString();
    for (int i = 0; i < categories_.size(); ++i) {
        QVariantMap cat = categories_[i].toMap();
        if (cat.value("name").toString() != name) continue;
        QVariantList items = cat.value("items").toList();
        // The new style goes right after the promotions, where the latest date would sort it. With
        // two promotions in front it lands at 2.
        int at = 0;
        while (at < items.size() && items[at].toMap().value("ispromotion").toBool()) ++at;
        items.insert(at, payload);
        // cat and items are copies, so both have to be written back for categories_ to change.
        cat["items"] = items;
        categories_[i] = cat;
        // The shown list holds the same items as its category, so the same position fits both.
        if (i == categoryIndex_) styles_.insertItem(at, payload);
        return;
    }
}

void PuzzleViewModel::onLibraryEvent(const QString& name, const QVariantMap& info)
{
    if (name == kPuzzleInitialized) {
        // While visible_ is false the event is ignored and the flag stays set, so a later report
        // can still start the puzzle.
        if (!waitingForLibrary_ || !visible_) return;
        waitingForLibrary_ = false;
        startPuzzle(std::nullopt);
        updateCategories();
        const int remembered = categoryIndex_;
        categoryIndex_ = -1;
        changeStyleCategory(remembered);
        return;
    }
    if (name == kPuzzleUpdating) {
        updateCategories();
        return;
    }
    if (name == kPuzzleNewVersionArrived) {
        // The last row of the panel leads to the style manager; it shows what is new.
        if (styles_.rowCount() > 0) styles_.refreshRow(styles_.rowCount() - 1);
        return;
    }
    if (name == kPuzzleThumbnailDownloaded) {
        if (info.value("categroyname").toString().isEmpty()) return;
        if (categoryIndex_ >= 0 && categories_[categoryIndex_].toMap().value("name") == info.value("categroyname"))
            styles_.refreshRow(styles_.rowOf(info.value("id")));
        return;
    }
    const bool download = name == kPuzzleDownloadDidStart || name == kPuzzleDownloadAtPercent ||
                          name == kPuzzleDownloadFinished || name == kPuzzleDownloadFailed;
    if (!download || style_.isEmpty() || !info.contains("id")) return;
    // Done before the id check, so a style that finishes while another is current still joins its
    // category.
    if (name == kPuzzleDownloadFinished) insertDownloaded(info);
    if (!sameId(info.value("id"), style_.value("id"))) return;
    if (name == kPuzzleDownloadFinished) {
        previousStyle_.clear();
        startPuzzle(style_);
    } else if (name == kPuzzleDownloadFailed && s_.library->isDownloadCancelled(style_)) {
        const QVariant oldId = style_.value("id");
        // The download never touched the layout, so going back needs no new build. If no earlier
        // style was kept, style_ becomes empty and save() refuses until another is picked.
        style_ = previousStyle_;
        previousStyle_.clear();
        reloadCurrentRows(oldId, style_.value("id"));
        setMode(LoadingMode::None);
    } else if (name == kPuzzleDownloadFailed) {
        setMode(LoadingMode::Failed);
    } else {
        if (name == kPuzzleDownloadAtPercent) emit progress(PuzzleManager::getPayloadWithNotification(info).toDouble());
        // Reached by both the start and percent events. The percentage is sent before the mode
        // changes.
        setMode(LoadingMode::Downloading);
    }
}

// ---- Cells ----

bool PuzzleViewModel::exchange(int first, int last)
{
    if (first == last || first < 0 || last < 0 || first >= photos_.size() || last >= photos_.size()) return false;
    photos_.swapItemsAt(first, last);
    // Pan, zoom and turn were set for the photo that was there before, so both cells start afresh.
    views_[size_t(first)] = CellView{};
    views_[size_t(last)] = CellView{};
    // The tray is told too, because the next build takes its photos from there and would otherwise
    // bring back the old order.
    if (s_.exchangeTrayPhotos) s_.exchangeTrayPhotos(first, last);
    emit cellChanged(first);
    emit cellChanged(last);
    return true;
}

bool PuzzleViewModel::rotate(int index)
{
    if (index < 0 || index >= photos_.size()) return false;
    CellView& v = views_[size_t(index)];
    v.orientation = rotatedOrientation(v.orientation);
    // The old position and zoom belonged to the former orientation, so the turned photo is centred
    // again at zoom 1.
    v.centred = true;
    v.zoom = 1.0;
    emit cellChanged(index);
    return true;
}

bool PuzzleViewModel::replace(int index, const QImage& image)
{
    // A null image is refused, so the cell keeps its photo.
    if (index < 0 || index >= photos_.size() || image.isNull()) return false;
    photos_[index] = image;
    views_[size_t(index)] = CellView{};
    emit cellChanged(index);
    return true;
}

QImage PuzzleViewModel::save()
{
    // Nothing is saved while a build or download is under way or has failed, since style_ may then
    // be ahead of the layout. The caller gets a null image and no signal is sent.
    if (mode_ != LoadingMode::None || !description_ || !style_.contains("id")) return {};
    if (s_.analytics) s_.analytics("pintu_save", style_.value("id").toString());
    // Rendering takes the current photos and views, so swaps, replacements and turns made after
    // the build are included.
    QImage out = renderCollage(*description_, photos_, views_);
    emit saved(out);
    return out;
}

}  // namespace lv::collage
