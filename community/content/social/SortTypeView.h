#pragma once
// The small drop-down list from which a member picks how a list is ordered
// or filtered: one button per entry on the list picture near the top, the
// entry in force marked. A choice tells the delegate the entry's value; a tap
// on the backdrop tells it the number of entries (a value no entry of the
// two lists carries: no choice). Either way the popup fades out.
#include "social/PopupWindow.h"

#include <QList>

class QPushButton;

namespace lv::community {

struct SortEntry {
    const char* title;  // UTF-8
    int32_t value;
};

// The article list of an interest group and the sections of a topic.
inline const QList<SortEntry> kArticleSortList = {{"只看精华", 2}, {"最新回复", 1}, {"最新话题", 0}};
inline const QList<SortEntry> kSectionSortList = {{"查看全部", 0}, {"只看楼主", 1}, {"只看图片", 2}, {"最新回复", 3}};

class SortTypeView : public PopupWindow {
    Q_OBJECT
public:
    SortTypeView(QList<SortEntry> list, QWidget* host);

    // The delegate's selectedSortType (may be empty: the popup still closes).
    std::function<void(int32_t)> selectedSortType;

    void show(int32_t value);
    void hidden();
    void sortTypeSelected(QPushButton* button);

    const QList<QPushButton*>& buttons() const { return mButtons; }
    QRect listFrame() const;
    bool isOpen() const { return open_; }

protected:
    void handleTapGesture() override;
    QRect contentRect() const override { return listFrame(); }
    void resizeEvent(QResizeEvent*) override;

private:
    QList<SortEntry> list_;
    QWidget* imageView_ = nullptr;
    QList<QPushButton*> mButtons;
    bool open_ = false;
};

}  // namespace lv::community
