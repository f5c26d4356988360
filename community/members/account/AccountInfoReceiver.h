#pragma once
// The source behind a user page: its own task is the member's profile, and it
// runs the member's posted topics inside the same table as section 1 (the
// header row is section 0). The two loads report to the screen as one: one
// start, and one end with the later of the two. The embedded list's table
// updates arrive here and go on with every section shifted by one. It also
// keeps the stored signed-in member fresh and handles the header's actions.
#include "content/services/TableViewReceiver.h"
#include "lists/MemberListHost.h"
#include "lists/TopicsReceiver.h"

#include <QImage>
#include <QMap>
#include <QRect>

#include <functional>

namespace lv::members {

// What the header's buttons open, besides the list sources' needs.
class AccountHost : public MemberListHost {
public:
    virtual void openMessages(const server::LVSAuthorDetailPtr& author) = 0;
    virtual void openFollowList(const QString& aid, int32_t followingType) = 0;
    virtual void openFollowingContainer(const server::LVSAuthorDetailPtr& author) = 0;
    virtual void openTopics(const server::LVSAuthorDetailPtr& author, int32_t topicListType) = 0;
    virtual void accountClicked() = 0;
    // Opens the picture viewer on `picture`, grown from `from` (the page's coordinates).
    virtual void showLargeImage(const QImage& picture, const QRect& from)
    {
        (void)picture;
        (void)from;
    }
};

class AccountInfoReceiver : public community::TableViewReceiver, public community::ReceiverDelegate {
    Q_OBJECT
public:
    static constexpr double kHeaderRowHeight = 214;
    static constexpr double kSectionTitleHeight = 31;
    // Embedded list types.
    enum Tab { kTabMessages = 0, kTabFollowedTopics = 1, kTabPosted = 2, kTabFavourites = 3 };
    // Count button tags.
    enum CountTag { kTagMessages = 0, kTagFollowings = 1, kTagFavourites = 3, kTagFollowers = 4 };

    struct Services {
        // Stores the member record "social_author" at once (the protected
        // store; null: not stored).
        std::function<void(const QVariantMap& record)> storeAuthor;
        // Reads it; null: none.
        std::function<QVariant()> storedAuthor;
    };

    AccountInfoReceiver(server::LVSManager* manager, const server::LVSAuthorPtr& author, QObject* viewController,
                        Services services = {}, QObject* parent = nullptr);
    ~AccountInfoReceiver() override;

    void setHost(AccountHost* host);
    const server::LVSAuthorDetailPtr& author() const { return mAuthor; }
    // The embedded list shown (null before a start and after a stop).
    community::ListViewReceiver* internalReceiver() const { return mTabDict.value(mCurrentTabType); }

    // Merged flags of the two loads.
    bool mergedIsLoading() const;
    bool mergedIsLoadingMore() const;
    bool hasMoreItems() const override;
    bool loadMoreSupported() const override;

    int numberOfSections() const { return internalReceiver() ? 2 : 1; }
    int numberOfRows(int section) const;
    // Whether the header shows a followed member (signed in and followed).
    bool headerFollowed() const;
    QString sectionTitle() const { return isMe() ? QStringLiteral("我的话题") : QStringLiteral("TA的话题"); }

    // The flat rows a list view shows: the header, then the embedded list's
    // rows (or its one empty row).
    enum RowKind { kHeaderRow = 0, kItemRow = 1, kEmptyRow = 2 };
    static constexpr int kRowKindRole = Qt::UserRole + 2;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Header actions.
    void followingButtonClicked();
    void doFollowing(bool follow);
    void tabButtonClicked(int tag);
    void accountClicked();
    // The head picture was tapped: `shown` is the picture it shows (null:
    // nothing happens), `view` its frame in the page. The viewer grows the
    // picture from the rectangle it covers there.
    void iconClicked(const QImage& shown, const QRect& view);
    // Re-reads the stored member on the own page (the page is shown again).
    void reloadAuthorInfo();

    // Inspection.
    int32_t followTaskId() const { return mFollowedTask; }

    // Short of memory: only the shown embedded list stays; a pending follow is cancelled.
    void didReceiveMemoryWarning() override;

    // ReceiverDelegate of the embedded list.
    void receiverStatechanged(int32_t state) override;

    // The embedded list's updates, shifted to section 1.
    bool insertSections(const QList<int>& s, int a) override;
    bool deleteSections(const QList<int>& s, int a) override;
    bool reloadSections(const QList<int>& s, int a) override;
    bool insertRowsAtIndexPaths(const QList<community::IndexPath>& r, int a) override;
    bool deleteRowsAtIndexPaths(const QList<community::IndexPath>& r, int a) override;
    bool reloadRowsAtIndexPaths(const QList<community::IndexPath>& r, int a) override;
    static QList<community::IndexPath> reindex(const QList<community::IndexPath>& rows);
    static QList<int> reindexSet(const QList<int>& sections);

protected:
    int32_t onLoad() override;
    int32_t onLoadMore() override;
    void onStop() override;
    void onLoadCompleted(const server::LVSTaskResponsePtr& response, const server::LVSTaskRequestPtr& request) override;
    void onStateDelegate(int32_t state) override;
    void onIsMeChanged() override;
    void OnTaskRemoved(const server::LVSTaskPtr& task) override;
    void OnTaskCompleted(const server::LVSTaskPtr& task, const server::LVSTaskResponsePtr& response) override;

private:
    community::ListViewReceiver* buildReceiver(int type);
    void startInternalReceiver(bool reload);
    void stopInternalReceiver();
    void removeRecieversExceptionType(int type);
    void cancelFollow();
    void watch(community::ListViewReceiver* r);
    void storeSignedInMember();
    bool isCurrentUser(const QString& aid) const;

    Services services_;
    server::LVSAuthorDetailPtr mAuthor;
    QMap<int, community::ListViewReceiver*> mTabDict;
    int mCurrentTabType = kTabPosted;
    int32_t mFollowedTask = -1;
    bool mFollowing = false;  // what the pending follow asks
    bool reportedStart_ = false;
    community::WeakInterface<AccountHost> host_;
};

}  // namespace lv::members
