#pragma once
// Shared by the report tests: a company database with small tables, and the readers
// of printed output (poppler, zbar, unzip) run as child programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "support/FbFixture.h"
#include "support/test_env.h"

namespace brl::reporttest {

inline std::filesystem::path FixtureScript() {
    return test::SourceDir() / "tests" / "platform" / "report" / "sql" / "reporte_prueba.sql";
}

// Runs a program and answers its output (stdout and stderr); exit code in rc.
inline std::string RunTool(const std::vector<std::string>& args, int* rc = nullptr) {
    test::TempDir tmp("brltool");
    auto out = tmp / "out.txt";
    int code = test::WaitProgram(test::StartProgram(args, {}, out));
    if (rc) *rc = code;
    return std::filesystem::exists(out) ? test::ReadFile(out) : "";
}

inline std::string PdfText(const std::filesystem::path& pdf) {
    return RunTool({"/usr/bin/pdftotext", "-layout", pdf.string(), "-"});
}

inline int PdfPages(const std::filesystem::path& pdf) {
    std::string info = RunTool({"/usr/bin/pdfinfo", pdf.string()});
    std::smatch m;
    if (std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)"))) return std::stoi(m[1]);
    return -1;
}

// The page text of page n (1-based) of a pdftotext output.
inline std::string PageText(const std::string& text, int n) {
    std::size_t start = 0;
    for (int i = 1; i < n; ++i) {
        start = text.find('\f', start);
        if (start == std::string::npos) return "";
        ++start;
    }
    auto end = text.find('\f', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Texts appear in this order in s.
inline ::testing::AssertionResult InOrder(const std::string& s, const std::vector<std::string>& parts) {
    std::size_t pos = 0;
    for (const auto& p : parts) {
        auto f = s.find(p, pos);
        if (f == std::string::npos)
            return ::testing::AssertionFailure() << "\"" << p << "\" missing (or out of order) in:\n" << s;
        pos = f + p.size();
    }
    return ::testing::AssertionSuccess();
}

// The cells of the first sheet of an XLSX file by reference ("A1"), shared strings resolved.
inline std::map<std::string, std::string> XlsxCells(const std::filesystem::path& xlsx) {
    std::string shared = RunTool({"/usr/bin/unzip", "-p", xlsx.string(), "xl/sharedStrings.xml"});
    std::vector<std::string> strings;
    std::regex si("<si><t[^>]*>([^<]*)</t></si>");
    for (auto it = std::sregex_iterator(shared.begin(), shared.end(), si); it != std::sregex_iterator(); ++it)
        strings.push_back((*it)[1]);
    std::string sheet = RunTool({"/usr/bin/unzip", "-p", xlsx.string(), "xl/worksheets/sheet1.xml"});
    std::map<std::string, std::string> cells;
    std::regex c("<c r=\"([A-Z]+[0-9]+)\"([^>]*)><v>([^<]*)</v></c>");
    for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), c); it != std::sregex_iterator(); ++it) {
        std::string attrs = (*it)[2], v = (*it)[3];
        cells[(*it)[1]] = attrs.find("t=\"s\"") != std::string::npos ? strings.at(std::stoul(v)) : v;
    }
    return cells;
}

class CompanyDb {
public:
    explicit CompanyDb(std::vector<std::filesystem::path> extra = {FixtureScript()}) : dbs_(extra) {
        company.SetDatabase(dbs_.Company().string());
        company.Params() = {"user_name=SYSDBA"};
        company.Open();
        tr.SetDefaultConnection(&company);
        config.SetDatabase(dbs_.Config().string());
        config.Params() = {"user_name=SYSDBA"};
        config.Open();
        configTr.SetDefaultConnection(&config);
    }
    const test::FbDatabases& Databases() const { return dbs_; }

private:
    test::FbDatabases dbs_;

public:
    db::Connection company, config;
    db::Transaction tr, configTr;
};

}  // namespace brl::reporttest
