#pragma once
// The rating popup's view: a black layer at 0.7 over the whole window with a
// white 245 x 169 card (title, close button, five stars, hint, submit). A tap
// outside the card closes it; everything else goes to LVSScoreViewModel.
#include "LVSScoreViewModel.h"

#include <QWidget>

class QPushButton;

namespace lv::makeup {

// Five stars 24 x 23 with gaps of 10; a tap or drag sets the rating.
class StarRatingControl : public QWidget {
    Q_OBJECT
public:
    explicit StarRatingControl(QWidget* parent = nullptr);
    int rating() const { return rating_; }
    void setRating(int stars);
    static int ratingAt(double x);

signals:
    void ratingChanged(int stars);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    int rating_ = LVSScoreViewModel::kStars;
};

class LVSScore : public QWidget {
    Q_OBJECT
public:
    // Covers `host`'s window; follows the model's open state.
    LVSScore(LVSScoreViewModel* model, QWidget* host);

    QWidget* card() const { return card_; }
    QPushButton* submitButton() const { return submit_; }
    StarRatingControl* stars() const { return stars_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void refresh();
    void relayout();

    QPointer<LVSScoreViewModel> vm_;
    QWidget* card_;
    StarRatingControl* stars_;
    QPushButton* submit_;
};

}  // namespace lv::makeup
