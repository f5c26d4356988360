/*
 * Posts a face record to a web service and waits a bounded time for the reply. block() hands out a
 * callable that signs the request on the caller's thread, starts a background task and waits on a
 * shared Wait; runRequest() stores a usable reply there and signals. cancel() and the destructor
 * signal the same Wait to end it early. Config and Wait are held by shared_ptr, so a task that
 * outlives the client still has both.
 */
#include "bridge/FaceOutlineClient.h"

#include "platform/dispatch.h"
#include "platform/reachability.h"

#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <optional>

#include "common/BeautyHelper.h"
#include "common/StringHelper.h"

#include "platform/deployment_config.h"
#include "platform/reachability.h"
#include "platform/user_defaults.h"

namespace {
const char* kDeviceIdKey = "GetMI_FPM";
// The deployment's default address; lumvi.conf overrides it. The service's
// app key and secret come from lumvi.conf only.
const char* kDefaultBase = "https://outline.lumvi.invalid/";
constexpr qint64 kMaxReplyBytes = 64 * 1024;
}  // namespace

// One request: the semaphore of the wait and the reply slot, shared by the
// waiting side, the request task and cancel().
struct FaceOutlineClient::Wait {
    // Guards signalled, waiting and reply.
    std::mutex m;
    std::condition_variable cv;
    // Stays true once set, so a signal sent before the wait begins is not lost.
    bool signalled = false;
    bool waiting = true;  // false once the wait ended: a late reply is dropped
    std::optional<QByteArray> reply;
    void signal()
    {
        {
            std::lock_guard<std::mutex> g(m);
            signalled = true;
        }
        cv.notify_all();
    }
};

struct FaceOutlineClient::Config {
    Options options;
    QString baseUrl, appKey, secret;
    // Serialises the first read-and-store of the device id by this client's requests.
    mutable std::mutex deviceIdLock;
    // Timestamp, measured duration and wait limit all read this one clock, so a clock handed in
    // drives all three.
    double now() const { return options.clock ? options.clock->now() : lv::Clock::nowSeconds(); }
};

FaceOutlineClient::FaceOutlineClient() : FaceOutlineClient(Options{}) {}

QString FaceOutlineClient::baseUrl() const
{
    return config_->baseUrl;
}

FaceOutlineClient::FaceOutlineClient(Options options)
{
    auto c = std::make_shared<Config>();
    c->options = std::move(options);
    // A value in the options wins over the deployment configuration; an empty one counts as not
    // given.
    c->baseUrl = c->options.baseUrl.isEmpty() ? lv::DeploymentConfig::string(QStringLiteral("outline/baseUrl"),
                                                                             QString::fromLatin1(kDefaultBase))
                                              : c->options.baseUrl;
    // buildRequest() appends its path directly, so the base has to end in a slash.
    if (!c->baseUrl.endsWith('/')) c->baseUrl += '/';
    c->appKey = c->options.appKey.isEmpty() ? lv::DeploymentConfig::string(QStringLiteral("outline/appKey"))
                                            : c->options.appKey;
    c->secret = c->options.secret.isEmpty() ? lv::DeploymentConfig::string(QStringLiteral("outline/secret"))
                                            : c->options.secret;
    config_ = std::move(c);
}

FaceOutlineClient::~FaceOutlineClient()
{
    std::lock_guard<std::mutex> g(lock_);
    // Wakes a caller still waiting, which would otherwise sit out its timeout.
    if (current_) current_->signal();
    current_.reset();
}

bool FaceOutlineClient::isConfigured() const
{
    return !config_->appKey.isEmpty() && !config_->secret.isEmpty();
}

QString FaceOutlineClient::randomNumber()
{
    // Gives 123400 to 9999998: the remainder is at most 9876598.
    return QString::number(QRandomGenerator::system()->generate() % 9876599u + 123400u);
}

QString FaceOutlineClient::persistentDeviceId() const
{
    return deviceId(*config_);
}

QString FaceOutlineClient::deviceId(const Config& config)
{
    // Held across read and store, so two first requests cannot each make and save a different id.
    // Without defaults nothing is stored and each call gives a new id.
    std::lock_guard<std::mutex> g(config.deviceIdLock);
    lv::UserDefaults* d = config.options.defaults;
    if (!d) return BeautyHelper::stringWithUUID();
    QString id = d->stringForKey(QString::fromLatin1(kDeviceIdKey));
    if (id.isEmpty()) {
        id = BeautyHelper::stringWithUUID();
        d->setObject(id, QString::fromLatin1(kDeviceIdKey));
    }
    return id;
}

bool FaceOutlineClient::usableReply(const QByteArray& reply)
{
    // The length must match exactly; the prefix test turns away a markup reply that happens to
    // have the same length.
    return reply.size() == lv::bridge::kOutlineRecordBytes && !reply.startsWith("<response");
}

lv::HttpRequest FaceOutlineClient::requestFor(const QByteArray& record) const
{
    return buildRequest(*config_, record);
}

lv::HttpRequest FaceOutlineClient::buildRequest(const Config& config, const QByteArray& record)
{
    // Built once and used for both the signature and the URL, because the nonce and time would
    // differ on a second build. The four values go in with one arg() call, so a percent sign
    // inside a value is not taken for a placeholder.
    const QString query =
        QStringLiteral("appkey=%1&mi=%2&nonce=%3&timestamp=%4")
            .arg(config.appKey, deviceId(config), randomNumber(), QString::asprintf("%0.0lf", config.now()));
    // The secret enters the digest only; the URL carries the query and the signature.
    const QString sig = StringHelper::md5Encode(QStringLiteral("%1&%2").arg(config.secret, query));
    lv::HttpRequest r;
    r.url = QUrl(QStringLiteral("%1corekeynew/?%2&appsig=%3").arg(config.baseUrl, query, sig));
    r.method = "POST";
    const QByteArray b(kBoundary);
    QByteArray body = "--" + b + "\r\n";
    body += "Content-Disposition: form-data; name=\"pic\"; filename=\"image.jpg\"\r\n";
    body += "Content-Type: image/jpeg\r\nContent-Transfer-Encoding: binary\r\n\r\n";
    body += record;
    body += "\r\n";
    body += "\r\n--" + b + "--\r\n";
    r.body = body;
    r.headers.append({"Content-Type", "multipart/form-data; boundary=" + b});
    r.headers.append({"Content-Length", QByteArray::number(body.size())});
    r.timeoutSeconds = config.options.requestTimeoutSeconds;
    r.maxBodyBytes = kMaxReplyBytes;
    r.followRedirects = false;
    return r;
}

// Runs on the background thread. Each way out signals the Wait, so the caller does not sit out the
// full timeout when there is no network or no usable reply.
void FaceOutlineClient::runRequest(const std::shared_ptr<const Config>& config, const std::shared_ptr<Wait>& wait,
                                   const lv::HttpRequest& request, bool timing)
{
    const Options& o = config->options;
    // Without a monitor handed in, a system monitor of its own.
    const lv::Reachability* reach = o.reachability.get();
    std::unique_ptr<lv::SystemReachability> own;
    // Kept in own until the function ends, because reach is asked again after the request.
    if (!reach) reach = (own = std::make_unique<lv::SystemReachability>()).get();
    auto event = [&](const char* name, const QVariantMap& attrs = {}) {
        if (o.events) o.events(QString::fromLatin1(name), attrs);
    };
    if (!reach->isReachable()) {
        event("monitor_facetracking_nonetwork");
        wait->signal();
        return;
    }
    const double t0 = config->now();
    const lv::HttpResponse resp = lv::HttpClient::perform(request);
    const double elapsed = (config->now() - t0) * 1000.0;
    if (timing) event("selfcapture_checktime", {{QStringLiteral("duration"), qint64(std::llround(elapsed))}});
    bool stored = false;
    if (resp.ok() && usableReply(resp.body)) {
        // The same lock covers the waiter's decision to stop, so a reply is either stored in time
        // to be returned or dropped, and the label below agrees with that.
        std::lock_guard<std::mutex> g(wait->m);
        if (wait->waiting) {
            wait->reply = resp.body;
            stored = true;
        }
    }
    // Label 0 means no reply was taken; otherwise it counts half seconds from 1. 1200 ms gives 3,
    // and 9500 ms or more gives 20.
    const int label = stored ? std::min(20, int(elapsed / 500 + 1)) : 0;
    switch (reach->currentStatus()) {
    case lv::NetworkStatus::ReachableViaWiFi:
        event("monitor_facetracking_wifi", {{QStringLiteral("label"), QString::number(label)}});
        break;
    case lv::NetworkStatus::ReachableViaWWAN:
        event("monitor_facetracking_3g", {{QStringLiteral("label"), QString::number(label)}});
        break;
    default:
        event("monitor_facetracking_nonetwork");
    }
    wait->signal();
}

// Call it afresh for each request: the Wait made here is signalled once and not reset. It also
// replaces current_, so cancel() reaches the newest one only.
NivolaEngine::OutlineBlock FaceOutlineClient::block(bool timing, double timeoutSeconds)
{
    auto wait = std::make_shared<Wait>();
    {
        std::lock_guard<std::mutex> g(lock_);
        current_ = wait;
    }
    std::shared_ptr<const Config> config = config_;
    if (!isConfigured()) {
        // Nothing to sign with: the fit goes on without seeds at once, as offline.
        wait->signal();
        return [](const QByteArray&, bool*) -> QByteArray { return {}; };
    }
    // Captures the shared state and not the client, so the callable may run after the client is
    // gone.
    return [config, wait, timing, timeoutSeconds](const QByteArray& record, bool*) -> QByteArray {
        // signed here, on the caller's thread; the task only sends it
        lv::HttpRequest request = buildRequest(*config, record);
        lv::runInBackground([config, wait, request, timing] { runRequest(config, wait, request, timing); });
        // Bounded by the client's clock, looked at in short real-time slices.
        const double start = config->now();
        std::unique_lock<std::mutex> lk(wait->m);
        // The slices are needed because a clock handed in may move without waking the condition
        // variable.
        while (!wait->signalled && config->now() - start < timeoutSeconds)
            wait->cv.wait_for(lk, std::chrono::milliseconds(10));
        // Set while the lock is still held. After a timeout or a cancel with no stored reply the
        // result is an empty array.
        wait->waiting = false;
        return wait->reply.value_or(QByteArray());
    };
}

void FaceOutlineClient::cancel()
{
    std::lock_guard<std::mutex> g(lock_);
    // Only signals; the waiter itself then closes the reply slot, and a reply stored before the
    // cancel is still returned.
    if (current_) current_->signal();
}
