#pragma once
// How the member lists' rows look: topics (title, date), members (avatar,
// nickname, gender, age strip, follow button), messages (avatar, nickname,
// kind line, content), and the user page's header row. A click on a follow
// button or a count column reaches the source through `clicked`.
#include <QPointer>
#include <QStyledItemDelegate>

namespace lv::community {
class RowImages;
}

namespace lv::members {

class TopicsReceiver;

class MemberCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // `source`: the model the rows come from (its class decides the look);
    // `images`: where head pictures are fetched (null: initials only).
    explicit MemberCellDelegate(QObject* source, QObject* parent = nullptr,
                                const community::RowImages* images = nullptr);

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* e, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The follow button of a member row, in row coordinates.
    static QRect followButtonRect(const QRect& row);
    // The count column of a header row at `x`, or -1.
    static int headerColumnAt(const QRect& row, int columns, QPoint at);
    // The head picture of a header row, in row coordinates.
    static QRect headerPictureRect(const QRect& row) { return {row.left() + 21, row.top() + 71, 84, 84}; }
    // The avatar of a member row and of a message row.
    static QRect memberAvatarRect(const QRect& row) { return {row.left() + 10, row.top() + 15, 40, 40}; }
    static QRect messageAvatarRect(const QRect& row) { return {row.left() + 10, row.top() + 10, 29, 29}; }
    // The delete button of an own favourite's row.
    static QRect deleteButtonRect(const QRect& row) { return {row.right() - 64, row.top() + 22, 54, 26}; }

private:
    void paintHeader(QPainter* p, const QRect& r) const;
    // The favourites list a row of this table belongs to, with the row's index in it; null when the
    // row is no removable favourite.
    TopicsReceiver* favouritesOf(const QModelIndex& index, int* row) const;
    QPixmap picture(const QString& url) const;
    QObject* source_;
    QPointer<const community::RowImages> images_;
};

}  // namespace lv::members
