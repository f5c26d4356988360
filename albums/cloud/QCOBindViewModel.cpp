/*
 * Binds the cloud disk through a web page. firstPage() gives the address to open and
 * shouldStartLoad() judges navigations; once an address matches the configured redirect and
 * carries a code, the code goes to the session and the page load is refused. From then until the
 * session reports success or failure, binding_ stays set and keeps the indicator on. Load results
 * come in through loadFinished() and loadFailed(), which turns error codes into alert texts.
 */
#include "cloud/QCOBindViewModel.h"

#include "platform/web_view.h"

#include <QUrlQuery>

namespace lv::albums {

QCOBindViewModel::QCOBindViewModel(QCOManager* manager, QObject* parent) : QObject(parent), manager_(manager)
{
    if (!manager_) return;
    connect(manager_, &QCOManager::stateChanged, this, &QCOBindViewModel::closeRequested);
    if (lv::cloud::CloudDiskSession* session = manager_->session()) {
        connect(session, &lv::cloud::CloudDiskSession::bindSucceeded, this, [this] {
            binding_ = false;
            emit indicator(false);
        });
        connect(session, &lv::cloud::CloudDiskSession::bindFailed, this, [this](int, const QString& message) {
            binding_ = false;
            emit indicator(false);
            emit bindFailed(message);
        });
    }
}

std::optional<QString> QCOBindViewModel::codeFromRedirect(const QUrl& url, const QUrl& redirect)
{
    if (!url.isValid() || !redirect.isValid()) return std::nullopt;
    if (url.scheme().compare(redirect.scheme(), Qt::CaseInsensitive) != 0) return std::nullopt;
    if (url.host().compare(redirect.host(), Qt::CaseInsensitive) != 0) return std::nullopt;
    // A missing port counts as the scheme's default, so an https address without one matches the
    // same address with port 443.
    if (url.port(url.scheme() == "https" ? 443 : 80) != redirect.port(redirect.scheme() == "https" ? 443 : 80))
        return std::nullopt;
    if (url.path() != redirect.path()) return std::nullopt;
    const QUrlQuery q(url);
    const QString code = q.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    // A redirect without a code, as after a refused authorisation, counts as no match and is
    // loaded like an ordinary page.
    if (code.isEmpty()) return std::nullopt;
    return code;
}

QUrl QCOBindViewModel::authorizeRequest() const
{
    lv::cloud::CloudDiskSession* s = manager_ ? manager_->session() : nullptr;
    return s ? s->authorizeRequest(QStringLiteral("code")) : QUrl();
}

bool QCOBindViewModel::isConfigured() const
{
    lv::cloud::CloudDiskSession* s = manager_ ? manager_->session() : nullptr;
    return s && s->config().isConfigured();
}

std::optional<QUrl> QCOBindViewModel::firstPage()
{
    lv::cloud::CloudDiskSession* s = manager_ ? manager_->session() : nullptr;
    if (!s || !isConfigured()) {
        // Said once the screen is up, like a failed load.
        QMetaObject::invokeMethod(
            this, [this] { emit failureAlert(QString::fromUtf8(kNotConfigured), QString(), false); },
            Qt::QueuedConnection);
        return std::nullopt;
    }
    return s->authorizeRequest(QStringLiteral("code"));
}

QString QCOBindViewModel::serviceHost() const
{
    lv::cloud::CloudDiskSession* s = manager_ ? manager_->session() : nullptr;
    return s ? s->config().service.host() : QString();
}

bool QCOBindViewModel::shouldStartLoad(const QUrl& url)
{
    lv::cloud::CloudDiskSession* s = manager_ ? manager_->session() : nullptr;
    // While a bind runs, further navigation is refused, so a second code cannot be sent; without a
    // session there is nothing to match and pages load.
    if (!s || binding_) return !binding_;
    const auto code = codeFromRedirect(url, s->config().redirect);
    if (!code) return true;
    // Set before bindWithCode(), so a result that arrives during that call can clear it again.
    binding_ = true;
    emit indicator(true);
    s->bindWithCode(*code);
    return false;
}

void QCOBindViewModel::loadFinished(bool ok)
{
    if (ok) hasLoaded_ = true;
    // A finished page stops the indicator, unless a bind is still waiting for its answer.
    emit indicator(binding_);
}

void QCOBindViewModel::loadFailed(int code)
{
    // A refused redirect or a replaced page is no failure the user must see.
    if (code == lv::WebView::LoadCancelled) return;
    const Failure f = failureFor(code, hasLoaded_);
    emit failureAlert(f.title, f.message, f.retry);
}

QCOBindViewModel::Failure QCOBindViewModel::failureFor(int code, bool hasLoaded)
{
    Failure f;
    switch (code) {
    case -1009:
        f = {QStringLiteral("网络已断开"), QStringLiteral("请连接网络后重试")};
        break;
    case -1001:
    case -1004:
        f = {QStringLiteral("连接已断开"), QStringLiteral("请重试")};
        break;
    default:
        f = {QStringLiteral("发生错误"), QStringLiteral("请重试")};
        break;
    }
    // A retry is offered only while no page has loaded: failureFor(-1009, true) gives the offline
    // text without one.
    f.retry = !hasLoaded;
    return f;
}

}  // namespace lv::albums
