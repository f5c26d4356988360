#pragma once
// The rows the course and topic tables share: spacers, content parts, the
// like and reply bar, section comments in their bubble and the closing row.
// Each returns the hit areas of its buttons (row coordinates).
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
void paintTitleBar(QPainter& p, const QRectF& rect, const QString& title);

}  // namespace lv::community
