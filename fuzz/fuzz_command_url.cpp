// Command URLs of web pages and the social apps' answer URLs: any bytes as a
// URL, read as a command query, a page jump and an answer of every service.
#include "PageJump.h"
#include "ShareTypes.h"
#include "fuzz_support.h"
#include "platform/social.h"

#include <QUrl>

namespace {

std::vector<std::string> seeds()
{
    return {
        "lumvi://x/picture?action=weixinfriend&callback=https%3A%2F%2Fa%2Fb",
        "lumvi://x/go?action=article&ctype=100&url=https%3A%2F%2Fa%2F&cid=7",
        "lumvi://x/link?a=1=2&b=%E4%BD%A0&b=%FF&pic=",
        "lumvi-wechat://authorize?status=0&code=c&state=s&expiry=99999999999999",
        "lumvi-qq://userinfo?status=0&profile=%7B%22nickname%22%3A1%7D",
    };
}

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QUrl url(text);
    const QVariantMap query = lv::share::commandQuery(url);
    (void)lv::share::commandQuery(text);
    (void)lv::share::shareTypeForActionWord(query.value("action").toString());
    lv::share::PageJumpContext context;
    context.hasSourceImage = size % 2;
    context.settingEntry = query;
    (void)lv::share::planPageJump(query, context);
    for (auto s : {lv::social::Service::Weibo, lv::social::Service::QQ, lv::social::Service::Wechat})
        (void)lv::social::Client::parseAnswerUrl(s, url);
    return 0;
}
