/*
 * Holds the open part's templates and decides how much of the bar has to change. setTemplates
 * first compares what a template is (sameTemplate) and resets on a difference; otherwise it
 * compares how each one stands (sameState) and signals single rows.
 */
#include "MakeupTemplateListModel.h"

namespace lv::makeup {

namespace {

bool sameTemplate(const MakeupTemplateListModel::Template& a, const MakeupTemplateListModel::Template& b)
{
    // variantCount counts as identity, so a change in the number of variants resets the whole
    // list.
    return a.index == b.index && a.node == b.node && a.title == b.title && a.custom == b.custom &&
           a.variantCount == b.variantCount;
}

bool sameState(const MakeupTemplateListModel::Template& a, const MakeupTemplateListModel::Template& b)
{
    // Variant is compared apart from selected, since stepping from variant 1 to 2 leaves the
    // template selected yet changes its icon.
    return a.locked == b.locked && a.isNew == b.isNew && a.selected == b.selected && a.variant == b.variant;
}

}  // namespace

MakeupTemplateListModel::MakeupTemplateListModel(QObject* parent) : QAbstractListModel(parent) {}

int MakeupTemplateListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(templates_.size());
}

QVariant MakeupTemplateListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= templates_.size()) return {};
    const Template& t = templates_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return t.title;
    case IndexRole:
        return t.index;
    case CustomRole:
        return t.custom;
    case LockedRole:
        return t.locked;
    case NewRole:
        return t.isNew;
    case SelectedRole:
        return t.selected;
    case VariantRole:
        return t.variant;
    default:
        return {};
    }
}

QHash<int, QByteArray> MakeupTemplateListModel::roleNames() const
{
    return {{Qt::DisplayRole, "title"}, {IndexRole, "templateIndex"}, {CustomRole, "custom"},  {LockedRole, "locked"},
            {NewRole, "isNew"},         {SelectedRole, "selected"},   {VariantRole, "variant"}};
}

void MakeupTemplateListModel::setTemplates(const QString& part, const QVector<Template>& templates)
{
    // The part is compared too: equal lists of two parts still reset, as the bar takes its icons
    // and button width from the part.
    bool same = part == part_ && templates.size() == templates_.size();
    for (int i = 0; same && i < templates.size(); ++i) same = sameTemplate(templates[i], templates_[i]);
    if (!same) {
        beginResetModel();
        // Both change inside the reset, so views rebuilding at its end see the new part with its
        // own templates.
        part_ = part;
        templates_ = templates;
        endResetModel();
        return;
    }
    for (int i = 0; i < templates.size(); ++i) {
        if (sameState(templates_[i], templates[i])) continue;
        // Stored before the signal, because the bar reads the row back while handling it. Moving
        // the selection from row 1 to row 4 signals just those two.
        templates_[i] = templates[i];
        emit dataChanged(index(i), index(i), {LockedRole, NewRole, SelectedRole, VariantRole});
    }
}

int MakeupTemplateListModel::selectedRow() const
{
    for (int i = 0; i < templates_.size(); ++i)
        if (templates_[i].selected) return i;
    return -1;
}

}  // namespace lv::makeup
