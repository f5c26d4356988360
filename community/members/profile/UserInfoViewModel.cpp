/*
 * Edits a private copy of a member record and saves it through the manager's asynchronous tasks.
 * Setters change only the copy; saveUserInfo checks the nickname, then starts either a picture
 * upload or the profile update directly. Each kind of request has an id slot where -1 means idle,
 * and onTaskCompleted and onTaskRemoved match the manager's signals against these slots. A
 * finished upload leads into updateProfile, and a finished update stores the record and announces
 * the save. viewDidLoad has to run first, since it connects those signals.
 */
#include "profile/UserInfoViewModel.h"

#include "profile/LVPickerModel.h"

#include <algorithm>

namespace lv::members {

using server::LVSAuthorDetail;
using server::LVSTaskPtr;
using server::LVSTaskResponsePtr;

namespace {
const QString kWeightToast = QStringLiteral("昵称必须在30个字符以内");
}

UserInfoViewModel::UserInfoViewModel(const server::LVSAuthorPtr& author, bool isFirst, Services services,
                                     QObject* parent)
    : QObject(parent), services_(std::move(services)), isFirst_(isFirst)
{
    // A private copy: nothing here changes the caller's record.
    authorDetail_ = std::make_shared<LVSAuthorDetail>();
    if (author) authorDetail_->initWithDictionary(author->toDictionary());
}

UserInfoViewModel::~UserInfoViewModel()
{
    for (const auto& c : connections_) disconnect(c);
}

void UserInfoViewModel::viewDidLoad()
{
    // With no new picture waiting, the slots start out idle and late replies to older requests are
    // ignored. With one waiting they are kept, so a running upload is still recognised when it
    // ends.
    if (!changeHead_) mUpdateTaskId = mUserTaskId = mHeadTaskId = -1;
    if (connections_.isEmpty()) {
        auto* m = services_.manager;
        connections_ << connect(m, &server::LVSManager::taskCompleted, this,
                                [this](const LVSTaskPtr& t, const LVSTaskResponsePtr& r) { onTaskCompleted(t, r); });
        connections_ << connect(m, &server::LVSManager::taskRemoved, this,
                                [this](const LVSTaskPtr& t) { onTaskRemoved(t); });
    }
    // A first sign-in edits the record it was given. Otherwise a fetch starts unless one is still
    // out, and its id is kept only if the manager accepted the request.
    if (!isFirst_ && mUserTaskId < 0) {
        const auto r = services_.manager->userProfile();
        if (r && r->result == 0) mUserTaskId = r->taskId;
    }
}

int UserInfoViewModel::charNumber(const QString& text)
{
    int n = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // For example "a" (0x0061) weighs 1 and "昵" (0x6635) weighs 2, while "一" (0x4E00) weighs 1
        // because its low byte is zero. Fifteen characters like "昵" therefore reach the limit of
        // 30.
        n += ((u & 0xff) != 0) + ((u >> 8) != 0);
    }
    return n;
}

QString UserInfoViewModel::withoutBlanks(const QString& text)
{
    QString out = text;
    // Only the plain space U+0020 is removed, inside the text as well as at its ends: " a b "
    // becomes "ab".
    out.remove(u' ');
    return out;
}

bool UserInfoViewModel::nicknameShouldEndEditing(const QString& text)
{
    if (charNumber(text) <= kMaxNicknameWeight) return true;
    emit toast(kWeightToast, kToastOffset);
    return false;
}

QString UserInfoViewModel::cityText() const
{
    if (authorDetail_->province.isEmpty()) return {};
    return QStringLiteral("%1 %2").arg(authorDetail_->province, authorDetail_->city);
}

QString UserInfoViewModel::birthText() const
{
    const auto& a = *authorDetail_;
    // The sign of the year carries the meaning: 1 or more is a real year ("1990/5/12"), negative
    // is a hidden one ("保密/5/12"), and 0 is no birthday, which gives an empty text.
    if (a.birth_year >= 1) return QStringLiteral("%1/%2/%3").arg(a.birth_year).arg(a.birth_month).arg(a.birth_day);
    if (a.birth_year < 0) return QStringLiteral("保密/%1/%2").arg(a.birth_month).arg(a.birth_day);
    return {};
}

QStringList UserInfoViewModel::birthdayPickerList() const
{
    const auto& a = *authorDetail_;
    const QString year = a.birth_year >= 1  ? QString::number(a.birth_year)
                         : a.birth_year < 0 ? LVPickerModel::kSecretYear
                                            : QStringLiteral("1990");
    // Clamping gives unset fields a valid start: a record of 0, 0, 0 opens the picker at 1990, 1,
    // 1.
    return {year, QString::number(std::clamp(a.birth_month, 1, 12)), QString::number(std::clamp(a.birth_day, 1, 31))};
}

QStringList UserInfoViewModel::placePickerList() const
{
    if (authorDetail_->province.isEmpty()) return {};
    return {authorDetail_->province, authorDetail_->city.isNull() ? QString("") : authorDetail_->city, QString("")};
}

void UserInfoViewModel::pickerViewSelected(const QStringList& list, int type)
{
    // Both kinds of choice must have three entries, although a place uses only the first two; a
    // shorter list changes nothing.
    if (list.size() < 3) return;
    if (type == LVPickerModel::Place) {
        authorDetail_->province = list[0];
        authorDetail_->city = list[1];
    } else if (type == LVPickerModel::Birthday) {
        authorDetail_->birth_day = list[2].toInt();
        authorDetail_->birth_month = list[1].toInt();
        // A hidden year is stored as -1, the negative value that birthText and birthdayPickerList
        // turn back into the secret entry.
        authorDetail_->birth_year = list[0] == LVPickerModel::kSecretYear ? -1 : list[0].toInt();
    }
}

void UserInfoViewModel::imageSelected(const lv::Image& image)
{
    // A null image leaves an earlier choice in place. Otherwise the flag makes the next save
    // upload the picture before the profile.
    if (image.isNull()) return;
    changeHead_ = true;
    headImage_ = image;
}

void UserInfoViewModel::saveUserInfo(const QString& nickField, bool boySelected)
{
    const QString nick = withoutBlanks(nickField);
    if (nick.isEmpty()) {
        emit toast(QStringLiteral("昵称不能为空"), kToastOffset);
        return;
    }
    if (charNumber(nick) > kMaxNicknameWeight) {
        emit toast(kWeightToast, kToastOffset);
        return;
    }
    // The checked text is what is stored: blanks never reach the server.
    authorDetail_->nick = nick;
    authorDetail_->gender = boySelected ? 1 : 0;
    // The profile needs the address that the upload returns, so this branch always ends here and
    // onTaskCompleted starts the update. Pressing save again during an upload sends nothing new,
    // but the nickname and gender set above still go out with the update that follows.
    if (changeHead_) {
        if (mHeadTaskId >= 0) return;
        const auto r = services_.manager->updateUserIcon(headImage_.jpegData(1.0));
        if (r && r->result == 0) {
            mHeadTaskId = r->taskId;
            emit progressShown(QStringLiteral("正在上传"));
        }
        return;
    }
    if (mUpdateTaskId >= 0) return;
    updateProfile();
}

void UserInfoViewModel::updateProfile()
{
    // The request reads its record on a worker: it gets a copy of its own.
    const auto r = services_.manager->updateUserProfile(std::make_shared<LVSAuthorDetail>(*authorDetail_));
    // A request that was not accepted leaves the slot idle, so a later save can try again.
    if (r && r->result == 0) mUpdateTaskId = r->taskId;
}

void UserInfoViewModel::storeAuthor()
{
    const QVariantMap record = authorDetail_->toDictionary();
    if (services_.storeAuthor) services_.storeAuthor(record);
}

void UserInfoViewModel::onTaskCompleted(const LVSTaskPtr& task, const LVSTaskResponsePtr& response)
{
    if (!task) return;
    const int32_t tid = task->tid();
    const bool error = !response || response->error.has_value();
    const QVariantList result = response && response->result ? *response->result : QVariantList();
    if (tid == mUpdateTaskId) {
        // The slot is freed before any signal goes out, so a receiver may start another save at
        // once.
        mUpdateTaskId = -1;
        if (error) {
            // Code -212 selects the message that the nickname is taken; every other failure gets
            // the general one.
            const bool taken = response && response->error && response->error->code == -212;
            emit toast(taken ? QStringLiteral("此昵称被占用，换个试试呢") : QStringLiteral("网络不给力,保存失败"), 0);
            return;
        }
        // The order matters: the record is stored and made the signed-in member before the
        // callback and `saved`, because `saved` makes the screen go back.
        storeAuthor();
        services_.manager->setLoginUser(std::make_shared<LVSAuthorDetail>(*authorDetail_));
        if (completedBlock) completedBlock(true);
        emit saved();
    } else if (tid == mUserTaskId) {
        mUserTaskId = -1;
        if (error) {
            emit toast(QStringLiteral("网络不给力,个人信息获取失败"), 0);
            return;
        }
        const auto fetched = result.isEmpty() ? nullptr : result.last().value<server::LVSAuthorDetailPtr>();
        if (fetched) {
            // The last result entry is copied, so later edits do not touch the object shared with
            // the response. An entry of another type converts to null and is ignored.
            authorDetail_ = std::make_shared<LVSAuthorDetail>(*fetched);
            emit controlDataChanged();
        }
    } else if (tid == mHeadTaskId) {
        emit progressHidden();
        mHeadTaskId = -1;
        if (error || result.isEmpty()) {
            emit toast(QStringLiteral("网络不给力,头像上传失败"), 0);
            return;
        }
        authorDetail_->iconUrl = result.last().toString();
        // Clearing the flag here means that, if the profile update then fails, the next save sends
        // only the profile. A failed upload returns earlier with the flag still set, so the next
        // save uploads again.
        changeHead_ = false;
        if (mUpdateTaskId < 0) updateProfile();
    }
}

// A task that is removed without completing must free its slot too, or every later save of that
// kind would be ignored. For an upload the progress display is taken down as well.
void UserInfoViewModel::onTaskRemoved(const LVSTaskPtr& task)
{
    if (!task) return;
    const int32_t tid = task->tid();
    if (tid == mUpdateTaskId) mUpdateTaskId = -1;
    if (tid == mUserTaskId) mUserTaskId = -1;
    if (tid == mHeadTaskId) {
        mHeadTaskId = -1;
        emit progressHidden();
    }
}

}  // namespace lv::members
