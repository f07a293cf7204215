// Rights checks and authorisation by another user, against the real Firebird server on
// loopback so that a wrong password really fails.
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "common/DADatabaseBrl.h"
#include "common/DAStoredProcBrl.h"
#include "common/ui/AutorizarFrm.h"
#include "common/ui/ChecadorSeguridadBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/QtTestApp.h"
#include "platform/ui/MessageService.h"
#include "support/FbFixture.h"
#include "support/FbServer.h"

using namespace brl;

namespace {

// One real server is started for the whole suite, while connections, procedures and login values
// are made anew for each test.
class DerechosTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Leaves server_ null, which is how SetUp knows that it must skip.
        if (!test::FbServer::Available()) return;
        server_ = std::make_unique<test::FbServer>();
        const auto sys = server_->DataDir() / "System";
        std::filesystem::create_directories(sys);
        test::CreateFbDatabase(sys / "Config.fdb", "config");
        test::CreateFbDatabase(sys / "Metadatos.fdb", "metadatos");
        TbrlDADatabase cfg, meta;
        Conecta(cfg, sys / "Config.fdb", "SYSDBA", server_->SysdbaPassword());
        Conecta(meta, sys / "Metadatos.fdb", "SYSDBA", server_->SysdbaPassword());
        // These are real server logins, apart from the rows of USUARIOS below: the login proves
        // the password, the row carries the id and the rights. Each is granted the role that
        // RolAutorizacion returns.
        for (const char* u : {"PEDRO", "ANA", "LUIS"}) {
            const std::string n(u);
            cfg.ExecSQL("CREATE OR ALTER USER " + n + " PASSWORD '" + Clave(n) + "'");
            cfg.ExecSQL("GRANT HPAYPTA_LSLOTLOC TO " + n);
        }
        // The order matters: EMPRESAS_USUARIOS is filled from USUARIOS, so the users have to exist
        // first. All three belong to company 1, but ANA alone, id 2, receives rights: '347' and
        // '100'.
        for (const char* sql :
             {"INSERT INTO EMPRESAS (EMPRESA_ID, NOMBRE_CORTO) VALUES (1, 'DEMO')",
              "INSERT INTO USUARIOS (USUARIO_ID, NOMBRE) VALUES (1, 'PEDRO')",
              "INSERT INTO USUARIOS (USUARIO_ID, NOMBRE) VALUES (2, 'ANA')",
              "INSERT INTO USUARIOS (USUARIO_ID, NOMBRE) VALUES (3, 'LUIS')",
              "INSERT INTO EMPRESAS_USUARIOS (EMPRESA_ID, USUARIO_ID) SELECT 1, USUARIO_ID FROM USUARIOS",
              "INSERT INTO DERECHOS_USUARIOS (USUARIO_ID, CLAVE_OBJETO) VALUES (2, '347')",
              "INSERT INTO DERECHOS_USUARIOS (USUARIO_ID, CLAVE_OBJETO) VALUES (2, '100')"})
            cfg.ExecSQL(sql);
        // 'S' lets another user authorise the action, so a refusal becomes a question; 'N' on the
        // next one leaves a plain warning.
        meta.ExecSQL("INSERT INTO OBJETOS_SEGURIDAD VALUES ('347', 'Cambiar forma', 'S')");
        meta.ExecSQL("INSERT INTO OBJETOS_SEGURIDAD VALUES ('100', 'Nuevo', 'N')");
    }
    // Ends the server with the suite instead of at program exit. It does nothing when no server
    // was started.
    static void TearDownTestSuite() { server_.reset(); }

    // The one rule for passwords, used both to create the logins and to type them, so "ANA" gives
    // "clave-ANA" in both places.
    static std::string Clave(const std::string& u) { return "clave-" + u; }
    // Connects through the location the server gives for the file, so user and password are really
    // checked. Needs server_ to be set.
    static void Conecta(TbrlDADatabase& d, const std::filesystem::path& f, const std::string& u, const std::string& p) {
        d.SetDatabase(server_->Location(f));
        d.DBParams() = {"user_name=" + u, "password=" + p};
        d.Open();
    }

    void SetUp() override {
        // Skipping here returns from SetUp and the test body is not run, but TearDown still is, so
        // it must cope with a fixture that was never connected.
        if (!server_) GTEST_SKIP() << "the Firebird server is not installed";
        const auto sys = server_->DataDir() / "System";
        Conecta(cfg_, sys / "Config.fdb", "SYSDBA", server_->SysdbaPassword());
        Conecta(meta_, sys / "Metadatos.fdb", "SYSDBA", server_->SysdbaPassword());
        // Rights are read from Config and descriptions from Metadatos, each in its own
        // transaction, so a test can check that each one was closed.
        for (auto [sp, db, t, nombre] : {std::tuple{&spDerecho_, &cfg_, &tCfg_, "DERECHO_HABILITADO"},
                                         std::tuple{&spObjeto_, &meta_, &tMeta_, "GET_OBJETO_SEGURIDAD"}}) {
            t->SetDefaultDatabase(db);
            sp->SetDatabase(db);
            sp->SetTransaction(t);
            sp->SetStoredProcName(nombre);
        }
        auto& v = ValoresProcesoInicio();
        // PEDRO is the user at work: he has a login and belongs to company 1 but holds no rights,
        // so what he tries needs someone else.
        v.NombreUsuario = "PEDRO";
        v.Password = Clave("PEDRO");
        v.EmpresaId = "1";
    }
    void TearDown() override {
        LimpiaChecadorSeguridad();
        // The handlers set by the tests capture local variables by reference, so none may stay
        // installed once its test has ended.
        SetMuestraAutorizar(nullptr);
    }

    static inline std::unique_ptr<test::FbServer> server_;
    // Declared before the transactions and procedures so that it is destroyed after them.
    TbrlDADatabase cfg_, meta_;
    TbrlDATransaction tCfg_, tMeta_;
    TbrlDAStoredProc spDerecho_, spObjeto_;
};

TEST_F(DerechosTest, SysdbaHoldsEveryRightWithoutAskingTheDatabase) {
    TbrlDAStoredProc sinBase1, sinBase2;  // any database call would fail
    TbrlChecadorSeguridad c(true, -1, nullptr, &sinBase1, &sinBase2);
    // Starts as true so that the false checked below proves the call wrote it.
    bool otro = true;
    // Even a key that no table holds is granted, since nothing is looked up.
    EXPECT_TRUE(c.DerechoHabilitado("no-existe"));
    EXPECT_TRUE(c.DerechoAutorizado(nullptr, "347", "Pagos", otro));
    EXPECT_FALSE(otro);
}

TEST_F(DerechosTest, HeldAndRefusedRights) {
    CreaChecadorSeguridad(false, 2, &cfg_, &spObjeto_, &spDerecho_);
    CreaChecadorSeguridad(false, 99, &cfg_, &spObjeto_, &spDerecho_);  // already made: ignored
    ASSERT_NE(ChecadorSeguridad(), nullptr);
    // Still 2 and not 99: the first checker stays until LimpiaChecadorSeguridad.
    EXPECT_EQ(ChecadorSeguridad()->IdUsuario(), 2);
    bool otro = true;
    EXPECT_TRUE(ChecadorSeguridad()->DerechoAutorizado(nullptr, "347", "Pagos de nómina", otro));
    EXPECT_FALSE(otro);
    // The checker must not leave its transaction open after asking.
    EXPECT_FALSE(tCfg_.Active());

    // A checker of its own for PEDRO, id 1, beside the global one; both share the same procedures.
    TbrlChecadorSeguridad pedro(false, 1, &cfg_, &spObjeto_, &spDerecho_);
    ui::ScopedMessageSink sink;
    otro = true;
    EXPECT_FALSE(pedro.DerechoAutorizado(nullptr, "100", "Pagos de nómina", otro));
    EXPECT_TRUE(otro);  // left as the caller set it
    // Exactly one message: '100' is marked 'N', so the warning is not followed by an offer to call
    // another user.
    ASSERT_EQ(sink->Count(), 1u);
    EXPECT_EQ(sink->Last().Type, mtAdvertencia);
    EXPECT_EQ(sink->Last().Text, "No está autorizado para efectuar la acción \"Nuevo\" sobre \"Pagos de nómina\".");
    EXPECT_EQ(pedro.DescripAccion(), "Nuevo");
    EXPECT_FALSE(tMeta_.Active());
}

TEST_F(DerechosTest, AuthorisableRightAnsweredNoOrCancelled) {
    TbrlChecadorSeguridad pedro(false, 1, &cfg_, &spObjeto_, &spDerecho_);
    int mostrado = 0;
    // Stands in for the authorisation form: counts how often it would be shown and cancels it.
    SetMuestraAutorizar([&](TAutorizarForm&) { ++mostrado; return mrCancel; });
    ui::ScopedMessageSink sink;
    bool otro = false;
    EXPECT_FALSE(pedro.DerechoAutorizado(nullptr, "347", "Pagos", otro));  // No is the default
    // Answering No ends the matter before the form is shown.
    EXPECT_EQ(mostrado, 0);
    ASSERT_EQ(sink->Count(), 1u);
    EXPECT_EQ(sink->Last().Text, "No está autorizado para efectuar la acción \"Cambiar forma\" sobre \"Pagos\".\r"
                                 "¿Desea que lo autorice otro usuario?");
    EXPECT_EQ(sink->Last().DefaultCaption, "&No");

    // Now Yes leads to the form, whose cancel refuses the right all the same, leaving otro false
    // and no authoriser's name.
    sink->QueueAnswer(mrYes);
    EXPECT_FALSE(pedro.DerechoAutorizado(nullptr, "347", "Pagos", otro));
    EXPECT_EQ(mostrado, 1);
    EXPECT_FALSE(otro);
    EXPECT_EQ(pedro.AutorizadoPor(), "");
}

TEST_F(DerechosTest, AnotherUserAuthorisesWithARealLogin) {
    TbrlChecadorSeguridad pedro(false, 1, &cfg_, &spObjeto_, &spDerecho_);
    std::vector<std::string> usuarios;
    int intento = 0;
    // Plays the person at the form. It runs once per attempt, so the list is emptied first;
    // otherwise the second round would add the same names again.
    SetMuestraAutorizar([&](TAutorizarForm& f) {
        usuarios.clear();
        for (int i = 0; i < f.cmbxUsuarios->count(); ++i) usuarios.push_back(f.cmbxUsuarios->itemText(i).toStdString());
        EXPECT_EQ(f.cmbxUsuarios->currentText().toStdString(), "ANA");  // the only listed user
        // The first attempt types a wrong password and the second the right one, so the server
        // refuses one login and accepts the next.
        f.edtPassword->setText(QString::fromStdString(++intento == 1 ? "equivocada" : Clave("ANA")));
        EXPECT_TRUE(f.AceptarHabilitado());
        f.Aceptar();
        // Aceptar decides the result of the form. After the failed login the checker shows the
        // form again, which is why intento ends at 2.
        return f.result();
    });
    ui::ScopedMessageSink sink;
    sink->QueueAnswer(mrYes);
    bool otro = false;
    EXPECT_TRUE(pedro.DerechoAutorizado(nullptr, "347", "Pagos", otro));
    // True here means the right came from someone else, whose name AutorizadoPor then gives.
    EXPECT_TRUE(otro);
    EXPECT_EQ(pedro.AutorizadoPor(), "ANA");
    EXPECT_EQ(intento, 2);
    // PEDRO and LUIS are missing because they do not hold '347'. SYSDBA is offered although it has
    // no row in USUARIOS.
    EXPECT_EQ(usuarios, (std::vector<std::string>{"SYSDBA", "ANA"}));
    ASSERT_EQ(sink->Count(), 2u);  // the question, then the wrong password
    EXPECT_EQ(sink->Last().Type, mtError);
    EXPECT_EQ(sink->Last().Text, MensajeErrorConexion(335544472, ""));
}

TEST(DerechosMensajes, ConnectionErrorsByNumber) {
    // Two numbers share one text, and as "x" and "y" differ, that text cannot contain the
    // location.
    EXPECT_EQ(MensajeErrorConexion(335544721, "x"), MensajeErrorConexion(335544375, "y"));
    // A number without a text of its own falls back to a general one that quotes both the number
    // and the location, with \r as line break.
    EXPECT_EQ(MensajeErrorConexion(335544999, "/srv/System/Config.fdb"),
              "Error #335544999 al intentar la conexión a \r/srv/System/Config.fdb\rConsulte a su distribuidor "
              "autorizado Brelanto.");
    // Must stay equal to the role granted in SetUpTestSuite, or the logins would lack the one that
    // authorisation uses.
    EXPECT_EQ(RolAutorizacion(), "HPAYPTA_LSLOTLOC");
}

}  // namespace
