#pragma once
// How the member lists' rows look: topics (title, date), members (avatar,
// nickname, gender, age strip, follow button), messages (avatar, nickname,
// kind line, content), and the user page's header row. A click on a follow
// button or a count column reaches the source through `clicked`.
#include <QStyledItemDelegate>

namespace lv::members {

class MemberCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // `source`: the model the rows come from (its class decides the look).
    explicit MemberCellDelegate(QObject* source, QObject* parent = nullptr);

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* e, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The follow button of a member row, in row coordinates.
    static QRect followButtonRect(const QRect& row);
    // The count column of a header row at `x`, or -1.
    static int headerColumnAt(const QRect& row, int columns, QPoint at);

private:
    void paintHeader(QPainter* p, const QRect& r) const;
    QObject* source_;
};

}  // namespace lv::members
