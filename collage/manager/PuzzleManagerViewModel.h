#pragma once
// The style manager screen's state: its own snapshot of the library by
// category (no promotions; styles that fit the tray's photo count; those
// needing a download first, then the latest published, those expiring before
// those that never do, then by id), the selected tab with its "new" marks,
// and one action per style that downloads, cancels or applies it.
//
// A style is addressed by its row in the shown list; every row is checked
// against the list as it is now (the list is rebuilt when an update ends).
#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QVariantMap>

#include <functional>

class GlobalConfig;

namespace lv::collage {

class PuzzleManager;

class StyleGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles {
        StyleRole = Qt::UserRole + 1,
        ThumbnailRole,
        StateRole,  // 0 installed (apply), 1 needs a download, 2 downloading
        PercentRole,
        IsNewRole,
        FailedRole,
    };
    explicit StyleGridModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(items_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    void setItems(QVariantList items);
    const QVariantList& items() const { return items_; }
    void refreshRow(int row);
    PuzzleManager* library = nullptr;
    int photoCount = 0;

private:
    QVariantList items_;
    mutable QHash<qint64, QImage> thumbnails_;  // read once per style, not at every paint
};

class PuzzleManagerViewModel : public QObject {
    Q_OBJECT
public:
    struct Services {
        PuzzleManager* library = nullptr;
        GlobalConfig* settings = nullptr;
        int photoCount = 0;  // photos in the tray when the screen loaded
    };
    PuzzleManagerViewModel(Services services, int categoryIndex, QObject* parent = nullptr);

    const QVariantList& categories() const { return categories_; }
    QStringList categoryTitles() const;
    // Whether tab n shows a "new" mark (never the open tab).
    bool categoryIsNew(int n) const;
    int styleCategoryIndex() const { return categoryIndex_; }
    StyleGridModel* styles() { return &grid_; }

    void styleCategoryClicked(int index);
    void changeStyleCategory(int index);
    // Download, cancel or apply the style in `row` of the shown list.
    void downloadStyle(int row);

    // The filtered, ordered styles of one category (for tests too).
    static QVariantList listedStyles(const QVariantList& items, const PuzzleManager& library, int photoCount);

signals:
    void categoriesChanged();
    void styleCategoryIndexChanged(int index);
    // An installed style was chosen: the editor applies it, the screen closes.
    void applyStyle(const QVariantMap& style, const QVariant& categoryId);
    // A download started from here was allowed (the large view refreshes).
    void downloadStarted(int row);
    // A style's state changed (download events), by row in the shown list.
    void rowChanged(int row);

private:
    void updateCategories();
    void onLibraryEvent(const QString& name, const QVariantMap& info);
    int rowOfNotification(const QVariantMap& info) const;

    Services s_;
    QVariantList categories_;
    int categoryIndex_ = -1;
    int requestedIndex_ = 0;
    StyleGridModel grid_;
};

}  // namespace lv::collage
