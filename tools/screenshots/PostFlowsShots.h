#pragma once
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

// Shoots the post flows of the makeup studio: the post's makeup bar and its
// rating popup, the makeup card, the photo and model sheets, the confirm
// screen and the locked template's promotion page.
void postFlowShots(const QImage& photo, const std::function<void(QWidget*, const QString&)>& shoot);
