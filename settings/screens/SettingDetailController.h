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

class StoreKitHelper;

class SettingDetailController : public shell::BaseViewController, public ShareAnswers {
    Q_OBJECT
public:
    SettingDetailController(SettingsScreenServices services, std::function<void()> openAbout,
                            QWidget* parent = nullptr);
    ~SettingDetailController() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // Bound: the token text is non-empty. kind 0 QQ (share type 2), 1 Weibo (share type 1).
    bool isBound(int kind) const;
    bool aboutMarkShown() const;
    void accountSwitch(int kind);
    void setAutoSave(bool on);
    void setStartupFromCamera(bool on);
    void openAboutRow();
    // The bind button's look: selected ("setting_logout" on the accent) when bound.
    bool bindSelected(int kind) const;
    QString boundName(int kind) const;

    // ---- the share centre's answers (applied only on success) ----
    void authorizeDone(const ShareAnswer& a) override;
    void getUserInfoDone(const ShareAnswer& a) override;
    void logoutDone(const ShareAnswer& a) override;
    // A share's result: its prompt as a toast; on success the event of its
    // service and the rating prompt.
    void messageUploadDone(const ShareAnswer& a) override;

private:
    void reload();
    void setBindLook(int kind, bool selected);
    QString accountValue(const QString& key) const;

    SettingsScreenServices s_;
    std::function<void()> openAbout_;
    QLabel* names_[2] = {};
    QPushButton* binds_[2] = {};
    QCheckBox* autoSave_ = nullptr;
    QCheckBox* fromCamera_ = nullptr;
    QLabel* mark_ = nullptr;
    int lastKind_ = -1;  // the account row tapped last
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

class AboutViewController : public shell::BaseViewController, public ShareAnswers {
    Q_OBJECT
public:
    explicit AboutViewController(SettingsScreenServices services, QWidget* parent = nullptr);
    ~AboutViewController() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // The six actions by position (0..5).
    void doOperation(int position);
    // The check button: with a new version known it opens its address,
    // otherwise a check that always answers.
    void checkUpdate();
    // What is new: the update alert with the stored release notes.
    void showUpdateTip();
    // The new-version look: the check button selected, the label and the tip shown.
    void versionChecked(bool hasNewVersion);
    bool newVersionLook() const;
    QString updateText() const;
    ContactAlertView* popup() const { return popup_; }
    StoreKitHelper* store() const { return store_; }

    // Following on Weibo: a sign-in first when there is none, then the follow.
    void authorizeDone(const ShareAnswer& a) override;
    void getUserInfoDone(const ShareAnswer& a) override;
    void setFoucsDone(const ShareAnswer& a) override;

private:
    void follow();
    QString accountValue(const QString& key) const;

    SettingsScreenServices s_;
    QPointer<ContactAlertView> popup_;
    QPushButton* update_ = nullptr;
    QLabel* updateText_ = nullptr;
    QPushButton* updateTip_ = nullptr;
    StoreKitHelper* store_ = nullptr;
    QMetaObject::Connection checked_;
    quint64 hudObserver_ = 0;
};

}  // namespace lv::settings
