#pragma once
// The albums of the list screen, in the kept order (photo_library.h).
#include "platform/photo_library.h"

#include <QAbstractListModel>

namespace lv::albums {

class AlbumListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, CountRole, PosterRole, UrlRole, TypeRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Sorts and shows `groups`, replacing what was shown.
    void setGroups(QList<lv::PhotoGroup> groups);
    const QList<lv::PhotoGroup>& groups() const { return groups_; }
    lv::PhotoGroup groupAt(int row) const { return groups_.value(row); }

private:
    QList<lv::PhotoGroup> groups_;
};

}  // namespace lv::albums
