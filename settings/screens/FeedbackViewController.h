#pragma once
// The feedback chat: the welcome row, the stored conversation and new
// replies, robot answers with the question whether they helped, and the
// button that opens the composer.
#include "base/BaseViewController.h"
#include "feedback/CardPictures.h"
#include "feedback/FeedbackHistory.h"

#include <QPointer>

class QLabel;
class QPushButton;
class QScrollArea;
class QTextEdit;
class QVBoxLayout;

namespace lv::kit {
class ImageButton;
}

namespace lv::settings {

class FeedbackViewController : public shell::BaseViewController {
    Q_OBJECT
public:
    FeedbackViewController(FeedbackHistory* history, std::function<void()> openComposer,
                           std::function<void()> openQuestions, QWidget* parent = nullptr);
    FeedbackHistory* history() const { return history_; }
    // Card pictures come from `pictures` (null: none shown); a tapped card
    // with an address goes to `openCard`.
    void setCardServices(CardPictures* pictures, std::function<void(const FeedbackInfo&)> openCard);
    void viewWillAppear(bool animated) override;
    QWidget* rows() const { return rows_; }

private:
    void rebuild();
    QWidget* makeRow(int row);

    QWidget* makeCard(const FeedbackInfo& f, QWidget* parent);

    FeedbackHistory* history_;
    QPointer<CardPictures> pictures_;
    std::function<void(const FeedbackInfo&)> openCard_;
    QScrollArea* scroll_;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
};

// The composer: four feedback types, the text (spaces and tabs trimmed,
// 1..140 UTF-16 code units) and the send button.
class SendMessageViewController : public shell::BaseViewController {
    Q_OBJECT
public:
    SendMessageViewController(FeedbackHistory* history, QWidget* parent = nullptr);
    ~SendMessageViewController() override;  // back while sending: the request ends, nothing is added
    void setText(const QString& text);
    void chooseType(int code);  // 0..3; the chosen one again: none (-1)
    int lastType() const { return lastType_; }
    void send();

private:
    void refreshTypes();

    QPointer<FeedbackHistory> history_;
    int lastType_ = -1;
    QTextEdit* text_;
    QLabel* tip_;
    QLabel* picture_;
    kit::ImageButton* clear_;
    QVector<kit::ImageButton*> types_;
};

}  // namespace lv::settings
