#pragma once
// The report popup: a member reports a course or topic, one of its sections,
// or a comment to the service staff from a bottom sheet with the report and
// cancel buttons. The report goes through the community manager; the popup
// closes and hands the outcome text to its block. Closing it while the report
// runs cancels the report silently; a report task removed by anyone else is
// forgotten, so the popup can report again.
#include "social/PopupWindow.h"

#include "server/lvs_manager.h"

#include <QPointer>

class QPushButton;

namespace lv::community {

class LVReportView : public PopupWindow {
    Q_OBJECT
public:
    LVReportView(server::LVSManager* manager, QWidget* host);
    ~LVReportView() override;

    QString cid;
    int32_t sectionId = -1;  // -1: the whole article
    QString commentId;       // empty: no comment
    std::function<void(const QString&)> completedBlock;

    void show();
    void hidden();
    void handleReport();
    void cancelClicked() { hidden(); }

    int32_t pendingTaskId() const { return mTaskId; }
    QString reportTitle() const;
    QPushButton* reportButton() const { return logoutButton_; }
    bool isOpen() const { return open_; }

    static constexpr const char* kFailedText = "举报失败，请检查网络";
    static constexpr const char* kDoneText = "举报成功，小朵会尽快审核～";

protected:
    void handleTapGesture() override { hidden(); }
    QRect contentRect() const override;
    void resizeEvent(QResizeEvent*) override;

private:
    void onTaskCompleted(const server::LVSTaskPtr& task, const server::LVSTaskResponsePtr& response);
    void onTaskRemoved(const server::LVSTaskPtr& task);
    void placeSheet(double shown);

    QPointer<server::LVSManager> manager_;
    int32_t mTaskId = 0;
    bool open_ = false;
    QWidget* containerView_ = nullptr;
    QPushButton* logoutButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QList<QMetaObject::Connection> listening_;
};

}  // namespace lv::community
