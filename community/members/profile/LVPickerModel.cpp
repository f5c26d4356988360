/*
 * Reads provinces with their cities from a property list and turns wheel rows into place or
 * birthday texts. A recursive reader builds variants from the XML, and readProvinces keeps the
 * usable entries. After that, show sets the rows from dataList, selectRow stores a row and writes
 * the titles back, and confirm returns the texts. City and day counts depend on the other wheels,
 * so the province, month or year has to be stored before they are counted.
 */
#include "profile/LVPickerModel.h"

#include "platform/paths.h"

#include <QFile>
#include <QVariant>
#include <QXmlStreamReader>

#include <algorithm>

namespace lv::members {

namespace {

// One value of an XML property list: text, array or dictionary (others as text).
QVariant readValue(QXmlStreamReader& xml);

// Works only because readValue consumes its whole element, end tag included; the loop then stops
// at this array's own end tag.
QVariantList readArray(QXmlStreamReader& xml)
{
    QVariantList out;
    while (xml.readNextStartElement()) out << readValue(xml);
    return out;
}

QVariantMap readDict(QXmlStreamReader& xml)
{
    QVariantMap out;
    QString key;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("key")) {
            key = xml.readElementText();
        } else {
            // The value belongs to the key read just before it. Clearing the key afterwards keeps
            // a value without its own key from overwriting the previous entry.
            out.insert(key, readValue(xml));
            key.clear();
        }
    }
    return out;
}

QVariant readValue(QXmlStreamReader& xml)
{
    if (xml.name() == QLatin1String("array")) return readArray(xml);
    if (xml.name() == QLatin1String("dict")) return readDict(xml);
    // Skipping child elements lets an unexpected nested tag pass without a parse error, which
    // would make readProvinces drop the whole list.
    return xml.readElementText(QXmlStreamReader::SkipChildElements);
}

bool isLeap(int year)
{
    // 2000 is a leap year through the 400 rule, 1900 is not, and 2024 passes the first test.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

LVPickerModel::LVPickerModel(std::vector<LVProvince> provinces, int currentYear, int storedYear)
    : provinces_(std::move(provinces))
{
    years_ << kSecretYear;
    // A stored year of 1975 starts the list at 1975, while 1990 or 0 leaves it at 1980. Row 0 is
    // the secret year, so year y sits at row y - first + 1.
    const int first = storedYear >= 1 ? std::min(storedYear, kFirstYear) : kFirstYear;
    for (int y = first; y <= currentYear; ++y) years_ << QString::number(y);
    for (int m = 1; m <= 12; ++m) months_ << QString::number(m);
    for (int d = 1; d <= 31; ++d) days_ << QString::number(d);
}

std::vector<LVProvince> LVPickerModel::readProvinces(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist")) return {};
    if (!xml.readNextStartElement()) return {};
    const QVariant root = readValue(xml);
    // An error anywhere in the parsed value discards everything, so a damaged file never yields a
    // partial list.
    if (xml.hasError()) return {};
    std::vector<LVProvince> out;
    for (const QVariant& entry : root.toList()) {
        const QVariantMap d = entry.toMap();
        // Entries without a state are dropped, so an empty dataList[0] can mean "nothing chosen"
        // in confirm.
        if (d.value("state").toString().isEmpty()) continue;
        LVProvince p;
        p.state = d.value("state").toString();
        for (const QVariant& c : d.value("cities").toList())
            if (c.typeId() == QMetaType::QString) p.cities << c.toString();
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<LVProvince> LVPickerModel::bundleProvinces()
{
    return readProvinces(lv::Bundle::main().pathForResource(QStringLiteral("city"), QStringLiteral("plist")));
}

int LVPickerModel::dayCount(const QString& month, const QString& year)
{
    switch (month.toInt()) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        return 31;
    case 2:
        // The secret year is tested first because its text is no number. February gets 29 days for
        // 2024 and 28 for 2023.
        return (year == kSecretYear || isLeap(year.toInt())) ? 29 : 28;
    default:
        return 30;
    }
}

int LVPickerModel::rowOf(const QStringList& list, const QString& text) const
{
    // A text that isn't found gives -1 from indexOf, which becomes row 0, the first entry.
    return std::max<int>(0, int(list.indexOf(text)));
}

void LVPickerModel::show(int type)
{
    type_ = type;
    while (dataList.size() < 3) dataList << QString();
    std::fill(std::begin(selected_), std::end(selected_), 0);
    if (type_ == Place) {
        int row = 0;
        for (size_t i = 0; i < provinces_.size(); ++i)
            if (provinces_[i].state == dataList[0]) row = int(i);
        // The city list has to be replaced before the stored city is looked up in it.
        cities_ = provinces_.empty() ? QStringList() : provinces_[size_t(row)].cities;
        selected_[0] = row;
        selected_[1] = rowOf(cities_, dataList[1]);
    } else if (type_ == Birthday) {
        selected_[0] = rowOf(years_, dataList[0]);
        selected_[1] = rowOf(months_, dataList[1]);
        // The day wheel is counted from the stored month before it selects,
        // so a stored 31st is found.
        currentMonthString_ = months_.value(selected_[1]);
        const int days = dayCount(currentMonthString_, years_.value(selected_[0]));
        // For a stored day 31 in month 4, rowOf gives 30 and days - 1 is 29, so the wheel stands
        // on day 30.
        selected_[2] = std::min(rowOf(days_, dataList[2]), days - 1);
    }
}

int LVPickerModel::numberOfComponents() const
{
    switch (type_) {
    case Place:
        return 2;
    case Birthday:
        return 3;
    default:
        return 0;
    }
}

int LVPickerModel::numberOfRows(int component) const
{
    if (type_ == Place) {
        if (component == 0) return int(provinces_.size());
        if (component == 1) return int(cities_.size());
    } else if (type_ == Birthday) {
        if (component == 0) return int(years_.size());
        if (component == 1) return 12;
        // Uses the stored month text and year row, so both must be current before days are counted
        // or titled.
        if (component == 2) return dayCount(currentMonthString_, years_.value(selected_[0]));
    }
    return 0;
}

QString LVPickerModel::title(int row, int component) const
{
    // The bounds check also covers unknown components, which have 0 rows, and protects the
    // unchecked index into provinces_.
    if (row < 0 || row >= numberOfRows(component)) return {};
    if (type_ == Place) return component == 0 ? provinces_[size_t(row)].state : cities_.value(row);
    if (type_ == Birthday) return (component == 0 ? years_ : component == 1 ? months_ : days_).value(row);
    return {};
}

int LVPickerModel::selectedRow(int component) const
{
    if (component < 0 || component >= numberOfComponents()) return -1;
    // Clamps on reading, since selectRow stores rows without an upper limit. An empty wheel gives
    // row 0, for which title returns an empty text.
    return std::min(selected_[component], std::max(0, numberOfRows(component) - 1));
}

void LVPickerModel::fillFromSelection()
{
    for (int c = 0; c < 3; ++c) dataList[c] = c < numberOfComponents() ? title(selectedRow(c), c) : QString();
}

void LVPickerModel::selectRow(int row, int component)
{
    if (component < 0 || component >= numberOfComponents()) return;
    row = std::max(0, row);
    selected_[component] = row;
    if (type_ == Place) {
        if (component == 0) {
            // selectedRow(0) clamps the row just stored, so a row past the end picks the last
            // province instead of reading outside the vector.
            cities_ = provinces_.empty() ? QStringList() : provinces_[size_t(selectedRow(0))].cities;
            // The old city row means nothing in another province's list, so the city restarts at
            // the first one.
            selected_[1] = 0;
        }
        dataList[0] = title(selectedRow(0), 0);
        dataList[1] = title(selectedRow(1), 1);
        return;
    }
    if (type_ == Birthday) {
        if (component == 1) currentMonthString_ = months_.value(row);
        // A day the new month lacks moves to its last day.
        selected_[2] = std::min(selected_[2], numberOfRows(2) - 1);
        // Runs after the day is clamped, so the texts match the wheels. Going from January 31 to
        // month 4 turns day row 30 into 29, and dataList gets day 30; going back to January keeps
        // 30.
        fillFromSelection();
    }
}

QStringList LVPickerModel::confirm()
{
    while (dataList.size() < 3) dataList << QString();
    // Only the first text decides. If it is empty, row 0 of each wheel is taken, which for a
    // birthday gives the secret year, month 1 and day 1.
    if (dataList[0].isEmpty()) {
        if (type_ == Place) {
            dataList[0] = title(0, 0);
            dataList[1] = title(0, 1);
        } else if (type_ == Birthday) {
            for (int c = 0; c < 3; ++c) dataList[c] = title(0, c);
        }
    }
    return dataList;
}

}  // namespace lv::members
