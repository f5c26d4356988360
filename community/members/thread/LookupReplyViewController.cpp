#include "thread/LookupReplyViewController.h"

#include "compose/SocialSendToViewController.h"

#include "common/StringHelper.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "kit/NavigationController.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lv::members {

namespace {
QString threadText(const char* fixed)
{
    return kit::tr(QString::fromUtf8(fixed));
}

QLabel* threadLabel(const QString& text, int px, const QString& color, bool wrap = true)
{
    auto* l = new QLabel(text);
    l->setWordWrap(wrap);
    l->setStyleSheet(QStringLiteral("font-size:%1px;color:#%2;background:transparent;").arg(px).arg(color));
    return l;
}
}  // namespace

LookupReplyViewController::LookupReplyViewController(community::CommunityServices services,
                                                     server::LVSMyMessagePtr message, QWidget* parent)
    : SocialBaseViewController(services, parent),
      model_(new LookupReplyViewModel(services.manager, std::move(message), this))
{
    setTitle(threadText("查看评论"));
    setBackBarButtonItem();
    connect(model_, &LookupReplyViewModel::loadingChanged, this, [this](bool on) {
        if (on)
            startSoicalWaiting();
        else
            stopSoicalWaiting();
    });
    connect(model_, &LookupReplyViewModel::sectionLoaded, this, [this] {
        if (noData_) noData_->deleteLater();
        rebuild();
    });
    connect(model_, &LookupReplyViewModel::sectionFailed, this, [this](const server::LVError&) {
        if (noData_) {
            noData_->raise();
            return;
        }
        auto* retry = nodataWithNetworkError(this, [this] {
            if (noData_) noData_->deleteLater();
            model_->reloadSection();
        });
        retry->show();
        retry->raise();
        noData_ = retry;
    });
}

void LookupReplyViewController::loadViewIfNeeded()
{
    if (loaded_) return;
    loaded_ = true;
    scroll_ = new QScrollArea(this);
    scroll_->setGeometry(0, kit::kNavigationHeight, width() > 0 ? width() : kit::kScreenWidth,
                         (height() > 0 ? height() : kit::kScreenHeight) - kit::kNavigationHeight);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea{border:none;background:#f2f0ed;}"));
    scroll_->show();
    rebuild();
    model_->reloadSection();
}

void LookupReplyViewController::rebuild()
{
    auto* content = new QWidget;
    content->setStyleSheet(QStringLiteral("background:#f2f0ed;"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 20, 12, 20);
    column->setSpacing(10);
    const auto& m = *model_->message();
    column->addWidget(threadLabel(m.title, 18, "333333"));
    auto* link = new QPushButton(threadText("查看原文 >"));
    link->setStyleSheet(QStringLiteral("QPushButton{border:none;color:#324974;font-size:12px;text-align:right;}"));
    connect(link, &QPushButton::clicked, this, &LookupReplyViewController::lookupCourseClicked);
    column->addWidget(link, 0, Qt::AlignRight);
    if (const auto& section = model_->section()) {
        if (m.contentType == 201 && section->author) {
            column->addWidget(threadLabel(section->author->nick + QStringLiteral("   ") +
                                              kit::tr(LookupReplyViewModel::floorText(m.sectionId)),
                                          12, "324974"));
        }
        if (section->contentPartList) {
            for (const auto& part : *section->contentPartList) {
                if (part->type == QLatin1String("text")) column->addWidget(threadLabel(part->content, 16, "4c4c4c"));
                if (part->type == QLatin1String("image") || part->type == QLatin1String("makeup")) {
                    auto* pic = threadLabel(
                        part->type == QLatin1String("makeup") ? threadText("妆") : QStringLiteral("▣"), 28, "ffffff");
                    pic->setAlignment(Qt::AlignCenter);
                    pic->setMinimumHeight(120);
                    pic->setStyleSheet(QStringLiteral("background:#e5c3dc;color:white;font-size:28px;"));
                    column->addWidget(pic);
                }
            }
        }
    }
    if (model_->sectionRows() > 0 && (model_->commentAlone() || model_->isCommentRow(model_->partCount()))) {
        const auto& c = m.comment;
        if (c) {
            column->addWidget(threadLabel((c->author ? c->author->nick : QString()) + QStringLiteral("  ") +
                                              StringHelper::convertToCommentDateString(c->addedDate),
                                          12, "324974"));
            column->addWidget(threadLabel(c->content, 13, "333333"));
        }
    }
    if (model_->canReply()) {
        auto* reply = new QPushButton(threadText("快速回复"));
        reply->setFixedSize(115, 30);
        reply->setStyleSheet(QStringLiteral(
            "QPushButton{background:#d490c3;color:white;border:none;border-radius:3px;font-size:14px;}"));
        connect(reply, &QPushButton::clicked, this, &LookupReplyViewController::commentClicked);
        column->addSpacing(15);
        column->addWidget(reply, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    scroll_->setWidget(content);
}

void LookupReplyViewController::lookupCourseClicked()
{
    const auto& m = *model_->message();
    switch (model_->original()) {
    case LookupReplyViewModel::Original::Nothing:
        return;
    case LookupReplyViewModel::Original::TopicDetail:
        navigationWithCourseType(201, m.cid, {}, {});
        return;
    case LookupReplyViewModel::Original::WebCourse:
    case LookupReplyViewModel::Original::CourseDetail:
        navigationWithCourseType(m.contentType, m.cid, m.url, {});
        return;
    }
}

void LookupReplyViewController::commentClicked()
{
    if (!model_->canReply()) return;
    auto* nav = kit::NavigationController::of(this);
    if (!nav) return;
    auto* compose = new SocialSendToViewController(services(), SocialSendToViewModel::CommentMode);
    compose->model()->cid = model_->message()->cid;
    compose->model()->sid = model_->message()->sectionId;
    compose->model()->atComment = model_->replyTarget();
    nav->push(compose, true);
}

void LookupReplyViewController::viewWillAppear(bool animated)
{
    loadViewIfNeeded();
    SocialBaseViewController::viewWillAppear(animated);
}

}  // namespace lv::members
