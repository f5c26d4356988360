/*
 * Turns an endpoint index into the full address a request goes to. The built-in address is a host
 * from the config joined to a path from a fixed table, and a small JSON file can replace single
 * addresses by key. url() checks the index, then the file's entry, then falls back to the built-in
 * one. The file is read at most once per object, on the first lookup that needs it, and its
 * content does not change afterwards.
 */
#include "server/zn_mockup.h"

#include "server/server_config.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv::server {
namespace {

// The key names the entry in the override file; web selects the config's webHost instead of its
// apiHost.
struct Entry {
    const char* key;
    const char* path;
    bool web;
};

// The position of a row is its endpoint index, so rows must stay in the order of the kEndpoint
// constants. Moving one silently sends requests to another address. More rows than kEndpointCount
// do not compile, while too few leave null keys and paths at the end.
constexpr Entry kTable[kEndpointCount] = {
    {"Feedback", "/qzpd/Service/feedback2", false},
    {"UpdateDeviceToken", "/qzpd/Service/UpdateDeviceToken2", false},
    {"Clearmsgbadge", "/qzpd/Service/ClearMsgBadge", false},
    {"Getreplylist", "/qzpd/Service/GetReplyList2", false},
    {"CheckReply", "/qzpd/Service/Checkreply", false},
    {"GetTemplates", "/qzpd/Service/GetTemplates", false},
    {"GetDynamicContent", "/qzpd/Service/GetDynamicContent", false},
    {"AppRmd", "/web/yytj_ios.htm", true},
    {"DefaultModuleUrl", "/res/nsmj/index.htm", true},
    {"Questions", "/res/questions/ios/index.htm", true},
    {"GetActionResource", "/qzpd/Service/GetActionResource", false},
    {"UploadFile", "/qzpd/upload.ashx", false},
    {"GetMakeupTemplates", "/qzpd/Service/GetMakeupTemplates", false},
    {"DefaultFavouriteUrl", "/res/xksl/index.htm", true},
    {"AutoReplyNotify", "/qzpd/Service/AutoReplyNotify", false},
    {"CourseList", "/qzpd/Service/CourseList", false},
    {"CourseInfo", "/qzpd/Service/CourseInfo", false},
    {"SectionInfo", "/qzpd/Service/SectionInfo", false},
    {"CommentList", "/qzpd/Service/CommentList", false},
    {"WriteComment", "/qzpd/Service/WriteComment", false},
    {"DelComment", "/qzpd/Service/DelComment", false},
    {"AccountSync", "/qzpd/Service/AccountSync", false},
    {"UpdateUserProfile", "/qzpd/Service/UpdateUserProfile", false},
    {"UploadUserIcon.jsp", "/qzpd/UploadUserIcon.jsp", false},
    {"UserProfile", "/qzpd/Service/UserProfile", false},
    {"MyFollowing", "/qzpd/Service/MyFollowing", false},
    {"MyTopics", "/qzpd/Service/MyTopics", false},
    {"MyMessages", "/qzpd/Service/MyMessages", false},
    {"DoLike", "/qzpd/Service/DoLike", false},
    {"DoFavorite", "/qzpd/Service/DoFavorite", false},
    {"DoFollowing", "/qzpd/Service/DoFollowing", false},
    {"TrackLog", "/qzpd/Service/TrackLog", false},
    {"BannerList", "/qzpd/Service/BannerList", false},
    {"ArticleList", "/qzpd/Service/ArticleList", false},
    {"WriteArticle", "/qzpd/Service/WriteArticle", false},
    {"DelArticle", "/qzpd/Service/DelArticle", false},
    {"UploadImg", "/qzpd/UploadImg.jsp", false},
    {"UploadCallback", "/qzpd/Service/UploadCallback", false},
    {"MakeupList", "/qzpd/Service/MakeupList", false},
    {"MakeupScore", "/qzpd/Service/MakeupScore", false},
    {"DoReport", "/qzpd/Service/DoReport", false},
};

bool validIndex(int32_t i)
{
    return i >= 0 && i < kEndpointCount;
}

// The file is a few hundred bytes; anything larger is refused.
constexpr qint64 kMaxOverrideBytes = 1 << 20;

// The bytes of a regular file of at most kMaxOverrideBytes, or none. Opened
// without blocking and checked on the open descriptor, so a named pipe or a
// device put in its place can never stall the lookups waiting on the lock.
std::optional<QByteArray> readSmallRegularFile(const QString& path)
{
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile, and O_NOCTTY stops a
    // terminal at this path from becoming the controlling one.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<QByteArray> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxOverrideBytes) {
        // The spare byte reveals growth after fstat(): a file measured at the cap of 1048576 bytes
        // can fill 1048577, and the check after the loop then refuses it.
        QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
        qsizetype got = 0;
        for (;;) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            // A read interrupted by a signal is tried again. End of file or another error leaves
            // the loop with the bytes received so far.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += n;
            if (got == bytes.size()) break;
        }
        if (got <= kMaxOverrideBytes) out = bytes.left(got);  // a file grown past the cap is refused
    }
    ::close(fd);
    return out;
}

// A file that cannot be opened, broken JSON and a top level that is no object all give none, and
// url() then uses the built-in addresses.
std::optional<QVariantMap> readOverride(const QString& path)
{
    const std::optional<QByteArray> bytes = readSmallRegularFile(path);
    if (!bytes) return std::nullopt;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object().toVariantMap();
}

// The table paths begin with a slash and are appended directly to the normalised host.
QString builtInFrom(const ServerConfig& cfg, int32_t index)
{
    if (!validIndex(index)) return {};
    const QString host = kTable[index].web ? cfg.webHost : cfg.apiHost;
    return ServerConfig::normaliseHost(host) + QString::fromLatin1(kTable[index].path);
}

// An override of the entry, when the file maps its key to a text.
std::optional<QString> overrideOf(const std::optional<QVariantMap>& data, int32_t index)
{
    if (!data) return std::nullopt;
    const QVariant ns = data->value(QStringLiteral("namespace"));
    // Only an object maps keys; only a text value replaces an address.
    if (ns.typeId() != QMetaType::QVariantMap) return std::nullopt;
    // With {"namespace": {"Feedback": "..."}} only the Feedback entry is replaced. A key that is
    // absent gives an invalid value, which fails the type check and leaves the built-in address in
    // force.
    const QVariant v = ns.toMap().value(ZNMockup::keyAt(index));
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString();
}

}  // namespace

// Only stores the path; the file is not touched until overrides() is first called.
ZNMockup::ZNMockup(ServerConfig config, QString overrideFile)
    : config_(std::move(config)), overrideFile_(std::move(overrideFile))
{
}

std::optional<QVariantMap> ZNMockup::overrides() const
{
    // call_once lets one thread read while others asking at the same time wait for the result. A
    // missing file is remembered too, so edits made later are not seen by this object.
    std::call_once(read_, [this] { overrides_ = readOverride(overrideFile_); });
    return overrides_;
}

QString ZNMockup::builtIn(int32_t index) const
{
    return builtInFrom(config_, index);
}

// An override is returned exactly as written, without host or normalisation, so it has to be a
// complete address. An index outside the table gives an empty text before the file is looked at.
QString ZNMockup::url(int32_t index) const
{
    if (!validIndex(index)) return {};
    if (std::optional<QString> o = overrideOf(overrides(), index)) return *o;
    return builtIn(index);
}

// Lets callers pass null for the default table. Each null call builds a new one from the
// configuration current at that moment, so an earlier table does not follow later configuration
// changes.
std::shared_ptr<const ZNMockup> ZNMockup::orBuiltIn(std::shared_ptr<const ZNMockup> table)
{
    if (table) return table;
    return std::make_shared<const ZNMockup>(ServerConfig::current(), QString());
}

// Also used for looking up overrides, so these keys must match those in the file exactly,
// including case.
QString ZNMockup::keyAt(int32_t index)
{
    return validIndex(index) ? QString::fromLatin1(kTable[index].key) : QString();
}

QString ZNMockup::pathAt(int32_t index)
{
    return validIndex(index) ? QString::fromLatin1(kTable[index].path) : QString();
}

// An index outside the table counts as no web page.
bool ZNMockup::isWebPage(int32_t index)
{
    return validIndex(index) && kTable[index].web;
}

}  // namespace lv::server
