/*
 * Runs a real HTTP server on the loopback address and talks to it over sockets, both with
 * well-formed requests and with raw bytes. Requests pass from THttpServer to a handler limited to
 * 32 at once, which takes a TestModule instance and dispatches to one of its actions. A shared
 * gate lets a test hold requests inside an action until it has looked at the server's state. The
 * tests cover dispatch, error pages, keep-alive, time-outs, the busy answer, reuse of instances
 * and stopping.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "platform/http/HttpServer.h"
#include "platform/http/WebModule.h"
#include "support/OlvindraServer.h"
#include "support/RawHttp.h"

using namespace brl::http;
using brl::test::HttpExchange;
using brl::test::HttpRequest;

namespace {

// A module with a few actions; "/Espera" blocks until the gate opens.
struct Gate {
    // Guards open and waiting, which server threads and the test thread both use.
    std::mutex m;
    // Signals both ways: an action announces that it has arrived, and the test announces that the
    // gate is open. Hence notify_all throughout, as either kind of waiter may be listening.
    std::condition_variable cv;
    bool open = false;
    // Counts arrivals at the gate and never goes down, so a test waits for an exact number counted
    // from the start of its Server.
    int waiting = 0;
};

// The gate is borrowed and must outlive each instance. Instances are made by the handler's
// factory, and created, when given, counts them.
class TestModule : public TWebModule {
public:
    TestModule(Gate* gate, std::atomic<int>* created) : gate_(gate) {
        if (created) ++*created;
        // Echoes the query as received, still encoded, so a test can tell from the body which
        // request was answered.
        AddAction({"get", TMethodType::mtGet, "/Ruta/Uno", false, [](TWebRequest& rq, TWebResponse& rs, bool&) {
                       rs.SetStatusCode(200);
                       rs.SetContent("uno:" + rq.Query());
                   }});
        AddAction({"any", TMethodType::mtAny, "/Cualquiera", false,
                   [](TWebRequest& rq, TWebResponse& rs, bool&) { rs.SetContent(rq.Method()); }});
        // Sets a body before raising, so that a test can see whether the partial content leaks
        // into the error page.
        AddAction({"falla", TMethodType::mtAny, "/Falla", false, [](TWebRequest&, TWebResponse& rs, bool&) {
                       rs.SetContent("{\"parcial\":1}");
                       throw std::runtime_error("fallo <b>aquí</b>");
                   }});
        AddAction({"espera", TMethodType::mtAny, "/Espera", false, [this](TWebRequest&, TWebResponse& rs, bool&) {
                       std::unique_lock lock(gate_->m);
                       // Counted under the lock and before waiting, so a test that sees the number
                       // knows those requests hold their instances.
                       ++gate_->waiting;
                       gate_->cv.notify_all();
                       // The predicate covers a gate that is already open: the request then goes
                       // straight through. It also covers wake-ups meant for the test's own wait.
                       gate_->cv.wait(lock, [this] { return gate_->open; });
                       rs.SetContent("ok");
                   }});
        AddAction({"tipo", TMethodType::mtAny, "/Tipo", false, [](TWebRequest&, TWebResponse& rs, bool&) {
                       rs.SetContentType("application/json");
                       rs.SetContent("{}");
                   }});
        // The fallback, with an empty path and the default flag set. It echoes the decoded path,
        // which shows that the request reached it and not a named action.
        AddAction({"default", TMethodType::mtAny, "", true, [](TWebRequest& rq, TWebResponse& rs, bool&) {
                       rs.SetStatusCode(404);
                       rs.SetContent("no:" + rq.PathInfo());
                   }});
    }

private:
    Gate* gate_;
};

// Bundles gate, handler and server for one test. Members are destroyed in reverse order, so the
// server goes before the handler it refers to, and the gate that the modules point to goes last.
struct Server {
    Gate gate;
    std::atomic<int> created{0};
    TWebRequestHandler handler{32};
    std::unique_ptr<THttpServer> server;
    // Both limits are in seconds. Tests about silent or slow clients pass 1 and 1 to keep their
    // waits short.
    explicit Server(int headerSeconds = 5, int idleSeconds = 5) {
        // The factory captures this, so the Server must stay at one address while its handler
        // lives.
        handler.SetWebModuleClass([this] { return std::make_unique<TestModule>(&gate, &created); });
        THttpServerOptions o;
        o.BindAddress = "127.0.0.1";
        o.HeaderTimeoutSeconds = headerSeconds;
        o.KeepAliveSeconds = idleSeconds;
        server = std::make_unique<THttpServer>(handler, o);
        server->Activate();
    }
    int Port() const { return server->Port(); }
    // Opens the gate before the members are destroyed; otherwise an action still waiting there
    // would keep its thread blocked while the server shuts down.
    ~Server() {
        {
            std::lock_guard lock(gate.m);
            gate.open = true;
        }
        gate.cv.notify_all();
    }
};

}  // namespace

// The path is decoded for the comparison while the query is left raw: "b=%41" comes back
// unchanged. A known path with another method falls to the default action, hence 404.
TEST(HttpServer, DispatchByWholePathIgnoringAsciiCaseAndByMethod) {
    Server s;
    struct Case {
        std::string method, target;
        int status;
        std::string body;
    } cases[] = {
        {"GET", "/Ruta/Uno?a=1&b=%41", 200, "uno:a=1&b=%41"},
        {"GET", "/rUTA/uno", 200, "uno:"},
        {"POST", "/Ruta/Uno", 404, "no:/Ruta/Uno"},  // known path, other method
        {"GET", "/Ruta/Uno/", 404, "no:/Ruta/Uno/"},  // trailing slash
        {"GET", "/Ruta/Uno/x", 404, "no:/Ruta/Uno/x"},
        {"GET", "/Ruta", 404, "no:/Ruta"},
        {"DELETE", "/cualquiera", 200, "DELETE"},
        {"PUT", "/CUALQUIERA", 200, "PUT"},
        {"GET", "/Ruta%2FUno", 200, "uno:"},  // the path is compared decoded
        {"GET", "http://127.0.0.1/Ruta/Uno?z", 200, "uno:z"},
    };
    for (const auto& c : cases) {
        auto a = HttpRequest(s.Port(), c.method, c.target);
        EXPECT_EQ(a.status, c.status) << c.method << " " << c.target;
        EXPECT_EQ(a.body, c.body) << c.method << " " << c.target;
    }
}

// The action for /Ruta/Uno sets no content type and gets the default label; /Tipo sets its own,
// which is kept.
TEST(HttpServer, BodyIsLabelledHtmlUtf8UnlessTheActionSaysOtherwise) {
    Server s;
    auto a = HttpRequest(s.Port(), "GET", "/Ruta/Uno");
    EXPECT_EQ(a.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(HttpRequest(s.Port(), "GET", "/Tipo").Header("Content-Type"), "application/json");
}

// The angle brackets in the exception's text must arrive as entities, so that the message can't
// act as markup in the page.
TEST(HttpServer, FailureLeavingAnActionGives500PageWithEscapedMessageAndPath) {
    Server s;
    auto a = HttpRequest(s.Port(), "GET", "/Falla?<x>");
    EXPECT_EQ(a.status, 500);
    EXPECT_NE(a.body.find("Internal Application Error"), std::string::npos);
    EXPECT_NE(a.body.find("fallo &lt;b&gt;aquí&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(a.body.find("parcial"), std::string::npos);  // the action's body is replaced
    EXPECT_EQ(a.body.find("<b>"), std::string::npos);
}

TEST(HttpServer, RequestBodyIsDiscardedAndTheConnectionStaysInStep) {
    Server s;
    // Two requests on one connection; the first carries a body nobody reads, which
    // must not be taken for the start of the second request.
    std::string body = "GET /Ruta/Uno?trampa HTTP/1.1\r\n\r\n" + std::string(5000, 'y');
    // The declared length is 5033: 33 bytes that look like a request, then 5000 of filler. The
    // second request asks for the connection to close, which marks the end of the exchange.
    std::string raw = "GET /Ruta/Uno?Empresa=DEMO HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body +
                      "DELETE /Cualquiera HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    std::string all = brl::test::HttpExchangeAll(s.Port(), raw);
    EXPECT_NE(all.find("uno:Empresa=DEMO"), std::string::npos) << all;
    EXPECT_NE(all.find("DELETE"), std::string::npos) << all;
    // Had the body been read as a request, its answer would contain "uno:trampa".
    EXPECT_EQ(all.find("trampa"), std::string::npos) << all;
}

TEST(HttpServer, MalformedRequestsGetAnAnswerAndTheServerGoesOn) {
    Server s;
    const std::string cases[] = {
        "GARBAGE\r\n\r\n",
        "GET /Ruta/Uno?" + std::string(70000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /Ruta/Uno HTTP/1.1\r\nHost: x\r\nsin dos puntos\r\nConnection: close\r\n\r\n",
        "GET /Ruta/Uno?%zz%%%C3 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
        "GET /\xff\xfe?\xc3\x28 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
        "POST /Ruta/Uno HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
        "POST /Ruta/Uno HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\nabc",
    };
    for (const auto& raw : cases) {
        auto a = HttpExchange(s.Port(), raw, std::chrono::seconds(10));
        // Which of the three statuses each case gets is left open; what matters is that an answer
        // comes within the time given.
        EXPECT_TRUE(a.status == 200 || a.status == 400 || a.status == 404) << a.statusLine << " for "
                                                                             << raw.substr(0, 40);
    }
    EXPECT_EQ(HttpRequest(s.Port(), "GET", "/Ruta/Uno").status, 200);
}

// Fills the handler with requests held at the gate, checks that one more is turned away, then
// releases them and checks that later requests create no new instances.
TEST(HttpServer, AtMost32RequestsAtOnceAndFinishedInstancesAreReused) {
    Server s;
    std::vector<std::future<brl::test::HttpAnswer>> slow;
    for (int i = 0; i < 32; ++i)
        slow.push_back(std::async(std::launch::async, [&] { return HttpRequest(s.Port(), "GET", "/Espera"); }));
    {
        std::unique_lock lock(s.gate.m);
        // The next request must not start before all 32 are inside the action, or it could find a
        // free place and be served.
        ASSERT_TRUE(s.gate.cv.wait_for(lock, std::chrono::seconds(20), [&] { return s.gate.waiting == 32; }));
    }
    // The 33rd is refused while the others are in flight.
    auto refused = HttpRequest(s.Port(), "GET", "/Ruta/Uno");
    EXPECT_EQ(refused.status, kBusyStatus);
    EXPECT_EQ(refused.body, kBusyText);
    // The refused request took no place, so the count is still exactly the 32 held at the gate.
    EXPECT_EQ(s.handler.ActiveCount(), 32);
    {
        std::lock_guard lock(s.gate.m);
        s.gate.open = true;
    }
    s.gate.cv.notify_all();
    for (auto& f : slow) {
        auto a = f.get();
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.body, "ok");
    }
    // One instance per request held at once; the refused one created none.
    EXPECT_EQ(s.created.load(), 32);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(HttpRequest(s.Port(), "GET", "/Ruta/Uno").status, 200);
    EXPECT_EQ(s.created.load(), 32);  // reused, not created again
    EXPECT_EQ(s.handler.ActiveCount(), 0);
}

// The second server takes the port that the first really got. Its failed activation must leave it
// inactive and the first one still serving.
TEST(HttpServer, SecondServerOnABoundPortFailsToActivate) {
    Server s;
    TWebRequestHandler h;
    THttpServerOptions o;
    o.BindAddress = "127.0.0.1";
    o.Port = static_cast<std::uint16_t>(s.Port());
    THttpServer other(h, o);
    EXPECT_THROW(other.Activate(), EHttpBindError);
    EXPECT_FALSE(other.Active());
    EXPECT_EQ(HttpRequest(s.Port(), "GET", "/Ruta/Uno").status, 200);
}

// ---- connections that send little or nothing ----

using brl::test::RawConnection;
using namespace std::chrono_literals;

// Opens 200 connections that send nothing, far more than the 32 requests the handler admits. They
// must neither keep out a client that does send a request nor stay open for good.
TEST(HttpServer, IdleConnectionsMakeRoomAndAreClosedByTheServer) {
    Server s(1, 1);
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<RawConnection>(s.Port()));
    int connected = 0;
    // Connected() counts as 0 or 1 here, and so does WaitClosed() below; summing them reports how
    // many connections failed instead of stopping at the first.
    for (auto& c : idle) connected += c->Connected();
    EXPECT_EQ(connected, 200);
    // More idle connections than threads: another client is still answered.
    auto a = HttpRequest(s.Port(), "GET", "/Ruta/Uno?otro");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "uno:otro");
    int closed = 0;
    for (auto& c : idle) closed += c->WaitClosed(30s);
    EXPECT_EQ(closed, 200);
    // A kept-alive connection left idle after an answer is closed too.
    RawConnection kept(s.Port());
    // No "Connection: close" here: HTTP/1.1 keeps the connection by default, so closing it is left
    // to the server's idle limit.
    ASSERT_TRUE(kept.Send("GET /Ruta/Uno HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(kept.ReadAnswer(20s), 200);
    EXPECT_TRUE(kept.WaitClosed(30s));
}

// Each byte comes well within the one-second limit, so a limit that started again with every byte
// would never end this. The time must count for the head as a whole.
TEST(HttpServer, HeaderTrickleIsCutOff) {
    Server s(1, 1);
    RawConnection c(s.Port());
    const std::string head = "GET /Ruta/Uno HTTP/1.1\r\nHost: x\r\nX-Relleno: " + std::string(400, 'r');
    bool cut = false;
    for (char ch : head) {
        // The close can show up in either place: as a failed send, or as an end of the connection
        // seen while pausing between bytes.
        if (!c.Send(std::string(1, ch))) {
            cut = true;
            break;
        }
        // A byte every 50 ms: the whole head would take 20 s.
        if (c.WaitClosed(50ms)) {
            cut = true;
            break;
        }
    }
    EXPECT_TRUE(cut);
    // A head that never ended must not hold a place in the handler.
    EXPECT_EQ(s.handler.ActiveCount(), 0);
}

// An answer does not wait for good on a missing body, but the connection can't be reused
// afterwards: later bytes might be the rest of that body or a new request.
TEST(HttpServer, DeclaredBodyNotSentGetsItsAnswerAndTheConnectionIsClosed) {
    Server s(1, 1);
    const std::string cases[] = {
        "POST /Ruta/Uno HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
        "POST /Ruta/Uno HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n0123456789",
    };
    for (const auto& raw : cases) {
        RawConnection c(s.Port());
        ASSERT_TRUE(c.Send(raw));
        std::string body;
        EXPECT_EQ(c.ReadAnswer(20s, &body), 404) << raw;  // POST on a GET route: the default action
        EXPECT_EQ(body, "no:/Ruta/Uno");
        EXPECT_TRUE(c.WaitClosed(30s)) << raw;
    }
    // A body that does arrive keeps the connection in step.
    RawConnection c(s.Port());
    // The three bytes "xyz" must be skipped exactly; the second request starts right after them in
    // the same send.
    ASSERT_TRUE(c.Send("GET /Ruta/Uno?a HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nxyz"
                       "GET /Ruta/Uno?b HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string first, second;
    EXPECT_EQ(c.ReadAnswer(20s, &first), 200);
    EXPECT_EQ(c.ReadAnswer(20s, &second), 200);
    EXPECT_EQ(first + "," + second, "uno:a,uno:b");
}

TEST(HttpServer, HostileRequestsLeaveEveryInstanceFree) {
    Server s(1, 1);
    // The case with a zero byte gives its length, 36, because a string built from the bare literal
    // would end at that byte.
    const std::string hostile[] = {
        "GET /Falla HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /Ruta/Uno?%zz%%%C3%00 HTTP/1.1\r\nHost: x\r\nAuthorization: Basic !!!\r\n\r\n",
        std::string("GET /Ruta/Uno\0 HTTP/1.1\r\nHost: x\r\n\r\n", 36),
        "GET /Ruta/Uno HTTP/1.1\r\nHost: x\r\nX-Grande: " + std::string(20000, 'g') + "\r\n\r\n",
        "GET /Ruta/Uno?" + std::string(70000, 'q') + " HTTP/1.1\r\n\r\n",
        "POST /Ruta/Uno HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n" + std::string(1 << 20, 'b'),
        "POST /Ruta/Uno HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n",
        "GET /Ruta/Uno HTTP/1.1\r\nHost: x\r\n",  // cut off
        "GET /Ruta/Uno HTTP/9.9\r\n\r\n",
        "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n",
    };
    // Results are ignored on purpose, since some of these get no answer. The test is about the
    // instances being free afterwards.
    for (const auto& raw : hostile) {
        RawConnection c(s.Port());
        c.Send(raw);
        c.ReadAnswer(5s);
    }
    // Cut off while the answer is on its way.
    for (int i = 0; i < 20; ++i) {
        // The connection object goes at the end of each pass, so the client has left while its
        // request is still held at the gate. Twenty stays below the limit of 32, so none is
        // refused.
        RawConnection c(s.Port());
        c.Send("GET /Espera HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    {
        std::unique_lock lock(s.gate.m);
        ASSERT_TRUE(s.gate.cv.wait_for(lock, 20s, [&] { return s.gate.waiting == 20; }));
        // The gate stays open from here on, so the 32 requests to /Espera further down pass
        // without waiting.
        s.gate.open = true;
    }
    s.gate.cv.notify_all();
    // Every instance comes back: 32 requests at once are all served.
    for (int round = 0; round < 100 && s.handler.ActiveCount() != 0; ++round) std::this_thread::sleep_for(50ms);
    // Polled for up to 5 s (100 times 50 ms), as the abandoned requests finish on the server's
    // threads some time after the gate opens.
    EXPECT_EQ(s.handler.ActiveCount(), 0);
    std::vector<std::future<int>> calls;
    for (int i = 0; i < 32; ++i)
        calls.push_back(std::async(std::launch::async, [&] { return HttpRequest(s.Port(), "GET", "/Espera").status; }));
    int served = 0;
    for (auto& f : calls) served += f.get() == 200;
    // A single instance not given back would leave 31 places.
    EXPECT_EQ(served, 32);
}

// A stop bounded by a limit takes no more connections and leaves a request still being
// served then to finish by itself; with nothing in flight it ends everything.
TEST(HttpServer, ABoundedStopLeavesTheRequestsStillServedAtItsLimit) {
    {
        Server s;
        EXPECT_EQ(HttpRequest(s.Port(), "GET", "/Ruta/Uno").status, 200);
        // Nothing is in flight, so the stop completes before its limit and returns true.
        EXPECT_TRUE(s.server->Deactivate(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
        EXPECT_FALSE(s.server->Active());
    }
    // The request left running still uses the module and its gate after the test.
    static Server* s = new Server;
    // Taken before the stop and copied into the call below, so the later request needs nothing
    // from the stopped server.
    const int port = s->Port();
    auto slow = std::async(std::launch::async, [port] { return HttpRequest(port, "GET", "/Espera"); });
    {
        std::unique_lock lock(s->gate.m);
        // The stop must find the request already inside the action; stopping earlier would test an
        // idle server again.
        ASSERT_TRUE(s->gate.cv.wait_for(lock, std::chrono::seconds(20), [] { return s->gate.waiting == 1; }));
    }
    // False says that the limit passed with a request still running: it is held at a closed gate
    // for longer than 300 ms.
    EXPECT_FALSE(s->server->Deactivate(std::chrono::steady_clock::now() + std::chrono::milliseconds(300)));
    EXPECT_FALSE(s->server->Active());
    // Status 0 is what the helper gives when no answer came.
    EXPECT_EQ(HttpRequest(port, "GET", "/Ruta/Uno").status, 0);  // no longer listening
    {
        std::lock_guard lock(s->gate.m);
        s->gate.open = true;
    }
    s->gate.cv.notify_all();
    auto a = slow.get();
    // The connection accepted before the stop still carries its full answer.
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "ok");
    // Destroys just the HTTP server, after the answer has arrived. The Server around it is never
    // deleted, so the handler, module and gate outlive the test.
    s->server.reset();
}
