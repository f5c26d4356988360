#pragma once
// Stands in for a screen of a subsystem that is not built yet: its title in
// the user's language and a note that says so, with a way back.
#include "base/BaseViewController.h"

namespace lv::shell {

class PlaceholderViewController : public BaseViewController {
    Q_OBJECT
public:
    explicit PlaceholderViewController(const QString& screen, QWidget* parent = nullptr);
    QString screen() const { return screen_; }
    // The title shown for a screen name (never the class name itself).
    static QString titleOf(const QString& screen);

private:
    QString screen_;
};

}  // namespace lv::shell
