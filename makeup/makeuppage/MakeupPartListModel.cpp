/*
 * Holds the part rows and turns each new list into the smallest notice its views need. setParts
 * compares ids and names first: a difference there resets the model, otherwise rows are compared
 * by their flags and signalled singly.
 */
#include "MakeupPartListModel.h"

namespace lv::makeup {

MakeupPartListModel::MakeupPartListModel(QObject* parent) : QAbstractListModel(parent) {}

int MakeupPartListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent, meaning a row, has no children.
    return parent.isValid() ? 0 : int(parts_.size());
}

QVariant MakeupPartListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= parts_.size()) return {};
    const Part& p = parts_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return p.name;
    case IdRole:
        return p.id;
    case OnRole:
        return p.on;
    case OpenRole:
        return p.open;
    case BadgeRole:
        return p.badge;
    default:
        return {};
    }
}

QHash<int, QByteArray> MakeupPartListModel::roleNames() const
{
    return {{Qt::DisplayRole, "name"}, {IdRole, "partId"}, {OnRole, "on"}, {OpenRole, "open"}, {BadgeRole, "badge"}};
}

void MakeupPartListModel::setParts(const QVector<Part>& parts)
{
    bool sameParts = parts.size() == parts_.size();
    for (int i = 0; sameParts && i < parts.size(); ++i)
        sameParts = parts[i].id == parts_[i].id && parts[i].name == parts_[i].name;
    if (!sameParts) {
        beginResetModel();
        parts_ = parts;
        endResetModel();
        return;
    }
    for (int i = 0; i < parts.size(); ++i) {
        Part& old = parts_[i];
        const Part& now = parts[i];
        if (old.on == now.on && old.open == now.open && old.badge == now.badge) continue;
        // Stored before the signal, since listeners read the row back at once. Moving the open
        // flag from row 2 to row 5 signals row 2 first, when openRow gives -1, and then row 5.
        old = now;
        emit dataChanged(index(i), index(i), {OnRole, OpenRole, BadgeRole});
    }
}

int MakeupPartListModel::openRow() const
{
    for (int i = 0; i < parts_.size(); ++i)
        if (parts_[i].open) return i;
    return -1;
}

}  // namespace lv::makeup
