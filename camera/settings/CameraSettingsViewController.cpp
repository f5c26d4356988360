/*
 * Builds the panel from the model's switch list: an image switch and a label for each entry, laid
 * out left to right. Each switch carries its key as the "tag" property, and a click hands that key
 * to the model, which stores the new value. The switch flips its own picture, so the widgets take
 * nothing from the model after construction.
 */
#include "settings/CameraSettingsViewController.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QLabel>
#include <QPainter>

namespace lv::camera {

CameraSettingsViewController::CameraSettingsViewController(CameraSettingsViewModel* model, int yOffset, int width,
                                                           QWidget* parent)
    : QWidget(parent), model_(model)
{
    model_->setParent(this);
    setGeometry(0, yOffset, width, 120);
    // Drawn by a switch that has no artwork. The texts are matched by position, so the array must
    // keep the order and length of the model's switch list.
    static const char* glyphs[] = {"3s", "Tap", "1:1"};
    int x = 33, i = 0;
    for (const CameraSettingsViewModel::Switch& s : CameraSettingsViewModel::switches()) {
        auto* sw = new ZNImageSwitch(this);
        sw->setGeometry(x, 16, 63, 73);
        sw->setProperty("tag", s.key);
        sw->setText(QString::fromLatin1(glyphs[i++]));
        sw->setOnImage(kit::image(s.onImage));
        sw->setOffImage(kit::image(s.offImage));
        sw->setImage(kit::image("camera_setting_btn_push"), ZNImageSwitch::Highlighted);
        sw->setOn(model_->initialOn(s.key), false);
        connect(sw, &QAbstractButton::clicked, model_, [m = model_, key = s.key] { m->switchClicked(key); });
        switches_.append(sw);
        auto* label = new QLabel(kit::tr(s.label), this);
        label->setGeometry(x - 6, 16 + 73, 63 + 12, 19);  // room for descenders at 15 px
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet("color: #cccccc; background: transparent; font-size: 15px;");
        x += 63 + 33;
    }
}

ZNImageSwitch* CameraSettingsViewController::switchForKey(int key) const
{
    for (ZNImageSwitch* s : switches_)
        if (s->property("tag").toInt() == key) return s;
    return nullptr;
}

void CameraSettingsViewController::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 128));
    const QPixmap line = kit::image("camera_setting_line");
    for (int i = 0; i < 2; ++i) {
        // Centres the line in the 33-wide gap between switches: the first switch ends at 33 + 63 =
        // 96, so the lines stand at 112 and 208.
        const int x = 33 + 63 + 16 + i * 96;
        if (!line.isNull())
            p.drawPixmap(x, 13, 1, 94, line);
        else
            p.fillRect(x, 13, 1, 94, QColor(255, 255, 255, 70));
    }
}

}  // namespace lv::camera
