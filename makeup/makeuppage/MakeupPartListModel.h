#pragma once
// The rows of the makeup page's part menu: the whole look and every makeup
// part, each with whether it is applied, whether its template bar is open and
// whether it has new templates. A new set of rows with the same parts in the
// same order changes only the rows that differ (dataChanged); another set of
// parts resets the model.
#include <QAbstractListModel>
#include <QVector>

namespace lv::makeup {

class MakeupPartListModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Part {
        int id;
        QString name;  // the part's folder name (Qt::DisplayRole)
        bool on;       // the part is applied (after the last render)
        bool open;     // its template bar is open
        bool badge;    // it has new templates
    };
    enum Role { IdRole = Qt::UserRole + 1, OnRole, OpenRole, BadgeRole };

    explicit MakeupPartListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setParts(const QVector<Part>& parts);
    const Part& part(int row) const { return parts_.at(row); }
    // The row of the open part, or -1.
    int openRow() const;

private:
    QVector<Part> parts_;
};

}  // namespace lv::makeup
