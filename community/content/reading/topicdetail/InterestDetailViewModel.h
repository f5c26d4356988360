#pragma once
// One member topic (content type 201) as a thread of floors: loading page by
// page (ten floors at a time keyed by the last floor's id) in one of four
// sorts, the no-data and empty states, the timing event, and the member's
// actions: like, favourite, share, report, comment and reply, a new floor,
// comment pages and deletion.
#include "DetailViewModel.h"

namespace lv::community {

class InterestDetailViewModel : public DetailViewModel {
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;
    // The sort texts, by SectionSortType 0..3.
    static QString sortText(int sortType);

    InterestDetailViewModel(CommunityEnv env, QString courseId, QObject* parent = nullptr);

    const server::LVSCourseDetailPtr& topic() const { return detail_; }
    int sortType() const { return sortType_; }
    bool canLoadMore() const { return canLoadMore_; }
    bool showsNoContent() const { return detail_ && detail_->sections.empty(); }

    void reloadCourseFromServer() override;
    void refresh(bool clearOld) override;
    void retry();
    // SortTypeDelegate: a value equal to the current one or above 3 changes nothing.
    void selectedSortType(int value);

    void writeSection();
    void addSection();
    void commentReply(int tableSection, int row);
    void appComment(int32_t sectionId, const server::LVSCommentPtr& comment);
    void moreComments(int floor);
    void deleteComment(int tableSection, int row);
    void reportAt(int tableSection, int row);
    void selectRow(int tableSection, int row);
    void userPage(int floor);

signals:
    void reloadSection(int section);
    void scrollToTop(int section);
    void noDataViewChanged(bool shown);
    void loadMoreStopped(int reason);
    void sortTextChanged(const QString& text);

protected:
    void onTask(const TaskNotice& n) override;
    int barRow(const server::LVSCourseSecion& s) const override;

private:
    void onDetail(const TaskNotice& n);
    // The no-data view hidden and the waiting shown for a new first load.
    void restartFirstLoad();
    std::optional<server::LVSResult> request(const QString& previousId);

    int sortType_ = 0;
    bool canLoadMore_ = false;
    bool needScroll_ = false;
    bool noData_ = false;
};

}  // namespace lv::community
