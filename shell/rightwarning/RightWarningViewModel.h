#pragma once
// The privacy-permission warning: which steps to show for a refused
// permission (0 photo library, 1 camera, 2 notification guide), and where
// back leads.
#include "services/ShellPorts.h"

#include <QObject>
#include <QVector>

namespace lv::shell {

class RightWarningViewModel : public QObject {
    Q_OBJECT
public:
    struct Step {
        QString key;      // text key
        int picture = 0;  // picture row kind 0..5
    };
    // A kind outside 0..2 is the photo-library warning.
    RightWarningViewModel(int kind, Workflow* workflow, QObject* parent = nullptr);

    int kind() const { return kind_; }
    bool isNotificationGuide() const { return kind_ == 2; }
    QString titleKey() const { return kind_ == 1 ? QStringLiteral("camera_right_warning_title") : QString(); }
    QString subtitleKey() const
    {
        return kind_ == 1 ? QStringLiteral("right_camera_subtitle") : QStringLiteral("right_photo_subtitle");
    }
    QVector<Step> steps() const;
    // 77 points between step dots.
    int dashLineLength() const { return 77 * qMax(0, int(steps().size()) - 1); }
    static constexpr int kStepPitch = 77;
    // The notification guide's picture and its height.
    QString guideImage() const { return QStringLiteral("right_push7"); }
    int guideHeight() const { return 780; }
    // Back closes the whole flow for the features presented in their own
    // navigation controller (5..8), else goes back as usual.
    bool backClosesFlow() const;

private:
    int kind_;
    Workflow* workflow_;
};

}  // namespace lv::shell
