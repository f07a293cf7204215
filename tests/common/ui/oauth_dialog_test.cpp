// The Google authorisation dialog offscreen, against HTTPS stand-ins of the provider:
// the flow on its worker thread while the dialog keeps serving events, a foreign state
// refused, a cancelled wait, failures shown after the dialog closes, and the mail
// preset that uses the dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/URI.h>

#include <atomic>
#include <future>
#include <thread>

#include "QtTestApp.h"
#include "common/AjustesCorreoBrl.h"
#include "common/ServidoresCorreosBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/DlgAutorizarOAut2GoogleFrm.h"
#include "platform/http/HttpsClient.h"
#include "platform/ui/MessageService.h"
#include "support/FreePort.h"
#include "support/HttpsStandIn.h"
#include "support/TestCa.h"
#include "support/test_env.h"

using namespace brl;

namespace {

std::map<std::string, std::string> QueryOf(const std::string& url) {
    std::map<std::string, std::string> r;
    for (const auto& [k, v] : Poco::URI(url).getQueryParameters()) r[k] = v;
    return r;
}

// The browser following the provider's redirect; answers the listener's status.
int Redirige(const std::string& redirectUri, const std::string& query) {
    // Only the host and port of the redirect address are used; the request goes to the root path
    // with the given query, and the call blocks until the listener answers.
    Poco::URI u(redirectUri);
    Poco::Net::HTTPClientSession s(u.getHost(), u.getPort());
    Poco::Net::HTTPRequest req(Poco::Net::HTTPRequest::HTTP_GET, "/?" + query);
    s.sendRequest(req);
    Poco::Net::HTTPResponse resp;
    s.receiveResponse(resp);
    return resp.getStatus();
}

// Finds the dialog among the top-level windows, since the tests never get a pointer to it. A
// hidden one does not count, and null means that none is showing. It touches widgets, so it
// belongs on the main thread.
TDlgAutorizarOAut2GoogleForm* Dialogo() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<TDlgAutorizarOAut2GoogleForm*>(w); d && d->isVisible()) return d;
    return nullptr;
}

// Runs f on the dialog once it is shown (polled by a timer of the main thread).
void CuandoSeMuestre(std::function<void(TDlgAutorizarOAut2GoogleForm&)> f) {
    auto* t = new QTimer;
    t->setInterval(5);
    QObject::connect(t, &QTimer::timeout, [t, f] {
        if (auto* d = Dialogo()) {
            // Stopped before f runs, because f may keep events flowing and a live timer would call
            // it again. deleteLater is needed as the timer is still emitting its signal.
            t->stop();
            t->deleteLater();
            f(*d);
        }
    });
    t->start();
}

// Runs f on the main thread once cond holds.
void Cuando(std::function<bool()> cond, std::function<void()> f) {
    // Same polling as above with a free condition. cond and f are copied into the timer, but
    // whatever they capture by reference must outlive it.
    auto* t = new QTimer;
    t->setInterval(5);
    QObject::connect(t, &QTimer::timeout, [t, cond, f] {
        if (cond()) {
            t->stop();
            t->deleteLater();
            f();
        }
    });
    t->start();
}

class DlgOAuth : public ::testing::Test {
protected:
    void SetUp() override {
        // The authority comes first because it issues the server's certificate; the HTTPS client
        // is then told to accept that authority.
        ca_ = std::make_unique<test::TestCa>(dir_.path() / "ca");
        server_ = std::make_unique<test::HttpsStandIn>(ca_->MakeServerCert("server"));
        http::SetHttpsCaFile(ca_->CertFile().string());
        previos_ = AjustesCorreo();
        TbrlAjustesCorreo a = previos_;
        a.AuthURL = server_->BaseUrl() + "/o/oauth2/v2/auth";
        a.TokenURL = server_->BaseUrl() + "/oauth2/v4/token";
        a.PeopleURL = server_->BaseUrl() + "/plus/v1/people/me";
        a.RedirectPort = brl::test::FreeTcpPort();
        // Twenty seconds is far longer than these flows take, so a timeout is seen only where a
        // case asks for a short one.
        a.OAuthTimeoutMs = 20000;
        SetAjustesCorreo(a);
        // The main thread's heartbeat: it keeps beating while the flow waits.
        latido_ = new QTimer;
        // Counts only while the main thread's event loop turns, which is what the fake browser
        // measures.
        QObject::connect(latido_, &QTimer::timeout, [this] { ++latidos_; });
        latido_->start(5);
    }
    void TearDown() override {
        delete latido_;
        SetLanzadorNavegadorOAuth(nullptr);
        // get() leaves the future invalid, so a test that has already joined the thread skips
        // this. The join matters because the thread uses members of the fixture.
        if (navegador_.valid()) navegador_.get();
        SetAjustesCorreo(previos_);
        http::SetHttpsCaFile("");
    }
    // A browser that waits for two heartbeats of the main thread, then sends the
    // redirects built from the consent page's state.
    void Navegador(std::function<std::vector<std::string>(const std::string& state)> consultas) {
        SetLanzadorNavegadorOAuth([this, consultas](const std::string& url) {
            ++aperturas_;
            // The async policy forces a separate thread, so the launcher returns at once and the
            // dialog can start listening for the redirect.
            navegador_ = std::async(std::launch::async, [this, url, consultas] {
                auto q = QueryOf(url);
                // Two more beats must arrive before any redirect is sent. If the dialog held the
                // main thread while waiting, the count would stand still and the flow would get no
                // answer.
                int desde = latidos_.load();
                while (latidos_.load() < desde + 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                latidosEnEspera_ = true;
                // Redirects go one after another, each waiting for its status, so estados_ keeps
                // their order. enviado_ turns true only after the last answer.
                for (const auto& c : consultas(q["state"])) estados_.push_back(Redirige(q["redirect_uri"], c));
                enviado_ = true;
            });
        });
    }

    test::TempDir dir_;
    std::unique_ptr<test::TestCa> ca_;
    std::unique_ptr<test::HttpsStandIn> server_;
    TbrlAjustesCorreo previos_;
    ui::ScopedMessageSink sink_;
    QTimer* latido_ = nullptr;
    // These counters and flags are atomic because the main thread and the browser thread share
    // them. estados_ is a plain vector, so it is read or cleared only once the thread has been
    // joined.
    std::atomic<int> latidos_{0};
    std::atomic<int> aperturas_{0};
    std::atomic<bool> latidosEnEspera_{false};
    std::atomic<bool> enviado_{false};
    std::future<void> navegador_;
    std::vector<int> estados_;
};

const char* const kPersona = R"({"id":"1","emails":[{"value":"ana@gmail.test","type":"account"}]})";

TEST_F(DlgOAuth, TheMailPresetAuthorisesThroughTheDialog) {
    server_->Script("POST", "/oauth2/v4/token",
                    {200, R"({"access_token":"at-n","refresh_token":"rt-n","expires_in":3600})"});
    server_->Script("GET", "/plus/v1/people/me", {200, kPersona});
    // The first redirect carries a foreign state and must get 400 without ending the wait; the
    // second has the real state and gets 200.
    Navegador([](const std::string& state) {
        return std::vector<std::string>{"code=robado&state=otro", "code=c-1&state=" + state};
    });
    bool deshabilitado = false;
    CuandoSeMuestre([&](TDlgAutorizarOAut2GoogleForm& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Acceder con Google");
        EXPECT_EQ(d.lblIndicaciones->text().toStdString(),
                  "Para permitir a Brelanto acceder a Gmail ejecute los siguientes pasos:");
        EXPECT_NE(d.lblPasos->text().toStdString().find("2.- Seleccione la cuenta de Google para acceder a Gmail."),
                  std::string::npos);
        const auto png = test::BinaryDir() / "screenshots" / "dlg_autorizar_oauth2_google.png";
        std::filesystem::create_directories(png.parent_path());
        EXPECT_TRUE(d.grab().save(QString::fromStdString(png.string())));
        d.btnAceptar->click();
        // Read in the same callback as the click, so it shows that the button is disabled at once
        // and a second click cannot start another flow.
        deshabilitado = !d.btnAceptar->isEnabled();
    });
    TbrlServidoresCorreosBrl presets;
    std::string cuenta, refresh;
    EXPECT_TRUE(presets.AutorizaAccesoCuenta(nullptr, "G", cuenta, refresh));
    // Joins the browser thread, which makes estados_ complete and readable.
    navegador_.get();
    EXPECT_TRUE(deshabilitado);
    EXPECT_TRUE(latidosEnEspera_);  // the main thread kept running during the wait
    EXPECT_EQ(estados_, (std::vector<int>{400, 200}));  // the foreign state was refused
    EXPECT_EQ(refresh, "rt-n");
    EXPECT_EQ(cuenta, "ana@gmail.test");
    ASSERT_EQ(sink_->Count(), 1u);
    EXPECT_EQ(sink_->Last().Type, mtInformacion);
    EXPECT_EQ(sink_->Last().Text, "El acceso a tu cuenta de Google ha quedado configurado correctamente.");
    auto token = server_->RequestsTo("/oauth2/v4/token");
    ASSERT_GE(token.size(), 1u);
    // The code exchanged is the one that came with the right state, not "robado".
    EXPECT_NE(token[0].Body.find("code=c-1"), std::string::npos);

    // Closed before Aceptar: no browser, no token, no address, no message.
    sink_->Clear();
    CuandoSeMuestre([](TDlgAutorizarOAut2GoogleForm& d) { d.btnCancelar->click(); });
    // Cancelling still answers true here. What tells it apart is that both the refresh token and
    // the account come back empty, replacing the values of the first run.
    EXPECT_TRUE(presets.AutorizaAccesoCuenta(nullptr, "G", cuenta, refresh));
    EXPECT_EQ(refresh, "");
    EXPECT_EQ(cuenta, "");
    EXPECT_EQ(sink_->Count(), 0u);
    // Still the single opening of the first run.
    EXPECT_EQ(aperturas_, 1);
}

TEST_F(DlgOAuth, FailedAndCancelledFlows) {
    enum class Accion { CerrarAntes, CancelarEnEspera, Esperar };
    // A token answer containing "error" is served with status 400, any other with 200. A failed
    // flow closes with mrOk like a finished one, so only the message and the empty token reveal
    // the failure.
    struct Caso {
        const char* nombre;
        int timeoutMs;
        std::function<std::vector<std::string>(const std::string&)> consultas;
        const char* token;  // answer of the token endpoint
        Accion accion;
        int resultado;
        const char* mensaje;  // error box; "" none, "*" any text
    };
    const char* kBuenToken = R"({"access_token":"at","refresh_token":"rt","expires_in":3600})";
    // This state never matches, so the flow goes on waiting until the dialog is cancelled or its
    // time runs out.
    auto ajena = [](const std::string&) { return std::vector<std::string>{"code=x&state=ajena"}; };
    const std::vector<Caso> casos = {
        {"cerrado antes de Aceptar", 20000, ajena, kBuenToken, Accion::CerrarAntes, mrCancel, ""},
        {"cancelado en la espera", 20000, ajena, kBuenToken, Accion::CancelarEnEspera, mrCancel, ""},
        {"tiempo agotado", 400, ajena, kBuenToken, Accion::Esperar, mrOk,
         "El tiempo para permitir el acceso a tu cuenta de Google ha terminado.\rInténtalo nuevamente."},
        {"acceso denegado", 20000,
         [](const std::string& s) { return std::vector<std::string>{"error=access_denied&state=" + s}; }, kBuenToken,
         Accion::Esperar, mrOk, "El acceso a tu cuenta de Google fue denegado.\rInténtalo nuevamente."},
        {"código rechazado", 20000,
         [](const std::string& s) { return std::vector<std::string>{"code=viejo&state=" + s}; },
         R"({"error":"invalid_grant","error_description":"Bad Request"})", Accion::Esperar, mrOk, "*"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        server_->Clear();
        const bool rechazo = std::string(c.token).find("error") != std::string::npos;
        server_->Script("POST", "/oauth2/v4/token", {rechazo ? 400 : 200, c.token});
        TbrlAjustesCorreo a = AjustesCorreo();
        a.OAuthTimeoutMs = c.timeoutMs;
        SetAjustesCorreo(a);
        sink_->Clear();
        // Possible without a lock because the previous case joined its browser thread.
        estados_.clear();
        enviado_ = false;
        Navegador(c.consultas);
        CuandoSeMuestre([&](TDlgAutorizarOAut2GoogleForm& d) {
            if (c.accion == Accion::CerrarAntes) {
                d.reject();
                return;
            }
            d.btnAceptar->click();
            // The cancel waits until the foreign redirect has been answered; an earlier one could
            // close the listener first, and the 400 expected below would be missing.
            if (c.accion == Accion::CancelarEnEspera)
                Cuando([&] { return enviado_.load(); }, [] {
                    // Looked up again rather than kept from before, since the dialog may have
                    // closed by the time the condition holds.
                    if (auto* v = Dialogo()) v->btnCancelar->click();
                });
        });
        // Starts with a value so that the check below proves the call empties it in each of the
        // five cases.
        std::string refresh = "previo";
        int r = AutorizaAccesoGoogle(nullptr, ScopeBit(TGoogleOauth2Scope::gosEmail), "Gmail", refresh);
        // Not valid when the dialog was closed before Aceptar, as no browser was started.
        if (navegador_.valid()) navegador_.get();
        EXPECT_EQ(r, c.resultado);
        EXPECT_EQ(refresh, "");
        if (c.accion == Accion::CancelarEnEspera) { EXPECT_EQ(estados_, (std::vector<int>{400})); }
        if (std::string(c.mensaje).empty()) {
            EXPECT_EQ(sink_->Count(), 0u) << sink_->Last().Text;
        } else {
            ASSERT_EQ(sink_->Count(), 1u);
            EXPECT_EQ(sink_->Last().Type, mtError);
            if (std::string(c.mensaje) != "*")
                EXPECT_EQ(sink_->Last().Text, c.mensaje);
            else
                EXPECT_FALSE(sink_->Last().Text.empty());
        }
    }
}

}  // namespace
