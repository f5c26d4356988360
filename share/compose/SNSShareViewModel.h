#pragma once
// The compose page of a post the program sends itself: a Sina Weibo post
// through the Weibo web interface (no Weibo app) or a QZone post through the
// share centre. It signs the user in when no token is stored, limits the
// text to `textLimit` UTF-16 code units with a live counter, sends, and
// closes after a successful send. Without a picture it is an invitation.
#include "services/ShareCenter.h"
#include "services/ShareTypes.h"

#include "platform/image.h"

#include <QObject>

#include <functional>

namespace lv::share {

class SNSShareViewModel : public QObject, public ShareCenterDelegate {
    Q_OBJECT
public:
    static constexpr int kDefaultTextLimit = 140;

    struct Services {
        ShareCenter* center = nullptr;
        std::function<bool()> isOnline;             // true without one
        std::function<void(const QString&)> event;  // analytics
        std::function<QString(const QString&)> tr;  // the string table
        std::function<QString()> sinaShareMessage;  // the workflow state's Weibo text
        QString productSite = QStringLiteral("https://www.lumvi.example");
        std::function<lv::Image(const QString&)> picture;  // an application picture by name
        std::function<void()> showScoreMessage;            // the rating prompt
        std::function<void()> close;                       // pops the page
    };

    // `type` 1 Weibo or 3 QZone; a null `image` means invitation mode; an
    // empty `message` means the default text.
    SNSShareViewModel(Services services, ShareType type, const lv::Image& image, const QString& message = {},
                      QObject* parent = nullptr);
    ~SNSShareViewModel() override;

    ShareType snsInitType() const { return type_; }
    bool isRecommend() const { return recommend_; }
    const lv::Image& shareImage() const { return image_; }
    int textLimit() const { return limit_; }
    void setTextLimit(int limit) { limit_ = limit; }
    void setShareSuccessfulCB(std::function<void()> cb) { successCB_ = std::move(cb); }

    QString titleKey() const { return recommend_ ? "recommendtofriend" : "SNSShare"; }
    QString initialText() const { return initialText_; }
    QString placeholderText() const;

    // Length as the counter counts it: UTF-16 code units (an emoji outside
    // the basic plane counts 2).
    static int textLength(const QString& text) { return int(text.size()); }
    QString counterText(const QString& text) const;
    bool isOverLimit(const QString& text) const { return textLength(text) > limit_; }

    // The text changed: counter, its colour, the clear button and the placeholder follow.
    void textChanged(const QString& text);

    void viewWillAppear();
    void viewWillDisappear();
    // Sends `text` (the placeholder's text when empty); false when refused.
    bool send(const QString& text);

    // ShareCenterDelegate
    void authorizeDone(const ShareResponse& response) override;
    void messageUploadDone(const ShareResponse& response) override;

signals:
    void counterChanged(const QString& text, bool overLimit);
    void clearButtonVisible(bool visible);
    void placeholderVisible(bool visible);
    void alertRequested(const QString& title, const QString& message, const QString& button);
    void progressRequested(const QString& text);
    void progressHidden();
    void toastRequested(const QString& text);
    void keyboardRequested();

private:
    QString localized(const QString& key) const;

    Services s_;
    ShareType type_;
    lv::Image image_;
    bool recommend_ = false;
    int limit_ = kDefaultTextLimit;
    QString initialText_;
    std::function<void()> successCB_;
};

}  // namespace lv::share
