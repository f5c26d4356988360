#pragma once
// The start-up content sync: asks the maker's server for the server-driven
// content (at start, when the network comes back, after a long absence),
// registers the push token and keeps the count of unread feedback replies.
// The reply fills the splash-promotion store, the home screen's dynamic tile
// and recommendation tile, the home background, a social-share activity, the
// collage library's version flag and the makeup templates' version check.
// What it learns goes to the settings store and to icon files under
// Documents, and is published through properties with change signals.
//
// Downloaded files are named by the program: the hex MD5 of the address (and
// the record's digest text) with an extension from a short list, never a name
// taken from the address; when a record gives the digest of its picture, the
// bytes must match it or nothing is written.
#include "services/RemoteModule.h"

#include "common/GlobalConfig.h"
#include "server/zn_json_request.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class DataSourceController;

namespace lv {
class Reachability;
}

namespace lv::settings {

class AnalyticsHelper;
class PromotionManager;

class RemoteResources : public QObject {
    Q_OBJECT
    Q_PROPERTY(int replyNum READ replyNum NOTIFY replyNumChanged)
    Q_PROPERTY(bool hasFunction READ hasFunction NOTIFY hasFunctionChanged)
    Q_PROPERTY(bool hasRecommend READ hasRecommend NOTIFY hasRecommendChanged)
    Q_PROPERTY(bool hasPuzzleNewVersion READ hasPuzzleNewVersion NOTIFY hasPuzzleNewVersionChanged)
public:
    // A blocking fetch run on a background thread: the bytes, or empty.
    using Fetcher = std::function<QByteArray(const QUrl&)>;
    struct Services {
        GlobalConfig* settings = nullptr;                        // required: keys 22-24, 39-43, 50-64
        DataSourceController* workflow = nullptr;                // "shownsxy"
        lv::Reachability* reachability = nullptr;                // null: always Wi-Fi
        AnalyticsHelper* analytics = nullptr;                    // may be null
        PromotionManager* promotions = nullptr;                  // may be null
        QString documentsDir;                                    // required
        server::Endpoints endpoints;                             // null: the process's table
        Fetcher fetch;                                           // null: an HTTP GET (http/https only, capped)
        std::function<void(int version)> updateMakeupTemplates;  // the template manager's update
        std::function<int()> today;                              // null: the local calendar
    };
    static constexpr qint64 kMaxIconBytes = 8 * 1024 * 1024;

    explicit RemoteResources(Services services, QObject* parent = nullptr);
    ~RemoteResources() override;

    enum Operation { RegisterToken = 1, FullRefresh = 2 };
    // The sync. `promotionsReady` and `completed` run once per call, also
    // when the program is offline (then at once, and not again when the
    // failed request answers).
    void updateDeviceToken(const QString& token, bool reset, std::function<void()> promotionsReady,
                           std::function<void(bool)> completed, int operation);
    void resetResources();
    void resetFeedbackNumber();
    void clearFeedback();

    int replyNum() const { return replyNum_; }
    bool hasFunction() const { return hasFunction_; }
    bool hasRecommend() const { return hasRecommend_; }
    bool hasModule() const { return hasModule_; }
    bool hasFavourite() const { return hasFavourite_; }
    bool hasSNSActivity() const { return hasSNSActivity_; }
    bool hasPromotion() const { return hasPromotion_; }
    bool hasPuzzleNewVersion() const;
    void setHasPuzzleNewVersion(bool v);
    // The home background (built from keys 51-53 when not set by a sync), or null.
    RemoteModulePtr background();
    RemoteModuleList* moduleList();
    RemoteModuleList* functionList();

    // Documents/<value of the key>, or empty when the key holds nothing (or a
    // path that leaves Documents).
    QString iconPath(GlobalConfigKey key) const;

    void updateFunctions(const QVariantList& list);
    void updateRecommends(const QVariantList& list);
    void updateModules(const QVariantList& list);
    void updateFavourites(const QVariantList& list);
    void updateBackgroundFiles(const QVariantList& list);
    void updateSNSActions(const QVariantList& list);

    // The program's name for a downloaded file: hex MD5 of `url` + `salt`,
    // then an extension from the address's last component when it is a
    // picture extension (".png", ".jpg", ".jpeg", ".gif", ".webp"), else ".img".
    static QString fileNameFor(const QString& url, const QString& salt);
    // True when `digest` is no MD5 text (nothing to check) or matches `data`.
    static bool digestMatches(const QByteArray& data, const QString& digest);

signals:
    void replyNumChanged(int n);
    void hasFunctionChanged(bool v);
    void hasRecommendChanged(bool v);
    void hasModuleChanged(bool v);
    void hasFavouriteChanged(bool v);
    void hasSNSActivityChanged(bool v);
    void hasPromotionChanged(bool v);
    void hasPuzzleNewVersionChanged(bool v);
    void backgroundChanged();
    // After each sync's reply was handled (tests wait for it).
    void syncFinished(bool ok);
    // A background download ended (file written or not).
    void fetchFinished();

private:
    struct Slot;
    struct Sync;
    void handleReply(const std::shared_ptr<Sync>& sync, int code, const QVariantMap& reply);
    void handleInfo(const std::shared_ptr<Sync>& sync, const QVariantMap& info);
    void updateSlot(const Slot& slot, const QVariantList& list);
    void updatePuzzleVersion(const QVariant& v);
    void setProperty(bool* field, bool v, void (RemoteResources::*signal)(bool));
    void setReplyNum(int n);
    void fetchTo(const QUrl& url, const QString& path, const QString& digest, std::function<void(bool)> done,
                 bool mustBeImage = false);
    int networkStatus() const;
    void save();

    Services s_;
    int replyNum_ = 0;
    bool hasFunction_ = false, hasRecommend_ = false, hasModule_ = false, hasFavourite_ = false;
    bool hasSNSActivity_ = false, hasPromotion_ = false;
    RemoteModulePtr background_;
    bool backgroundSet_ = false;
    QPointer<RemoteModuleList> moduleList_, functionList_;
    std::shared_ptr<server::ZNJsonRequest> feedbackCall_;
};

}  // namespace lv::settings
