// The shared routines of the REST module, called directly.
#include <gtest/gtest.h>

#include "appsserver/attendance/ConfigLectorBiometricoBrl.h"
#include "appsserver/rest/RestModuleBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/ExceptionBrl.h"
#include "platform/db/Error.h"
#include "drive.h"
#include "platform/db/Transaction.h"
#include "support/OlvindraServer.h"

using brl::TRestModuleForm;
using brl::http::TWebRequest;
using brl::http::TWebResponse;

namespace {

TWebRequest Request(const std::string& query, const std::string& authorization = "") {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!authorization.empty()) headers.emplace_back("authorization", authorization);
    return TWebRequest("POST", "/x", query, headers);
}

}  // namespace

TEST(RestModule, InputsAreTrimmedFirstOccurrenceAndNameCaseIgnored) {
    TWebRequest r = Request("Empresa=+DEMO+&empresa=OTRA&Conexion=Demo%20&Vacio=&Sistema");
    EXPECT_EQ(TRestModuleForm::GetParametro("EMPRESA", r), "DEMO");
    EXPECT_EQ(TRestModuleForm::GetParametro("Conexion", r), "Demo");
    EXPECT_EQ(TRestModuleForm::GetParametro("Vacio", r), "");
    EXPECT_EQ(TRestModuleForm::GetParametro("NoViene", r), "");
}

TEST(RestModule, ParametrosJsonHasEveryFieldThenTheBasicIdentity) {
    // Query fields named as the credentials (whatever their letter case) are left out:
    // the identity comes from the header alone.
    TWebRequest r = Request("NUM_EMPLEADO=999&Empresa=DEMO&empresa=OTRA&contrasena=0000&Nota=a%2Fb%C3%A9",
                            "Basic " + brl::test::Base64("GOMJ800101AB1:1234"));
    EXPECT_EQ(TRestModuleForm::GetParametrosJson(r),
              "{\"Empresa\":\"DEMO\",\"empresa\":\"DEMO\",\"Nota\":\"a\\/b\\u00E9\","
              "\"NUM_EMPLEADO\":\"GOMJ800101AB1\",\"CONTRASENA\":\"1234\"}");
    EXPECT_EQ(TRestModuleForm::GetParametrosJson(Request("Num_Empleado=999&CONTRASENA=0000")),
              "{\"NUM_EMPLEADO\":\"\",\"CONTRASENA\":\"\"}");
}

TEST(RestModule, FailuresMapToStatusAndMessage) {
    TWebResponse resp;
    brl::http::TJsonObject answer;
    resp.SetStatusCode(400);
    auto e = TRestModuleForm::AsignaError(
        std::make_exception_ptr(brl::TbrlException("Problema de compatibilidad en el servidor.", 440, "")), resp,
        answer);
    EXPECT_TRUE(e.EsBrl);
    EXPECT_EQ(resp.StatusCode(), 440);
    EXPECT_EQ(answer.ToJSON(), "{\"message\":\"Problema de compatibilidad en el servidor.\"}");

    TWebResponse other;
    other.SetStatusCode(400);
    brl::http::TJsonObject a2;
    TRestModuleForm::AsignaError(std::make_exception_ptr(brl::TbrlException("x", 441, "ref")), other, a2, false);
    EXPECT_EQ(other.StatusCode(), 400);  // the route does not apply codes
    TRestModuleForm::AsignaError(std::make_exception_ptr(std::runtime_error("plano")), other, a2);
    EXPECT_EQ(other.StatusCode(), 400);
    EXPECT_EQ(a2.ToJSON(), "{\"message\":\"x\",\"message\":\"plano\"}");
}

// A text the database layer refused to store, by itself or nested in the route's own
// failure: 400 saying so, whether or not the route applies codes, nothing of the engine.
TEST(RestModule, ATextTheDatabaseLayerRefusedToStoreIs400) {
    const std::string mensaje = "{\"message\":\"Un texto contiene caracteres que no se pueden guardar.\"}";
    std::exception_ptr anidada;
    try {
        try {
            throw brl::db::UnstorableText("DATOS");
        } catch (...) {
            std::throw_with_nested(brl::TbrlException("Ocurrió un problema en el servidor.", 441, "x"));
        }
    } catch (...) {
        anidada = std::current_exception();
    }
    for (const auto& falla : {std::make_exception_ptr(brl::db::UnstorableText("NOMBRE")), anidada})
        for (const bool aplica : {true, false}) {
            TWebResponse resp;
            resp.SetStatusCode(aplica ? 500 : 400);
            brl::http::TJsonObject answer;
            const auto e = TRestModuleForm::AsignaError(falla, resp, answer, aplica);
            EXPECT_EQ(resp.StatusCode(), 400);
            EXPECT_EQ(e.Codigo, 400);
            EXPECT_EQ(answer.ToJSON(), mensaje);
        }
}

TEST(RestModule, TransactionCarriesExactlyReadCommittedAndNowait) {
    auto t = TRestModuleForm::CrearTransaccion();
    EXPECT_EQ(t->TRParams(), (std::vector<std::string>{"read_committed", "nowait"}));
    EXPECT_EQ(brl::db::BuildTpb(t->GetIsolationLevel(), t->TRParams()),
              brl::db::BuildTpb(brl::db::IsolationLevel::Custom, {"read_committed", "nowait"}));
    EXPECT_EQ(t->DefaultDatabase(), nullptr);
}

TEST(RestModule, ReaderConfigurationFromTheSettings) {
    OlvindraDrive drive;
    drive.Write({});
    setenv("SystemDrive", drive.Path().c_str(), 1);
    brl::test::WriteFile(drive.Folder() / "ServicioBrelanto.xml",
                         "<Settings><LectoresBiometricos><Lector_Entrada><DireccionIP>10.1.2.3</DireccionIP>"
                         "</Lector_Entrada></LectoresBiometricos></Settings>");
    auto lector = TRestModuleForm::GetConfigLectorBiometrico("lector entrada");
    EXPECT_EQ(lector->Servidor(), "10.1.2.3");
    EXPECT_EQ(lector->Puerto(), 4370);
    try {
        TRestModuleForm::GetConfigLectorBiometrico("Otro");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(),
                     "El nombre del dispositivo biométrico no es válido.\r\n"
                     "Selecciona un dispositivo biométrico válido en la configuración de la aplicación.");
    }
    unsetenv("SystemDrive");
}
