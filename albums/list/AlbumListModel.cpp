/*
 * Serves the library's albums to a list view as flat rows, where row n is simply entry n of the
 * sorted list that setGroups replaces as a whole.
 */
#include "list/AlbumListModel.h"

#include "kit/Assets.h"
#include "services/AlbumRules.h"

namespace lv::albums {

int AlbumListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is itself a row, and rows have no children here.
    return parent.isValid() ? 0 : int(groups_.size());
}

QVariant AlbumListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= groups_.size()) return {};
    const lv::PhotoGroup& g = groups_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return g.type == lv::PhotoGroupSavedPhotos ? kit::tr(QStringLiteral("album_camera_roll"))
                                                   : albumDisplayName(g.name);
    case CountRole:
        return g.assetCount;
    case PosterRole:
        return g.posterPath;
    case UrlRole:
        return g.url;
    case TypeRole:
        return g.type;
    case Qt::SizeHintRole:
        return QSize(320, 66);
    default:
        return {};
    }
}

QHash<int, QByteArray> AlbumListModel::roleNames() const
{
    return {{NameRole, "name"}, {CountRole, "count"}, {PosterRole, "poster"}, {UrlRole, "url"}, {TypeRole, "type"}};
}

void AlbumListModel::setGroups(QList<lv::PhotoGroup> groups)
{
    // Sorting happens on the by-value parameter before the reset begins, so a view never sees the
    // rows in an unsorted order.
    lv::sortPhotoGroups(groups);
    beginResetModel();
    groups_ = std::move(groups);
    endResetModel();
}

}  // namespace lv::albums
