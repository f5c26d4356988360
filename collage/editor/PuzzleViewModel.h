#pragma once
// The collage editor's state and actions: the start style, builds of layout
// descriptions on a worker (latest wins), the style bar's categories and
// panel, downloads of styles that need one, the cell edits (swap, rotate,
// replace) and the 720 x 960 render that Save hands on.
//
// The build counter is atomic: a worker reads it before and after building.
// When no start style exists the editor does not wait forever: it ends its
// loading state and says so (noStyleMessage).
#include "PuzzleLayout.h"

#include <QAbstractListModel>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class GlobalConfig;

namespace lv::collage {

class PuzzleManager;

// Cell tags start here; photoArray index = tag - kFirstCellTag.
inline constexpr int kFirstCellTag = 8526;

// Loading view modes.
enum class LoadingMode { None = 0, Building = 1, Downloading = 2, Failed = 3 };

// The style panel: the styles of the selected category.
class StyleListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { IdRole = Qt::UserRole + 1, ThumbnailRole, IsCurrentRole, IsPromotionRole, StyleRole };
    explicit StyleListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(items_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setItems(QVariantList items);
    const QVariantList& items() const { return items_; }
    // Row of the first item with that id, or -1.
    int rowOf(const QVariant& id) const;
    void insertItem(int row, const QVariantMap& item);
    void refreshRow(int row);
    // Thumbnails and the current style come from outside.
    std::function<QImage(const QVariantMap&)> thumbnail;
    std::function<bool(const QVariantMap&)> isCurrent;

private:
    QVariantList items_;
    mutable QHash<qint64, QImage> thumbnails_;  // read once per style, not at every paint
};

class PuzzleViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int loadingMode READ loadingModeValue NOTIFY loadingModeChanged)
public:
    struct Services {
        PuzzleManager* library = nullptr;
        GlobalConfig* settings = nullptr;
        // The tray's photos in order, and the swap of two of them.
        std::function<QList<QImage>()> trayPhotos;
        std::function<void(int, int)> exchangeTrayPhotos;
        std::function<void(const QString& event, const QString& label)> analytics;
    };

    explicit PuzzleViewModel(Services services, QObject* parent = nullptr);
    ~PuzzleViewModel() override;

    const Services& services() const { return s_; }
    // The screen became visible: start with the library's start style (now,
    // or once the library is read).
    void start();
    void setVisible(bool visible) { visible_ = visible; }

    // ---- state ----
    const QVariantMap& style() const { return style_; }
    const std::optional<PuzzleDescription>& description() const { return description_; }
    const QList<QImage>& photoArray() const { return photos_; }
    const std::vector<CellView>& cellViews() const { return views_; }
    std::vector<CellView>& cellViews() { return views_; }
    LoadingMode loadingMode() const { return mode_; }
    int loadingModeValue() const { return int(mode_); }
    // The message shown when there is no style to start with (empty otherwise).
    QString noStyleMessage() const { return noStyleMessage_; }
    bool canSave() const { return description_.has_value() && mode_ == LoadingMode::None; }
    bool isCurrentDownloadCancelled() const;
    // The current style's download progress, whole percent.
    int downloadPercent() const;

    // ---- style bar ----
    const QVariantList& categories() const { return categories_; }
    QStringList categoryTitles() const;
    int styleCategoryIndex() const { return categoryIndex_; }
    StyleListModel* styles() { return &styles_; }
    bool panelVisible() const { return panelVisible_; }
    void togglePanel();
    // A category button: shows the panel or keeps it, selects the category.
    void styleCategoryClicked(int index);
    void changeStyleCategory(int index);
    // A style in the panel (row of the selected category).
    void selectStyleRow(int row);
    // From the style manager screen.
    void startWithStyle(const QVariantMap& style, const QVariant& categoryId);
    void cancelDownload();
    void retryDownload();
    // The "more" button clears the "new" mark.
    bool showsNewBadge() const;
    void clearNewBadge();

    // ---- cells ----
    // Swaps the photos of two cells (indices into photoArray), also in the tray.
    bool exchange(int first, int last);
    // A quarter turn clockwise of a cell's photo (the tray keeps it unturned).
    bool rotate(int index);
    // A replacement photo for a cell.
    bool replace(int index, const QImage& image);

    // The long-press guide shows once per installation, on the first drag
    // inside a cell: true once (and settings key 28 is cleared then).
    bool takeLongPressGuide();

    // ---- saving ----
    // The collage as rendered, or a null image when saving is not possible now.
    QImage save();

signals:
    void loadingModeChanged(int mode);
    // A new description was laid out: the view rebuilds its canvas.
    void layoutChanged();
    // One cell's photo changed (swap, rotate, replace).
    void cellChanged(int index);
    void categoriesChanged();
    void styleCategoryIndexChanged(int index);
    void panelVisibleChanged(bool visible);
    void noStyleMessageChanged(const QString& message);
    void saved(const QImage& image);
    void progress(double fraction);

private:
    void startPuzzle(const std::optional<QVariantMap>& style);
    void setMode(LoadingMode m);
    void updateCategories();
    void onLibraryEvent(const QString& name, const QVariantMap& info);
    void insertDownloaded(const QVariantMap& info);
    bool sameId(const QVariant& a, const QVariant& b) const;
    void reloadCurrentRows(const QVariant& a, const QVariant& b);

    Services s_;
    QVariantMap style_;
    QVariantMap previousStyle_;
    std::optional<PuzzleDescription> description_;
    QList<QImage> photos_;
    std::vector<CellView> views_;
    LoadingMode mode_ = LoadingMode::None;
    std::shared_ptr<std::atomic<int>> reference_;
    bool visible_ = true;
    bool started_ = false;
    bool waitingForLibrary_ = false;
    bool longPressTip_ = false;  // key 28 as read when the editor was made
    QString noStyleMessage_;
    QVariantList categories_;
    int categoryIndex_ = -1;
    bool panelVisible_ = false;
    StyleListModel styles_;
    QMetaObject::Connection libraryConnection_;
};

}  // namespace lv::collage
