#pragma once
// The bottom sheets of the post-makeup selectors: a layer over the whole
// window (black at 0.2; a tap on it cancels) with a white 220-point sheet at
// the bottom holding the title, the choices and a "Cancel" button. Each sheet
// follows its selector's shown state.
#include "LVSMakeupImageSourceSelector.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace lv::makeup {

class BottomSheet : public QWidget {
    Q_OBJECT
public:
    explicit BottomSheet(QWidget* host);
    QWidget* sheet() const { return sheet_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The choice area between the title and the cancel button (sheet coordinates).
    QRect choiceArea() const;

signals:
    void cancelled();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    virtual void layoutChoices() {}
    void relayout();
    // Slides the sheet up (0.4 s) or down and away (0.3 s); at once without animations.
    void setShown(bool shown);

private:
    QWidget* sheet_;
    QLabel* title_;
    QPushButton* cancel_;
};

class ImageSourceSheet : public BottomSheet {
    Q_OBJECT
public:
    ImageSourceSheet(LVSMakeupImageSourceSelector* selector, QWidget* host);
    QList<QPushButton*> choiceButtons() const { return choices_; }
    QList<QPushButton*> recentButtons() const { return recent_; }

protected:
    void layoutChoices() override;

private:
    void rebuild();
    QPointer<LVSMakeupImageSourceSelector> vm_;
    QWidget* row_ = nullptr;
    QList<QPushButton*> choices_, recent_, deletes_;
};

class ModelSheet : public BottomSheet {
    Q_OBJECT
public:
    ModelSheet(LVSMakeupModelSelector* selector, QWidget* host);

protected:
    void layoutChoices() override;

private:
    QPointer<LVSMakeupModelSelector> vm_;
    QList<QPushButton*> models_;
};

}  // namespace lv::makeup
