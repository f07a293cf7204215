// The network reader control against the reader simulator on loopback: the user
// table with its cards, the user count, events, failures and the port override.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/biometric/LineProtocol.h"
#include "platform/biometric/ReaderControl.h"
#include "platform/biometric/ReaderSimulator.h"

using namespace brl::biometric;
using namespace std::chrono_literals;

namespace {

struct Connected {
    explicit Connected(ReaderSimulator& sim, int key = 0) : control(CreateNetReaderControl()) {
        control->SetCommPassword(key);
        ok = control->ConnectNet("127.0.0.1", sim.Port());
    }
    std::unique_ptr<ReaderControl> control;
    bool ok = false;
};

int LastError(ReaderControl& c) {
    int code = 0;
    c.GetLastError(code);
    return code;
}

}  // namespace

TEST(LineProtocol, FieldsSurviveTabsLineBreaksAndPercent) {
    const std::vector<std::string> fields = {"", "a\tb", "x\ny\r", "100%", "%25", "ñ"};
    std::string line = detail::JoinFields(fields);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(detail::SplitFields(line), fields);
    EXPECT_EQ(detail::UnescapeField("%4"), "%4");  // cut short: kept as it is
    EXPECT_EQ(detail::FieldInt({"12", "x", ""}, 0), 12);
    EXPECT_EQ(detail::FieldInt({"12", "x", ""}, 1, -7), -7);
    EXPECT_EQ(detail::FieldInt({"12"}, 3, -7), -7);
}

TEST(NetReaderControl, ConnectsWithTheCommunicationKeyOnly) {
    ReaderSimulator sim(0, 1234);
    Connected wrong(sim, 99);
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(LastError(*wrong.control), kErrorCommKey);
    Connected right(sim, 1234);
    EXPECT_TRUE(right.ok);
    EXPECT_TRUE(right.control->EnableDevice(1, true));

    auto unreachable = CreateNetReaderControl();
    EXPECT_FALSE(unreachable->ConnectNet("127.0.0.1", 1));
    EXPECT_EQ(LastError(*unreachable), kErrorNotConnected);
    EXPECT_FALSE(unreachable->ConnectNet("no es una dirección", 4370));
    EXPECT_FALSE(unreachable->EnableDevice(1, true));
}

TEST(NetReaderControl, UserTableWithCardsInTheReadersOrder) {
    ReaderSimulator sim;
    sim.AddUser({"7", "Siete", "s7", "700", 0, true});
    sim.AddUser({"3", "Tres", "", "", 14, false});
    Connected c(sim);
    ASSERT_TRUE(c.ok);
    ReaderControl& r = *c.control;

    std::string name, password, card, enroll;
    int privilege = -1, count = -1;
    bool enabled = false;
    ASSERT_TRUE(r.GetUserInfo(1, "3", name, password, privilege, enabled));
    r.GetStrCardNumber(card);
    EXPECT_EQ(name, "Tres");
    EXPECT_EQ(privilege, 14);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(card, "0");  // no card
    EXPECT_FALSE(r.GetUserInfo(1, "99", name, password, privilege, enabled));
    EXPECT_EQ(LastError(r), kErrorNoData);

    // A card set right before the write belongs to that user; a tab in a name survives.
    ASSERT_TRUE(r.SetStrCardNumber("1001"));
    ASSERT_TRUE(r.SetUserInfo(1, "8", "Juana\tG", "1234", 0, true));
    ASSERT_TRUE(r.SetUserInfo(1, "7", "Siete bis", "s7", 0, true));  // no card given: kept
    ASSERT_TRUE(r.GetDeviceStatus(1, kStatusUserCount, count));
    EXPECT_EQ(count, 3);

    ASSERT_TRUE(r.ReadAllUserID(1));
    ASSERT_TRUE(r.ReadAllTemplate(1));
    std::vector<std::pair<std::string, std::string>> listed;
    while (r.GetAllUserInfo(1, enroll, name, password, privilege, enabled)) {
        r.GetStrCardNumber(card);
        listed.emplace_back(enroll + ":" + name, card);
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"7:Siete bis", "700"}, {"3:Tres", "0"}, {"8:Juana\tG", "1001"}};
    EXPECT_EQ(listed, expected);

    ASSERT_TRUE(r.DeleteEnrollData(1, "7", 1, kBackupWholeUser));
    EXPECT_FALSE(r.DeleteEnrollData(1, "7", 1, kBackupWholeUser));
    EXPECT_FALSE(sim.User("7"));
    ASSERT_TRUE(sim.User("8"));
    EXPECT_EQ(sim.User("8")->Card, "1001");
}

TEST(NetReaderControl, EventsArriveThroughProcessEvents) {
    ReaderSimulator sim;
    Connected c(sim);
    ASSERT_TRUE(c.ok);
    std::vector<AttendanceEvent> got;
    c.control->OnAttTransaction = [&](const AttendanceEvent& e) { got.push_back(e); };
    EXPECT_FALSE(sim.Identify("5"));  // nobody asked for events yet
    EXPECT_FALSE(c.control->ProcessEvents(20ms));
    ASSERT_TRUE(c.control->RegEvent(1, 65535));
    ASSERT_TRUE(sim.Identify("5", true));
    ASSERT_TRUE(sim.Identify("6"));
    for (int i = 0; i < 100 && got.size() < 2; ++i) c.control->ProcessEvents(50ms);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].EnrollNumber, "5");
    EXPECT_NE(got[0].IsInvalid, 0);
    EXPECT_EQ(got[1].EnrollNumber, "6");
    EXPECT_EQ(got[1].IsInvalid, 0);

    // An identification queued for the next registration comes right after it, and an
    // event that arrives during a call is kept for ProcessEvents.
    sim.IdentifyOnRegEvent("9");
    ASSERT_TRUE(c.control->RegEvent(1, 65535));
    int count = 0;
    ASSERT_TRUE(c.control->GetDeviceStatus(1, kStatusUserCount, count));
    got.clear();
    EXPECT_TRUE(c.control->ProcessEvents(1000ms));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].EnrollNumber, "9");
}

TEST(NetReaderControl, FailuresOnDemandAndLostConnections) {
    ReaderSimulator sim;
    Connected c(sim);
    ASSERT_TRUE(c.ok);
    sim.FailCommand("SETUSER", -42, 1);
    EXPECT_FALSE(c.control->SetUserInfo(1, "1", "x", "", 0, true));
    EXPECT_EQ(LastError(*c.control), -42);
    EXPECT_TRUE(c.control->SetUserInfo(1, "1", "x", "", 0, true));  // only once
    sim.FailCommand("STATUS");
    int v = 0;
    EXPECT_FALSE(c.control->GetDeviceStatus(1, kStatusUserCount, v));
    EXPECT_FALSE(c.control->GetDeviceStatus(1, kStatusUserCount, v));
    sim.ClearFailures();
    EXPECT_TRUE(c.control->GetDeviceStatus(1, kStatusUserCount, v));
    EXPECT_EQ(v, 1);

    c.control->Disconnect();
    EXPECT_TRUE(sim.WaitForNoConnections(2s));
    EXPECT_FALSE(c.control->EnableDevice(1, true));
    EXPECT_EQ(LastError(*c.control), kErrorNotConnected);

    sim.RefuseConnections(true);
    auto other = CreateNetReaderControl();
    EXPECT_FALSE(other->ConnectNet("127.0.0.1", sim.Port()));
}

TEST(NetReaderControl, TestPortOverrideReplacesThePort) {
    ReaderSimulator sim;
    setenv("BRL_PUERTO_PRUEBA_LECTOR", std::to_string(sim.Port()).c_str(), 1);
    auto c = CreateNetReaderControl();
    bool ok = c->ConnectNet("127.0.0.1", 4370);
    unsetenv("BRL_PUERTO_PRUEBA_LECTOR");
    EXPECT_TRUE(ok);
    EXPECT_EQ(sim.ConnectionsAccepted(), 1);
}
