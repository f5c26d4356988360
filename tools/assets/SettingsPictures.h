#pragma once
#include <QString>

// Draws the settings side's pictures into `imagesDir`.
void drawSettingsPictures(const QString& imagesDir);
