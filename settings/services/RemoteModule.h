#pragma once
// One server-driven entry (home background, module, dynamic function): a
// dictionary with an address, a title, a local picture file and a date range
// of yyyymmdd integers (both ends inclusive; an end of 0 never expires, a
// begin of 0 is always reached). RemoteModuleList rotates through a list.
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QVector>

#include <functional>
#include <memory>

namespace lv::settings {

class RemoteModule {
public:
    // `today`: the local date as yyyymmdd (null: the local calendar's today).
    RemoteModule(QVariantMap module, bool isLocalDate, std::function<int()> today = {});
    QString url() const;
    QString title() const;
    QString iconUrl() const;  // "localUrl": the local picture file
    int beginDate() const;
    int endDate() const;
    bool redirect() const;
    bool isAvaildate() const;
    const QVariantMap& module() const { return module_; }

    // The integer value of a text or number ("12ab" -> 12, absent -> 0).
    static qint64 integerValue(const QVariant& v);

private:
    QVariantMap module_;
    bool isLocalDate_;
    std::function<int()> today_;
};
using RemoteModulePtr = std::shared_ptr<RemoteModule>;

class RemoteModuleList : public QObject {
    Q_OBJECT
public:
    explicit RemoteModuleList(QVector<RemoteModulePtr> modules = {}, QObject* parent = nullptr);
    const QVector<RemoteModulePtr>& modules() const { return modules_; }
    int currentIndex() const { return current_; }
    // Null for an empty list; the current entry, else the first.
    RemoteModulePtr currentModule() const;
    // The next valid entry (the walk starts after the current one, or at the
    // second entry when none or the first is current); null when none is valid.
    RemoteModulePtr nextModule();
    // Replaces the list, keeping the current entry (by address, ignoring case) when still valid.
    void updateModules(QVector<RemoteModulePtr> modules);

signals:
    void modulesChanged();

private:
    QVector<RemoteModulePtr> modules_;
    int current_ = -1;
};

}  // namespace lv::settings
