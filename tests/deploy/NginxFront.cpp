/*
 * Turns the shipped site configuration into one that runs from a temporary folder, starts nginx on
 * it as a child process and stops it again. The constructor rewrites the site text, wraps it in a
 * main configuration, has nginx check the result, then launches it and waits for its ports. The
 * destructor ends that process, and the log readers open the files in the same folder anew at each
 * call.
 */
#include "deploy/NginxFront.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/ChildProcess.h"
#include "support/OlvindraServer.h"

namespace brl::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";

// Replaces every match of the pattern; the shipped file must hold at least one.
std::string Rewrite(const std::string& text, const std::string& pattern, const std::string& replacement) {
    std::regex re(pattern);
    // Without this check a changed shipped file would pass through unaltered, and nginx would run
    // with the shipped port or path instead of the test's.
    if (!std::regex_search(text, re))
        throw std::runtime_error("deploy/nginx-olvindra.conf has no line matching " + pattern);
    return std::regex_replace(text, re, replacement);
}

int Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A child ended by a signal has no exit code; 128 makes it count as a failure too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace

bool NginxFront::Available() { return access(kNginx, X_OK) == 0; }

NginxFront::NginxFront(const std::vector<int>& upstreamPorts, const TestCertFiles& cert) : dir_("nginx-front") {
    std::string site = ReadFile(SourceDir() / "deploy" / "nginx-olvindra.conf");
    // The instances: one server line per port, with the parameters of the shipped lines.
    std::smatch first;
    std::regex serverLine(R"(([ \t]*)server[ \t]+[^\s;]+:53279([^;\n]*);\n)");
    if (!std::regex_search(site, first, serverLine))
        throw std::runtime_error("deploy/nginx-olvindra.conf has no upstream server on port 53279");
    std::string servers;
    for (int port : upstreamPorts)
        servers += first[1].str() + "server 127.0.0.1:" + std::to_string(port) + first[2].str() + ";\n";
    // The match points into site, so its groups and position are taken before site changes. The
    // offset survives the removal because no server line lies before the first one.
    std::size_t at = static_cast<std::size_t>(first.position(0));
    site = std::regex_replace(site, serverLine, "");
    site.insert(at, servers);

    httpsPort_ = FreeTcpPort();
    httpPort_ = FreeTcpPort();
    site = Rewrite(site, R"(listen 443 ssl)", "listen 127.0.0.1:" + std::to_string(httpsPort_) + " ssl");
    site = Rewrite(site, R"(listen 80;)", "listen 127.0.0.1:" + std::to_string(httpPort_) + ";");
    site = Rewrite(site, R"([ \t]*listen \[::\][^\n]*\n)", "");
    // The blank required after the name keeps this pattern off the ssl_certificate_key lines,
    // which the next call handles.
    site = Rewrite(site, R"(ssl_certificate[ \t]+[^;]+;)", "ssl_certificate " + cert.cert.string() + ";");
    site = Rewrite(site, R"(ssl_certificate_key[ \t]+[^;]+;)", "ssl_certificate_key " + cert.key.string() + ";");
    // The shipped access log beside the test's own: a server's access_log replaces the
    // one it would inherit.
    site = Rewrite(site, R"(access_log[ \t]+[^ \t;]+[ \t]+olvindra;)",
                   "access_log " + (dir_.path() / "access.log").string() + " front;\n    access_log " +
                       (dir_.path() / "olvindra-access.log").string() + " olvindra;");
    WriteFile(dir_.path() / "site.conf", site);

    const fs::path d = dir_.path();
    std::ostringstream conf;
    // In the foreground the child's pid is the master's own, which the waits and signals below
    // rely on.
    conf << "daemon off;\nmaster_process on;\nworker_processes 2;\n";
    // Started as root, nginx would otherwise run its workers as an unprivileged user, who may have
    // no access to the test's folder.
    if (geteuid() == 0) conf << "user root root;\n";
    conf << "pid " << (d / "nginx.pid").string() << ";\n"
         << "error_log " << (d / "error.log").string() << " info;\n"
         << "events { worker_connections 1024; }\n"
         << "http {\n"
         << "  log_format front '$ssl_protocol $status $request_method $uri $upstream_addr $upstream_status';\n"
         << "  access_log " << (d / "access.log").string() << " front;\n";
    for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        conf << "  " << t << "_temp_path " << (d / (std::string(t) + "_temp")).string() << ";\n";
    conf << "  include " << (d / "site.conf").string() << ";\n}\n";
    WriteFile(d / "nginx.conf", conf.str());

    const std::vector<std::string> base = {kNginx, "-p", d.string(), "-c", (d / "nginx.conf").string(),
                                           "-e", (d / "error.log").string()};
    std::vector<std::string> check = base;
    check.push_back("-t");
    // With -t nginx only tests the configuration and exits, so a bad rewrite shows here with its
    // message rather than as a port that never opens.
    if (Wait(StartChild(check, {}, d / "nginx.out")) != 0)
        throw std::runtime_error("nginx refuses the configuration:\n" + ReadFile(d / "nginx.out") + ErrorLog());
    pid_ = StartChild(base, {}, d / "nginx.out");
    // At most 200 rounds of 25 ms, about 5 seconds, cut short when nginx has already ended.
    for (int i = 0; i < 200 && !(PortListening(httpsPort_) && PortListening(httpPort_)); ++i) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("nginx ended at start:\n" + ReadFile(d / "nginx.out") + ErrorLog());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!PortListening(httpsPort_)) throw std::runtime_error("nginx does not listen:\n" + ErrorLog());
}

NginxFront::~NginxFront() {
    // kill would take -1 as every process it may signal and 0 as the caller's own group.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);  // fast shutdown of the master and its workers
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    kill(pid_, SIGKILL);
    Wait(pid_);
}

std::string NginxFront::SiteConfig() const { return ReadFile(dir_.path() / "site.conf"); }

std::vector<std::string> NginxFront::AccessLog(bool shipped) const {
    std::vector<std::string> lines;
    fs::path p = dir_.path() / (shipped ? "olvindra-access.log" : "access.log");
    // No file yet reads as no lines, so callers can poll.
    if (!fs::exists(p)) return lines;
    std::istringstream in(ReadFile(p));
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) lines.push_back(l);
    return lines;
}

std::string NginxFront::ErrorLog() const {
    fs::path p = dir_.path() / "error.log";
    return fs::exists(p) ? ReadFile(p) : std::string();
}

}  // namespace brl::test
