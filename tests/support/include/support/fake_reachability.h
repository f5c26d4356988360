#pragma once
// A network monitor for tests: the status is whatever the test sets.
#include "platform/reachability.h"

namespace lv::test {

class FakeReachability : public Reachability {
    Q_OBJECT
public:
    explicit FakeReachability(NetworkStatus s = NetworkStatus::ReachableViaWiFi, QObject* parent = nullptr)
        : Reachability(parent), status_(s)
    {
    }
    NetworkStatus currentStatus() const override { return status_; }
    // Changes the status; while the notifier runs the change is signalled at once.
    void setStatus(NetworkStatus s)
    {
        status_ = s;
        noteStatus(s);
    }

private:
    NetworkStatus status_;
};

}  // namespace lv::test
