#pragma once
// The application sandbox and its resource bundles.
//
// Sandbox root: $LUMVI_HOME, else $XDG_DATA_HOME/lumvi, else ~/.local/share/lumvi.
// Under it: Documents/, Library/, Library/Caches/, tmp/ (made on first use).
// Resources: $LUMVI_RESOURCES, else the folder "resources" next to the executable.
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace lv {

// The folders under one sandbox root (each made on first use).
struct SandboxLayout {
    QString root;
    QString documentsDir() const;
    QString libraryDir() const;
    QString cachesDir() const;
    QString tmpDir() const;
    QString documentsPath(const QString& name) const { return documentsDir() + "/" + name; }
};

// The process's sandbox.
class Sandbox {
public:
    static QString root();
    static SandboxLayout layout() { return SandboxLayout{root()}; }
    static QString documentsDir();  // first user Documents folder
    static QString libraryDir();
    static QString cachesDir();  // Library/Caches
    static QString tmpDir();
    // Joins a file name onto Documents (e.g. documentsPath("GlobalConfig.data")).
    static QString documentsPath(const QString& name) { return documentsDir() + "/" + name; }
};

// The program's language and its string tables: one language for the whole
// process and one lookup, which the screens' kit and the bundles both use.
class Strings {
public:
    // The user's language, as a phone's system setting gives it ("zh-Hans"
    // until set; the program sets it from its --lang).
    static void setLanguage(const QString& language);
    static QString language();
    // The text of `key` in the string tables of the resources folder
    // `folder`: strings/<language>.json, then each of `ownTables` (<name>.json
    // in the folder), then English (strings/en.json). In Chinese a key
    // written in Chinese is its own text: English is not asked for it.
    // Nothing when no table has the key. Tables are read once and again only
    // when their file changes.
    static std::optional<QString> lookup(const QString& folder, const QString& key, const QStringList& ownTables = {});
};

// A resource bundle: a folder with files, an optional "Info.json" object and
// an optional "Localizable.json" object (string table: key -> text).
class Bundle {
public:
    explicit Bundle(QString path) : path_(std::move(path)) {}

    static Bundle main();
    // A bundle folder inside the main bundle, e.g. named("makeup.bundle").
    static Bundle named(const QString& bundleName);
    // Points the main bundle elsewhere for the whole process (empty restores
    // $LUMVI_RESOURCES / next to the executable). Prefer a Bundle(path) or
    // $LUMVI_RESOURCES set once at start; kept for tests not yet moved.
    static void setMainPathForTesting(const QString& path);

    QString path() const { return path_; }
    // Full path of name.type when it exists, else empty.
    QString pathForResource(const QString& name, const QString& type = {}) const;
    // Value of Info.json; "CFBundleShortVersionString" and "CFBundleIdentifier"
    // fall back to the build's version and "com.lumvi.app".
    QVariant infoValue(const QString& key) const;
    QString shortVersionString() const { return infoValue("CFBundleShortVersionString").toString(); }
    QString bundleIdentifier() const { return infoValue("CFBundleIdentifier").toString(); }
    // Localized text of `key` from the string table `table`, or `fallback`
    // when the key is missing. The default table is the application's
    // (Strings::lookup with the bundle's own "Localizable" between the user's
    // language and English).
    QString localizedString(const QString& key, const QString& fallback = {}, const QString& table = {}) const;
    // The program's language (Strings::language).
    static void setPreferredLanguage(const QString& language) { Strings::setLanguage(language); }
    static QString preferredLanguage() { return Strings::language(); }

private:
    QString path_;
};

// Whether the text holds a Chinese character (CJK unified ideographs): a
// string-table key written in Chinese is its own Chinese text.
bool isChineseText(const QString& text);

}  // namespace lv
