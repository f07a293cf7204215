#pragma once
// The mail provider's REST endpoints (token, token information, send, people) on an HTTPS
// stand-in with a test CA, for one test: the process trusts the CA and the mail settings
// point at the stand-in, both undone at the end. Header-only: the tests that use it link
// the mail settings (brl_common).
#include <filesystem>
#include <memory>

#include "common/AjustesCorreoBrl.h"
#include "platform/http/HttpsClient.h"
#include "support/HttpsStandIn.h"
#include "support/TestCa.h"

namespace brl::test {

class ProveedorStandIn {
public:
    explicit ProveedorStandIn(const std::filesystem::path& ACarpeta)
        : ca_(ACarpeta / "ca"), server_(ca_.MakeServerCert("server")), previos_(AjustesCorreo()) {
        brl::http::SetHttpsCaFile(ca_.CertFile().string());
        TbrlAjustesCorreo a = previos_;
        const std::string base = server_.BaseUrl();
        a.AuthURL = base + "/o/oauth2/v2/auth";
        a.TokenURL = base + "/oauth2/v4/token";
        a.TokenInfoURL = base + "/tokeninfo";
        a.SendURL = base + "/gmail/v1/users/me/messages/send";
        a.PeopleURL = base + "/plus/v1/people/me";
        SetAjustesCorreo(a);
    }
    ~ProveedorStandIn() {
        SetAjustesCorreo(previos_);
        brl::http::SetHttpsCaFile("");
    }
    ProveedorStandIn(const ProveedorStandIn&) = delete;
    ProveedorStandIn& operator=(const ProveedorStandIn&) = delete;

    HttpsStandIn& Server() { return server_; }
    TestCa& Ca() { return ca_; }

private:
    TestCa ca_;
    HttpsStandIn server_;
    TbrlAjustesCorreo previos_;
};

}  // namespace brl::test
