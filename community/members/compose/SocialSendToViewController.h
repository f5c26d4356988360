#pragma once
// The compose screen: a comment or reply (mode 0), a new topic with a title
// (mode 1) or a new section of a topic (mode 2), with up to three photos and
// one makeup photo in modes 1 and 2, sent through the compose model's
// pipeline with an upload window that can cancel it.
#include "compose/SocialSendToViewModel.h"
#include "sheet/MemberPhotoSheet.h"
#include "social/SocialBaseViewController.h"
#include "views/SocialImageEditor.h"

#include <QPointer>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QPushButton;

namespace lv::kit {
class KeyboardManager;
}

namespace lv::members {

class SocialSendToViewController : public community::SocialBaseViewController {
    Q_OBJECT
public:
    SocialSendToViewController(community::CommunityServices services, int mode, const lv::Image& image = {},
                               QWidget* parent = nullptr);

    SocialSendToViewModel* model() const { return model_; }
    // Builds the screen (the first appearance does it too); the opener sets
    // the model's properties before.
    void loadViewIfNeeded();
    QLineEdit* titleField() const { return titleField_; }
    QPlainTextEdit* textView() const { return textView_; }
    QLabel* counterLabel() const { return counter_; }
    QWidget* uploadWindow() const { return uploadView_; }
    QPushButton* emojiButton() const { return emoji_; }
    community::SocialImageEditor* imageEditor() const { return mImageEditor; }
    // Opens the makeup studio's model-face selector over this screen.
    void setOpenMakeupModels(std::function<void(QWidget*)> open) { openMakeupModels_ = std::move(open); }

    // The designed makeup from the makeup studio's confirm screen.
    Q_INVOKABLE bool makeupFinished(const lv::Image& image, const QByteArray& templateData)
    {
        return model_->makeupFinished(image, templateData);
    }
    void inputTypeClicked();
    void addMakeupClicked();
    // A thumbnail was tapped: the photo opens in the picture editor.
    void imageClicked(int index);

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void backAction() override;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void buildView();
    void textEdited();
    void reloadImagesView();
    void addImageClicked();
    void fillTray(kit::NavigationController* album);
    void showAlert(const QString& title, const QString& message);
    void showUploadView(bool shown);
    void askFirstSection();

    SocialSendToViewModel* model_;
    bool loaded_ = false;
    QString lastAccepted_;
    QLineEdit* titleField_ = nullptr;
    QPlainTextEdit* textView_ = nullptr;
    QLabel* counter_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QScrollArea* strip_ = nullptr;
    QWidget* stripContent_ = nullptr;
    QPointer<QWidget> uploadView_;
    QPointer<MemberPhotoSheet> sheet_;
    QPushButton* emoji_ = nullptr;
    kit::KeyboardManager* emojiKeyboard_ = nullptr;
    QPointer<community::SocialImageEditor> mImageEditor;
    std::function<void(QWidget*)> openMakeupModels_;
};

}  // namespace lv::members
