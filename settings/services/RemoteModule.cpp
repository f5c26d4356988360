/*
 * Reads typed fields out of one server dictionary and rotates through a list of such entries. The
 * getters look their key up on every call, and dates and flags go through integerValue, so a
 * number sent as text works as well. The list keeps an index into its vector, with -1 for none,
 * and nextModule and updateModules set it only to entries whose dates are valid at that moment.
 */
#include "services/RemoteModule.h"

#include "common/BeautyHelper.h"

namespace lv::settings {

RemoteModule::RemoteModule(QVariantMap module, bool isLocalDate, std::function<int()> today)
    : module_(std::move(module)), isLocalDate_(isLocalDate), today_(std::move(today))
{
}

qint64 RemoteModule::integerValue(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) return 0;
    if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
        const QString s = v.toString().trimmed();
        int i = 0;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        // At most 18 digits are taken, which keeps the value inside a qint64. "+12ab" stops at i =
        // 3, and left(3) gives 12; a lone sign gives 0.
        const int digitsFrom = i;
        while (i < s.size() && s[i].isDigit() && i - digitsFrom < 18) ++i;
        return i > digitsFrom ? s.left(i).toLongLong() : 0;
    }
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? n : 0;
}

QString RemoteModule::url() const
{
    return module_.value("url").toString();
}
QString RemoteModule::title() const
{
    return module_.value("title").toString();
}
QString RemoteModule::iconUrl() const
{
    return module_.value("localUrl").toString();
}
int RemoteModule::beginDate() const
{
    return int(integerValue(module_.value("begindate")));
}
int RemoteModule::endDate() const
{
    return int(integerValue(module_.value("enddate")));
}
bool RemoteModule::redirect() const
{
    return integerValue(module_.value("redirect")) == 1;
}

bool RemoteModule::isAvaildate() const
{
    if (!isLocalDate_) return true;
    const int today = today_ ? today_() : int(BeautyHelper::today());
    const int end = endDate();
    // With an end of 20240131 the entry still counts on that day and fails from 20240201 on.
    if (end != 0 && end < today) return false;
    return today >= beginDate();
}

RemoteModuleList::RemoteModuleList(QVector<RemoteModulePtr> modules, QObject* parent)
    : QObject(parent), modules_(std::move(modules))
{
}

RemoteModulePtr RemoteModuleList::currentModule() const
{
    if (modules_.isEmpty()) return nullptr;
    // The fallback to the first entry does not look at its dates.
    if (current_ < 0 || current_ >= modules_.size()) return modules_.first();
    return modules_.at(current_);
}

RemoteModulePtr RemoteModuleList::nextModule()
{
    const int count = int(modules_.size());
    if (count == 0) return nullptr;
    const int prev = current_;
    current_ = -1;
    // With three entries and index 2 current, start is 3 and the walk tries 0, 1, 2, so the
    // current entry comes last and is taken again if it alone is valid.
    const int start = prev > 0 ? prev + 1 : 1;
    for (int i = 0; i < count; ++i) {
        const int at = (start + i) % count;
        const RemoteModulePtr& m = modules_.at(at);
        if (m && m->isAvaildate()) {
            current_ = at;
            return m;
        }
    }
    return nullptr;
}

void RemoteModuleList::updateModules(QVector<RemoteModulePtr> modules)
{
    if (current_ >= 0 && current_ < modules_.size() && !modules_.isEmpty() && !modules.isEmpty()) {
        const RemoteModulePtr noted = modules_.at(current_);
        current_ = -1;
        for (int i = 0; i < modules.size(); ++i) {
            const RemoteModulePtr& m = modules.at(i);
            // The first valid entry is noted as a fallback, and a later entry with the old address
            // overrides it.
            if (!m || !m->isAvaildate()) continue;
            if (noted && m->url().compare(noted->url(), Qt::CaseInsensitive) == 0) {
                current_ = i;
                break;
            }
            if (current_ < 0) current_ = i;
        }
    } else {
        current_ = -1;
        for (int i = 0; i < modules.size(); ++i)
            if (modules.at(i) && modules.at(i)->isAvaildate()) {
                current_ = i;
                break;
            }
    }
    modules_ = std::move(modules);
    // Emitted after the swap, so listeners see the new list together with its index.
    emit modulesChanged();
}

}  // namespace lv::settings
