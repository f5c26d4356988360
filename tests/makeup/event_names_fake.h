// Analytics of the makeup screens that only records the event names sent.
#pragma once

#include <QStringList>
#include <QVariantMap>

#include "makeuppage/MakeupPagePorts.h"

namespace makeuptest {

class EventNames : public lv::makeup::MakeupAnalytics {
public:
    QStringList names;
    void event(const QString& name, const QString&) override { names << name; }
    void eventWithAttributes(const QString& name, const QVariantMap&) override { names << name; }
};

}  // namespace makeuptest
