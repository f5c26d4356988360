/*
 * Turns the colour files and template texts of the makeup bundle into Qt lists, and gathers from
 * them what a part's custom panel offers. A recommended-colour file goes from a name check to a
 * UTF-8 read to a parse by line position, and a refused or unreadable file ends as the same
 * one-element list with count 0. The count element comes before the groups, so the first group is
 * at index 1. Nothing is kept between calls.
 */
#include "MakeupColorFiles.h"

#include "MakeupPartValues.h"
#include "ResourceUtility.h"

#include "bridge/NivolaParam.h"
#include "bridge/ResourceName.h"
#include "common/BeautyHelper.h"

#include <QFile>
#include <QVariantMap>

namespace lv::makeup {

namespace {

QString readUtf8(const QString& path, bool* ok)
{
    QFile f(path);
    *ok = f.open(QIODevice::ReadOnly);
    return *ok ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

// Reading stops at the first character that is no digit, and the running value is held at
// INT32_MAX so that long input cannot overflow: " -12px" gives -12 and "99999999999" gives
// 2147483647.
int platformIntValue(const QString& text)
{
    int i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    qint64 v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        v = std::min<qint64>(v * 10 + (text[i].unicode() - '0'), INT32_MAX);
    return int(negative ? -v : v);
}

// Works by position, not by key: the group count is what follows the first 15 characters of the
// second line, and the groups start at the fourth line. Indexes are checked against the number of
// lines, so a short file gives fewer groups than its count says.
QVariantList readColorText(const QString& text)
{
    QStringList lines = text.split('\n');
    // A file written with CR LF keeps its colours: the carriage return is not
    // part of the last seven characters.
    for (QString& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    const int n = lines.size() > 1 ? platformIntValue(lines[1].mid(15)) : 0;
    QVariantList out{QVariantMap{{"count", n}}};
    int h = 3;
    for (int g = 0; g < n && h < lines.size(); ++g) {
        QString name = "default";
        // Only a file with two or more groups has a name line before each count line; a single
        // group keeps "default".
        if (n >= 2) {
            name = lines[h].mid(3);
            if (++h >= lines.size()) break;
        }
        const int c = platformIntValue(lines[h].mid(10));
        QVariantList colors;
        int read = 0;
        for (int i = 1; i <= c && h + i < lines.size(); ++i, ++read) {
            const QString& line = lines[h + i];
            if (line.size() >= 7) colors << BeautyHelper::getColorWith(line.right(7));
        }
        out << QVariantMap{{"name", name}, {"count", c}, {"colors", colors}};
        // Steps over the count line, the colours read and one separating line: with the count at
        // index 4 and three colours, the next group starts at 4 + 3 + 2 = 9.
        h += read + 2;
    }
    return out;
}

QVariantList readColorFileWithName(const QString& path)
{
    bool ok = false;
    const QString text = readUtf8(path, &ok);
    if (!ok) return {QVariantMap{{"count", 0}}};
    return readColorText(text);
}

QVariantList parseColorFile(const QString& fileName)
{
    if (!bridge::isPlainFileName(fileName)) return {QVariantMap{{"count", 0}}};
    return readColorFileWithName(ResourceUtility::GetModelPathWithType(0) + "/RecommendColor/" + fileName);
}

// A later ColorList line replaces an earlier one. "ColorList = #ff0000 #00ff00" gives "ff0000" and
// "00ff00".
QStringList colorListOfTemplateText(const QString& text)
{
    QStringList colors;
    for (const QString& line : text.split("\r\n")) {
        const QStringList kv = line.split('=');
        if (kv.size() != 2 || kv[0].trimmed() != "ColorList") continue;
        QString value = kv[1];
        value.remove(' ');
        colors = value.split('#', Qt::SkipEmptyParts);
    }
    return colors;
}

QStringList getDefaultColors(const QString& templateName, int modeType, const QVariantList& colorList)
{
    QStringList colors;
    if (bridge::isPlainFileName(templateName)) {
        bool ok = false;
        const QString text = readUtf8(ResourceUtility::GetModelPathWithType(modeType) + '/' + templateName, &ok);
        if (ok) colors = colorListOfTemplateText(text);
    }
    if (!colors.isEmpty()) return colors;
    if (colorList.size() >= 2) {
        const QVariantList first = colorList[1].toMap().value("colors").toList();
        if (!first.isEmpty()) return {BeautyHelper::hexStringWithColor(first[0].value<QColor>())};
    }
    return {};
}

int cngComPareToIni(const QString& modelName, const QVariantList& list)
{
    if (modelName.isEmpty()) return 0;
    QString ini = modelName;
    ini.replace(".cng", ".ini");
    for (int i = 0; i < list.size(); ++i)
        if (list[i].toString() == ini) return i;
    return 0;
}

NivolaDefaultParam customDefaultParam(int partType, const NivolaParam& param, QList<int>* modelIndexes)
{
    struct Row {
        int modeType;
        QString model;
    };
    NivolaDefaultParam out;
    const MakeupPartValues* part = makeupPartValues(partType);
    if (!part) return out;
    QList<Row> rows;
    const lv::bridge::LookFeature* look = part->look;
    // Upper goes before lower, and this order is the index shared by templateList, modeTypeList
    // and modelIndexes. A part with a model type has a look with the matching getter, which
    // MakeupPartValues.h asserts at compile time, so look is used without a null test.
    if (part->modelType) rows.append({part->modelType, (param.*look->model)()});
    if (part->upperModelType) rows.append({part->upperModelType, (param.*look->upperModel)()});
    if (part->lowerModelType) rows.append({part->lowerModelType, (param.*look->lowerModel)()});
    if (rows.isEmpty()) return out;
    out.isColorChanged = look->colors != nullptr;
    const QString colorFile = QString::fromLatin1(makeupPart(partType)->colorFile);
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantList list = ResourceUtility::GetModelTemplateWithType(rows[i].modeType).value_or(QVariantList());
        out.templateList << QVariant(list);
        out.modeTypeList << rows[i].modeType;
        if (modelIndexes) {
            while (modelIndexes->size() <= i) modelIndexes->append(0);
            (*modelIndexes)[i] = cngComPareToIni(rows[i].model, list);
        }
    }
    out.colorList = parseColorFile(colorFile);
    return out;
}

}  // namespace lv::makeup
