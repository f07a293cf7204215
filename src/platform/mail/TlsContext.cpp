#include "platform/mail/TlsContext.h"

#include <Poco/Net/IPAddress.h>
#include <Poco/Net/NetSSL.h>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <csignal>
#include <mutex>

namespace brl::mail {

void InitNetwork() {
    static std::once_flag once;
    std::call_once(once, [] {
        Poco::Net::initializeSSL();
        std::signal(SIGPIPE, SIG_IGN);
    });
}

bool IsIpAddress(const std::string& host) {
    Poco::Net::IPAddress ip;
    return Poco::Net::IPAddress::tryParse(host, ip);
}

Poco::Net::Context::Ptr ClientTlsContext(const std::string& host, const std::string& caFile) {
    using Poco::Net::Context;
    InitNetwork();
    Context::Params p;
    p.caLocation = caFile;
    p.loadDefaultCAs = caFile.empty();
    p.verificationMode = Context::VERIFY_STRICT;
    p.cipherList = "HIGH:!aNULL:!eNULL:!MD5:!RC4:!3DES";
    Context::Ptr ctx = new Context(Context::TLS_CLIENT_USE, p);
    ctx->requireMinimumProtocol(Context::PROTO_TLSV1_2);
    // A peer that drops the connection without close_notify reads as a closed connection;
    // the protocols above frame their own data, so nothing can be truncated unnoticed.
    SSL_CTX_set_options(ctx->sslContext(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (!host.empty()) {
        // OpenSSL checks the name during the handshake (Poco skips its own check for local hosts).
        X509_VERIFY_PARAM* vp = SSL_CTX_get0_param(ctx->sslContext());
        X509_VERIFY_PARAM_set_hostflags(vp, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (IsIpAddress(host))
            X509_VERIFY_PARAM_set1_ip_asc(vp, host.c_str());
        else
            X509_VERIFY_PARAM_set1_host(vp, host.c_str(), 0);
    }
    return ctx;
}

}  // namespace brl::mail
