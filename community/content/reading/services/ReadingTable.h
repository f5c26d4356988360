#pragma once
// The tables of the reading screens: a list view over a flat list model of
// (section, row) entries whose rows a screen paints itself, with row heights
// from the screen's layout, taps with their position inside the row, long
// presses, pull-to-refresh and load-more.
#include "kit/ListView.h"

#include <QAbstractListModel>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>

class QPainter;

namespace lv::server {
class LVSManager;
}

namespace lv::community {

class RowSource {
public:
    virtual ~RowSource() = default;
    virtual int sectionCount() const = 0;
    virtual int rowCount(int section) const = 0;
    virtual double rowHeight(int section, int row) const = 0;
    virtual void paintRow(QPainter& p, const QRectF& rect, int section, int row) const = 0;
    // A tap at `pos` inside the row (row coordinates).
    virtual void tapRow(int section, int row, QPointF pos) = 0;
    virtual void longPressRow(int section, int row)
    {
        Q_UNUSED(section)
        Q_UNUSED(row)
    }
};

// One entry per row of every section, in order.
class RowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { SectionRole = Qt::UserRole + 1, RowRole };
    explicit RowsModel(RowSource* source, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Rebuilds the entries from the source.
    void reload();
    // The flat index of (section, row), or -1.
    int indexOf(int section, int row) const;

private:
    RowSource* source_;
    QVector<QPair<int, int>> rows_;
};

class ReadingTable : public kit::ListView {
    Q_OBJECT
public:
    explicit ReadingTable(RowSource* source, QWidget* parent = nullptr);
    RowsModel* rows() const { return model_; }
    void reload();
    using kit::ListView::scrollTo;  // the view's own scrollTo(index) stays in reach
    void scrollTo(int section, int row, bool top = true);
    // A row's rectangle in the table's viewport (empty when not laid out).
    QRect rowRect(int section, int row) const;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    RowSource* source_;
    RowsModel* model_;
    qint64 pressAt_ = 0;
    QPoint pressPos_;
};

// Pictures of rows fetched through the community manager or found in its
// cache, always decoded off the main thread (at most kMaxSide on a side)
// and kept for the screen's life.
class RowImages : public QObject {
    Q_OBJECT
public:
    RowImages(server::LVSManager* manager, QObject* parent = nullptr);
    ~RowImages() override;
    static constexpr int kMaxSide = 4096;
    // The picture, or a null pixmap while it is fetched and decoded (or for
    // no address, or a picture that cannot be read); arrived() says when
    // one is ready.
    QPixmap get(const QString& url) const;

signals:
    void arrived();

private:
    void decodeLater(const QString& url, const QByteArray& bytes) const;
    void decoded(const QString& url, const QImage& image);
    server::LVSManager* manager_;
    mutable QHash<QString, QPixmap> images_;
    mutable QHash<int32_t, QString> tasks_;
};

// Painting helpers (points; colours as six hex digits).
namespace paint {
QColor color(const QString& hex, double alpha = 1.0);
QFont font(double size, bool bold = false);
// Draws `text` in `rect` with Qt alignment/wrap `flags`; returns the used height.
double text(QPainter& p, const QRectF& rect, const QString& text, double size, const QString& hex, int flags,
            bool bold = false);
// The named image scaled to `rect`, or a flat placeholder box.
void image(QPainter& p, const QRectF& rect, const QString& name, const QString& placeholderHex = "e6e6e6");
// A picture drawn aspect-filled and clipped to `rect`, or the named default image.
void picture(QPainter& p, const QRectF& rect, const QPixmap& pix, const QString& defaultName, double radius = 0);
void line(QPainter& p, const QRectF& rect, const QString& hex);
}  // namespace paint

}  // namespace lv::community
