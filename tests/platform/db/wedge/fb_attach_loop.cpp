// One process of the attach race (attach_race beside it): fb_attach_loop DATABASE CYCLES MODE [THREADS]
//   plain    attach and detach
//   write    attach, insert a row and commit, detach
//   monitor  attach, read the monitoring tables, detach
//   retiene  attach, update row 1 and keep it until another attachment waits for it
//            (seen in the monitoring tables, at most 5 s), roll back, detach (an update
//            that conflicts with one the waiting side committed just detaches)
//   espera   attach, update row 1 waiting for whoever keeps it, commit, detach (an update
//            that conflicts with one committed meanwhile just detaches)
//   hold     attach once, insert a row, keep the database open until standard input ends
// THREADS threads (1) each run the cycles with their own attachments. One '.' goes to
// standard output per cycle: the driver's watchdog counts them.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

namespace {

using namespace brl::db;

void Attach(Connection& c, const char* database) {
    c.SetDatabase(database);
    c.Params() = {"user_name=SYSDBA"};
    c.Open();
}

void Bind(Transaction& t, Connection& c, Query& q, bool wait) {
    t.SetDefaultConnection(&c);
    t.SetIsolationLevel(IsolationLevel::Custom);
    t.Params() = {"read_committed", "rec_version", wait ? "wait" : "nowait"};
    q.SetConnection(&c);
    q.SetTransaction(&t);
}

void Run(Connection& c, const std::string& sql, bool wait = false) {
    Transaction t;
    Query q;
    Bind(t, c, q, wait);
    q.SQL().SetText(sql);
    q.Execute();
    t.Commit();
}

long Count(Connection& c, const std::string& sql) {
    Transaction t;
    Query q;
    Bind(t, c, q, false);
    q.SQL().SetText(sql);
    q.Open();
    const long n = q.Fields(0).AsInteger();
    q.Close();
    t.Commit();
    return n;
}

void Insert(Connection& c, long id) {
    Run(c, "INSERT INTO VUELTA (ID, PID) VALUES (" + std::to_string(id) + ", " + std::to_string(getpid()) + ")");
}

void Cycle(const char* database, const std::string& mode, long i) {
    Connection c;
    Attach(c, database);
    if (mode == "write") {
        Insert(c, i + 1000);
    } else if (mode == "monitor") {
        Count(c, "SELECT COUNT(*) FROM MON$ATTACHMENTS");
    } else if (mode == "retiene") {
        Transaction t;
        Query q;
        Bind(t, c, q, true);
        q.SQL().SetText("UPDATE VUELTA SET PID = PID WHERE ID = 1");
        try {
            q.Execute();
        } catch (const std::exception& e) {
            // The waiting side updated and committed first: this side's try conflicts.
            if (!std::string(e.what()).starts_with("deadlock")) throw;
            t.Rollback();
            c.Close();
            return;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end &&
               Count(c, "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND "
                        "MON$STATE = 1 AND MON$SQL_TEXT CONTAINING 'VUELTA'") == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        t.Rollback();
    } else if (mode == "espera") {
        try {
            Run(c, "UPDATE VUELTA SET PID = PID WHERE ID = 1", true);
        } catch (const std::exception& e) {
            // Another waiting thread updated and committed first.
            if (!std::string(e.what()).starts_with("deadlock")) throw;
        }
    } else if (mode != "plain") {
        throw std::runtime_error("unknown mode " + mode);
    }
    c.Close();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: fb_attach_loop DATABASE CYCLES plain|write|monitor|retiene|espera|hold [THREADS]\n");
        return 2;
    }
    const std::string mode = argv[3];
    const long cycles = std::stol(argv[2]);
    const int threads = argc == 5 ? std::stoi(argv[4]) : 1;
    try {
        if (mode == "hold") {
            Connection c;
            Attach(c, argv[1]);
            Insert(c, 0);
            (void)!write(1, ".", 1);
            char b;
            while (read(0, &b, 1) > 0) {
            }
            return 0;
        }
        std::vector<std::thread> all;
        std::vector<std::string> errors(threads);
        for (int n = 0; n < threads; ++n)
            all.emplace_back([&, n] {
                try {
                    for (long i = 1; i <= cycles; ++i) {
                        Cycle(argv[1], mode, i);
                        (void)!write(1, ".", 1);
                    }
                } catch (const std::exception& e) {
                    errors[n] = e.what();
                }
            });
        for (auto& t : all) t.join();
        for (const auto& e : errors)
            if (!e.empty()) throw std::runtime_error(e);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fb_attach_loop: %s\n", e.what());
        return 1;
    }
}
