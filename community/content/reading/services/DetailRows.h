#pragma once
// The rows the course and topic tables share: spacers, content parts, the
// like and reply bar, section comments in their bubble and the closing row.
// Each returns the hit areas of its buttons (row coordinates).
#include "MakeupTryOn.h"
#include "ReadingTable.h"
#include "TextMeasure.h"

#include "server/lvs_models.h"

#include <QMap>
#include <QRectF>

#include <optional>

namespace lv::community {

using HitAreas = QMap<QString, QRectF>;

void paintSpacer(QPainter& p, const QRectF& rect);
void paintContentPart(QPainter& p, const QRectF& rect, const server::LVSCourseSecionContentPart& part,
                      const server::LVSFontInfo& font, double offset, const RowImages* images);
// The bar: reply (when `withReply`), like with its heart and the count bubble.
HitAreas paintBar(QPainter& p, const QRectF& rect, const server::LVSCourseSecion& s, bool withReply);
// A section comment `i` (the first carries the bubble's head).
void paintSectionComment(QPainter& p, const QRectF& rect, const server::LVSComment& c, int i, const QString& body,
                         bool byAuthor, double bodyHeight);
// The closing row: the "more" line while comments are left, then the bubble's foot.
void paintClosing(QPainter& p, const QRectF& rect, bool more);
// The picture of a content part row (image or makeup) and whether a larger
// one exists (its width beyond the drawn width in device pixels).
struct PartPicture {
    QRectF frame;  // in the row
    QString url;
    bool larger = false;
};
std::optional<PartPicture> partPicture(const server::LVSCourseSecionContentPart& part, double rowWidth, double offset,
                                       double devicePixelRatio);
// The makeup card over a "makeup" part's picture `picture` (row
// coordinates): the rating bar with its five stars and the number of members
// who tried it, and the try-on button while makeups can be tried on.
void paintMakeupCard(QPainter& p, const QRectF& picture, const server::LVSCourseSecionContentMakeupPart& part,
                     bool withButton, bool loading);
// The try-on button of the card over `picture`: its bottom right 80 x 80.
QRectF tryOnButton(const QRectF& picture);
// A content part row with the makeup card of a "makeup" part (its card is
// made here, so the makeup's style text is fetched before a tap).
void paintPartRow(QPainter& p, const QRectF& rect, const server::LVSContentPartPtr& part,
                  const server::LVSFontInfo& font, double offset, const RowImages* images, MakeupTryOn* tryOn);
// A tap at `pos` on a content part row: the try-on button of a makeup card
// tries the makeup on (true); elsewhere nothing happens here (false).
bool tapTryOn(const server::LVSContentPartPtr& part, double rowWidth, double offset, QPointF pos, MakeupTryOn* tryOn);
void paintTitleBar(QPainter& p, const QRectF& rect, const QString& title);

}  // namespace lv::community
