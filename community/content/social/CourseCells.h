#pragma once
// The cards of community content in lists: the course card of the course
// feed, laid out by the course's display type (0 thumbnail on the right, 1
// large picture, 2 promotion card; any other type collapses the card, its
// title included), and the one-line topic card of the group and member topic
// lists. The layouts are plain geometry (tested without drawing); the item
// delegates draw them, taking pictures from an image source.
#include "server/lvs_models.h"

#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

namespace lv::community {

enum CourseDisplayType : int32_t { kDisplayThumbnail = 0, kDisplayLargePicture = 1, kDisplayPromotion = 2 };

// The row height of a course card: 259 for the large picture, else 105.
int courseRowHeight(int32_t displayType);
inline constexpr int kPlainCourseRowHeight = 74;

// The size of a text in a font within a bound and a number of lines.
using TextSize = std::function<QSizeF(const QString& text, const QFont& font, QSizeF bound, int lines)>;
TextSize fontMetricsTextSize();

struct CourseCellLayout {
    QRectF card, hotTag, authorIcon, authorName, releaseTime, thumbnail, title, likePill, likeCount, promoTag, download,
        separator, description;
    bool hotShown = false, likeShown = false, promoShown = false;
    QString titleText, likeText, timeText, authorText, descriptionText;
};
CourseCellLayout layoutCourseCell(const server::LVSCourse& course, const TextSize& size,
                                  std::optional<QDateTime> now = {});

struct PlainCourseCellLayout {
    QRectF card, essenceTag, hotTag, pictureTag, topTag, title, nick, level, time, likeCount, likeIcon;
    bool topShown = false, essenceShown = false, hotShown = false, pictureShown = false, levelShown = false;
    QString titleText, nickText, timeText, likeText;
};
// width: the cell's (and its content view's) width.
PlainCourseCellLayout layoutPlainCourseCell(const server::LVSCourse& course, double width, bool useReplyDate,
                                            const TextSize& size, std::optional<QDateTime> now = {});

// A picture by address (null when not at hand yet: the default is drawn).
using ImageSource = std::function<QImage(const QString& url)>;

// Draws one course card (thumbnail, large picture or promotion) with its top
// left corner at `origin`.
void paintCourseCell(QPainter* p, const QPointF& origin, const server::LVSCourse& course, const ImageSource& images);

// Draws one plain course card (the topic lists' one-line card) for a row
// `width` wide, with the row's top left corner at `origin`.
void paintPlainCourseCell(QPainter* p, const QPointF& origin, double width, const server::LVSCourse& course,
                          bool useReplyDate);

// The course feed's rows (items under ListViewReceiver::kItemRole or
// Qt::DisplayRole as LVSCoursePtr).
class CourseCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CourseCellDelegate(ImageSource images = {}, QObject* parent = nullptr);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ImageSource images_;
};

class PlainCourseCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit PlainCourseCellDelegate(bool useReplyDate = false, QObject* parent = nullptr);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    bool useReplyDate_;
};

// The fonts of the cards.
QFont courseTitleFont();        // bold 14
QFont courseLikeFont();         // Arial 12
QFont courseDescriptionFont();  // 13

}  // namespace lv::community
