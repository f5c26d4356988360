#include "social/LVReportView.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QPushButton>

namespace lv::community {

namespace {
QString reportText(const char* utf8)
{
    return kit::tr(QString::fromUtf8(utf8));
}

QPushButton* sheetButton(QWidget* parent, const QString& colour)
{
    auto* b = new QPushButton(parent);
    b->setStyleSheet(QStringLiteral("QPushButton{background:#%1;color:white;border:none;border-radius:3px;"
                                    "font-size:20px;}QPushButton:pressed{background:#%2;}")
                         .arg(colour, kit::colorWith(colour).darker(115).name().mid(1)));
    return b;
}
}  // namespace

LVReportView::LVReportView(server::LVSManager* manager, QWidget* host) : PopupWindow(host), manager_(manager)
{
    containerView_ = new QWidget(this);
    containerView_->setAutoFillBackground(true);
    QPalette pal = containerView_->palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 0, int(255 * 0.8)));
    containerView_->setPalette(pal);
    containerView_->setAttribute(Qt::WA_StyledBackground);
    containerView_->setStyleSheet(QStringLiteral("background:rgba(0,0,0,204);"));
    logoutButton_ = sheetButton(containerView_, QStringLiteral("d85181"));
    logoutButton_->setGeometry(27, 17, 266, 40);
    cancelButton_ = sheetButton(containerView_, QStringLiteral("808080"));
    cancelButton_->setGeometry(27, 17 + 40 + 15, 266, 40);
    cancelButton_->setText(reportText("取消"));
    connect(logoutButton_, &QPushButton::clicked, this, &LVReportView::handleReport);
    connect(cancelButton_, &QPushButton::clicked, this, &LVReportView::cancelClicked);
    placeSheet(0);
}

LVReportView::~LVReportView()
{
    for (const auto& c : listening_) disconnect(c);
}

QString LVReportView::reportTitle() const
{
    if (!commentId.isEmpty()) return reportText("举报此评论");
    return sectionId == -1 ? reportText("举报此文章") : reportText("举报此章节");
}

QRect LVReportView::contentRect() const
{
    return containerView_->geometry();
}

void LVReportView::resizeEvent(QResizeEvent*)
{
    placeSheet(open_ ? 1 : 0);
}

void LVReportView::placeSheet(double shown)
{
    // from just below the bottom (0) to resting on it (1)
    const int h = height() > 0 ? height() : kit::kScreenHeight;
    const int w = width() > 0 ? width() : kit::kScreenWidth;
    containerView_->setGeometry(0, int(h - 120 * shown), w, 120);
}

void LVReportView::show()
{
    logoutButton_->setText(reportTitle());
    for (const auto& c : listening_) disconnect(c);
    listening_.clear();
    if (manager_) {
        listening_ << connect(manager_, &server::LVSManager::taskCompleted, this, &LVReportView::onTaskCompleted);
        listening_ << connect(manager_, &server::LVSManager::taskRemoved, this, &LVReportView::onTaskRemoved);
    }
    open_ = true;
    if (parentWidget()) setGeometry(parentWidget()->rect());
    setFade(0);
    placeSheet(0);
    QWidget::show();
    raise();
    animate(1, kit::duration(400), [this](double t) { placeSheet(t); });
}

void LVReportView::hidden()
{
    for (const auto& c : listening_) disconnect(c);
    listening_.clear();
    if (mTaskId >= 1) {
        // forgotten first: the removal notice comes inside removeTask
        const int32_t kept = mTaskId;
        mTaskId = -1;
        if (manager_) manager_->removeTask(kept);
    }
    if (!open_) return;
    open_ = false;
    QPointer<LVReportView> self(this);
    animate(
        0, kit::duration(200), [this](double t) { placeSheet(1 - t); },
        [self] {
            if (self && !self->open_) self->hide();
        });
}

void LVReportView::handleReport()
{
    if (mTaskId >= 1 || !manager_) return;
    const auto r = manager_->doReport(cid, sectionId, commentId);
    if (r && r->result == 0) mTaskId = r->taskId;
}

void LVReportView::onTaskCompleted(const server::LVSTaskPtr& task, const server::LVSTaskResponsePtr& response)
{
    if (!task || mTaskId < 1 || task->tid() != mTaskId) return;
    mTaskId = -1;
    const auto block = completedBlock;
    hidden();
    if (block) block(response && !response->error ? reportText(kDoneText) : reportText(kFailedText));
}

void LVReportView::onTaskRemoved(const server::LVSTaskPtr& task)
{
    // removed elsewhere: the report is over without an answer
    if (task && mTaskId >= 1 && task->tid() == mTaskId) mTaskId = -1;
}

}  // namespace lv::community
