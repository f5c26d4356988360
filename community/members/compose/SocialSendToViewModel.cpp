/*
 * Holds a draft post and drives its send as a chain of facade tasks in which each answer starts
 * the next step. sendClicked checks the draft, addComment decides between a new post and a photo
 * retry, and didAddComment queues the post. From there onTaskCompleted matches the task id against
 * the stored ids and hands the answer to the handler for that stage. Those stored ids are also
 * what isBusy reads, so they must be cleared or replaced whenever a task ends. appear() has to run
 * before a send, because without its connections no answer arrives and the chain stops after the
 * first task.
 */
#include "compose/SocialSendToViewModel.h"

#include "platform/paths.h"

#include <algorithm>

namespace lv::members {

using server::LVSResult;
using server::LVSTaskPtr;
using server::LVSTaskResponsePtr;

namespace {

const QString kBusyText = QStringLiteral("骚年，正在上传文件中，不可以修改文件哦");

// An answer of the facade that queued a task.
bool queued(const std::optional<LVSResult>& r)
{
    // An id below 1 is refused as well, since isBusy treats such ids as no task at all.
    return r && r->result != -1 && r->taskId >= 1;
}

// A null response, or one without an error, counts as success; onUploadMakeupCompleted relies on
// this when it passes nullptr. After a true result the caller may dereference response->error.
bool failed(const LVSTaskResponsePtr& r)
{
    return r && r->error && r->error->code != 0;
}

}  // namespace

SocialSendToViewModel::SocialSendToViewModel(int mode, Services services, QObject* parent)
    : QObject(parent), mode_(mode), services_(std::move(services))
{
}

SocialSendToViewModel::~SocialSendToViewModel()
{
    // The screen above may be half gone: nothing is told while the send is dropped.
    blockSignals(true);
    // Removes pending tasks through the manager, so the manager must still exist if a send is
    // under way.
    disappear();
}

QString SocialSendToViewModel::localized(const QString& key) const
{
    if (services_.localize) return services_.localize(key);
    return lv::Bundle::main().localizedString(key, key);
}

// ---- texts ----

QString SocialSendToViewModel::screenTitle() const
{
    switch (mode_) {
    case CommentMode:
        return atComment ? QStringLiteral("回复评论") : QStringLiteral("评论");
    case TopicMode:
        return QStringLiteral("新话题");
    case SectionMode:
        return sid != 0 ? QStringLiteral("评论") : QStringLiteral("回复话题");
    default:
        return {};
    }
}

QString SocialSendToViewModel::cutOnCodePoints(const QString& text, int maxUnits)
{
    if (maxUnits <= 0) return {};
    if (text.size() <= maxUnits) return text;
    // The text is longer than maxUnits here, so at(n) is a valid index. With a limit of 70 and a
    // pair on units 69 and 70, n drops to 69 and the whole pair is left out.
    int n = maxUnits;
    // Never keep the first half of a pair without its second.
    if (text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate()) --n;
    return text.left(n);
}

QString SocialSendToViewModel::initialText() const
{
    if (!atComment || !atComment->author || atComment->author->nick.isEmpty()) return {};
    // The two-argument arg() fills both places in one pass, so a nick that itself contains "%2" is
    // not replaced again.
    const QString quote = QStringLiteral("//@%1:%2").arg(atComment->author->nick, atComment->content);
    // The cut counts the "//@nick:" prefix too. It leaves at least half of the limit for the reply
    // itself: 70 of 140 units in a comment, 250 of 500 in a post.
    return cutOnCodePoints(quote, mode_ == CommentMode ? kCommentQuoteLength : kPostQuoteLength);
}

SocialSendToViewModel::Typing SocialSendToViewModel::typing(int replacedLength, const QString& replacement) const
{
    // Only a lone newline means send; a longer replacement that contains one goes on to the length
    // check.
    if (replacement == QLatin1String("\n")) return Typing::Send;
    // Length after the edit: in a comment of 138 units, replacing 2 units with 4 gives 140 and is
    // accepted, while 5 gives 141 and is refused.
    const qsizetype after = text_.size() + replacement.size() - replacedLength;
    return after <= textLimit() ? Typing::Accept : Typing::Refuse;
}

// Does not enforce the limit: longer text is stored and counted, and checkBeforeSend refuses it
// later.
void SocialSendToViewModel::setText(const QString& text)
{
    if (text == text_) return;
    text_ = text;
    emit counterChanged();
}

QString SocialSendToViewModel::counterText() const
{
    return QStringLiteral("%1/%2").arg(text_.size()).arg(textLimit());
}

// ---- photos ----

int SocialSendToViewModel::plainPhotoCount() const
{
    // The makeup photo is left out of the count, so a full post can hold four photos: three plain
    // ones and the makeup one.
    return int(std::count_if(photos_.begin(), photos_.end(), [](const Photo& p) { return !p.makeup; }));
}

bool SocialSendToViewModel::hasMakeupPhoto() const
{
    return std::any_of(photos_.begin(), photos_.end(), [](const Photo& p) { return p.makeup; });
}

SocialSendToViewModel::AddPhoto SocialSendToViewModel::addImageClicked()
{
    if (isBusy()) {
        emit alert(kBusyText, {});
        return AddPhoto::Busy;
    }
    if (plainPhotoCount() >= kMaxPhotos) {
        emit alert(localized(QStringLiteral("puzzle_max_selected_images_count"))
                       .replace(QLatin1String("%d"), QString::number(kMaxPhotos)),
                   {});
        return AddPhoto::Full;
    }
    return AddPhoto::Open;
}

// Only the width decides whether an image is scaled, but the result must fit both bounds.
// 2048x1536 becomes 1024x768, 2000x4000 becomes 480x960, and 800x4000 stays as it is.
lv::Image SocialSendToViewModel::fitImage(const lv::Image& image)
{
    const QSizeF size = image.size();
    if (image.isNull() || size.width() <= kFitWidth) return image;
    const QSize fitted = size.toSize().scaled(kFitWidth, kFitHeight, Qt::KeepAspectRatio);
    // The ratio is already settled in the fitted size. expandedTo keeps a very flat image alive:
    // 4000x1 would otherwise get a height of 0 and scale to a null image.
    QImage pixels =
        image.uprightPixels().scaled(fitted.expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return lv::Image(std::move(pixels));
}

bool SocialSendToViewModel::imageSelected(const lv::Image& image)
{
    // A photo that arrives when the post is full is dropped.
    if (image.isNull() || plainPhotoCount() > kMaxPhotos - 1) return false;
    photos_.push_back(Photo{fitImage(image), false, {}});
    emit photosChanged();
    return true;
}

// Replaces the plain photos instead of adding to them, while the makeup photo is carried over
// ahead of the new ones.
void SocialSendToViewModel::trayFinished(const std::vector<lv::Image>& images)
{
    std::vector<Photo> next;
    for (const Photo& p : photos_)
        if (p.makeup) next.push_back(p);
    int plain = 0;
    for (const lv::Image& image : images) {
        // Null images do not use up a place, so the first three usable ones are kept.
        if (image.isNull() || plain >= kMaxPhotos) continue;
        next.push_back(Photo{image, false, {}});
        ++plain;
    }
    photos_ = std::move(next);
    emit photosChanged();
}

bool SocialSendToViewModel::inputTypeClicked(bool titleFocused)
{
    if (titleFocused) return false;
    // Flips between 0 and 1, the only two values inputType_ takes.
    inputType_ = 1 - inputType_;
    emit inputTypeChanged(inputType_);
    return true;
}

void SocialSendToViewModel::textViewBeganEditing()
{
    if (inputType_ != 1) return;
    inputType_ = 0;
    emit inputTypeChanged(inputType_);
}

bool SocialSendToViewModel::addMakeupClicked()
{
    if (isBusy()) {
        emit alert({}, kBusyText);
        return false;
    }
    if (hasMakeupPhoto()) {
        emit alert(QStringLiteral("骚年，每次只能添加一个妆容哦～～～"), {});
        return false;
    }
    return true;
}

bool SocialSendToViewModel::makeupFinished(const lv::Image& image, const QByteArray& templateData)
{
    if (image.isNull() || hasMakeupPhoto()) return false;
    // Inserting at the front moves every plain photo up by one, so indexes taken before this call
    // no longer match.
    photos_.insert(photos_.begin(), Photo{image, true, templateData});
    emit photosChanged();
    return true;
}

// Refused during a send because the upload stages address photos by position and compare
// mSendImageCount with the size of photos_.
bool SocialSendToViewModel::removePhoto(int index)
{
    if (isBusy()) {
        emit alert(kBusyText, {});
        return false;
    }
    if (index < 0 || index >= int(photos_.size())) return false;
    photos_.erase(photos_.begin() + index);
    emit photosChanged();
    return true;
}

void SocialSendToViewModel::replacePhoto(int index, const lv::Image& image)
{
    if (index < 0 || index >= int(photos_.size()) || image.isNull()) return;
    // Only the picture changes: the slot keeps its makeup flag and template, and the other photos
    // keep their positions.
    photos_[size_t(index)].image = image;
    emit photosChanged();
}

// ---- checks ----

std::optional<SocialSendToViewModel::Alert> SocialSendToViewModel::checkBeforeSend() const
{
    const QString title = localized(QStringLiteral("share_limittitle"));
    // Both title bounds are inclusive, so 5 to 64 units pass. Only a new topic has its title
    // checked.
    if (mode_ == TopicMode && title_.size() < kTitleMinLength)
        return Alert{title, QStringLiteral("骚年，标题太短啦，至少得凑足%1字!").arg(kTitleMinLength)};
    if (mode_ == TopicMode && title_.size() > kTitleMaxLength)
        return Alert{title, QStringLiteral("骚年，标题太长啦，最多%1字!").arg(kTitleMaxLength)};
    // A topic or section may consist of photos alone, whereas a comment needs text.
    if (mode_ != CommentMode && text_.isEmpty() && photos_.empty())
        return Alert{title, QStringLiteral("严禁交白卷，总得贴个图或者写得什么吧！")};
    if (mode_ == CommentMode && text_.isEmpty()) return Alert{title, localized(QStringLiteral("share_emptycontent"))};
    if (text_.size() > textLimit()) return Alert{title, localized(QStringLiteral("share_limitcontent"))};
    return std::nullopt;
}

void SocialSendToViewModel::sendClicked()
{
    if (auto refused = checkBeforeSend()) {
        emit alert(refused->title, refused->message);
        return;
    }
    if (services_.networkAvailable && !services_.networkAvailable()) return;
    // A second tap during a send ends here, after the checks have had their chance to alert.
    if (isBusy()) return;
    if (services_.manager->hasLogin())
        addComment();
    else
        emit signInNeeded();
}

// Busy is derived from the task ids, with no flag of its own. An id is cleared just before its
// answer is handled, so this can briefly read false inside a handler until the next stage is
// queued.
bool SocialSendToViewModel::isBusy() const
{
    return mAddCommentTaskId >= 1 || !mAddImageTaskList.isEmpty() || !mAddMakeupTaskList.isEmpty() ||
           mUploadImageSyncTaskId >= 1;
}

SocialSendToViewModel::Back SocialSendToViewModel::backAction() const
{
    if (isBusy()) return Back::Ignore;
    if (text_.isEmpty() && title_.isEmpty() && photos_.empty()) return Back::Close;
    return Back::Confirm;
}

// ---- the send ----

int SocialSendToViewModel::uploadType() const
{
    // These numbers differ from Mode (CommentMode is 0 there and 2 here), so mode_ cannot be
    // passed to the upload calls directly.
    switch (mode_) {
    case CommentMode:
        return 2;
    case TopicMode:
        return 0;
    case SectionMode:
        return 1;
    default:
        return 3;
    }
}

// The makeup photo counts twice, once as a picture and once for its template. Two plain photos and
// a makeup photo give 4: pictures at 0 to 2, the template at 3.
int32_t SocialSendToViewModel::numberOfImages() const
{
    return int32_t(photos_.size()) + (hasMakeupPhoto() ? 1 : 0);
}

void SocialSendToViewModel::appear()
{
    // A second set of connections would run each handler twice per signal, so a repeated call does
    // nothing.
    if (!connections_.isEmpty()) return;
    auto* m = services_.manager;
    connections_ << connect(m, &server::LVSManager::taskCompleted, this,
                            [this](const LVSTaskPtr& t, const LVSTaskResponsePtr& r) { onTaskCompleted(t, r); });
    connections_ << connect(m, &server::LVSManager::taskRemoved, this,
                            [this](const LVSTaskPtr& t) { onTaskRemoved(t); });
}

// Disconnects before cancelling, so the removal notices do not come back into onTaskRemoved.
// Without a preceding appear() it returns at once and cancels nothing.
void SocialSendToViewModel::disappear()
{
    if (connections_.isEmpty()) return;
    for (const auto& c : connections_) disconnect(c);
    connections_.clear();
    cancelUpload();
}

void SocialSendToViewModel::addComment()
{
    if (isBusy() || !services_.manager->hasLogin()) return;
    // Retry after a failed or cancelled photo upload: with the same title and text the existing
    // topic is reused. Changing either one creates a new topic.
    if (mode_ == TopicMode && mActicleCreated && text_ == mCreatedContent.value_or(QString()) &&
        title_ == mCreatedTitle.value_or(QString()) && !mUploadImageTargetId.isEmpty()) {
        // The topic exists already: only its photos go again.
        mSendImageCount = 0;
        uploadImages();
        return;
    }
    // Nothing is queued yet; the send goes on only when answerFirstSection is called.
    if (mode_ == SectionMode && hasMakeupPhoto()) {
        emit firstSectionQuestion();
        return;
    }
    didAddComment(false);
}

void SocialSendToViewModel::answerFirstSection(bool isFirst)
{
    if (isBusy()) return;
    didAddComment(isFirst);
}

void SocialSendToViewModel::didAddComment(bool isFirst)
{
    // Remembers what is being posted, so that addComment can later tell a retry from a changed
    // draft.
    mCreatedTitle = mode_ == TopicMode ? std::optional<QString>(title_) : std::nullopt;
    mCreatedContent = text_;
    // An empty id also closes the retry path in addComment until the new post has been answered.
    mUploadImageTargetId.clear();
    auto* m = services_.manager;
    const int32_t p = int32_t(photos_.size());
    std::optional<LVSResult> r;
    switch (mode_) {
    case CommentMode:
        r = m->addComment(cid, sid, text_, atComment ? atComment->commentId : QString());
        break;
    case TopicMode:
        r = m->addArticle(title_, text_, groupType, QString(), p, false);
        break;
    case SectionMode:
        r = m->addArticle(QString(), text_, groupType, cid, p, isFirst);
        break;
    default:
        return;
    }
    if (!r || r->result != 0) return;
    mAddCommentTaskId = r->taskId;
    // Only one indicator is used: the upload window when photos will follow, otherwise the waiting
    // state, which ends with the post's answer.
    if (!photos_.empty())
        showUploadView();
    else
        setWaiting(true);
}

// After this the next send creates a new post instead of resending photos.
void SocialSendToViewModel::forgetCreated()
{
    mActicleCreated = false;
    mCreatedTitle.reset();
    mCreatedContent.reset();
    mUploadImageTargetId.clear();
}

// Handles removals that did not start here: cancelUpload and dropTasks forget their ids first, so
// their own notices match no branch. Losing one photo or template task cancels the rest of the
// upload.
void SocialSendToViewModel::onTaskRemoved(const LVSTaskPtr& task)
{
    if (!task) return;
    const int32_t tid = task->tid();
    if (tid == mAddCommentTaskId) {
        hideUploadView();
        setWaiting(false);
        forgetCreated();
        mAddCommentTaskId = -1;
    } else if (tid == mUploadImageSyncTaskId) {
        mUploadImageSyncTaskId = -1;
        hideUploadView();
    } else if (mAddImageTaskList.contains(tid) || (mAddImageTaskList.isEmpty() && mAddMakeupTaskList.contains(tid))) {
        cancelUpload();
    }
}

// Each id is cleared before its handler runs, because the handler may store new ids and tests for
// an empty list to see whether its batch is done. Tasks with unknown ids are ignored.
void SocialSendToViewModel::onTaskCompleted(const LVSTaskPtr& task, const LVSTaskResponsePtr& response)
{
    if (!task) return;
    const int32_t tid = task->tid();
    if (tid == mAddCommentTaskId) {
        setWaiting(false);
        mAddCommentTaskId = -1;
        onAddCommentCompleted(response);
    } else if (tid == mUploadImageSyncTaskId) {
        mUploadImageSyncTaskId = -1;
        onUploadImageSyncCompleted(response);
    } else if (mAddImageTaskList.contains(tid)) {
        mAddImageTaskList.removeOne(tid);
        onAddImageCompleted(response);
    } else if (mAddImageTaskList.isEmpty() && mAddMakeupTaskList.contains(tid)) {
        mAddMakeupTaskList.removeOne(tid);
        onAddMakeupCompleted(response);
    }
}

void SocialSendToViewModel::onAddCommentCompleted(const LVSTaskResponsePtr& response)
{
    if (failed(response)) {
        hideUploadView();
        forgetCreated();
        // Indexed by mode, so the order must follow the Mode enum.
        static const char* const kMessages[] = {"发表评论失败，请检查网络链接，然后重试一下！",
                                                "创建话题失败，请检查网络链接，然后重试一下！",
                                                "回复话题失败，请检查网络链接，然后重试一下！"};
        emit serverError(*response->error, QString::fromUtf8(kMessages[std::clamp(mode_, 0, 2)]));
        return;
    }
    // The last result entry is the created comment in CommentMode and the id of the new post in
    // the other modes.
    const QVariant last =
        response && response->result && !response->result->isEmpty() ? response->result->last() : QVariant();
    mActicleCreated = true;
    if (mode_ == CommentMode) {
        if (completedBlock) completedBlock(last);
        emit closeRequested();
        return;
    }
    // cid takes the new topic's id here, while a section keeps the cid of the topic it belongs to.
    if (mode_ == TopicMode) cid = last.toString();
    mUploadImageTargetId = last.toString();
    mSendImageCount = 0;
    uploadImages();
}

void SocialSendToViewModel::dropTasks(QList<int32_t>& list)
{
    if (list.isEmpty()) return;
    // Forgotten first: the removal notices arrive while removing.
    const QList<int32_t> ids = std::exchange(list, {});
    services_.manager->removeTasks(ids);
}

// Called to start the photo stage and again when its tasks have all been answered. With three
// photos the first call queues 0 to 2, the answers raise mSendImageCount to 3, and the second call
// moves on to the makeup stage.
void SocialSendToViewModel::uploadImages()
{
    const int32_t p = int32_t(photos_.size());
    if (mSendImageCount >= p) {
        onUploadImageCompleted();
        return;
    }
    if (mUploadImageTargetId.isEmpty()) return;
    mAddImageTaskList.clear();
    const int32_t total = numberOfImages();
    for (int32_t i = mSendImageCount; i < p; ++i) {
        const Photo& photo = photos_[size_t(i)];
        const auto r = services_.manager->uploadArticleImage(mUploadImageTargetId, uploadType(), i, total, photo.image,
                                                             photo.makeup);
        // One photo that cannot be queued withdraws those already queued in this loop.
        if (!queued(r)) {
            hideUploadView();
            dropTasks(mAddImageTaskList);
            emit alert(QStringLiteral("上传失败！"), {});
            return;
        }
        mAddImageTaskList << r->taskId;
    }
    if (!mAddImageTaskList.isEmpty()) showUploadView();
}

void SocialSendToViewModel::onAddImageCompleted(const LVSTaskResponsePtr& response)
{
    if (failed(response)) {
        const server::LVError error = *response->error;
        // Cancelling forgets the other photo tasks, so several failing photos lead to a single
        // alert.
        cancelUpload();
        emit serverError(error, QStringLiteral("上传图片失败，请检查网络链接，然后重试一下！"));
        return;
    }
    ++mSendImageCount;
    if (mAddImageTaskList.isEmpty()) uploadImages();
}

void SocialSendToViewModel::onUploadImageCompleted()
{
    mSendMakeupCount = 0;
    if (!photos_.empty() && hasMakeupPhoto())
        uploadMakeups();
    else
        onUploadMakeupCompleted();
}

void SocialSendToViewModel::uploadMakeups()
{
    // Rebuilt on each call, since these pointers hold only while photos_ is unchanged.
    std::vector<const Photo*> makeups;
    for (const Photo& p : photos_)
        if (p.makeup) makeups.push_back(&p);
    const int m = int(makeups.size());
    if (mSendMakeupCount >= m) {
        onUploadMakeupCompleted();
        return;
    }
    if (mUploadImageTargetId.isEmpty()) return;
    mAddMakeupTaskList.clear();
    const int32_t p = int32_t(photos_.size());
    const int32_t total = numberOfImages();
    // Each call queues at most one batch: seven templates would go as 3, 3 and 1. Template indexes
    // continue after the pictures, hence p + j below.
    const int end = std::min(m, mSendMakeupCount + kTemplateBatch);
    for (int j = mSendMakeupCount; j < end; ++j) {
        const auto r = services_.manager->uploadArticleMakeupTemplate(mUploadImageTargetId, uploadType(), p + j, total,
                                                                      makeups[size_t(j)]->templateData);
        if (!queued(r)) {
            hideUploadView();
            dropTasks(mAddMakeupTaskList);
            emit alert(QStringLiteral("上传妆容模版失败！"), {});
            return;
        }
        mAddMakeupTaskList << r->taskId;
    }
}

void SocialSendToViewModel::onAddMakeupCompleted(const LVSTaskResponsePtr& response)
{
    if (failed(response)) {
        const server::LVError error = *response->error;
        cancelUpload();
        emit serverError(error, QStringLiteral("上传妆容模版失败，请检查网络链接，然后重试一下！"));
        return;
    }
    ++mSendMakeupCount;
    // The next batch, or the closing request, waits for the last answer of this one.
    if (mAddMakeupTaskList.isEmpty()) uploadMakeups();
}

void SocialSendToViewModel::onUploadMakeupCompleted()
{
    // Without photos there is nothing to close on the server, so the post finishes directly; the
    // null response reads as success.
    if (photos_.empty()) {
        onUploadImageSyncCompleted(nullptr);
        return;
    }
    const auto r = services_.manager->uploadImageComplete(mUploadImageTargetId, uploadType());
    if (queued(r)) {
        mUploadImageSyncTaskId = r->taskId;
        emit syncing();
    } else {
        hideUploadView();
        emit alert(QStringLiteral("准备同步出错！！"), {});
    }
}

// Common end of topics and sections. A failure keeps the created id and draft, so sending an
// unchanged topic again repeats only the upload.
void SocialSendToViewModel::onUploadImageSyncCompleted(const LVSTaskResponsePtr& response)
{
    hideUploadView();
    if (failed(response)) {
        emit serverError(*response->error, QStringLiteral("发表评论失败，请检查网络链接，然后重试一下！"));
        return;
    }
    if (completedBlock) completedBlock(QVariant());
    emit closeRequested();
}

void SocialSendToViewModel::cancelUpload()
{
    hideUploadView();
    // Only a post still in flight is forgotten. Cancelling during the photo stage keeps the
    // created topic, which lets addComment take its retry path.
    if (mAddCommentTaskId > 0) {
        setWaiting(false);
        forgetCreated();
        // exchange resets the id before removeTask runs, so a removal notice sent during the call
        // finds no match.
        services_.manager->removeTask(std::exchange(mAddCommentTaskId, -1));
    }
    if (mUploadImageSyncTaskId > 0) services_.manager->removeTask(std::exchange(mUploadImageSyncTaskId, -1));
    dropTasks(mAddImageTaskList);
    dropTasks(mAddMakeupTaskList);
}

void SocialSendToViewModel::showUploadView()
{
    if (uploadShown_) return;
    uploadShown_ = true;
    emit uploadWindowChanged(true);
}

// Several ending paths may call this for one send; the guard lets the signal out only on a real
// change.
void SocialSendToViewModel::hideUploadView()
{
    if (!uploadShown_) return;
    uploadShown_ = false;
    emit uploadWindowChanged(false);
}

void SocialSendToViewModel::setWaiting(bool shown)
{
    if (waitingShown_ == shown) return;
    waitingShown_ = shown;
    emit waitingChanged(shown);
}

}  // namespace lv::members
