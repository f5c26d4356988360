#pragma once
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

// Shoots the makeup page's face-point adjusting mode over a photo of the
// astronaut sample (480 x 480): entering, holding a point, a zoom preset,
// the folded sample frame and the large sample face.
void pointAdjustShots(const QImage& photo, const std::function<void(QWidget*, const QString&)>& shoot);
