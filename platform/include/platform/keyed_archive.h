#pragma once
// The project's one keyed-archive format: a CBOR value (self-described,
// tag 55799) holding maps, arrays, texts, byte strings, booleans, integers
// and doubles; a bool stays a bool, an integer an integer and a double a
// double. Objects of a named class are maps with the entry "$class".
// Files are written atomically (a failed write leaves the old file).
#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace lv {

class KeyedArchive {
public:
    static QByteArray archive(const QVariant& root);
    // nullopt when the bytes are not a well-formed archive (map keys that are
    // not texts included).
    static std::optional<QVariant> unarchive(const QByteArray& bytes);

    static bool writeFile(const QString& path, const QVariant& root);
    static std::optional<QVariant> readFile(const QString& path);

    // A record of a named class: {"$class": className, fields...}.
    static QVariantMap object(const QString& className, QVariantMap fields);
    static QString className(const QVariant& v);
};

// Who may read a file the program writes: its data files are the user's
// alone (0600); pictures saved for the user to keep get the user's usual
// mode (0666 less the umask), so that other programs can open them.
enum class FileAccess { OwnerOnly, UsersUsual };

// Writes bytes to a file atomically (temporary file + rename) with the given
// access; makes the folder.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, FileAccess access = FileAccess::OwnerOnly);

}  // namespace lv
