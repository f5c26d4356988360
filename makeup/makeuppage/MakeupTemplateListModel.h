#pragma once
// The rows of the makeup page's open template bar: one template of the open
// part each, with its title, whether it is the custom entry, locked, new or
// selected, and the selected variant. The same templates of the same part in
// the same order change only the rows that differ (dataChanged); another part
// or another list resets the model.
#include <QAbstractListModel>
#include <QVariantMap>
#include <QVector>

namespace lv::makeup {

class MakeupTemplateListModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Template {
        int index;  // index in the part's list (the tap target)
        QVariantMap node;
        QString title;  // Qt::DisplayRole
        bool custom;
        bool locked;
        bool isNew;
        bool selected;
        int variant;  // 1.. when selected, else 0
        int variantCount;
    };
    enum Role { IndexRole = Qt::UserRole + 1, CustomRole, LockedRole, NewRole, SelectedRole, VariantRole };

    explicit MakeupTemplateListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The templates of `part` (its folder name); an empty part closes the bar.
    void setTemplates(const QString& part, const QVector<Template>& templates);
    const QString& part() const { return part_; }
    const Template& at(int row) const { return templates_.at(row); }
    // The row of the selected template, or -1.
    int selectedRow() const;

private:
    QString part_;
    QVector<Template> templates_;
};

}  // namespace lv::makeup
