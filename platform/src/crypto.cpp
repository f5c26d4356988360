/*
 * Wraps OpenSSL's EVP calls for byte arrays: MD5 and SHA-256 digests, padded AES-ECB, random
 * bytes, and an AES-256-GCM container written by seal and read back by open. seal puts a fresh
 * nonce from randomBytes in front of the ciphertext and the tag behind it, so open needs only the
 * key besides the sealed bytes. The cipher functions report failure as an empty optional, and
 * smart pointers free their contexts on early returns. Nothing is kept between calls.
 */
#include "platform/crypto.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace lv::crypto {

namespace {
struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MdFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The key length in bytes selects the AES variant; any other length gives null, which aesEcb turns
// into an empty optional.
const EVP_CIPHER* cipherForKey(int len)
{
    switch (len) {
    case 16:
        return EVP_aes_128_ecb();
    case 24:
        return EVP_aes_192_ecb();
    case 32:
        return EVP_aes_256_ecb();
    default:
        return nullptr;
    }
}

std::optional<QByteArray> aesEcb(const QByteArray& data, const QByteArray& key, bool encrypt)
{
    const EVP_CIPHER* cipher = cipherForKey(int(key.size()));
    if (!cipher) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), nullptr,
                          encrypt ? 1 : 0) != 1)
        return std::nullopt;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 1);
    // Padding adds 1 to 16 bytes, so 16 spare bytes are enough: 30 bytes encrypt to 32, and 32
    // encrypt to 48.
    QByteArray out(data.size() + 16, Qt::Uninitialized);
    int n1 = 0, n2 = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n1,
                         reinterpret_cast<const unsigned char*>(data.constData()), int(data.size())) != 1)
        return std::nullopt;
    // Writes the last block behind the n1 bytes already produced. When decrypting, this step also
    // checks the padding and fails if the input is not whole 16-byte blocks.
    if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) != 1) return std::nullopt;
    // Encrypting 20 bytes gives n1 = 16 and n2 = 16, so the 36-byte buffer shrinks to 32.
    out.resize(n1 + n2);
    return out;
}
}  // namespace

QByteArray md5(const QByteArray& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.constData(), size_t(data.size()), digest, &len, EVP_md5(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(digest), int(len));
}

QString md5Hex(const QByteArray& data, bool upperCase)
{
    QString hex = QString::fromLatin1(md5(data).toHex());
    return upperCase ? hex.toUpper() : hex;
}

std::optional<QByteArray> md5OfFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
    EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
    // Hashing in 1 KB pieces keeps memory use the same for a file of any size.
    char buf[1024];
    qint64 n;
    while ((n = f.read(buf, sizeof buf)) > 0) EVP_DigestUpdate(ctx.get(), buf, size_t(n));
    // read gives 0 at the end of the file and -1 on an error, so a read that breaks off midway
    // does not pass for the digest of a whole file.
    if (n < 0) return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    return QByteArray(reinterpret_cast<const char*>(digest), int(len));
}

std::optional<QByteArray> aesEcbEncrypt(const QByteArray& data, const QByteArray& key)
{
    return aesEcb(data, key, true);
}
std::optional<QByteArray> aesEcbDecrypt(const QByteArray& data, const QByteArray& key)
{
    return aesEcb(data, key, false);
}

namespace {
// Both sizes are part of the sealed layout: changing either makes data sealed earlier unreadable.
constexpr int kNonce = 12, kTag = 16;
}

// The result is nonce (12), ciphertext, tag (16): 100 bytes of plain text become 128. The key must
// be exactly 32 bytes.
std::optional<QByteArray> seal(const QByteArray& plain, const QByteArray& key)
{
    if (key.size() != 32) return std::nullopt;
    const QByteArray nonce = randomBytes(kNonce);
    // randomBytes returns an empty array on failure. GCM must not reuse a nonce under the same
    // key, so sealing stops here without a fresh one.
    if (nonce.size() != kNonce) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    // The cipher is set first without key or nonce, because the nonce length has to be known
    // before the nonce is loaded.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(nonce.constData())) != 1)
        return std::nullopt;
    QByteArray out = nonce;
    out.resize(kNonce + plain.size() + kTag);
    auto* dst = reinterpret_cast<unsigned char*>(out.data()) + kNonce;
    int n1 = 0, n2 = 0;
    if (EVP_EncryptUpdate(ctx.get(), dst, &n1, reinterpret_cast<const unsigned char*>(plain.constData()),
                          int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), dst + n1, &n2) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, dst + n1 + n2) != 1)
        return std::nullopt;
    out.resize(kNonce + n1 + n2 + kTag);
    return out;
}

std::optional<QByteArray> open(const QByteArray& sealed, const QByteArray& key)
{
    // The shortest valid input is 28 bytes, which is an empty text sealed.
    if (key.size() != 32 || sealed.size() < kNonce + kTag) return std::nullopt;
    const int n = int(sealed.size()) - kNonce - kTag;
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.constData());
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), in) !=
            1)
        return std::nullopt;
    QByteArray out(n + 16, Qt::Uninitialized);
    int n1 = 0, n2 = 0;
    QByteArray tag = sealed.right(kTag);
    // Decrypted bytes land in out before they are verified; the final step compares the tag. A
    // wrong key or a changed byte fails there, so out must not be used before it succeeds.
    if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n1, in + kNonce, n) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) != 1)
        return std::nullopt;
    out.resize(n1 + n2);
    return out;
}

// Gives an empty array when count is not positive or the generator fails, so callers have to
// compare the size, as seal does.
QByteArray randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    if (count <= 0 || RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1) return {};
    return out;
}

QString sha256Hex(const QByteArray& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.constData(), size_t(data.size()), digest, &len, EVP_sha256(), nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(len)).toHex());
}

}  // namespace lv::crypto
