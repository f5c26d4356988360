#pragma once
// The settings screen (social accounts, the two camera switches, the about
// row with its new-version mark) and the about screen (version, company
// line, six actions) with the contact and WeChat popups.
#include "base/BaseViewController.h"
#include "screens/SettingsScreens.h"

#include <QPointer>

class QCheckBox;
class QLabel;
class QPushButton;

namespace lv::settings {

class SettingDetailController : public shell::BaseViewController {
    Q_OBJECT
public:
    SettingDetailController(SettingsScreenServices services, std::function<void()> openAbout,
                            QWidget* parent = nullptr);
    void viewWillAppear(bool animated) override;
    // Bound: the token text is non-empty. kind 0 QQ (share type 2), 1 Weibo (share type 1).
    bool isBound(int kind) const;
    bool aboutMarkShown() const;
    void accountSwitch(int kind);
    void setAutoSave(bool on);
    void setStartupFromCamera(bool on);
    void openAboutRow();

private:
    void reload();

    SettingsScreenServices s_;
    std::function<void()> openAbout_;
    QLabel* names_[2] = {};
    QPushButton* binds_[2] = {};
    QCheckBox* autoSave_ = nullptr;
    QCheckBox* fromCamera_ = nullptr;
    QLabel* mark_ = nullptr;
};

// A popup over the whole window: black at 70 % behind a white panel with a
// title, a close button and the given rows.
class ContactAlertView : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QString text;
        std::function<void()> action;
    };
    ContactAlertView(const QString& title, const QString& tip, QVector<Row> rows, QWidget* parent);
    void show();
    void close();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    QWidget* panel_;
};

class AboutViewController : public shell::BaseViewController {
    Q_OBJECT
public:
    explicit AboutViewController(SettingsScreenServices services, QWidget* parent = nullptr);
    // The six actions by position (0..5).
    void doOperation(int position);
    // The check button: a check that always answers.
    void checkUpdate();
    ContactAlertView* popup() const { return popup_; }

private:
    SettingsScreenServices s_;
    QPointer<ContactAlertView> popup_;
};

}  // namespace lv::settings
