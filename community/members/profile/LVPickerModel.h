#pragma once
// The wheels of the profile's field picker: type 0 picks a province and a
// city from the bundle's "city.plist", type 1 a birthday (a year or "保密",
// a month, a day). `dataList` is the current choice and always equals the
// titles the wheels show; confirming fills it from row 0 when it is empty.
#include <QString>
#include <QStringList>

#include <vector>

namespace lv::members {

struct LVProvince {
    QString state;
    QStringList cities;
};

class LVPickerModel {
public:
    enum Type { Place = 0, Birthday = 1 };
    static inline const QString kSecretYear = QStringLiteral("保密");
    static constexpr int kFirstYear = 1980;

    // `currentYear`: the last year of the list; `storedYear`: a member's year
    // before kFirstYear is listed too, so that it survives a confirm.
    LVPickerModel(std::vector<LVProvince> provinces, int currentYear, int storedYear = 0);

    // The provinces of an XML property list: an array of dictionaries with
    // "state" (text) and "cities" (array of texts). Empty when unreadable.
    static std::vector<LVProvince> readProvinces(const QString& path);
    // The bundle's "city.plist".
    static std::vector<LVProvince> bundleProvinces();

    // Days of a month ("" or anything unknown: 30); February has 29 in a leap
    // year and for the secret year.
    static int dayCount(const QString& month, const QString& year);

    QStringList dataList;  // [province, city, ""] or [year, month, day]

    void show(int type);
    int type() const { return type_; }

    int numberOfComponents() const;
    int numberOfRows(int component) const;
    QString title(int row, int component) const;
    int selectedRow(int component) const;
    void selectRow(int row, int component);
    // The choice reported by the done button.
    QStringList confirm();

    const QStringList& yearArray() const { return years_; }
    const std::vector<LVProvince>& provinces() const { return provinces_; }

private:
    int rowOf(const QStringList& list, const QString& text) const;
    void fillFromSelection();

    std::vector<LVProvince> provinces_;
    QStringList years_;
    QStringList months_;
    QStringList days_;
    int type_ = -1;
    QStringList cities_;
    QString currentMonthString_;
    int selected_[3] = {0, 0, 0};
};

}  // namespace lv::members
