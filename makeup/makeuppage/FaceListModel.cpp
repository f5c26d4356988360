/*
 * Holds the faces and the open state, and tells its views no more than what changed. setFaces
 * resets the whole model and then settles the open state, setCurrent announces the rows whose flag
 * flipped, and setOpen emits openChanged without touching a row.
 */
#include "FaceListModel.h"

namespace lv::makeup {

FaceListModel::FaceListModel(QObject* parent) : QAbstractListModel(parent) {}

int FaceListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count_;
}

QVariant FaceListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count_) return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
        return QString::number(row + 1);
    case Qt::DecorationRole:
        return row < thumbnails_.size() ? thumbnails_.at(row) : QImage();
    case CurrentRole:
        return row == current_;
    default:
        return {};
    }
}

QHash<int, QByteArray> FaceListModel::roleNames() const
{
    return {{Qt::DisplayRole, "number"}, {Qt::DecorationRole, "thumbnail"}, {CurrentRole, "current"}};
}

void FaceListModel::setFaces(int count, const QList<QImage>& thumbnails, int current)
{
    beginResetModel();
    count_ = std::max(0, count);
    thumbnails_ = thumbnails;
    current_ = current;
    endResetModel();
    // Comes after the reset has ended, so a listener of openChanged finds the new rows. An open
    // box closes here when the new photo has fewer than two faces.
    setOpen(count_ >= 2);
}

void FaceListModel::setOpen(bool open)
{
    // With one face a request to open turns into false, and a closed box then returns without a
    // signal.
    open = open && count_ >= 2;
    if (open == open_) return;
    open_ = open;
    emit openChanged(open);
}

void FaceListModel::setCurrent(int current)
{
    if (current == current_) return;
    const int old = current_;
    current_ = current;
    // Going from -1 to 2 announces row 2 alone, as -1 fails the range test. current_ is already
    // set, so handlers read the new flags.
    for (int row : {old, current})
        if (row >= 0 && row < count_) emit dataChanged(index(row), index(row), {CurrentRole});
}

}  // namespace lv::makeup
