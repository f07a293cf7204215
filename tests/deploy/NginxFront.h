#pragma once
// nginx as the apps server's TLS front, from the shipped deploy/nginx-olvindra.conf:
// its upstream lists the given loopback ports, it listens on free loopback ports with
// a certificate of the test CA, and runs in the foreground (own prefix, pid file and
// logs) until the object goes. The access log has one line per request:
//   <TLS protocol> <status> <method> <path> <upstream addresses> <upstream statuses>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TestCa.h"
#include "support/test_env.h"

namespace brl::test {

class NginxFront {
public:
    NginxFront(const std::vector<int>& upstreamPorts, const TestCertFiles& cert);
    ~NginxFront();
    NginxFront(const NginxFront&) = delete;
    NginxFront& operator=(const NginxFront&) = delete;

    static bool Available();

    int HttpsPort() const { return httpsPort_; }
    int HttpPort() const { return httpPort_; }
    std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(httpsPort_); }
    // The site configuration as the test runs it.
    std::string SiteConfig() const;
    // Access-log lines, once nginx has written them (it writes each line when the
    // request ends): the test's form above, or (shipped) the shipped configuration's own.
    std::vector<std::string> AccessLog(bool shipped = false) const;
    std::string ErrorLog() const;

private:
    TempDir dir_;
    int httpsPort_ = 0;
    int httpPort_ = 0;
    pid_t pid_ = -1;
};

}  // namespace brl::test
