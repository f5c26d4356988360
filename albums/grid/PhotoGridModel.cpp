/*
 * Turns a list of photos into the flat item list that a list view needs. setPhotos() groups them
 * by month and builds three lists together: the months, the photos in one run, and one item per
 * header or row. Items hold just section and row numbers, so data() looks the photos up in the
 * months when asked. The three lists have to change together, inside a model reset.
 */
#include "grid/PhotoGridModel.h"

#include "kit/Assets.h"

#include <QSize>

namespace lv::albums {

int PhotoGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(items_.size());
}

QVariant PhotoGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= items_.size()) return {};
    const Item& it = items_[index.row()];
    const MonthSection& s = sections_[it.section];
    switch (role) {
    case KindRole:
        return it.kind;
    case SectionRole:
        return it.section;
    case RowRole:
        return it.row;
    case HeaderRole:
    case Qt::DisplayRole:
        // A month with a single photo takes the singular unit text.
        return it.kind == Header ? headerText(s, kit::tr(s.photos.size() == 1 ? QStringLiteral("photo_unit_one")
                                                                              : QStringLiteral("photo_unit")))
                                 : QVariant();
    case PathsRole: {
        QStringList paths;
        if (it.kind == Row)
            for (int k = 0; k < 4; ++k) {
                // Row 1 covers photos 4 to 7 of its month; with 6 photos the loop stops after two
                // paths.
                const int i = it.row * 4 + k;
                if (i >= s.photos.size()) break;
                paths << s.photos[i].path;
            }
        return paths;
    }
    case Qt::SizeHintRole:
        // The row height depends on the row's place among the month's rows, so both numbers go in.
        return QSize(320,
                     it.kind == Header ? kSectionHeaderHeight : rowHeight(it.row, rowsForMonth(int(s.photos.size()))));
    default:
        return {};
    }
}

void PhotoGridModel::setPhotos(const QList<lv::PhotoAsset>& photos)
{
    beginResetModel();
    sections_ = groupByMonth(photos);
    all_.clear();
    items_.clear();
    for (int s = 0; s < sections_.size(); ++s) {
        all_ << sections_[s].photos;
        // Headers carry row -1, so itemOf(section, -1) finds the header and no photo row can be
        // mistaken for it.
        items_.append({Header, s, -1});
        const int rows = rowsForMonth(int(sections_[s].photos.size()));
        for (int r = 0; r < rows; ++r) items_.append({Row, s, r});
    }
    endResetModel();
}

void PhotoGridModel::clear()
{
    beginResetModel();
    sections_.clear();
    all_.clear();
    items_.clear();
    endResetModel();
}

const lv::PhotoAsset* PhotoGridModel::photoAt(int section, int index) const
{
    if (section < 0 || section >= sections_.size()) return nullptr;
    if (index < 0 || index >= sections_[section].photos.size()) return nullptr;
    // Points into sections_, so it must not be kept across setPhotos() or clear().
    return &sections_[section].photos[index];
}

int PhotoGridModel::globalIndex(int section, int index) const
{
    if (!photoAt(section, index)) return -1;
    int n = index;
    // Adds up the earlier months: after a first month of 5 photos, index 2 of section 1 is photo 7
    // overall. This fits allPhotos(), which is joined in the same order.
    for (int s = 0; s < section; ++s) n += int(sections_[s].photos.size());
    return n;
}

int PhotoGridModel::itemOf(int section, int row) const
{
    for (int i = 0; i < items_.size(); ++i)
        if (items_[i].section == section && items_[i].row == row) return i;
    return -1;
}

QString PhotoGridModel::headerText(const MonthSection& s, const QString& unit)
{
    // Year 2024, month 3 and 12 photos give "2024-03 (12", then the unit and the closing bracket.
    return QStringLiteral("%1-%2 (%3%4)")
        .arg(s.key.year, 4, 10, QLatin1Char('0'))
        .arg(s.key.month, 2, 10, QLatin1Char('0'))
        .arg(s.photos.size())
        .arg(unit);
}

}  // namespace lv::albums
