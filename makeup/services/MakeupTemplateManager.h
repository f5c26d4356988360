#pragma once
// Owner of the makeup template lists of the makeup page, one per makeup part:
// reads the category indexes of the template store, adds the "custom" entry,
// counts and clears the new-template flags, installs template updates from the
// server catalogue and unlocks locked templates. Every read-modify-write of an
// index file runs under one lock (Services::indexLock, handed to every manager
// over the same index), so two rewrites never interleave. Lists are built and edited on the thread the manager lives on
// (the main thread); index rewrites and updates run in the background.
#include "services/MakeupParts.h"
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <QImage>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class GlobalConfig;
class DataSourceController;

namespace lv {
class Clock;
class NotificationCenter;
}  // namespace lv
namespace lv::server {
class ZNMockup;
}

namespace lv::makeup {

// The makeup parts in table order (services/MakeupParts.h).
using MakeupPart = MakeupPartInfo;
constexpr const std::array<MakeupPartInfo, kMakeupPartCount>& makeupPartTypes()
{
    return kMakeupParts;
}
// Name of a part id, or empty.
QString makeupPartName(int id);

// Name of the setting-49 keys and of the posted notifications.
inline const char* const kTemplatesUpdated = "MakeupTemplateManager.Updated";
inline const char* const kTemplateUnlocked = "MakeupTemplateManager.TemplateUnlocked";
inline const char* const kWillEnterForeground = "Application.WillEnterForeground";
// The program is the active one again (on the desktop: its window has the
// focus back, as after a visit to the store in the browser).
inline const char* const kDidBecomeActive = "Application.DidBecomeActive";

class MakeupTemplateManager : public QObject {
    Q_OBJECT
public:
    // The server side of an update: fetch the catalogue (code, reply) and
    // download one package (bytes, empty on failure). Both may block; they run
    // on a background thread.
    using CatalogueFetcher = std::function<void(std::function<void(int code, const QVariantMap& reply)>)>;
    using PackageDownloader = std::function<QByteArray(const QUrl& url)>;
    using AnalyticsSink = std::function<void(const QString& event, const QString& label)>;

    struct Services {
        GlobalConfig* settings = nullptr;             // keys 47, 48, 49
        DataSourceController* workflow = nullptr;     // the face type (7: makeup design)
        NotificationCenter* notifications = nullptr;  // null: one of its own, heard by no one else
        Clock* clock = nullptr;                       // null: the process clock
        CatalogueFetcher fetchCatalogue;              // null: the older client's catalogue call
        PackageDownloader download;                   // null: an HTTP GET capped at kMaxPackageBytes
        AnalyticsSink analytics;                      // "makeup_unlocked"
        // The lock of the template index files, shared by every manager over
        // the same index (the program's context owns it); null: one of its own.
        std::shared_ptr<std::mutex> indexLock;
        // The table of the catalogue call; null: the built-in addresses.
        std::shared_ptr<const server::ZNMockup> endpoints;
    };

    explicit MakeupTemplateManager(Services services, QObject* parent = nullptr);
    ~MakeupTemplateManager() override;

    // ---- node accessors ----
    static QString nodeName(const QVariantMap& node);
    static QVariant nodeid(const QVariantMap& node);
    static QString localizedNodeName(const QVariantMap& node);
    static QStringList subItems(const QVariantMap& node);
    static QString url(const QVariantMap& node);
    static QString iconPath(const QVariantMap& node);
    static bool isNew(const QVariantMap& node);
    static bool locked(const QVariantMap& node);
    static bool isDefault(const QVariantMap& node);
    static QString GetMakeupSubPath(const QString& relative, const QVariantMap& node);
    static QImage GetMakeupTemplateIcon(const QString& part, const QVariantMap& node);

    // ---- lists ----
    // Part name -> list (built from the indexes when absent).
    const std::map<QString, QVariantList>& templates();
    // The part's list, or nullopt when the part has no index.
    std::optional<QVariantList> allTemplatesForType(const QString& part);
    int typeNewTemplateNumber(const QString& part);
    // Clears the "isNew" flag of the node at `index` of the part's list (in
    // memory at once, in the index in the background) and counts setting 48
    // down; false when that node was not new.
    bool selectTemplate(const QString& part, int index);
    void start();
    void stop();
    // Where the manager posts its notices (the one handed in, or its own).
    NotificationCenter& notifications() const { return *s_.notifications; }

    // ---- update from the server ----
    // Runs an update when `version` differs from setting 47; returns at once.
    void update(int version);
    bool updateRunning() const;

    // ---- locked templates ----
    bool tryUnlockTemplate(const QString& part, qint64 templateId);
    bool unlockTemplate(const QString& part, qint64 templateId);
    void applicationWillEnterForeground();

    // The lock every index rewrite holds.
    std::mutex& indexLock() const { return *s_.indexLock; }

signals:
    // After a background index rewrite (tests wait for it).
    void indexRewritten(const QString& part);
    void updateFinished(bool installed);
    // A locked template granted after coming back from the store (also posted
    // by name, kTemplateUnlocked, for observers of the notification centre).
    void templateUnlocked(const QString& part, qint64 templateId);

private:
    void rewriteIndex(const QString& part, const QString& nodeName, const char* flag);
    // Clears the node's lock in memory; its name, or nullopt when the part has no such node.
    std::optional<QString> markUnlocked(const QString& part, qint64 templateId);
    NotificationCenter& center() const;
    double now() const;

    Services s_;
    std::unique_ptr<NotificationCenter> ownCenter_;  // when none was handed in
    std::optional<std::map<QString, QVariantList>> lists_;
    quint64 foregroundObserver_ = 0;
    quint64 unlockObserver_ = 0;  // another manager's grants
    quint64 activeObserver_ = 0;
    int runs_ = 0;
};

}  // namespace lv::makeup
