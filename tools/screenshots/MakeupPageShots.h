#pragma once
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

// Shoots the makeup page's modes (one photo with a face, one with two).
void makeupPageShots(const QImage& photo, const QImage& twoFaces,
                     const std::function<void(QWidget*, const QString&)>& shoot);
// Shoots the panels plugged into the makeup page (custom panel, recommended looks).
void makeupPanelShots(const QImage& photo, const std::function<void(QWidget*, const QString&)>& shoot);
// Shoots the result screen over the photo made up by the face engine.
void resultScreenShots(const QImage& photo, const std::function<void(QWidget*, const QString&)>& shoot);
