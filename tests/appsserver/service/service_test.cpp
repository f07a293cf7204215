#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <thread>
#include <vector>

#include "appsserver/service/LogOlvindraBrl.h"
#include "appsserver/service/SrvrAppBrelantoBrl.h"
#include "support/test_env.h"

using brl::TbrlLogOlvindra;

namespace {

// Points the system drive at a fresh folder for one test.
class LogTest : public ::testing::Test {
protected:
    brl::test::TempDir drive{"logolvindra"};
    void SetUp() override {
        setenv("SystemDrive", drive.path().c_str(), 1);
        setenv("SYSTEMDRIVE", drive.path().c_str(), 1);
    }
    std::filesystem::path Log() const { return drive.path() / "ServidorBrelanto" / "LogOlvindra.txt"; }
    std::filesystem::path Errors() const { return drive.path() / "ServidorBrelanto" / "LogErrores.txt"; }
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2)
        out.push_back(text.substr(start, p - start));
    EXPECT_EQ(start, text.size()) << "text after the last CR LF";
    return out;
}

}  // namespace

TEST_F(LogTest, ConcurrentCallsLeaveWholeLinesAndCreateTheFolder) {
    ASSERT_FALSE(std::filesystem::exists(Log().parent_path()));
    std::vector<std::thread> threads;
    for (int i = 0; i < 10; ++i)
        threads.emplace_back([i] { TbrlLogOlvindra::RegistrarEnLog("Línea " + std::to_string(i) + std::string(300, 'x')); });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(TbrlLogOlvindra::EsperarPendientes(std::chrono::seconds(10)));
    auto lines = Lines(brl::test::ReadFile(Log()));
    ASSERT_EQ(lines.size(), 10u);
    std::regex stamp(R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d: )");
    std::vector<bool> seen(10);
    for (const auto& l : lines) {
        ASSERT_EQ(l.size(), 21u + 7 + 300);
        EXPECT_TRUE(std::regex_match(l.substr(0, 21), stamp));
        EXPECT_EQ(l.substr(21, 6), "L\xEDnea ");  // ANSI
        EXPECT_EQ(l.substr(28), std::string(300, 'x'));
        seen[l[27] - '0'] = true;
    }
    for (bool s : seen) EXPECT_TRUE(s);
}

TEST_F(LogTest, AnsiFileWithSubstitutesAndLineBreaksKept) {
    TbrlLogOlvindra::EscribirLineaLog("Se inició servicio Olvindra.");
    TbrlLogOlvindra::EscribirLineaLog("uno\r\ndos € 😀 ☃");
    auto text = brl::test::ReadFile(Log());
    auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(19), ": Se inici\xF3 servicio Olvindra.");
    EXPECT_EQ(lines[1].substr(19), ": uno");
    EXPECT_EQ(lines[2], "dos \x80 ? ?");
}

TEST_F(LogTest, FileWithByteOrderMarkKeepsItsEncoding) {
    std::filesystem::create_directories(Log().parent_path());
    brl::test::WriteFile(Log(), "\xEF\xBB\xBF");
    TbrlLogOlvindra::EscribirLineaLog("Se pausó servicio Olvindra.");
    auto text = brl::test::ReadFile(Log());
    EXPECT_NE(text.find(": Se paus\xC3\xB3 servicio Olvindra.\r\n"), std::string::npos);

    brl::test::WriteFile(Log(), "\xFF\xFE");
    TbrlLogOlvindra::EscribirLineaLog("ó");
    text = brl::test::ReadFile(Log());
    EXPECT_EQ(text.substr(text.size() - 6), std::string("\xF3\0\r\0\n\0", 6));
}

TEST_F(LogTest, ErrorLogLinesCarryOnlyTheDate) {
    TbrlLogOlvindra::RegistrarEnLogErrores("No fue posible enviar el correo.");
    auto lines = Lines(brl::test::ReadFile(Errors()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d\d-\d\d-\d{4}: No fue posible enviar el correo\.)")))
        << lines[0];
}

TEST_F(LogTest, UnwritableFolderLosesTheLineSilently) {
    // The log folder's place is taken by a file: the line is lost, nothing raises.
    brl::test::WriteFile(drive.path() / "ServidorBrelanto", "x");
    EXPECT_NO_THROW(TbrlLogOlvindra::EscribirLineaLog("perdida"));
    TbrlLogOlvindra::RegistrarEnLog("perdida");
    EXPECT_TRUE(TbrlLogOlvindra::EsperarPendientes(std::chrono::seconds(10)));
}

TEST(SrvrAppBrelanto, PortIsTheFixedOneWhateverTheSettingsFileSays) {
    brl::test::TempDir drive("srvrport");
    setenv("SystemDrive", drive.path().c_str(), 1);
    std::filesystem::create_directories(drive.path() / "ProgramData" / "Brelanto");
    brl::test::WriteFile(drive.path() / "ProgramData" / "Brelanto" / "ServicioBrelanto.xml",
                         "<Settings><Puerto>8080</Puerto></Settings>");
    EXPECT_EQ(brl::TSrvrAppBrelanto::GetPuerto(), 53279);
}

TEST(SrvrAppBrelanto, StopDeadlineComesFromTheDeploymentSettings) {
    brl::test::TempDir dir("plazo");
    const auto file = dir.path() / "AjustesDespliegue.conf";
    setenv("BRL_AJUSTES_DESPLIEGUE", file.c_str(), 1);
    struct Case {
        const char* line;
        int seconds;
    } cases[] = {{"PlazoDetencionSegundos=3", 3}, {"plazodetencionsegundos = 45", 45}, {"", 10},
                 {"PlazoDetencionSegundos=", 10},  {"PlazoDetencionSegundos=0", 10},    {"PlazoDetencionSegundos=-2", 10},
                 {"PlazoDetencionSegundos=2s", 10}, {"PlazoDetencionSegundos=99999999999", 10}};
    for (const auto& c : cases) {
        brl::test::WriteFile(file, std::string("ClaveConfiguracion1=a\n") + c.line + "\n");
        EXPECT_EQ(brl::TSrvrAppBrelanto::PlazoDetencion(), std::chrono::seconds(c.seconds)) << c.line;
    }
    unsetenv("BRL_AJUSTES_DESPLIEGUE");
}

TEST(FirebirdRoot, EachRootKeepsItsOwnLockFolder) {
    brl::test::TempDir dir("fbroot");
    const auto root = dir.path() / "root";
    ASSERT_EQ(std::system(("'" + (brl::test::SourceDir() / "scripts" / "fbroot").string() + "' '" + root.string() +
                           "'").c_str()),
              0);
    ASSERT_TRUE(std::filesystem::is_directory(root / "lock"));
    // The embedded engine of a process given this root and its lock folder keeps its
    // lock files there, apart from the folder of the tests' own root.
    const auto sql = dir.path() / "crea.sql";
    brl::test::WriteFile(sql, "CREATE DATABASE '" + (dir.path() / "t.fdb").string() + "' USER 'SYSDBA';\nCOMMIT;\n");
    const std::string cmd = "env FIREBIRD='" + root.string() + "' FIREBIRD_LOCK='" + (root / "lock").string() +
                            "' isql-fb -q -b -i '" + sql.string() + "' > '" + (dir.path() / "isql.log").string() +
                            "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << brl::test::ReadFile(dir.path() / "isql.log");
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(root / "lock"))
        files += e.path().filename().string().rfind("fb_", 0) == 0;
    EXPECT_GT(files, 0);
    const char* own = std::getenv("FIREBIRD_LOCK");
    ASSERT_NE(own, nullptr);
    EXPECT_NE(std::filesystem::path(own), root / "lock");
}
