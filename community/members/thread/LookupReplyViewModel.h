#pragma once
// The comment thread of one message: the section the message is about
// (loaded from the server when the message names one), the comment, and
// where the title link and the reply buttons lead.
#include "server/lvs_manager.h"
#include "server/lvs_models.h"

#include <QObject>

namespace lv::members {

class LookupReplyViewModel : public QObject {
    Q_OBJECT
public:
    // Where "查看原文 >" leads.
    enum class Original { Nothing, TopicDetail, WebCourse, CourseDetail };

    LookupReplyViewModel(server::LVSManager* manager, server::LVSMyMessagePtr message, QObject* parent = nullptr);
    ~LookupReplyViewModel() override;

    const server::LVSMyMessagePtr& message() const { return mMessage; }
    const server::LVSCourseSecionPtr& section() const { return mSection; }
    int32_t sectionTaskId() const { return mSectionInfoTaskId; }

    void reloadSection();
    void stopReloadSection();

    // The parts shown (text, image and makeup parts of the loaded section).
    int partCount() const;
    // Rows of the section-and-comment block.
    int sectionRows() const;
    bool commentAlone() const { return mMessage->sectionId < 0; }
    // Whether row `row` of that block is the comment row.
    bool isCommentRow(int row) const;
    // "楼主", "沙发", "板凳", else "%d楼".
    static QString floorText(int32_t sectionId);
    Original original() const;
    // The compose screen's reply target: the comment for types 0 and 1 (with an id).
    server::LVSCommentPtr replyTarget() const;
    bool canReply() const { return mMessage->type >= 0 && mMessage->type <= 2; }

signals:
    void loadingChanged(bool loading);
    void sectionLoaded();
    void sectionFailed(const lv::server::LVError& error);

private:
    void onTaskEvent(const server::LVSTaskPtr& task, const server::LVSTaskResponsePtr* response);

    QPointer<server::LVSManager> manager_;
    server::LVSMyMessagePtr mMessage;
    server::LVSCourseSecionPtr mSection;
    int32_t mSectionInfoTaskId = -1;
    QList<QMetaObject::Connection> connections_;
};

}  // namespace lv::members
