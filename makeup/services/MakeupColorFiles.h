#pragma once
// The makeup page's colour data from the makeup bundle: recommended-colour
// files (bundle/"template"/"RecommendColor"), the "ColorList" line of a
// template model's INI file, and the model lists of the custom panel.
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

class NivolaParam;
struct NivolaDefaultParam;

namespace lv::makeup {

// Integer value of a text as the platform parses it: leading blanks skipped,
// an optional sign, then digits; 0 without digits.
int platformIntValue(const QString& text);

// The recommended-colour list of a file: element 0 {"count": N}, then one
// {"name", "count", "colors" (QColor list)} per group. An unreadable file
// gives [{"count": 0}].
QVariantList readColorFileWithName(const QString& path);
QVariantList readColorText(const QString& text);
// The list of the file of that name in the bundle's "RecommendColor" folder.
QVariantList parseColorFile(const QString& fileName);
inline QVariantList parseParamColors(const QString& fileName)
{
    return parseColorFile(fileName);
}

// The colours a template model brings (six hex digits, no "#") from its
// "ColorList" line; without one, the first colour of the first group of
// `colorList` (when it has a group), else nothing.
QStringList getDefaultColors(const QString& templateName, int modeType, const QVariantList& colorList);
QStringList colorListOfTemplateText(const QString& text);

// Index of the model (".cng" read as ".ini") in the list; 0 when not found.
int cngComPareToIni(const QString& modelName, const QVariantList& list);

// What the custom panel of a part (the parts whose panel is
// PartPanel::Custom in services/MakeupParts.h) offers; `modelIndexes` gets the
// current selection of each template row. Any other part: an empty set.
NivolaDefaultParam customDefaultParam(int partType, const NivolaParam& param, QList<int>* modelIndexes);

}  // namespace lv::makeup
