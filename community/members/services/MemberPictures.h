#pragma once
// Head pictures of the member screens: drawn from the picture once it is
// fetched, with the member's initial on a flat tile only while it is fetched
// or when it cannot be had; and the rectangle a picture covers when it fills a
// view keeping its proportions (where the picture viewer grows it from).
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QString>

class QPainter;

namespace lv::members {

// The member's initial on a flat tile of `side` x `side` pixels.
QImage initialPicture(const QString& nick, int side);

// Draws a head picture into `r` (aspect-filled and clipped, corners rounded by
// `radius`), or the initial tile when `picture` is null.
void paintHeadPicture(QPainter* p, const QRect& r, const QPixmap& picture, const QString& nick, int radius);

// The rectangle `picture` fills when scaled to cover `view` with its aspect
// kept, centred on the view (wider pictures overflow left and right, others
// top and bottom).
QRect coverRect(const QRect& view, const QSize& picture);

}  // namespace lv::members
