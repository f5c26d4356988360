#pragma once
// The comment thread of one message: the section the message is about
// (loaded from the server when the message names one), the comment, and
// where the title link and the reply buttons lead.
#include "server/lvs_manager.h"
#include "server/lvs_models.h"

#include <QObject>

namespace lv::community {
class TextMeasure;
}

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

    // ---- the table: the title block, the section and comment, the reply button ----
    enum Section { kTitleSection = 0, kContentSection = 1, kReplySection = 2 };
    static constexpr int kSectionCount = 3;
    int rowCount(int section) const;
    // The content part of a part row of section 1 (null for the comment row).
    server::LVSContentPartPtr part(int row) const;
    // Where a part row's part starts: 49 for the first part of a member topic
    // (its author line above), 10 for the first part of anything else, 0 after.
    double partTop(int row) const;
    // A part's height in `width` (the screen's width): text measured at 16
    // points in width - 24; pictures scaled to width - 24; other kinds 0.
    double partHeight(const server::LVSCourseSecionContentPart& part, const community::TextMeasure& m,
                      double width) const;
    // Row heights for a screen `width` wide; `link` is the shown "查看原文 >" text.
    double titleHeight(const community::TextMeasure& m, double width) const;
    double rowHeight(int section, int row, const community::TextMeasure& m, double width, const QString& link) const;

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
