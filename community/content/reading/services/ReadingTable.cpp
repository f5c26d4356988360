/*
 * Shows rows supplied by a RowSource in a list view and loads the pictures they paint. RowsModel
 * flattens sections and rows into one list, the delegate hands each painting call back to the
 * source, and ReadingTable turns mouse releases into taps or long presses on a section and row.
 * RowImages answers from its cache or starts a fetch; the bytes are decoded in the background and
 * arrived() tells that a repaint will show more. The source must outlive the table, and reload()
 * has to follow a change in its row counts.
 */
#include "ReadingTable.h"

#include "kit/Assets.h"

#include "server/lvs_manager.h"

#include "platform/dispatch.h"
#include "platform/image.h"

#include <QBuffer>
#include <QDateTime>
#include <QGuiApplication>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace lv::community {

RowsModel::RowsModel(RowSource* source, QObject* parent) : QAbstractListModel(parent), source_(source) {}

int RowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant RowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const auto& r = rows_[index.row()];
    if (role == SectionRole) return r.first;
    if (role == RowRole) return r.second;
    // Rounded up so that a row of 43.2 gets 44 and its last line isn't cut. The width is left 0
    // because the delegate puts in the real one.
    if (role == Qt::SizeHintRole) return QSize(0, int(std::ceil(source_->rowHeight(r.first, r.second))));
    return {};
}

// Lists the pairs in section order: sections with 2 and 1 rows become (0,0), (0,1), (1,0). The
// counts are copied here, so the model doesn't notice later changes in the source by itself.
void RowsModel::reload()
{
    beginResetModel();
    rows_.clear();
    const int sections = source_->sectionCount();
    for (int s = 0; s < sections; ++s) {
        const int n = source_->rowCount(s);
        for (int r = 0; r < n; ++r) rows_.push_back({s, r});
    }
    endResetModel();
}

int RowsModel::indexOf(int section, int row) const
{
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i].first == section && rows_[i].second == row) return i;
    return -1;
}

namespace {
// Lets the source paint in row coordinates, with (0, 0) at the row's top left corner, the same
// origin tapRow() uses for its position.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(RowSource* source, QObject* parent) : QStyledItemDelegate(parent), source_(source) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Clipped before the translation, since option.rect is in viewport coordinates. It keeps a
        // row that paints too far from running into its neighbours.
        p->setClipRect(option.rect);
        p->translate(option.rect.topLeft());
        source_->paintRow(*p, QRectF(0, 0, option.rect.width(), option.rect.height()),
                          index.data(RowsModel::SectionRole).toInt(), index.data(RowsModel::RowRole).toInt());
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QSize(option.rect.width(), index.data(Qt::SizeHintRole).toSize().height());
    }

private:
    RowSource* source_;
};
}  // namespace

ReadingTable::ReadingTable(RowSource* source, QWidget* parent)
    : kit::ListView(parent), source_(source), model_(new RowsModel(source, this))
{
    setModel(model_);
    setItemDelegate(new RowDelegate(source, this));
    setUniformItemSizes(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
    viewport()->setAutoFillBackground(false);
}

void ReadingTable::reload()
{
    // Read before the model reset and put back after it, so the reader stays at the same place;
    // the scroll bar limits the value to its range if the list got shorter.
    const int y = verticalScrollBar()->value();
    model_->reload();
    verticalScrollBar()->setValue(y);
    viewport()->update();
}

void ReadingTable::scrollTo(int section, int row, bool top)
{
    const int i = model_->indexOf(section, row);
    if (i >= 0) scrollToTop(), QListView::scrollTo(model_->index(i), top ? PositionAtTop : PositionAtCenter);
}

QRect ReadingTable::rowRect(int section, int row) const
{
    const int i = model_->indexOf(section, row);
    // The rectangle is in viewport coordinates and moves with scrolling; an unknown row gives an
    // empty one, which callers can test.
    return i < 0 ? QRect() : visualRect(model_->index(i));
}

void ReadingTable::mousePressEvent(QMouseEvent* e)
{
    pressAt_ = QDateTime::currentMSecsSinceEpoch();
    pressPos_ = e->position().toPoint();
    kit::ListView::mousePressEvent(e);
}

void ReadingTable::mouseReleaseEvent(QMouseEvent* e)
{
    kit::ListView::mouseReleaseEvent(e);
    const QPoint pos = e->position().toPoint();
    // The distance is the sum of both axes: 5 across and 3 down make 8 and still count as a tap, 5
    // and 4 make 9 and are a drag.
    if ((pos - pressPos_).manhattanLength() > 8) return;  // a drag
    const QModelIndex idx = indexAt(pos);
    if (!idx.isValid()) return;
    const int s = idx.data(RowsModel::SectionRole).toInt(), r = idx.data(RowsModel::RowRole).toInt();
    const QRect rect = visualRect(idx);
    // The length is measured at release, so a long press is reported when the finger lifts, not
    // after 600 ms of holding.
    if (QDateTime::currentMSecsSinceEpoch() - pressAt_ >= 600)
        source_->longPressRow(s, r);
    else
        source_->tapRow(s, r, QPointF(pos - rect.topLeft()));
}

// ---- pictures ----

RowImages::RowImages(server::LVSManager* manager, QObject* parent) : QObject(parent), manager_(manager)
{
    if (!manager_) return;
    connect(manager_, &server::LVSManager::taskCompleted, this,
            [this](server::LVSTaskPtr t, server::LVSTaskResponsePtr r) {
                // The manager reports tasks that others started too; only ids noted in get()
                // belong here. take() also forgets the id, so a task is handled once.
                if (!t || !tasks_.contains(t->tid())) return;
                const QString url = tasks_.take(t->tid());
                if (!r || r->error || !r->result || r->result->isEmpty()) return;
                decodeLater(url, r->result->last().toByteArray());
            });
    connect(manager_, &server::LVSManager::taskRemoved, this, [this](server::LVSTaskPtr t) {
        if (t) tasks_.remove(t->tid());
    });
}

RowImages::~RowImages()
{
    if (!manager_) return;
    // The ids are copied and the table emptied first, so a taskRemoved sent during removeTasks()
    // finds nothing left to remove.
    const QList<int32_t> ids = tasks_.keys();
    tasks_.clear();
    if (!ids.isEmpty()) manager_->removeTasks(ids);
}

QPixmap RowImages::get(const QString& url) const
{
    if (url.isEmpty() || !manager_) return {};
    const auto it = images_.constFind(url);
    if (it != images_.constEnd()) return *it;
    // The null entry marks the address as asked, so repainting a row doesn't start the fetch
    // again. It also stays when the fetch or decoding fails, and later calls keep returning a null
    // picture.
    images_.insert(url, QPixmap());  // asked once
    const auto r = manager_->getImageSource(url, true, 0);
    if (!r) return {};
    if (r->items && !r->items->isEmpty())
        decodeLater(url, r->items->last().toByteArray());  // cached: still decoded off the main thread
    else if (r->taskId > 0)
        tasks_.insert(r->taskId, url);
    return {};
}

void RowImages::decodeLater(const QString& url, const QByteArray& bytes) const
{
    // The result may come after this object is gone, so it is reached only through the guarded
    // pointer; the background part uses nothing but its own copy of the bytes.
    QPointer<RowImages> self(const_cast<RowImages*>(this));
    runInBackground(
        self.data(),
        [bytes] {
            QBuffer buf;
            buf.setData(bytes);
            buf.open(QIODevice::ReadOnly);
            QImageReader reader(&buf);
            const QSize s = reader.size();
            // The size comes from the picture's header, so one with a side over kMaxSide is turned
            // down before memory is taken for its pixels. The null image returned here is dropped
            // in decoded().
            if (!s.isValid() || s.width() > kMaxSide || s.height() > kMaxSide) return QImage();
            return readPicture(reader);
        },
        [self, url](const QImage& img) {
            if (self) self->decoded(url, img);
        });
}

void RowImages::decoded(const QString& url, const QImage& image)
{
    if (image.isNull()) return;
    // Replaces the null entry left by get(), so the next paint finds the picture.
    images_.insert(url, QPixmap::fromImage(image));
    emit arrived();
}

// ---- painting ----

namespace paint {

QColor color(const QString& hex, double alpha)
{
    QString h = hex.trimmed();
    // The leading # is optional: "#d490c3" and "d490c3" give the same colour.
    if (h.startsWith(QLatin1Char('#'))) h = h.mid(1);
    QColor c(QStringLiteral("#") + h);
    c.setAlphaF(float(alpha));
    return c;
}

QFont font(double size, bool bold)
{
    QFont f = QGuiApplication::font();
    // Qt needs a pixel size above zero, so 13.5 becomes 14 and 0.2 becomes 1.
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setBold(bold);
    return f;
}

double text(QPainter& p, const QRectF& rect, const QString& t, double size, const QString& hex, int flags, bool bold)
{
    p.setFont(font(size, bold));
    p.setPen(color(hex));
    QRectF used;
    p.drawText(rect, flags, t, &used);
    // The height actually used, which can differ from rect's, lets a caller place the next item
    // under wrapped text.
    return used.height();
}

void image(QPainter& p, const QRectF& rect, const QString& name, const QString& placeholderHex)
{
    const QPixmap pm = kit::image(name);
    if (!pm.isNull()) {
        p.drawPixmap(rect, pm, QRectF(pm.rect()));
        return;
    }
    if (!placeholderHex.isEmpty()) p.fillRect(rect, color(placeholderHex));
}

void picture(QPainter& p, const QRectF& rect, const QPixmap& pix, const QString& defaultName, double radius)
{
    // The clip set below would otherwise stay on the painter and cut what is drawn next.
    p.save();
    if (radius > 0) {
        QPainterPath path;
        path.addRoundedRect(rect, radius, radius);
        p.setClipPath(path, Qt::IntersectClip);
    } else {
        p.setClipRect(rect, Qt::IntersectClip);
    }
    if (pix.isNull()) {
        p.fillRect(rect, color("d9d9d9"));
        const QPixmap def = kit::image(defaultName);
        if (!def.isNull()) {
            // The default picture is fitted whole inside the grey area, keeping its shape.
            const QSizeF s = def.size().scaled(rect.size().toSize(), Qt::KeepAspectRatio);
            p.drawPixmap(QRectF(rect.center() - QPointF(s.width() / 2, s.height() / 2), s), def, QRectF(def.rect()));
        }
    } else {
        // A real picture covers the whole rectangle and the clip cuts the rest: 200 x 100 in a 50
        // x 50 rectangle is drawn at 100 x 50, centred, losing 25 on each side.
        const QSizeF s = QSizeF(pix.size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
        p.drawPixmap(QRectF(rect.center() - QPointF(s.width() / 2, s.height() / 2), s), pix, QRectF(pix.rect()));
    }
    p.restore();
}

void line(QPainter& p, const QRectF& rect, const QString& hex)
{
    p.fillRect(rect, color(hex));
}

}  // namespace paint

}  // namespace lv::community
