#pragma once
// The first-start introduction: four full-screen pictures paged sideways
// (dragged, clicked — the right half forward, the left half back — or by the
// arrow, page and space keys; Return on the last page finishes), page dots,
// and a finish button on the last page. The owner removes it.
#include <QWidget>

namespace lv::shell {

class ApplicationIntroduceView : public QWidget {
    Q_OBJECT
public:
    explicit ApplicationIntroduceView(QWidget* parent = nullptr);
    static constexpr int kPages = 4;

    int page() const { return page_; }
    // floor(x / W + 0.5) within 0..3.
    static int pageForOffset(double x, double w);
    void showPage(int page);
    void finishClicked() { emit finished(); }
    QRect finishButtonRect() const;

signals:
    void finished();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    int page_ = 0;
    double offset_ = 0;
    int pressX_ = -1;
    double pressOffset_ = 0;
    bool buttonDown_ = false;
    bool dragged_ = false;
};

}  // namespace lv::shell
