#include "server_support.h"

#include "platform/crypto.h"
#include "platform/dispatch.h"
#include "platform/paths.h"

#include <QDir>
#include <QStringDecoder>

namespace lv::server::support {

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

QString documentsPath() { return Sandbox::documentsDir(); }
QString libraryPath() { return Sandbox::libraryDir(); }
QString localizedString(const QString& key) { return Bundle::main().localizedString(key, QString(QLatin1String(""))); }

QString urlEncoded(const QString& s) { return QString::fromLatin1(s.toUtf8().toPercentEncoding()); }

QString urlDecoded(const QString& s) {
    const QByteArray in = s.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') { out.append(in[i]); continue; }
        if (i + 2 >= in.size()) return QString();
        const int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
        if (hi < 0 || lo < 0) return QString();
        out.append(char(hi * 16 + lo));
        i += 2;
    }
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = dec.decode(out);
    if (dec.hasError()) return QString();
    return text;
}

QString subSpace(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
    return s.mid(b, e - b);
}

QString md5Lower(const QString& s) { return crypto::md5Hex(s.toUtf8(), false); }
QString md5UpperOfBytes(const QByteArray& bytes) { return crypto::md5Hex(bytes, true); }
QString base64(const QString& s) { return QString::fromLatin1(s.toUtf8().toBase64()); }

} // namespace lv::server::support

namespace lv::server::support {
void runInBackground(Priority priority, std::function<void()> job) {
    DispatchQueue::global(priority == Priority::Background ? QueuePriority::Background : QueuePriority::Default)
        ->async(std::move(job));
}
void runOnMain(std::function<void()> job) { DispatchQueue::main()->async(std::move(job)); }
bool isMainThread() { return lv::isMainThread(); }
} // namespace lv::server::support
