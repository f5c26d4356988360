#pragma once
// The photo screens' part of the screenshot tool.
#include "kit/ViewController.h"

#include <functional>

struct PhotoShotHost {
    // Pushes a screen on a fresh application window; returns the window.
    std::function<QWidget*(lv::kit::ViewController*)> present;
    std::function<void(QWidget*, const QString&)> shoot;
};

void photoScreenshots(const PhotoShotHost& host);
