// Push payloads, command-line links and the link table: the first byte picks
// where a link comes from and whether the program was in the background; the
// rest is read as a push payload (JSON) and as a link. The link policy holds
// for every input: only http and https load, commands come only from the
// first page or the application's own pages, only web addresses and store
// links leave the application, and a push opens only web pages or command
// page jumps.
#include "base/LinkRules.h"
#include "delegate/PushService.h"
#include "delegate/StartupRules.h"
#include "fuzz_support.h"

#include "fuzz_check.h"
#include <QByteArray>
#include <QUrl>

namespace {

std::vector<std::string> seeds()
{
    return {
        std::string("\x01") + R"({"type":2,"param":"https://a.example/p|Title"})",
        std::string("\x03") + R"({"type":"6","param":"lumvi://x/go?action=article&ctype=100"})",
        std::string("\x05") + R"({"type":4,"param":"javascript:alert(1)|x"})",
        std::string("\x00", 1) + "lumvi://x/picture?action=weixinfriend",
        std::string("\x02") + "https://store.lumvi.example/cn/app/id1?mt=8&ep=opennewwindow",
        std::string("\x04") + "itms-services://?action=download-manifest&url=https://a/b.plist",
        std::string("\x01") + "file:///etc/passwd",
        std::string("\x02") + "data:text/html,<b>x</b>",
    };
}

using namespace lv::shell;

bool isScheme(const QUrl& url, const QString& scheme)
{
    return url.scheme().compare(scheme, Qt::CaseInsensitive) == 0;
}

using lvfuzz::check;

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    const LinkOrigin origin = LinkOrigin(pick % 3);
    const bool fromBackground = pick & 4;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString host = QStringLiteral("store.lumvi.example");

    // The payload.
    QVariantMap payload;
    if (PushService::parsePayload(rest, &payload)) {
        check(rest.size() <= 4096);
        const PushDecision d = decidePush(payload, fromBackground);
        switch (d.action) {
        case PushAction::PresentWebPage:
        case PushAction::ShowNewTemplate:
            check(fromBackground && isWebUrl(d.url));
            break;
        case PushAction::HandInLink:
            check(fromBackground && isScheme(d.url, kCommandScheme) &&
                  linkAction(d.url, LinkOrigin::FirstPage, host) == LinkAction::Command);
            break;
        default:
            break;
        }
    }

    // The link.
    const QUrl url(QString::fromUtf8(rest));
    const LinkAction action = linkAction(url, origin, host);
    const bool web = isWebUrl(url);
    switch (action) {
    case LinkAction::Load:
        check(web);
        break;
    case LinkAction::Command:
        check(isScheme(url, kCommandScheme) && origin != LinkOrigin::OtherPage);
        break;
    case LinkAction::OpenOutside:
        check(web || isScheme(url, kStoreScheme));
        break;
    case LinkAction::Refuse:
        break;
    }
    if (!web && !isScheme(url, kCommandScheme) && !isScheme(url, kStoreScheme)) check(action == LinkAction::Refuse);
    const LinkDecision decision = decideLink(url, host);
    if (decision == LinkDecision::StoreOpener) check(web);
    if (decision == LinkDecision::System) check(web || isScheme(url, kStoreScheme));
    const LinkDecision plain = decideLinkWithoutNewWindow(url, host);
    if (plain != LinkDecision::Refused) check(web || isScheme(url, kStoreScheme));
    if (isAcceptedIncomingUrl(url)) check(web || isScheme(url, kCommandScheme));
    return 0;
}
