#pragma once
// What the e2e suites of the apps server share: the route table and the demo's
// database scripts with the values scripts/demo puts in them (brl_appsserver_test_support).
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_env.h"

struct OlvindraRoute {
    const char* method;
    const char* path;
};

const std::vector<OlvindraRoute>& OlvindraRoutes();

// The demo's scripts of one kind (company, config) copied into `destino` with the
// demo password's hash and the notices account's enciphered password in place;
// `extra` is run after them.
std::vector<std::filesystem::path> DemoScripts(const std::string& kind, const std::filesystem::path& destino,
                                               const std::string& extra = {});

// The demo kiosk ("Tableta recepción", IMEI 356938035643809) and its key, as the README
// prints them; db/demo keeps the key's digest.
inline const std::string kImeiKioscoDemo = "356938035643809";
inline const std::string kClaveKioscoDemo = "66811148AF7F2D0C288C6C1DE735844F5E749C9D612EA81BC1D6A9B672921359";
