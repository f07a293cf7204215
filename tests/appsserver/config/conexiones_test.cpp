/*
 * Checks how the connection list in ProgramData.xml is read and turned into names and database
 * paths. Each test on a file writes it to the temporary drive, calls Load, and picks an entry with
 * SetConexionActual before reading its path, server or folder. The cases also cover entries that
 * are dropped, the removal of numeric references, the decoding of the bytes, and the difference
 * between a list that is empty and a load that fails.
 */
#include "appsserver/config/ConexionesBrl.h"
#include "fixture.h"

using brl::TbrlConexiones;
using brl::TTipoAcceso;

using ConexionesTest = SystemDriveTest;

// Underscores in an element name become blanks and the outer ones are trimmed, so "_Demo_" is
// listed as "Demo". The names keep the order of the file, and selection ignores letter case.
TEST_F(ConexionesTest, NamesAndPathsOfLocalAndRemoteConnections) {
    WriteList(Entry("Mi_Nomina", "1", "servidor", "2", "/datos/nomina") +
              Entry("Remota", "0", "nominas/3051", "0", "C:\\Datos") + Entry("_Demo_", "1", "", "0", "/d"));
    TbrlConexiones c;
    c.Load();
    EXPECT_TRUE(c.Loaded());
    std::vector<std::string> names;
    c.GetNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Mi Nomina", "Remota", "Demo"}));
    c.SetConexionActual("mi nomina");
    EXPECT_EQ(c.DataBasePath(), "xnet:///datos/nomina");
    EXPECT_EQ(c.ServerName(), "");  // a local connection keeps no server
    EXPECT_EQ(c.Protocolo(), brl::TProtocolo::prTCP);
    c.SetConexionActual("REMOTA");
    // The server is stored as host/port and comes out as host:port, while the backslash of the
    // folder is kept.
    EXPECT_EQ(c.DataBasePath(), "inet://nominas:3051/C:\\Datos");
    EXPECT_EQ(c.ServerName(), "nominas:3051");
    EXPECT_EQ(c.TipoAcceso(), TTipoAcceso::taRemoto);
}

// Each entry but "Buena" has a fault of its own, such as a type outside the known ones or a remote
// entry whose server is blank. They are skipped one by one, without failing the load.
TEST_F(ConexionesTest, BadEntriesAreLeftOut) {
    WriteList(Entry("SinProtocolo", "1", "", "", "/a") + Entry("ProtocoloTexto", "1", "", "x", "/a") +
              Entry("TipoFuera", "7", "", "0", "/a") + Entry("RemotaSinServidor", "0", " ", "0", "/a") +
              Entry("SinDirectorio", "1", "", "0", "  ") + Entry("Buena", "1", "", "0", "/a") +
              Entry("buena", "1", "", "0", "/b") +  // the same name again
              "<Mixta><Tipo_de_acceso>1<b/></Tipo_de_acceso><Protocolo>0</Protocolo>"
              "<Directorio_de_datos>/a</Directorio_de_datos></Mixta>");
    TbrlConexiones c;
    c.Load();
    std::vector<std::string> names;
    c.GetNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"Buena"});
    c.SetConexionActual("Buena");
    // The folder "/a" shows that the first of the two equal names was kept and "/b" dropped.
    EXPECT_EQ(c.DataBasePath(), "xnet:///a");
    try {
        c.SetConexionActual("SinProtocolo");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "El nombre de la conexión no es válida.");
    }
    // "Buena" was selected before, so this shows that a failed selection also clears the current
    // one instead of leaving the old path in use.
    try {
        (void)c.DataBasePath();
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "No esta asignada una conexión.");
    }
}

// References are cut out, not decoded: "&#233;" does not become "é", and "ab", "cd" and "ef" close
// up.
TEST_F(ConexionesTest, NumericReferencesVanishWithoutTrace) {
    WriteList(Entry("Uno", "1", "", "0", "/datos/ab&#233;cd&#x41;ef"));
    TbrlConexiones c;
    c.Load();
    c.SetConexionActual("Uno");
    EXPECT_EQ(c.DirDatos(), "/datos/abcdef");

    // In the second case, cutting "&#1;" out of "&&#1;#2;x" leaves "&#2;x", which is cut in turn
    // to "x".
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a&#1;b", "ab"},
        {"&&#1;#2;x", "x"},            // a cut that makes a new reference: it goes too
        {"&#&#1;;", ";"},             // the first ";" after the first "&#"
        {"a&#12", "a&#12"},            // no ";" after: the removal ends
        {"&#1;b&#2", "b&#2"},
        {"&amp;&#;", "&amp;"},
        {"sin nada", "sin nada"},
    };
    for (const auto& k : cases) EXPECT_EQ(TbrlConexiones::EliminaReferenciasNumericas(k.in), k.out) << k.in;
}

// No ";" follows in the document, so the reference is left in place and the XML parser refuses it.
TEST_F(ConexionesTest, ReferenceWithoutSemicolonLetsTheParseFail) {
    WriteList(Entry("Uno", "1", "", "0", "/datos&#233"));
    TbrlConexiones c;
    EXPECT_THROW(c.Load(), std::exception);
    EXPECT_FALSE(c.Loaded());
}

TEST_F(ConexionesTest, AnsiReadingRuleAndByteOrderMarks) {
    // Without a byte-order mark the bytes are ANSI, whatever the declaration says.
    brl::test::WriteFile(Folder() / "ProgramData.xml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><LocalMachine><Software><Brelanto>"
                         "<Conexiones>" +
                             Entry("N\xF3mina", "1", "", "0", "/d/\xF1") +
                             "</Conexiones></Brelanto></Software></LocalMachine></r>");
    TbrlConexiones c;
    c.Load();
    // The byte F3 is "ó" in ANSI. The name is held as UTF-8, and ignoring letter case extends to
    // the accented letter.
    c.SetConexionActual("NÓMINA");
    EXPECT_EQ(c.DirDatos(), "/d/ñ");

    // With a UTF-8 mark, characters outside ANSI become "?".
    brl::test::WriteFile(Folder() / "ProgramData.xml",
                         "\xEF\xBB\xBF<r><LocalMachine><Software><Brelanto><Conexiones>" +
                             Entry("Uno", "1", "", "0", "/d/é☃") + "</Conexiones></Brelanto></Software></LocalMachine></r>");
    c.Load();
    c.SetConexionActual("Uno");
    EXPECT_EQ(c.DirDatos(), "/d/é?");

    // The length is given because the text holds zero bytes. The literal is split since "a" would
    // otherwise be read as part of the hex escape. The last pair, 03 26, is U+2603 in
    // little-endian order, which ANSI lacks.
    EXPECT_EQ(TbrlConexiones::LeeTextoAnsi(std::string("\xFF\xFE" "a\0\xE9\0\x03\x26", 8)), "aé?");
    EXPECT_EQ(TbrlConexiones::LeeTextoAnsi(std::string("\xFE\xFF\0a\0\xE9", 6)), "aé");
}

// A well-formed file without the expected elements does not raise, but Loaded stays false.
TEST_F(ConexionesTest, MissingPathElementsGiveAnEmptyListWithoutError) {
    brl::test::WriteFile(Folder() / "ProgramData.xml", "<r><Software/></r>");
    TbrlConexiones c;
    EXPECT_NO_THROW(c.Load());
    EXPECT_FALSE(c.Loaded());
    EXPECT_EQ(c.Count(), 0);
    EXPECT_THROW(c.SetConexionActual("x"), std::runtime_error);
}

TEST_F(ConexionesTest, MissingOrBrokenFileFailsTheLoad) {
    TbrlConexiones c;
    // SetUp makes the folder but no list file, so here the file itself is missing.
    EXPECT_THROW(c.Load(), std::runtime_error);
    brl::test::WriteFile(Folder() / "ProgramData.xml", "<r><LocalMachine>");
    EXPECT_THROW(c.Load(), std::exception);
    brl::test::WriteFile(Folder() / "ProgramData.xml", "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r>&e;</r>");
    EXPECT_THROW(c.Load(), std::exception);
}
