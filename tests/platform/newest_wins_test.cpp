// The "newest wins" tickets: only the newest ticket holds, across threads.
#include "platform/newest_wins.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(NewestWins, OnlyTheNewestTicketHolds)
{
    lv::NewestWins w;
    const auto a = w.next();
    EXPECT_TRUE(w.isNewest(a));
    const auto b = w.next();
    EXPECT_FALSE(w.isNewest(a));
    EXPECT_TRUE(w.isNewest(b));
    // Uses up a ticket without handing it out: the old holder loses its claim, and the newest
    // number becomes b + 1.
    w.supersede();
    EXPECT_FALSE(w.isNewest(b));
    EXPECT_EQ(w.newest(), b + 1);
}

TEST(NewestWins, TicketsFromManyThreadsNeverRepeatAndOneIsNewest)
{
    lv::NewestWins w;
    std::vector<std::vector<lv::NewestWins::Ticket>> taken(4);
    std::vector<std::thread> threads;
    // Each thread fills its own vector, so the pushes need no lock; just the ticket counter is
    // shared.
    for (auto& mine : taken)
        threads.emplace_back([&w, &mine] {
            for (int i = 0; i < 1000; ++i) mine.push_back(w.next());
        });
    for (auto& t : threads) t.join();
    // Four threads with 1000 tickets each reach at most 4000, so index 4000 needs 4001 slots. The
    // assert below guards that index.
    std::vector<bool> seen(4001, false);
    int newest = 0;
    for (const auto& mine : taken)
        for (auto t : mine) {
            ASSERT_LE(t, 4000u);
            EXPECT_FALSE(seen[t]);
            seen[t] = true;
            newest += w.isNewest(t);
        }
    EXPECT_EQ(newest, 1);
}
