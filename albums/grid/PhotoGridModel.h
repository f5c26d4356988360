#pragma once
// The grid of one album as a flat list: per month a header item (28 points)
// followed by its rows of up to four photos (heights 79 / 80 / 95 by the
// month rule). Photos are addressed by section and index within the month,
// or by their index among all photos (newest first).
#include "services/AlbumRules.h"

#include <QAbstractListModel>

namespace lv::albums {

class PhotoGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, SectionRole, RowRole, PathsRole, HeaderRole };
    enum Kind { Header = 0, Row = 1 };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Shows the photos grouped by month (replacing what was shown).
    void setPhotos(const QList<lv::PhotoAsset>& photos);
    void clear();
    const QList<MonthSection>& sections() const { return sections_; }
    // Every photo, newest first (the order of the large view).
    const QList<lv::PhotoAsset>& allPhotos() const { return all_; }
    int photoCount() const { return int(all_.size()); }
    // The photo of a month, or null; its index among all photos, or -1.
    const lv::PhotoAsset* photoAt(int section, int index) const;
    int globalIndex(int section, int index) const;
    // The list item of a month's row, and the month and row of an item.
    int itemOf(int section, int row) const;
    // The header text "%04d-%02d (%d%@)" with `unit`.
    static QString headerText(const MonthSection& s, const QString& unit);

private:
    struct Item {
        int kind, section, row;
    };
    QList<MonthSection> sections_;
    QList<lv::PhotoAsset> all_;
    QList<Item> items_;
};

}  // namespace lv::albums
