#pragma once
// A stack of screens under a navigation bar, with push / pop / popTo / setStack
// and modal presentation as an overlay layer above the stack.
//
// Ownership: the controller owns every screen in its stack and every screen
// it presents; a popped or dismissed screen is deleted (later). Screens see
// their lifecycle (will/did appear, will/did disappear) as they come and go.
//
// Modal rules: a screen presents over the visible screen (the top modal if
// one is up); a screen already in the stack or on the modal layer is not
// presented again; a push while a modal is up goes into the stack below it.
#include "kit/ViewController.h"

#include <QPointer>
#include <QVector>

class QLabel;
class QHBoxLayout;

namespace lv::kit {

class NavigationBar : public QWidget {
    Q_OBJECT
public:
    explicit NavigationBar(QWidget* parent = nullptr);
    void showItem(const NavigationItem& item);
    void setBackgroundImage(const QString& name);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void layoutButtons();
    QLabel* title_;
    QString titleText_;
    QVector<QWidget*> left_, right_;
    QString background_;
};

class NavigationController : public ViewController {
    Q_OBJECT
public:
    explicit NavigationController(ViewController* root = nullptr, QWidget* parent = nullptr);
    ~NavigationController() override;

    QVector<ViewController*> viewControllers() const;
    ViewController* topViewController() const;
    // The top modal screen when one is up, else the top of the stack.
    ViewController* visibleViewController() const;
    QVector<ViewController*> presentedViewControllers() const;

    void push(ViewController* vc, bool animated = true);
    // The popped screen (deleted later), or nullptr with only the root left.
    ViewController* pop(bool animated = true);
    // Pops down to `vc`; false when it is not in the stack.
    bool popTo(ViewController* vc, bool animated = true);
    void popToRoot(bool animated = true);
    void setStack(QVector<ViewController*> stack, bool animated = true);

    // The lowest screen in the stack that is (or inherits) `cls`.
    ViewController* viewControllerFromClass(const QMetaObject* cls) const;
    // Pops to the lowest screen of class `cls`; false when there is none.
    bool backTo(const QMetaObject* cls, bool animated = true);

    // Presents over the visible screen; false when refused by the rules above.
    bool present(ViewController* vc, bool animated = true);
    // Dismisses the top modal screen; false when none is up.
    bool dismiss(bool animated = true);
    // Dismisses `vc` and everything presented above it.
    bool dismiss(ViewController* vc, bool animated = true);
    void dismissAll(bool animated = false);

    void setBarHidden(bool hidden);
    bool isBarHidden() const { return barHidden_; }
    NavigationBar* bar() const { return bar_; }

    // The navigation controller a screen lives in, for screens inside
    // a presented navigation controller as well.
    static NavigationController* of(QWidget* w);

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

signals:
    void stackChanged();
    void modalChanged();

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void adopt(ViewController* vc);
    void layoutPages();
    void refreshBar();
    void transition(ViewController* from, ViewController* to, int direction, bool animated,
                    QVector<ViewController*> discard);
    bool contains(ViewController* vc) const;

    QVector<QPointer<ViewController>> stack_;
    QVector<QPointer<ViewController>> modals_;
    NavigationBar* bar_;
    bool barHidden_ = false;
    bool shown_ = false;
};

}  // namespace lv::kit
