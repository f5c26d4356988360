/*
 * Builds the signed request bodies and query addresses sent to the server and turns its replies
 * back into maps with a numeric code. For a body, the common device fields are merged with the
 * caller's parameters, text is percent-encoded, the pairs are written in key order, a signature
 * over them is appended, and the whole becomes Base64. A reply is parsed, its "code" is taken out,
 * its text is percent-decoded, and a listed negative code gets a local message. Nothing is kept
 * between calls; configuration comes from the argument or from ServerConfig::current().
 */
#include "server/zn_json_codec.h"

#include "server/server_config.h"
#include "server_support.h"

#include "common/BeautyHelper.h"
#include "common/CommonHelpers.h"
#include "platform/dispatch.h"
#include "platform/paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSysInfo>

#include <cmath>
#include <limits>
#include <mutex>

namespace lv::server {
namespace {

// Lookup walks the entries one by one, so their order carries no meaning.
struct ErrEntry {
    int32_t code;
    const char* key;
};
// A negative code that is not listed here keeps whatever "msg" the server sent, because
// errMsgKey() then returns an empty key.
constexpr ErrEntry kErrTable[] = {
    {-201, "ZNConnect_Res_Code_JsonInv"},
    {-202, "ZNConnect_Res_Code_InterfaceInv"},
    {-206, "ZNConnect_Res_Code_SignInv"},
    {-207, "ZNConnect_Res_Code_AppkeyInv"},
    {-210, "ZNConnect_Res_Code_ParameterInv"},
    {-211, "ZNConnect_Res_Code_ExecutedRepeatedly"},
    {-214, "ZNConnect_Res_Code_Operation"},
    {-300, "ZNConnect_Res_Code_MD5Inv"},
    {-301, "ZNConnect_Res_Code_PackageStorageFailure"},
    {-302, "ZNConnect_Res_Code_PackageEmpty"},
    {-303, "ZNConnect_Res_Code_WriteFileError"},
    {-304, "ZNConnect_Res_Code_FileMD5Inv"},
};

// The three checks compare the exact type id. Asking whether the value converts to text would also
// catch numbers and booleans, which must pass through the coders unchanged.
bool isText(const QVariant& v)
{
    return v.typeId() == QMetaType::QString;
}
bool isMap(const QVariant& v)
{
    return v.typeId() == QMetaType::QVariantMap;
}
bool isList(const QVariant& v)
{
    return v.typeId() == QMetaType::QVariantList;
}

// Containers recurse through makeDict() and makeArray(), so text is encoded at any depth. Trimming
// has to come before encoding: " a b" becomes "a%20b", while the other order would turn the
// leading blank into "%20", out of reach of subSpace().
QVariant encodeValue(const QVariant& v)
{
    if (isText(v)) return support::urlEncoded(support::subSpace(v.toString()));
    if (isMap(v)) return ZNJsonCodec::makeDict(v.toMap());
    if (isList(v)) return ZNJsonCodec::makeArray(v.toList());
    return v;
}

// Mirror of encodeValue() without the trimming. A text whose escapes do not decode becomes empty;
// the rest of the reply is still delivered.
QVariant decodeValue(const QVariant& v)
{
    if (isText(v)) return support::urlDecoded(v.toString());
    if (isMap(v)) return ZNJsonCodec::urldecodeDict(v.toMap());
    if (isList(v)) return ZNJsonCodec::urldecodeArray(v.toList());
    return v;
}

// The text a value is written with inside the body (every value is a JSON string).
std::optional<QString> valueText(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return v.toString();
    case QMetaType::Double:
    case QMetaType::Float:
        // Gives the fewest digits that read back as the same double, so 0.1 is written "0.1". A
        // float is widened first, so 0.1f is written "0.10000000149011612".
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList: {
        // Containers never travel in the body; should one come, it goes as
        // its JSON text, encoded so that it cannot break the pairs.
        const QJsonValue jv = QJsonValue::fromVariant(v);
        // QJsonDocument takes only an object or an array at its top level, hence the two branches.
        const QByteArray j = jv.isObject() ? QJsonDocument(jv.toObject()).toJson(QJsonDocument::Compact)
                                           : QJsonDocument(jv.toArray()).toJson(QJsonDocument::Compact);
        return support::urlEncoded(QString::fromUtf8(j));
    }
    default:
        // A null or unsupported value has no text; writePairs() and buildGetRequestUrl() then
        // leave out the whole pair, key included.
        return std::nullopt;
    }
}

// The system version read as a single-precision number ("6.1.7" reads 6.1).
float systemVersion()
{
    const QStringList parts = QSysInfo::productVersion().split(u'.');
    bool ok = false;
    // A version with a single part gets ".0" added, so "10" reads as 10.0. Text that is no number
    // gives 0.
    const float v = (parts.value(0) + u'.' + (parts.size() > 1 ? parts.value(1) : QStringLiteral("0"))).toFloat(&ok);
    return ok ? v : 0.0f;
}

// "nonce" is the clock at the moment of the call, with six decimals, so two bodies with the same
// parameters normally differ in text and signature. A caller that needs a repeatable result passes
// its own common map to the builders instead.
QVariantMap realCommonFields(const ServerConfig& cfg)
{
    QVariantMap m;
    m.insert(QStringLiteral("uuid"), BeautyHelper::stringWithUUID());
    m.insert(QStringLiteral("idfa"), BeautyHelper::DESEncrypt(BeautyHelper::stringWithIDFA()));
    m.insert(QStringLiteral("mac"), BeautyHelper::DESEncrypt(BeautyHelper::macaddress()));
    m.insert(QStringLiteral("appkey"), cfg.appKey);
    m.insert(QStringLiteral("nonce"), QString::asprintf("%lf", Clock::nowSeconds()));
    m.insert(QStringLiteral("gmid"), cfg.channel);
    // Two decimals are forced: 6.1 is sent as "6.10".
    m.insert(QStringLiteral("osver"), QString::asprintf("%.2f", double(systemVersion())));
    m.insert(QStringLiteral("dev"), BeautyHelper::getDeviceAndOSInfo());
    m.insert(QStringLiteral("cpu"), DeviceHelper::CPUDescription());
    m.insert(QStringLiteral("ver"), Bundle::main().shortVersionString());
    m.insert(QStringLiteral("lang"), QStringLiteral("cn"));
    // %f writes six decimals, so the value sent is "320.000000x568.000000".
    m.insert(QStringLiteral("screen"), QString::asprintf("%fx%f", 320.0, 568.0));
    return m;
}

// int32 reading of a reply number or numeric text; none for other types.
std::optional<int32_t> readInt32(const QVariant& v)
{
    // The bounds are tested before the cast because converting a double outside the int32 range is
    // undefined in C++. 3e9 gives 2147483647, and a fraction is cut toward zero.
    auto clamp = [](double d) -> int32_t {
        if (std::isnan(d)) return 0;
        if (d >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
        if (d <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
        return int32_t(d);
    };
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return clamp(v.toDouble());
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::QString: {
        // Leading integer of the text, as a text's intValue reads it.
        const QString s = v.toString().trimmed();
        // Takes an optional sign and the digits after it: "-202abc" reads as -202. Without digits
        // the conversion fails and the result is 0, which still counts as a code.
        qsizetype i = 0;
        if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) ++i;
        while (i < s.size() && s[i].isDigit()) ++i;
        bool ok = false;
        // Reading through double lets a very long number reach clamp() and end at the int32 limit,
        // where a direct integer conversion would fail.
        const double d = s.left(i).toDouble(&ok);
        return ok ? clamp(d) : 0;
    }
    default:
        // Null, list and map values end here, and getBrisoltResponse() treats them like a missing
        // "code".
        return std::nullopt;
    }
}

}  // namespace

QVariantMap ZNJsonCodec::commonFields()
{
    return realCommonFields(ServerConfig::current());
}
QVariantMap ZNJsonCodec::commonFields(const ServerConfig& config)
{
    return realCommonFields(config);
}

// Keys are copied as they are; only values are encoded. The result therefore has the same keys in
// the same order.
QVariantMap ZNJsonCodec::makeDict(const QVariantMap& dict)
{
    QVariantMap out;
    for (auto it = dict.cbegin(); it != dict.cend(); ++it) out.insert(it.key(), encodeValue(it.value()));
    return out;
}

QVariantList ZNJsonCodec::makeArray(const QVariantList& array)
{
    QVariantList out;
    out.reserve(array.size());
    for (const QVariant& v : array) out.append(encodeValue(v));
    return out;
}

// Writes the pairs without the outer braces: {b: 2, a: "x"} becomes "a":"x","b":"2". Both the
// signature and the body are made from this one text, so a change to order or quoting here changes
// what is signed.
QString ZNJsonCodec::writePairs(const QVariantMap& encoded)
{
    // QVariantMap keeps its keys in ascending, case-sensitive order.
    QString pairs;
    for (auto it = encoded.cbegin(); it != encoded.cend(); ++it) {
        const std::optional<QString> text = valueText(it.value());
        if (!text) continue;
        // Tested on the text, not on the position, so that a skipped first entry leaves no leading
        // comma.
        if (!pairs.isEmpty()) pairs += u',';
        pairs += u'"' + it.key() + QStringLiteral("\":\"") + *text + u'"';
    }
    return pairs;
}

// The secret follows the closing brace with no separator. The pairs must be exactly the text that
// goes into the body.
QString ZNJsonCodec::signatureOf(const QString& pairs, const QString& secret)
{
    return support::md5Lower(u'{' + pairs + u'}' + secret);
}

std::optional<QString> ZNJsonCodec::buildWithCommonJson(const QVariantMap& params, const QString& secret)
{
    return buildWithCommonJson(params, secret, commonFields());
}

std::optional<QString> ZNJsonCodec::buildWithCommonJson(const QVariantMap& params, const QString& secret,
                                                        const QVariantMap& common)
{
    // Without a secret nothing can be signed, so there is no body and the request is not built.
    if (secret.isEmpty()) return std::nullopt;
    QVariantMap all = common;
    // Inserted after the common fields, so a caller's value replaces a common one with the same
    // key.
    for (auto it = params.cbegin(); it != params.cend(); ++it) all.insert(it.key(), it.value());
    const QString pairs = writePairs(makeDict(all));
    // The digest consists of hexadecimal digits, which trimming and encoding leave unchanged.
    const QString sign = support::urlEncoded(support::subSpace(signatureOf(pairs, secret)));
    QString body = u'{' + pairs;
    // "sign" goes last and is not sorted in, since it covers the pairs before it. With no pairs
    // the body is just the "sign" entry, without a comma.
    if (!pairs.isEmpty()) body += u',';
    body += QStringLiteral("\"sign\":\"") + sign + QStringLiteral("\"}");
    return support::base64(body);
}

std::optional<QString> ZNJsonCodec::buildWithCommonJson(const QVariantMap& params)
{
    return buildWithCommonJson(params, ServerConfig::current());
}

// The secret and the common fields come from the same config, so the app key sent matches the
// secret used for signing.
std::optional<QString> ZNJsonCodec::buildWithCommonJson(const QVariantMap& params, const ServerConfig& config)
{
    return buildWithCommonJson(params, config.signingSecret, commonFields(config));
}

QString ZNJsonCodec::buildGetRequestUrl(const QVariantMap& params, const QString& url)
{
    return buildGetRequestUrl(params, url, commonFields());
}

// Builds an unsigned query from a small part of the common fields; "appkey" and "nonce", for
// example, are added only if params holds them. The url must come without a query of its own,
// because the first pair opens one with '?'.
QString ZNJsonCodec::buildGetRequestUrl(const QVariantMap& params, const QString& url, const QVariantMap& common)
{
    QVariantMap all;
    for (const char* k : {"uuid", "idfa", "mac", "gmid", "ver"}) {
        const QString key = QString::fromLatin1(k);
        // A key missing from common yields an invalid QVariant, which valueText() drops below.
        all.insert(key, common.value(key));
    }
    all.insert(QStringLiteral("lang"), QStringLiteral("cn"));
    all.insert(QStringLiteral("screen"), common.value(QStringLiteral("screen")));
    for (auto it = params.cbegin(); it != params.cend(); ++it) all.insert(it.key(), it.value());

    QString out = url;
    bool first = true;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        const std::optional<QString> text = valueText(it.value());
        if (!text) continue;
        out += first ? u'?' : u'&';
        first = false;
        // This map does not pass through makeDict(), so keys and values are encoded here,
        // untrimmed.
        out += support::urlEncoded(it.key()) + u'=' + support::urlEncoded(*text);
    }
    return out;
}

QString ZNJsonCodec::errMsgKey(int32_t code)
{
    for (const ErrEntry& e : kErrTable)
        if (e.code == code) return QString::fromLatin1(e.key);
    return {};
}

// None means the code is not in the table. A listed code whose key has no localised text gives an
// empty text.
std::optional<QString> ZNJsonCodec::getErrMsg(int32_t code)
{
    const QString key = errMsgKey(code);
    if (key.isEmpty()) return std::nullopt;
    return support::localizedString(key);
}

QVariantMap ZNJsonCodec::urldecodeDict(const QVariantMap& dict)
{
    QVariantMap out;
    for (auto it = dict.cbegin(); it != dict.cend(); ++it) out.insert(it.key(), decodeValue(it.value()));
    return out;
}

QVariantList ZNJsonCodec::urldecodeArray(const QVariantList& array)
{
    QVariantList out;
    out.reserve(array.size());
    for (const QVariant& v : array) out.append(decodeValue(v));
    return out;
}

// Returns the decoded fields and writes the code to errCode, which may be null. Input that cannot
// be read gives -1 and a map holding only "msg"; ZNJsonRequest repeats an upload on that same
// value.
QVariantMap ZNJsonCodec::getBrisoltResponse(const QByteArray& bytes, int32_t* errCode)
{
    const QString codeKey = QStringLiteral("code");
    const QString msgKey = QStringLiteral("msg");
    auto fail = [&](const QVariantMap& reply) {
        if (errCode) *errCode = -1;
        return reply;
    };
    if (bytes.isEmpty()) return fail({{msgKey, support::localizedString(QStringLiteral("json_nulldata"))}});

    int parseCode = 0;
    std::optional<int32_t> code;
    QVariantMap parsed;
    if (bytes.size() > kMaxReplyBytes) {
        // The size is checked before parsing, and the parser's own error number is reused so the
        // message below has one form.
        parseCode = QJsonParseError::DocumentTooLarge;
    } else {
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
        if (err.error != QJsonParseError::NoError) {
            parseCode = int(err.error);
        } else if (doc.isObject()) {
            parsed = doc.object().toVariantMap();
            if (parsed.contains(codeKey)) code = readInt32(parsed.value(codeKey));
        }
    }
    // The number shown stays 0 when the JSON was valid but held no usable code.
    if (!code) {
        // Not JSON, not an object, no "code", or a "code" that is no number.
        return fail({{msgKey, support::localizedString(QStringLiteral("json_errorcode")) + QChar(0xFF0D) +
                                  QString::number(parseCode)}});
    }
    // The code travels only through errCode, so the returned map never contains it.
    parsed.remove(codeKey);
    QVariantMap reply = urldecodeDict(parsed);
    if (*code < 0) {
        // Runs after the decoding, so the local text is not percent-decoded. For -206 it replaces
        // the server's "msg" with the text of ZNConnect_Res_Code_SignInv.
        if (std::optional<QString> msg = getErrMsg(*code)) reply.insert(msgKey, *msg);
    }
    if (errCode) *errCode = *code;
    return reply;
}

}  // namespace lv::server
