#pragma once
// The signed request body shared by every JSON request to the maker's server,
// and the decoding of its replies (with the table of server error texts).
#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>

namespace lv::server {

struct ServerConfig;

class ZNJsonCodec {
public:
    // ---- body -------------------------------------------------------------
    // The device and application fields merged before the caller's pairs.
    static QVariantMap commonFields();
    static QVariantMap commonFields(const ServerConfig& config);

    // Copies with every text trimmed of blanks and tabs and URL-encoded.
    static QVariantMap makeDict(const QVariantMap& dict);
    static QVariantList makeArray(const QVariantList& array);

    // The sorted pairs of the encoded parameters, written as the body writes them
    // ("\"k\":\"v\",..."), without braces.
    static QString writePairs(const QVariantMap& encoded);

    // The Base64 body text of the parameters merged over the common fields,
    // signed with `secret`; none when no signature can be made (no secret).
    static std::optional<QString> buildWithCommonJson(const QVariantMap& params, const QString& secret);
    // Same over given common fields (tests pass fixed ones: a fixed nonce, fixed device texts).
    static std::optional<QString> buildWithCommonJson(const QVariantMap& params, const QString& secret,
                                                      const QVariantMap& common);
    // Same with the process's signing secret.
    static std::optional<QString> buildWithCommonJson(const QVariantMap& params);
    // Same with the secret and the common fields of a configuration.
    static std::optional<QString> buildWithCommonJson(const QVariantMap& params, const ServerConfig& config);

    // The signature of a pairs text: md5("{" + pairs + "}" + secret), lower-case hex.
    static QString signatureOf(const QString& pairs, const QString& secret);

    // A GET address: the URL, "?" and "k=v" pairs joined with "&". Every value,
    // the common ones and the caller's, is URL-encoded.
    static QString buildGetRequestUrl(const QVariantMap& params, const QString& url);
    static QString buildGetRequestUrl(const QVariantMap& params, const QString& url, const QVariantMap& common);

    // ---- replies ------------------------------------------------------------
    // Decodes a reply; writes the server's code (or -1 for an empty or
    // undecodable reply) through `errCode` when given.
    static QVariantMap getBrisoltResponse(const QByteArray& bytes, int32_t* errCode);
    // The localised text of a server error code, or none.
    static std::optional<QString> getErrMsg(int32_t code);
    // The localisation key of a server error code, or the empty text.
    static QString errMsgKey(int32_t code);

    static QVariantMap urldecodeDict(const QVariantMap& dict);
    static QVariantList urldecodeArray(const QVariantList& array);

    // Replies larger than this are never decoded.
    static constexpr qsizetype kMaxReplyBytes = 16 * 1024 * 1024;
};

}  // namespace lv::server
