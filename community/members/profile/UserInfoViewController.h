#pragma once
// The profile editor: head picture (album or camera, cropped), nickname,
// gender, birthday and place pickers, saved through the profile model (a new
// picture is uploaded before the profile). Right after a first sign-in it is
// the step that completes the new member's profile.
#include "profile/LVPickerView.h"
#include "profile/UserInfoViewModel.h"
#include "sheet/MemberPhotoSheet.h"
#include "social/SocialBaseViewController.h"

#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lv {
class TokenStore;
}
namespace lv::server {
class IconLumviImageView;
}

namespace lv::members {

class UserInfoViewController : public community::SocialBaseViewController {
    Q_OBJECT
public:
    // `record`: the protected store a saved profile is written to (may be null).
    UserInfoViewController(community::CommunityServices services, const server::LVSAuthorPtr& author, bool isFirst,
                           TokenStore* record = nullptr, QWidget* parent = nullptr);

    UserInfoViewModel* model() const { return model_; }
    void loadViewIfNeeded();
    QLineEdit* nickField() const { return nick_; }
    QLineEdit* birthField() const { return birth_; }
    QLineEdit* cityField() const { return city_; }
    QPushButton* boyButton() const { return boy_; }
    QPushButton* girlButton() const { return girl_; }
    server::IconLumviImageView* headIcon() const { return head_; }
    LVPickerView* picker() const { return picker_; }

    void saveUserInfo();
    void openBirthdayPicker();
    void openCityPicker();
    void replaceHeadIcon();

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void backAction() override;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildView();
    void setControlData();
    void genderSelected(bool boy);

    UserInfoViewModel* model_;
    bool loaded_ = false;
    server::IconLumviImageView* head_ = nullptr;
    QLineEdit* nick_ = nullptr;
    QLineEdit* birth_ = nullptr;
    QLineEdit* city_ = nullptr;
    QPushButton* boy_ = nullptr;
    QPushButton* girl_ = nullptr;
    QPointer<LVPickerView> picker_;
    QPointer<MemberPhotoSheet> sheet_;
};

}  // namespace lv::members
