// The social services' web replies the share centre reads: the first byte
// picks the reply (Weibo profile, token check, follow; WeChat token exchange,
// user profile), the rest is its body. What is handed on has the fields the
// delegate expects, and a WeChat token is only taken whole.
#include "app_fuzz_support.h"
#include "fuzz_support.h"
#include "services/ShareReplies.h"

using namespace lv::share::replies;

namespace {

std::vector<std::string> seeds()
{
    return {
        "\x00"
        R"({"screen_name":"n","profile_image_url":"http://h/i.jpg","gender":"m","location":"l"})",
        "\x01"
        R"({"error_code":21317,"error":"expired_token"})",
        "\x02"
        R"({"error_code":20506})",
        "\x02"
        R"({"id":1})",
        "\x03"
        R"({"access_token":"t","openid":"o","refresh_token":"r","expires_in":7200})",
        "\x03"
        R"({"access_token":"t","openid":"o","refresh_token":"r","expires_in":"x"})",
        "\x03"
        R"({"access_token":"t","openid":"o","refresh_token":"r","expires_in":9223372036854774000})",
        "\x04"
        R"({"nickname":"n","unionid":"u","headimgurl":"http://h/i.jpg","sex":1})",
        "\x04"
        R"([1,2])",
    };
}

void check(bool holds)
{
    // The trap stops the process at once, in every build type, so the failing input is the one
    // being run.
    if (!holds) __builtin_trap();
}

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The body length is size - 1, which would wrap round for an empty input.
    if (size < 1 || size > (1u << 20)) return 0;
    lvfuzz::appHome();
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // A fixed clock keeps the token result dependent on the input bytes alone.
    constexpr qint64 now = 1400000000;
    // Bytes that differ by a multiple of five reach the same parser: 3 and 8 both read a token
    // reply.
    switch (data[0] % 5) {
    case 0:
        if (const auto p = sinaProfile(body, QStringLiteral("7"))) {
            check(p->profile.value("openid").toString() == QLatin1String("7"));
            check(p->profile.value("name").toString() == p->screenName);
            // The count is exact, so a field added to the profile needs this number changed too.
            check(p->profile.size() == 6);
        }
        break;
    case 1:
        // Holds one way only: a body that is no JSON object must not count as an expired token,
        // while an object may give either answer.
        if (sinaTokenExpired(body)) check(jsonObject(body).has_value());
        break;
    case 2: {
        const int outcome = sinaFollowOutcome(body);
        check(outcome == 1006 || outcome == 1007 || outcome == 1008);
        // A body that is no object must give 1008; an object may give it as well.
        if (!jsonObject(body)) check(outcome == 1008);
        break;
    }
    case 3:
        if (const auto t = wechatToken(body, now)) {
            check(!t->token.isEmpty() && !t->openId.isEmpty() && !t->refresh.isEmpty());
            // Strictly later, so a lifetime of 0 must not yield a token. The comparison is in
            // double because the seed's 9223372036854774000 seconds added to now would pass the
            // qint64 limit.
            check(t->expiry > double(now));
        }
        break;
    default:
        if (const auto u = wechatUser(body)) {
            const QString gender = u->profile.value("gender").toString();
            check(gender == QLatin1String("m") || gender == QLatin1String("f"));
            check(u->profile.value("openid").toString() == u->unionId);
        }
        break;
    }
    return 0;
}
