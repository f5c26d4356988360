#pragma once
// "Newest wins": the one rule for work that a newer request supersedes (a
// render, a tracked frame, a beautify strength). Each request takes a ticket;
// work and its result go on only while their ticket is still the newest, so
// an older result never overwrites a newer one. Any thread may take and test
// tickets; `supersede` makes every ticket taken so far old (switching off).
#include <atomic>
#include <cstdint>

namespace lv {

class NewestWins {
public:
    using Ticket = std::uint64_t;

    // A new ticket; every earlier one is old from now on.
    Ticket next() { return ++latest_; }
    // True while no newer ticket was taken (and nothing superseded it).
    bool isNewest(Ticket t) const { return t == latest_.load(); }
    // Makes every ticket taken so far old.
    void supersede() { ++latest_; }
    Ticket newest() const { return latest_.load(); }

private:
    std::atomic<Ticket> latest_{0};
};

}  // namespace lv
