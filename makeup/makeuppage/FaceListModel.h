#pragma once
// The faces of the makeup page's photo, one row a face: its thumbnail
// (Qt::DecorationRole, null when the photo gave none), its number from 1
// (Qt::DisplayRole) and whether the page edits it (CurrentRole). Choosing
// another face changes the two rows concerned.
#include <QAbstractListModel>
#include <QImage>
#include <QList>

namespace lv::makeup {

class FaceListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { CurrentRole = Qt::UserRole + 1 };

    explicit FaceListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // `count` faces; `thumbnails` may hold fewer (the rest show their number).
    void setFaces(int count, const QList<QImage>& thumbnails, int current);
    void setCurrent(int current);
    int current() const { return current_; }

    // Whether the column of all faces is open; closed, the page shows the
    // current face alone with the number of faces. New faces open it (with
    // two or more).
    bool isOpen() const { return open_; }
    void setOpen(bool open);

signals:
    void openChanged(bool open);

private:
    int count_ = 0;
    QList<QImage> thumbnails_;
    int current_ = -1;
    bool open_ = false;
};

}  // namespace lv::makeup
