/*
 * Exercises the generic connection pool with a fake connection, so limits, reuse, expiry and
 * waiting are checked without a database. Tomar receives a target's key, a function that creates a
 * connection and one that validates it, and returns a handle whose destruction gives the
 * connection back. The tests therefore use inner blocks to decide when a return happens, then read
 * Cuenta. Static counters in the fake record how many connections exist and how many were ever
 * made.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "appsserver/config/PoolFisicoBrl.h"

using brl::config::EPoolAgotado;
using brl::config::TPoolFisico;
using brl::config::TPoolOpciones;

namespace {

// The id is the creation number, 1 for the first after SetUp, so a test can tell a reused
// connection from a new one. The counters are atomic because threads create and destroy
// connections at the same time.
struct FakeConn {
    static inline std::atomic<int> live{0};
    static inline std::atomic<int> created{0};
    int id;
    bool connected = true;
    bool healthy = true;
    FakeConn() : id(++created) { ++live; }
    ~FakeConn() { --live; }
    bool Connected() const { return connected; }
};

std::unique_ptr<FakeConn> Make() { return std::make_unique<FakeConn>(); }
bool Healthy(FakeConn& c) { return c.healthy; }

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeConn::live = 0;
        FakeConn::created = 0;
    }
    // Runs after the test body's pools and handles are destroyed, so any connection still alive
    // here has leaked.
    void TearDown() override { EXPECT_EQ(FakeConn::live.load(), 0); }
};

}  // namespace

TEST_F(PoolTest, ReturnedConnectionIsReusedPerTarget) {
    TPoolFisico<FakeConn> pool;
    int first;
    {
        auto a = pool.Tomar("A", Make, Healthy);
        first = a->id;
    }
    EXPECT_EQ(pool.Cuenta("A"), (std::pair<int, int>{1, 1}));
    {
        auto again = pool.Tomar("A", Make, Healthy);
        EXPECT_EQ(again->id, first);
        auto other = pool.Tomar("B", Make, Healthy);  // another target never shares
        EXPECT_NE(other->id, first);
        // Taken while "again" still holds the first connection, so a second one is made for A;
        // once both are back the count is {2, 2}.
        auto second = pool.Tomar("A", Make, Healthy);  // the first is busy
        EXPECT_NE(second->id, first);
    }
    EXPECT_EQ(pool.Cuenta("A"), (std::pair<int, int>{2, 2}));
}

// The ids trace each replacement: 1 fails validation and 2 is made, 2 is dropped as disconnected
// and 3 is made, 3 outlives its 30 ms while idle and 4 is made.
TEST_F(PoolTest, InvalidDisconnectedAndOldConnectionsAreNotHandedOut) {
    TPoolOpciones o;
    o.Vida = std::chrono::milliseconds(30);
    TPoolFisico<FakeConn> pool(o);
    {
        auto a = pool.Tomar("A", Make, Healthy);
        a->healthy = false;  // fails its validation when handed out again
    }
    int id;
    {
        auto b = pool.Tomar("A", Make, Healthy);
        EXPECT_EQ(b->id, 2);
        id = b->id;
        b->connected = false;  // its user disconnected it: dropped on return
    }
    EXPECT_EQ(pool.Cuenta("A"), (std::pair<int, int>{0, 0}));
    {
        auto c = pool.Tomar("A", Make, Healthy);
        EXPECT_NE(c->id, id);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    {
        auto d = pool.Tomar("A", Make, Healthy);  // the idle one is past its life
        EXPECT_EQ(d->id, 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }  // returned past its life: closed instead of kept
    EXPECT_EQ(pool.Cuenta("A"), (std::pair<int, int>{0, 0}));
}

TEST_F(PoolTest, AtMostTheLimitPerTargetAndWaitersGetReturnedConnections) {
    TPoolOpciones o;
    o.MaxPorDestino = 3;
    o.EsperaLibre = std::chrono::milliseconds(100);
    TPoolFisico<FakeConn> pool(o);
    std::vector<TPoolFisico<FakeConn>::Handle> held;
    for (int i = 0; i < 3; ++i) held.push_back(pool.Tomar("A", Make, Healthy));
    EXPECT_THROW(pool.Tomar("A", Make, Healthy), EPoolAgotado);
    EXPECT_NO_THROW(pool.Tomar("B", Make, Healthy));
    // With a wait this long, the call below can only finish in reasonable time if a returned
    // connection wakes it.
    o.EsperaLibre = std::chrono::seconds(30);
    TPoolFisico<FakeConn> patient(o);
    std::vector<TPoolFisico<FakeConn>::Handle> busy;
    for (int i = 0; i < 3; ++i) busy.push_back(patient.Tomar("A", Make, Healthy));
    std::thread giver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        busy.pop_back();
    });
    auto got = patient.Tomar("A", Make, Healthy);  // waits for the returned one
    giver.join();
    // Three for the first pool's A, one for its B and three for the patient pool make 7; an eighth
    // would mean the waiter got a new connection.
    EXPECT_LE(FakeConn::created.load(), 7);
    EXPECT_EQ(patient.Cuenta("A").second, 3);
}

// The limit is 1, so a place lost to any of the three failures would leave the last call waiting
// 50 ms and then throwing.
TEST_F(PoolTest, FailedCreationFreesItsPlace) {
    TPoolOpciones o;
    o.MaxPorDestino = 1;
    o.EsperaLibre = std::chrono::milliseconds(50);
    TPoolFisico<FakeConn> pool(o);
    // The return type is spelled out because a lambda that only throws would be deduced as
    // returning void.
    auto failing = []() -> std::unique_ptr<FakeConn> { throw std::runtime_error("no"); };
    for (int i = 0; i < 3; ++i) EXPECT_THROW(pool.Tomar("A", failing, Healthy), std::runtime_error);
    EXPECT_NO_THROW(pool.Tomar("A", Make, Healthy));
}

TEST_F(PoolTest, ManyThreadsNeverExceedTheLimit) {
    TPoolOpciones o;
    o.MaxPorDestino = 8;
    TPoolFisico<FakeConn> pool(o);
    std::atomic<int> inUse{0}, maxInUse{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 32; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto c = pool.Tomar("A", Make, Healthy);
                int now = ++inUse;
                int m = maxInUse;
                // A failed exchange reloads m with the current maximum. If now is 5 and another
                // thread has just stored 6, the loop ends without lowering it.
                while (now > m && !maxInUse.compare_exchange_weak(m, now)) {
                }
                // Must come before the handle goes back at the end of the iteration; otherwise
                // another thread could take the connection first and the count could pass 8
                // wrongly.
                --inUse;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_LE(maxInUse.load(), 8);
    EXPECT_LE(FakeConn::created.load(), 8);
    pool.CierraInactivas();
    EXPECT_EQ(pool.Cuenta("A"), (std::pair<int, int>{0, 0}));
}

// The handle is declared outside the pool's block, so its release must work with the pool already
// gone; TearDown then confirms that the connection was destroyed.
TEST_F(PoolTest, HandleMayOutliveThePool) {
    TPoolFisico<FakeConn>::Handle h;
    {
        TPoolFisico<FakeConn> pool;
        h = pool.Tomar("A", Make, Healthy);
    }
    h.reset();  // closed, not kept
}
