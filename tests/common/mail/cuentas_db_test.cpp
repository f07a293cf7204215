/*
 * Checks how mail accounts stored in a Firebird configuration database are loaded, used for
 * sending and picked for company notices. The suite starts one SMTP sink and one set of databases,
 * then fills the accounts through a generated SQL script. Each test opens its own connection, but
 * the rows are shared. The notices test deletes the accounts of type 'A' and does not put them
 * back, so LoadFromId, which reads account 2, has to run before it.
 */
#include "common/AjustesCorreoBrl.h"
#include "common/CorreoBrl.h"
#include "common/CuentaCorreoBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/MensajeCorreoBrl.h"
#include "support/FbFixture.h"
#include "support/SmtpSink.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace brl;

namespace {

// Accounts of the configuration database:
//   1 'U' of user 7 on server 1 (STARTTLS sink), password enciphered
//   2 'A' of company 10, 3 'A' general (no company), 4 'E' of company 10 with a damaged password
void Filas(const std::filesystem::path& script, int puertoSink) {
    std::string s;
    // The sink's port is known only at run time, which is why the rows are built here and not kept
    // in a fixed script.
    s += "INSERT INTO SERVIDORES_CORREO (SERVIDOR_CORREO_ID, NOMBRE, SERVIDOR, PUERTO, PROVEEDOR_AUTENTICACION) "
         "VALUES (1, 'Prueba', '127.0.0.1', " + std::to_string(puertoSink) + ", 'N');\n";
    s += "INSERT INTO SERVIDORES_CORREO (SERVIDOR_CORREO_ID, NOMBRE, SERVIDOR, PUERTO, PROVEEDOR_AUTENTICACION) "
         "VALUES (2, 'Google', 'smtp.gmail.test', 465, 'G');\n";
    // usuario, empresa and token are pasted as raw SQL, so the caller writes NULL bare and
    // supplies the quotes of a string itself. The other texts are quoted here but not escaped, so
    // they must not contain an apostrophe.
    auto cuenta = [&](int id, const char* tipo, const char* usuario, const char* empresa, int servidor,
                      const std::string& dir, const std::string& password, const char* token) {
        s += "INSERT INTO CUENTAS_CORREO (CUENTA_CORREO_ID, TIPO, USUARIO_ID, EMPRESA_ID, SERVIDOR_CORREO_ID, DIR_CORREO, "
             "DESCRIPCION, PASSWORD, NOMBRE_REMITENTE, REFRESH_TOKEN) VALUES (" +
             std::to_string(id) + ", '" + tipo + "', " + usuario + ", " + empresa + ", " + std::to_string(servidor) +
             ", '" + dir + "', 'Cuenta " + std::to_string(id) + "', '" + password + "', 'Remitente " +
             std::to_string(id) + "', " + token + ");\n";
    };
    // Accounts 1 and 4 both carry user 7 and company 10, so only the type can decide which of the
    // two becomes the owner id.
    cuenta(1, "U", "7", "10", 1, "usuario@empresa.test", EncriptaPassword("Contraseña 1"), "NULL");
    cuenta(2, "A", "NULL", "10", 2, "avisos10@gmail.test", EncriptaPassword("x"), "'1//rt-10'");
    cuenta(3, "A", "NULL", "NULL", 1, "avisos@empresa.test", EncriptaPassword("general"), "NULL");
    cuenta(4, "E", "7", "10", 1, "empresa@empresa.test", "esto no es base64!", "NULL");
    s += "COMMIT;\n";
    brl::test::WriteFile(script, s);
}

}  // namespace

class CuentasCorreo : public ::testing::Test {
protected:
    // The sink comes first because the script needs its port and is written to its folder.
    static void SetUpTestSuite() {
        brl::test::SmtpSinkOptions o;
        // These are the credentials of account 1 in clear form, so the stored password must be
        // deciphered correctly before a send can log in.
        o.user = "usuario@empresa.test";
        o.password = "Contraseña 1";
        sink_ = std::make_unique<brl::test::SmtpSink>(o);
        dbs_ = std::make_unique<brl::test::FbDatabases>();
        Filas(sink_->Folder() / "filas.sql", sink_->Port());
        brl::test::RunIsqlScript(dbs_->Config(), sink_->Folder() / "filas.sql");
    }
    static void TearDownTestSuite() {
        dbs_.reset();
        sink_.reset();
    }
    void SetUp() override {
        db_.SetDatabase(dbs_->Config().string());
        db_.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
        db_.Open();
    }
    // The condition goes into the DELETE as it is. The connection is closed around the script and
    // opened again, so later reads start after its commit.
    void Borra(const std::string& where) {
        brl::test::WriteFile(sink_->Folder() / "borra.sql", "DELETE FROM CUENTAS_CORREO WHERE " + where + ";\nCOMMIT;\n");
        db_.Close();
        brl::test::RunIsqlScript(dbs_->Config(), sink_->Folder() / "borra.sql");
        db_.Open();
    }
    static inline std::unique_ptr<brl::test::SmtpSink> sink_;
    static inline std::unique_ptr<brl::test::FbDatabases> dbs_;
    TbrlDADatabase db_;
};

TEST_F(CuentasCorreo, LoadFromId) {
    TbrlCuentaEnvioCorreo nueva;
    EXPECT_EQ(nueva.CuentaCorreoId(), 0);
    EXPECT_EQ(nueva.ServidorId(), 0);
    EXPECT_EQ(nueva.GetClaveProveedor(), "");

    TbrlCuentaEnvioCorreo c(1, &db_);
    EXPECT_EQ(c.CuentaCorreoId(), 1);
    EXPECT_EQ(c.OwnerType(), "U");
    EXPECT_EQ(c.OwnerId(), 7);  // the user, not the company
    EXPECT_EQ(c.ServidorId(), 1);
    EXPECT_EQ(c.GetUserName(), "usuario@empresa.test");
    EXPECT_EQ(c.Descripcion(), "Cuenta 1");
    EXPECT_EQ(c.GetPassWord(), "Contraseña 1");
    EXPECT_EQ(c.GetSenderName(), "Remitente 1");
    EXPECT_EQ(c.GetHost(), "127.0.0.1");
    EXPECT_EQ(c.GetPort(), sink_->Port());
    EXPECT_EQ(c.GetClaveProveedor(), "N");
    EXPECT_EQ(c.GetRefreshToken(), "");

    // The same object is loaded again, so each load must replace what the previous account left.
    EXPECT_TRUE(c.LoadFromId(4));
    EXPECT_EQ(c.OwnerType(), "E");
    EXPECT_EQ(c.OwnerId(), 10);  // the company
    EXPECT_EQ(c.GetPassWord(), "");  // not Base64: empty, the account still loads

    EXPECT_TRUE(c.LoadFromId(2));
    EXPECT_EQ(c.GetClaveProveedor(), "G");
    EXPECT_EQ(c.GetRefreshToken(), "1//rt-10");

    // A failed load wipes account 2 from the object. The ids become -1, while a new object that
    // was never loaded has 0.
    EXPECT_FALSE(c.LoadFromId(99));
    EXPECT_EQ(c.CuentaCorreoId(), -1);
    EXPECT_EQ(c.OwnerId(), -1);
    EXPECT_EQ(c.ServidorId(), -1);
    EXPECT_EQ(c.GetUserName(), "");
    EXPECT_EQ(c.GetPort(), 0);
    EXPECT_EQ(c.GetClaveProveedor(), "N");
}

TEST_F(CuentasCorreo, LoadedAccountSends) {
    // The settings are global to the program, so the old ones are kept here and put back after the
    // send.
    TbrlAjustesCorreo previos = AjustesCorreo();
    TbrlAjustesCorreo a = previos;
    a.SmtpCaFile = sink_->CaFile().string();
    SetAjustesCorreo(a);
    auto cuenta = std::make_shared<TbrlCuentaEnvioCorreo>(1, &db_);
    TbrlCorreo correo;
    correo.ConfigFromInterface(cuenta);
    TbrlMensajeCorreo m;
    m.AgregaDestinatario("", "ana@example.test");
    m.SetSubject("desde la cuenta 1");
    m.SetBody({"hola"});
    std::string desc, texto;
    const bool ok = correo.EnviarEmail(m, desc, texto);
    correo.Desconectar();
    // Restored before the ASSERT, which would leave the test at once on failure and skip this
    // line.
    SetAjustesCorreo(previos);
    ASSERT_TRUE(ok) << desc;
    ASSERT_EQ(sink_->Messages().size(), 1u);
    // The message sets no sender, so both the name and the address must come from the account.
    EXPECT_NE(brl::test::ParseMailWithPython(sink_->Messages()[0].eml).find("Remitente 1 <usuario@empresa.test>"),
              std::string::npos);
}

TEST_F(CuentasCorreo, NoticesAccountOfACompany) {
    TbrlCuentaAvisosEmpresa propia(10);
    propia.SetDatabase(&db_);
    auto cfg = propia.IConfigServidorCorreo();
    EXPECT_EQ(cfg->GetUserName(), "avisos10@gmail.test");
    EXPECT_EQ(cfg->GetClaveProveedor(), "G");

    // Company 11 has no notices account of its own, so the general one, account 3 with a NULL
    // company, is used.
    TbrlCuentaAvisosEmpresa otra(11);
    otra.SetDatabase(&db_);
    cfg = otra.IConfigServidorCorreo();
    EXPECT_EQ(cfg->GetUserName(), "avisos@empresa.test");
    EXPECT_EQ(cfg->GetPassWord(), "general");

    // With no 'A' rows left the caller still gets an object it can query, with empty values and
    // provider 'N', not a null pointer.
    Borra("TIPO = 'A'");
    cfg = otra.IConfigServidorCorreo();
    EXPECT_EQ(cfg->GetUserName(), "");
    EXPECT_EQ(cfg->GetHost(), "");
    EXPECT_EQ(cfg->GetClaveProveedor(), "N");
}
