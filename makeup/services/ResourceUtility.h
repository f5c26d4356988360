#pragma once
// Where the makeup resources live: the read-only "makeup.bundle" in the
// application's resource folder (beauty presets, built-in templates, model
// files, recommended colours, sample faces) and the writable Documents/"res"
// folder (one enciphered template index per category, downloaded templates,
// their engine model files). Stateless; every operation is a class function.
//
// A template node is a QVariantMap with the keys "name", "displayName",
// "displayName_en", "locked", "id", "url", "isNew", "icon" and "subitems";
// a category index is the ordered QVariantList of its nodes.
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace lv::makeup {

// Largest template package accepted (bytes of the zip), and largest total it
// may unpack to.
constexpr qint64 kMaxPackageBytes = 16LL * 1024 * 1024;
constexpr qint64 kMaxUnpackedBytes = 64LL * 1024 * 1024;

QString GetMakeupBundlePath();  // <resources>/"makeup.bundle"
QString GetResPath();           // Documents/"res"

class ResourceUtility {
public:
    static QString GetMakeupPath(bool fromBundle);
    static QString GetMakeupSubPath(const QString& relative, bool fromBundle);
    // The icon at <category folder>/<iconPath>; a null image when missing.
    static QImage GetMakeupTemplateIconByPath(const QString& iconPath, const QString& category, bool fromBundle);

    // The category's decoded index; nullopt when missing, undecipherable or not a JSON array.
    static std::optional<QVariantList> GetMakeupTemplateIndices(const QString& category);
    // The same for an index file anywhere ("index.jz", enciphered with indexKey()).
    static std::optional<QVariantList> ReadIndexFile(const QString& path);
    // Writes an index file anywhere, enciphered and atomically; false on failure.
    static bool WriteIndexFile(const QString& path, const QVariantList& templates);
    // Writes the category's index (enciphered, atomically); false on failure.
    static bool saveTemplatesUnderPath(const QString& category, const QVariantList& templates);

    // Installs the downloaded server entries of a category (each a catalogue
    // entry with "pack" holding the package bytes) and refreshes or drops its
    // locked templates. Returns the number of nodes flagged new in the
    // resulting index, or -1 when anything failed: then the index is not
    // written and the folders and model files this call added are removed.
    static int UpdateMakeupTemplates(const QString& category, const QVariantList& externalList);

    // The template folder name of a catalogue "packagename": the last path
    // component without extension; empty when that is not a plain name
    // (separators, "..", encoded separators, reserved names).
    static QString templateFolderName(const QString& packageName);

    static QString GetCngPath();     // res/"cng"
    static QString GetBeautyPath();  // bundle/"beauty"
    static QStringList GetBeautyNames();
    // Relative paths of the files below `folder` whose names end in "txt",
    // ordered by the integer value of the name (ties by name).
    static QStringList GetTemplateByPath(const QString& folder);
    static QString GetTemplatePath();  // res/"template"
    static QString GetTemplateSubPath(const QString& relative);

    // Model folders: 1 blush, 2 eyebrow, 3 eyelash_lower, 4 eyelash_upper,
    // 5 eyeline_lower, 6 eyeline_upper, 7 eyeshadow, 8 iriscolor, 9 lipstick;
    // any other type: the bundle's "template" folder itself.
    static QString GetModelPathWithType(int type);
    // The folder's "index.json": an empty list when missing, nullopt when it does not parse.
    static std::optional<QVariantList> GetModelTemplateWithType(int type);
    static QImage GetModelIcon(const QString& modelName, int type);

    // The cipher key of the index files (lumvi.conf "crypto/templateIndexKey").
    static QString indexKey();
};

// Integer value of the leading digits of a text (0 when none).
int leadingInteger(const QString& text);

}  // namespace lv::makeup
