/*
 * Pins down the exact text that ZNJsonCodec sends and the values it reads back. The request tests
 * pass a fixed set of common fields, so the signed body can be compared byte for byte and its MD5
 * recomputed here. The reply tests feed raw bytes to getBrisoltResponse and check both of its
 * outputs, the code written through the pointer and the map that is returned. The last test reads
 * the live common fields, where changing values can be checked only by their shape.
 */
#include "server/server_config.h"
#include "server/zn_json_codec.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace lv::server;

namespace {

// Stands in for the live common fields, whose nonce would change the signature between runs. The
// values include characters that need escaping (plus, slash, equals, colon, space) and an empty
// mac, which must still appear in the body.
QVariantMap fixedCommon()
{
    return {
        {"uuid", "0123abcd"},           {"idfa", "ab+c/d=="},  {"mac", ""},       {"appkey", "7A31F05B2D6E9A0"},
        {"nonce", "1700000000.500000"}, {"gmid", "App Store"}, {"osver", "6.00"}, {"dev", "x86_64"},
        {"cpu", "00000007:00000003"},   {"ver", "2.4"},        {"lang", "cn"},    {"screen", "320.000000x568.000000"}};
}

class CodecTest : public ::testing::Test {};

const QString kSecret = "0123456789ABCDEF0123456789ABCDEF";

// Undoes only the Base64 layer; the percent escapes inside the values stay, so tests compare the
// text that was signed.
QString bodyText(const QString& base64)
{
    return QString::fromUtf8(QByteArray::fromBase64(base64.toLatin1()));
}

}  // namespace

TEST_F(CodecTest, SignedBodyHasExpectedBytesAndSignature)
{
    // Each parameter tests one conversion: 2 becomes "2", true becomes "1", and " lead\n" loses
    // its leading space but keeps the newline as %0A. The "en" here must win over the common "cn".
    const QVariantMap params{{"a", 2}, {"b", "x y"}, {"lang", "en"}, {"t", " lead\n"}, {"p", "1+2/3"}, {"flag", true}};
    const auto body = ZNJsonCodec::buildWithCommonJson(params, kSecret, fixedCommon());
    ASSERT_TRUE(body.has_value());

    // Request and common fields are merged into one run sorted by key, without blanks. The order
    // is part of the contract, because the signature covers these exact bytes.
    const QString pairs =
        "\"a\":\"2\",\"appkey\":\"7A31F05B2D6E9A0\",\"b\":\"x%20y\",\"cpu\":\"00000007%3A00000003\","
        "\"dev\":\"x86_64\",\"flag\":\"1\",\"gmid\":\"App%20Store\",\"idfa\":\"ab%2Bc%2Fd%3D%3D\","
        "\"lang\":\"en\",\"mac\":\"\",\"nonce\":\"1700000000.500000\",\"osver\":\"6.00\",\"p\":\"1%2B2%2F3\","
        "\"screen\":\"320.000000x568.000000\",\"t\":\"lead%0A\",\"uuid\":\"0123abcd\",\"ver\":\"2.4\"";
    // The digest covers the braces, the pairs and then the secret, but not the sign entry, which
    // is added after the last pair. Its hex digits are lower case.
    const QString sign = QString::fromLatin1(
        QCryptographicHash::hash(("{" + pairs + "}" + kSecret).toUtf8(), QCryptographicHash::Md5).toHex());
    EXPECT_EQ(bodyText(*body), "{" + pairs + ",\"sign\":\"" + sign + "\"}");
    // Only Base64 characters.
    for (QChar c : *body) EXPECT_TRUE(c.isLetterOrNumber() || c == '+' || c == '/' || c == '=');
    // signatureOf takes the pairs without braces and adds them itself, so it must give the same
    // digest as the full body.
    EXPECT_EQ(ZNJsonCodec::signatureOf(pairs, kSecret), sign);
}

TEST_F(CodecTest, NoSecretGivesNoBody)
{
    EXPECT_FALSE(ZNJsonCodec::buildWithCommonJson({{"a", 1}}, QString(), fixedCommon()).has_value());
}

TEST_F(CodecTest, GetAddressEncodesEveryValue)
{
    const QString url = ZNJsonCodec::buildGetRequestUrl({{"q", "a b&c=d"}, {"n", 3}}, "http://h/p?x=1", fixedCommon());
    EXPECT_TRUE(url.startsWith("http://h/p?x=1?"));  // a query already present still gets "?"
    EXPECT_TRUE(url.contains("q=a%20b%26c%3Dd"));
    EXPECT_TRUE(url.contains("n=3"));
    EXPECT_TRUE(url.contains("gmid=App%20Store"));
    EXPECT_TRUE(url.contains("idfa=ab%2Bc%2Fd%3D%3D"));
    EXPECT_TRUE(url.contains("lang=cn"));
    EXPECT_FALSE(url.contains("appkey")) << "no appkey, nonce or sign in GET addresses";
    EXPECT_FALSE(url.contains("sign="));
    EXPECT_FALSE(url.contains("nonce"));
}

struct DecodeCase {
    const char* name;
    QByteArray body;
    int32_t code;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, CodeFromReply)
{
    // No case expects 99, so a decoder that leaves the code unwritten fails every case.
    int32_t code = 99;
    const QVariantMap reply = ZNJsonCodec::getBrisoltResponse(GetParam().body, &code);
    EXPECT_EQ(code, GetParam().code);
    EXPECT_FALSE(reply.contains("code"));
}

// Anything without a usable code gives -1, including valid JSON that is no object and a code that
// is an object or list. A numeric text is accepted, and 1e300 is clamped to the largest int32_t
// instead of overflowing. The lambda names each test after its case, so names must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Replies, DecodeTest,
    ::testing::Values(DecodeCase{"empty", "", -1}, DecodeCase{"notjson", "<html>oops</html>", -1},
                      DecodeCase{"truncated", "{\"code\":1,\"list\":[", -1}, DecodeCase{"array", "[1,2,3]", -1},
                      DecodeCase{"scalar", "42", -1}, DecodeCase{"nocode", "{\"msg\":\"x\"}", -1},
                      DecodeCase{"objectcode", "{\"code\":{\"a\":1}}", -1},
                      DecodeCase{"listcode", "{\"code\":[1]}", -1}, DecodeCase{"one", "{\"code\":1}", 1},
                      DecodeCase{"text", "{\"code\":\"-206\"}", -206},
                      DecodeCase{"huge", "{\"code\":1e300}", 2147483647}, DecodeCase{"zero", "{\"code\":0}", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Decode, TextsArePercentDecodedDeeply)
{
    int32_t code = 0;
    const QVariantMap r =
        ZNJsonCodec::getBrisoltResponse("{\"code\":1,\"t\":\"a%20b\",\"zh\":\"%E4%B8%AD%E6%96%87\",\"n\":5,"
                                        "\"list\":[{\"x\":\"c%2Fd\",\"bad\":\"%E4%B8\"}]}",
                                        &code);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(r.value("t").toString(), "a b");
    EXPECT_EQ(r.value("zh").toString(), QString::fromUtf8("中文"));
    EXPECT_EQ(r.value("n").toInt(), 5);
    const QVariantMap item = r.value("list").toList().value(0).toMap();
    EXPECT_EQ(item.value("x").toString(), "c/d");
    // %E4%B8 is only two bytes of a three-byte UTF-8 character, so the whole value decodes to
    // empty text.
    EXPECT_EQ(item.value("bad").toString(), "");
}

TEST(Decode, ErrorTableReplacesServerMessageOnlyForKnownCodes)
{
    EXPECT_EQ(ZNJsonCodec::errMsgKey(-206), "ZNConnect_Res_Code_SignInv");
    EXPECT_EQ(ZNJsonCodec::errMsgKey(-207), "ZNConnect_Res_Code_AppkeyInv");
    EXPECT_EQ(ZNJsonCodec::errMsgKey(-304), "ZNConnect_Res_Code_FileMD5Inv");
    EXPECT_EQ(ZNJsonCodec::errMsgKey(-205), "");
    int32_t code = 0;
    QVariantMap r = ZNJsonCodec::getBrisoltResponse("{\"code\":-206,\"msg\":\"server says\"}", &code);
    EXPECT_EQ(code, -206);
    EXPECT_EQ(r.value("msg").toString(), *ZNJsonCodec::getErrMsg(-206));
    r = ZNJsonCodec::getBrisoltResponse("{\"code\":-999,\"msg\":\"own%20text\"}", &code);
    EXPECT_EQ(code, -999);
    EXPECT_EQ(r.value("msg").toString(), "own text");
}

TEST(Decode, MalformedMessageCarriesFullWidthHyphenAndParserCode)
{
    int32_t code = 0;
    // The JSON parses, so the parser code at the end of the message is 0, yet the missing code
    // still makes the outcome -1.
    const QVariantMap r = ZNJsonCodec::getBrisoltResponse("{\"msg\":1}", &code);
    EXPECT_EQ(code, -1);
    EXPECT_TRUE(r.value("msg").toString().endsWith(QString(QChar(0xFF0D)) + "0"));
    ZNJsonCodec::getBrisoltResponse("nope", nullptr);  // no code pointer: no crash
}

TEST(Decode, HugeBodyIsAnErrorOutcome)
{
    // This is valid JSON with code 1, so only its size can cause the -1: the wrapping adds 17
    // bytes to kMaxReplyBytes.
    QByteArray big = "{\"code\":1,\"x\":\"";
    big.append(QByteArray(ZNJsonCodec::kMaxReplyBytes, 'a'));
    big.append("\"}");
    int32_t code = 0;
    ZNJsonCodec::getBrisoltResponse(big, &code);
    EXPECT_EQ(code, -1);
}

TEST(CommonFields, AllTwelveFieldsArePresent)
{
    const QVariantMap m = ZNJsonCodec::commonFields();
    for (const char* k :
         {"uuid", "idfa", "mac", "appkey", "nonce", "gmid", "osver", "dev", "cpu", "ver", "lang", "screen"})
        EXPECT_TRUE(m.contains(k)) << k;
    EXPECT_EQ(m.value("appkey").toString(), "7A31F05B2D6E9A0");
    EXPECT_EQ(m.value("gmid").toString(), "App Store");
    EXPECT_EQ(m.value("lang").toString(), "cn");
    EXPECT_EQ(m.value("uuid").toString().size(), 32);
    // The nonce needs exactly six decimals, as in 1700000000.500000, and osver exactly two, as in
    // 6.00.
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d{6}$").match(m.value("nonce").toString()).hasMatch());
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d{2}$").match(m.value("osver").toString()).hasMatch());
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}:[0-9A-F]{8}$").match(m.value("cpu").toString()).hasMatch());
    EXPECT_EQ(m.value("screen").toString(), "320.000000x568.000000");
}
