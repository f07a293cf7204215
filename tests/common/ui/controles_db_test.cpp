// The data-aware controls over an embedded company database: the bound edit, the
// catalogue selector, the grid's incremental search, the name search edit and dialog,
// and the branch tree of each user.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <map>
#include <sstream>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "common/RegistryBrl.h"
#include "common/UtilBrl.h"
#include "common/ui/CalculadoraFrm.h"
#include "common/ui/DBComboBoxBrl.h"
#include "common/ui/DBEditBrl.h"
#include "common/ui/DBEditCalc.h"
#include "common/ui/DBGridBrl.h"
#include "common/ui/DataObjectBrl.h"
#include "common/ui/EditNombreBrl.h"
#include "common/ui/EditSucursalesBrl.h"
#include "common/ui/IBDataSetBrl.h"
#include "common/ui/KeyFuncs.h"
#include "common/ui/PopupMenuBrl.h"
#include "common/ui/QtTestApp.h"
#include "common/ui/SelectorBrl.h"
#include "common/ui/UiDbSupport.h"
#include "platform/ui/MessageService.h"

using namespace brl;

namespace {

// Minimal business object for the name searches. Its table name and its singular element name both
// appear in the key "Buscar elemento\ELEMENTOS_NOMBRE" that the test of stored search options
// opens, so changing either one moves that key.
class Elemento : public TbrlDataObject {
public:
    Elemento() { SetNombreTabla("ELEMENTOS_NOMBRE"); }
    // The case argument is ignored, and every cardinality other than ocPlural yields the singular.
    std::string NombreElemento(TDatObjCase, TDatObjCardinality k) override {
        return k == ocPlural ? "elementos" : "elemento";
    }
};

// The focus tests need an active window, because Qt gives keyboard focus only inside one.
// ASSERT_TRUE leaves just this helper when the wait fails; the calling test goes on and then fails
// at its own focus checks.
void Activa(QWidget& w) {
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

// Moves the focus away and lets a focus taken back arrive.
void SalDe(QWidget* otro) {
    otro->setFocus();
    QApplication::processEvents();
}

// The databases are built once per suite and shared through a static pointer, while each test gets
// its own connection and transaction. What a test writes disappears with the rollback in TearDown
// unless the test commits it, in which case it has to remove its rows itself. Derived fixtures
// inherit the static set-up, so each of their suites builds the databases again.
class ControlesDb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dbs_ = std::make_unique<test::FbDatabases>(
            std::vector{test::SourceDir() / "tests" / "common" / "ui" / "sql" / "controles_prueba.sql"});
    }
    static void TearDownTestSuite() { dbs_.reset(); }
    void SetUp() override {
        // The connection comes first: the transaction takes this database as its default and is
        // started on it.
        uitest::Conecta(empresa_, dbs_->Company());
        t_.SetDefaultDatabase(&empresa_);
        t_.StartTransaction();
    }
    void TearDown() override {
        // A test may already have ended the transaction with Commit, so only an active one is
        // rolled back.
        if (t_.Active()) t_.Rollback();
    }
    // Opens a query inside the fixture's transaction, so it also sees rows the test has written
    // but not committed. FetchAll reads the whole result before First returns to the top, which
    // lets the tests compare RecordCount and grid rows with complete figures.
    std::unique_ptr<TbrlDADataset> Abre(const std::string& sql) {
        auto d = std::make_unique<TbrlDADataset>();
        d->SetDatabase(&empresa_);
        d->SetTransaction(&t_);
        d->SelectSQL().SetText(sql);
        d->Open();
        d->FetchAll();
        d->First();
        return d;
    }
    // The record a capture form edits, with its update statement.
    std::unique_ptr<TbrlDADataset> Captura() {
        auto d = Abre("SELECT * FROM CAPTURA_PRUEBA WHERE ID = 1");
        // OLD_ID locates the row by the key it had before the edit. CLAVE, ELEM_ID and NOMBRE are
        // updated together because the name edit writes all three.
        d->UpdateSQL().SetText(
            "UPDATE CAPTURA_PRUEBA SET NOMBRE = :NOMBRE, ELEM_ID = :ELEM_ID, CLAVE = :CLAVE, CANTIDAD = :CANTIDAD, "
            "SUCURSAL = :SUCURSAL, SUCURSAL_ID = :SUCURSAL_ID WHERE ID = :OLD_ID");
        return d;
    }

    static inline std::unique_ptr<test::FbDatabases> dbs_;
    TbrlDADatabase empresa_;
    // Declared after the database, so it is destroyed before the connection it works on.
    TbrlDATransaction t_;
};

// Follows one integer field through both dataset states: while browsing a key press is undone,
// while editing the text changes but reaches the field only when the focus leaves.
TEST_F(ControlesDb, BoundEditPastesNumbersOnlyAndResetsWhileBrowsing) {
    auto cap = Captura();
    QWidget w;
    auto* e = new TbrlDBEdit(&w);
    auto* otro = new TbrlDBEdit(&w);
    e->SetDataField(cap.get(), "CANTIDAD");
    Activa(w);
    e->setFocus();
    EXPECT_EQ(e->text(), "5");
    QTest::keyClick(e, '7');  // browsing: the field's value comes back
    EXPECT_EQ(e->text(), "5");
    cap->Edit();
    // With everything selected a paste replaces the whole text. "12a" is refused as a unit, so "5"
    // stays and not even the digits "12" get in; "34" then replaces it.
    e->selectAll();
    QApplication::clipboard()->setText("12a");
    e->Pegar();
    EXPECT_EQ(e->text(), "5");
    QApplication::clipboard()->setText("34");
    e->selectAll();
    e->Pegar();
    EXPECT_EQ(e->text(), "34");
    // The beep counter runs for the whole process, so only the difference counts: "e" and "+" are
    // two refused keys and give two beeps.
    const int antes = BeepsEmitidos();
    QTest::keyClicks(e, "e+");  // not in an integer field
    EXPECT_EQ(BeepsEmitidos() - antes, 2);
    // Leaving the edit is what moves the text "34" into the field; the dataset is still in edit
    // state and is cancelled right after, so nothing is stored.
    SalDe(otro);
    EXPECT_EQ(cap->FieldByName("CANTIDAD").AsInteger(), 34);
    cap->Cancel();
}

TEST_F(ControlesDb, SelectorHidesHiddenElementsAndKeepsUnknownTexts) {
    // Messages are collected here instead of waiting for a user, and the text of the last one can
    // be compared.
    ui::ScopedMessageSink sink;
    auto cat = Abre("SELECT * FROM ELEMENTOS_NOMBRE ORDER BY NOMBRE");
    QWidget w;
    auto* s = new TbrlSelector(&w);
    auto* otro = new TbrlDBEdit(&w);
    s->LookupTable = cat.get();
    s->LookupField = "ELEM_ID";
    // One entry per shown column, its parts separated by tabs, with the field name first and the
    // title last.
    s->Selected = {"NOMBRE\t30\tNombre"};
    s->Inicializa();
    // The catalogue has five elements and one of them, "Ana Oculta", is hidden: four entries now,
    // five once the menu item that shows hidden ones has been triggered.
    EXPECT_EQ(s->count(), 4);
    EXPECT_EQ(s->findText("Ana Oculta"), -1);
    s->PreparaMenu();
    EXPECT_TRUE(s->FMenuItemCtxMostrarOcultos->isVisible());
    s->FMenuItemCtxMostrarOcultos->trigger();
    EXPECT_EQ(s->count(), 5);
    EXPECT_FALSE(s->FMenuItemCtxMostrarOcultos->icon().isNull());
    EXPECT_EQ(s->MenuActual(), s->FPopupMenuCtx);  // without a business object

    Activa(w);
    s->setFocus();
    s->setEditText("Luis Pérez");
    EXPECT_TRUE(s->DatoExiste());
    // Value gives the LookupField of the element whose name is in the edit, as text: "Luis Pérez"
    // is element 2.
    EXPECT_EQ(s->Value(), "2");
    s->setEditText("Nadie");
    SalDe(otro);
    EXPECT_TRUE(s->hasFocus());  // mandatory: an unknown text keeps the focus
    // With the optional flag set an empty text may be left, so the focus now reaches the other
    // edit.
    s->DatoOpcional = true;
    s->setEditText("");
    SalDe(otro);
    EXPECT_TRUE(otro->hasFocus());

    // Without a business object assigned the selector reports the problem as a message rather than
    // an exception, unlike the closed catalogue below.
    s->AbrirObjeto(false);
    EXPECT_EQ(sink->Last().Text, "No esta asignado el objeto Brelanto (TbrlDataObject)");
    // Inicializa reads the catalogue, so the dataset has to be open at that moment; on a closed
    // one it throws.
    cat->Close();
    try {
        s->Inicializa();
        FAIL();
    } catch (const TbrlException& e) {
        EXPECT_STREQ(e.what(), "Error en Selector: LookupDataSet está incactivo");
    }
}

TEST_F(ControlesDb, GridSearchesByTypingWithPauseAndCap) {
    std::int64_t ahora = 1000;
    // The search clock is replaced by a variable, so the pause can be passed without waiting. The
    // function is static and refers to a local of this test, so it must be reset before the test
    // ends; otherwise a later search would read a variable that is gone.
    TbrlDBGrid::SetRelojBusqueda([&] { return ahora; });
    auto nombres = Abre("SELECT NOMBRE, ELEM_ID FROM ELEMENTOS_NOMBRE ORDER BY ELEM_ID");
    TbrlDBGrid g;
    g.SetDataSet(nombres.get());
    g.setCurrentIndex(g.model()->index(0, 0));
    // Feeds one character at a time, as typing does, since the search text grows by one with each
    // key that still finds a match.
    auto teclea = [&](const QString& s) {
        for (QChar c : s) g.ProcessSearchKey(c);
    };
    // Matching ignores case: "pí" finds "Pía O'Neil", element 3, and moves the dataset there along
    // with the grid.
    teclea("pí");
    EXPECT_EQ(g.SearchText(), "pí");
    EXPECT_EQ(nombres->FieldByName("ELEM_ID").AsInteger(), 3);
    teclea("x");  // no match: the text stays
    EXPECT_EQ(g.SearchText(), "pí");
    // One unit more than the allowed pause, so the next key starts a new search. Without the step
    // "l" would be added to "pí" and refused like the "x".
    ahora += TbrlDBGrid::kPausaBusqueda + 1;
    teclea("l");  // after the pause a new search
    EXPECT_EQ(g.SearchText(), "l");
    EXPECT_EQ(nombres->FieldByName("ELEM_ID").AsInteger(), 2);
    // Character 27 is Escape. It clears the search text but leaves the selection where it was:
    // element 2 is the second row when ordered by ELEM_ID, so the row index is 1.
    g.ProcessSearchKey(QChar(27));
    EXPECT_EQ(g.SearchText(), "");
    EXPECT_EQ(g.currentIndex().row(), 1);

    // RDB$DATABASE holds exactly one row, which makes this a one-row result. Its 40 letters are
    // longer than the 33 keys sent, so the last key would still match and only the length cap can
    // refuse it.
    auto largos = Abre("SELECT CAST('" + std::string(40, 'a') + "' AS VARCHAR(40)) AS NOMBRE FROM RDB$DATABASE");
    TbrlDBGrid g2;
    g2.SetDataSet(largos.get());
    g2.setCurrentIndex(g2.model()->index(0, 0));
    for (int i = 0; i < 33; ++i) g2.ProcessSearchKey('a');
    EXPECT_EQ(g2.SearchText().size(), 32u);  // the 33rd is ignored

    auto folios = Abre("SELECT FOLIO, NOMBRE FROM FOLIOS_PRUEBA ORDER BY FOLIO");
    TbrlDBGrid g3;
    g3.SetDataSet(folios.get());
    g3.setCurrentIndex(g3.model()->index(0, 0));
    // The search runs on the current column, a number here: "1" followed by "2" lands on the folio
    // whose name is "doce".
    g3.ProcessSearchKey('1');
    g3.ProcessSearchKey('2');
    EXPECT_EQ(folios->FieldByName("NOMBRE").AsString(), "doce");
    // Puts the normal clock back before the captured variable goes out of scope.
    TbrlDBGrid::SetRelojBusqueda(nullptr);
}

// Adds what a name search needs: the business object and two datasets on the fixture's connection
// and transaction, one for the name edits and one for the search dialog. They are members, so they
// outlive the edits a test creates and points at them.
class NombreDb : public ControlesDb {
protected:
    void SetUp() override {
        // The base part connects the database and starts the transaction that the datasets below
        // are attached to.
        ControlesDb::SetUp();
        lookup_.SetDatabase(&empresa_);
        lookup_.SetTransaction(&t_);
        lookup_.SetNombreElemento("elemento");
        elementos_.SetDatabase(&empresa_);
        elementos_.SetTransaction(&t_);
    }
    // The Lookup fields name columns of the catalogue; DataFieldId and DataFieldClave name the
    // columns of the edited record that receive the id and the key. Inicializa comes last because
    // it works from these settings.
    void Prepara(TbrlDBEditNombre& e) {
        e.DataObject = &obj_;
        e.LookupDataSet = &lookup_;
        e.LookupDataField = "NOMBRE";
        e.LookupDataFieldId = "ELEM_ID";
        e.DataFieldId = "ELEM_ID";
        e.DataFieldClave = "CLAVE";
        e.Inicializa();
    }
    Elemento obj_;
    TbrlIBDataSet lookup_, elementos_;
};

// Leaves the same edit three times: with a known name, with an unknown one and with an empty text.
// Only the unknown one holds the focus, and it leaves the record as the previous step wrote it.
TEST_F(NombreDb, LeavingWritesTheElementOrGivesTheHint) {
    ui::ScopedMessageSink sink;
    auto cap = Captura();
    QWidget w;
    auto* e = new TbrlDBEditNombre(&w);
    auto* otro = new TbrlDBEdit(&w);
    Prepara(*e);
    e->SetDataField(cap.get(), "NOMBRE");
    EXPECT_EQ(e->FmiBuscar->text(), "&Buscar elemento");
    Activa(w);
    cap->Edit();
    e->setFocus();
    // The surrounding blanks are dropped before the search and the apostrophe belongs to the name,
    // so the record receives "Pía O'Neil", id 3 and key "P3".
    e->setText("  Pía O'Neil ");
    SalDe(otro);
    EXPECT_EQ(cap->FieldByName("NOMBRE").AsString(), "Pía O'Neil");
    EXPECT_EQ(cap->FieldByName("ELEM_ID").AsInteger(), 3);
    EXPECT_EQ(cap->FieldByName("CLAVE").AsString(), "P3");
    EXPECT_EQ(e->FieldId, 3);

    e->setFocus();
    // The quotes are part of the name searched for. If the text were pasted into the SQL the
    // condition would hold for every row; as it is, no element matches and id 3 remains.
    e->setText("x' OR '1'='1");
    SalDe(otro);
    EXPECT_TRUE(e->hasFocus());
    EXPECT_EQ(sink->Last().Text, "Para buscar el elemento por medio del nombre oprima la tecla F4.");
    EXPECT_EQ(cap->FieldByName("ELEM_ID").AsInteger(), 3);

    // An empty text clears name, id and key together, so no id stays behind without its name, and
    // the edit marks the absence of an element with -1.
    e->setText("");
    SalDe(otro);
    EXPECT_TRUE(cap->FieldByName("NOMBRE").IsNull());
    EXPECT_TRUE(cap->FieldByName("ELEM_ID").IsNull());
    EXPECT_TRUE(cap->FieldByName("CLAVE").IsNull());
    EXPECT_EQ(e->FieldId, -1);
    cap->Cancel();
}

// Runs f on the modal search dialog once it shows.
void EnDialogo(std::function<void(TBusquedaNombreForm&)> f) {
    // Has to be called before the blocking call that shows the dialog: the timer fires once an
    // event loop runs, which is then the dialog's own. The function is copied into the timer, but
    // what it captures by reference must still be alive, as the locals of the blocked caller are.
    QTimer::singleShot(0, [f] {
        auto* d = dynamic_cast<TBusquedaNombreForm*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        f(*d);
    });
}

// Each case opens the dialog with a text, searches, lists what was found and closes it. The table
// covers the check boxes as well as characters with a meaning in SQL: the apostrophe and the
// percent sign are looked up literally.
TEST_F(NombreDb, DialogSearchesWithTheTypedWordsAsParameters) {
    const struct {
        const char* texto;
        // The flags set the whole-words box, the case-sensitive box and the last argument of the
        // search. With ocultos true the hidden elements are left out: "ana" gives only "Ana
        // López", and with false "Ana Oculta" as well.
        bool palabras, mayMin, ocultos;
        std::vector<std::string> nombres;
    } casos[] = {
        {"ana", false, false, true, {"Ana López"}},
        {"ana", false, false, false, {"Ana López", "Ana Oculta"}},
        {"ana", false, true, true, {}},
        {"pérez", true, false, true, {"Luis Pérez"}},
        {"o'neil", true, false, true, {"Pía O'Neil"}},
        {"100%", true, false, true, {"Zoe 100%"}},
        {"x' OR '1'='1", false, false, true, {}},
        {"", false, false, true, {}},
    };
    for (const auto& c : casos) {
        std::vector<std::string> vistos;
        EnDialogo([&](TBusquedaNombreForm& d) {
            d.chkbxWords->setChecked(c.palabras);
            d.chkbxMayMin->setChecked(c.mayMin);
            // The dialog already holds the text given to the call, so setting the check boxes is
            // enough before searching. For the empty text no search is started, which checks that
            // the dialog opens without any rows.
            if (*c.texto) d.BuscarElementos();
            for (d.FDataSet->First(); !d.FDataSet->Eof(); d.FDataSet->Next())
                vistos.push_back(d.FDataSet->FieldByName("NOMBRE").AsString());
            // Goes back to the first row after the listing, because accepting returns the current
            // element and the test expects the first name.
            d.FDataSet->First();
            // The accept button is enabled only when there is an element to accept, so a case
            // without results has to end with cancel.
            if (d.btnAceptar->isEnabled())
                d.btnAceptar->click();
            else
                d.btnCancelar->click();
        });
        int id = -1;
        std::string clave, nombre;
        const int r = BuscaElementoPorNombre(nullptr, &elementos_, {}, &obj_, "ELEM_ID", "CLAVE", "NOMBRE", c.texto, {},
                                             id, clave, nombre, "", true, c.ocultos);
        EXPECT_EQ(vistos, c.nombres) << c.texto;
        // The call returns 1 when the dialog is accepted and 2 when it is cancelled.
        EXPECT_EQ(r, c.nombres.empty() ? 2 : 1) << c.texto;
        if (!c.nombres.empty()) { EXPECT_EQ(nombre, c.nombres.front()); }
        // The dataset comes back closed after either outcome, so the same one can serve the next
        // case.
        EXPECT_FALSE(elementos_.Active());
    }
}

// Runs the dialog for two users in turn, each step checking the boxes as they open before changing
// them. A value set in one step must therefore show in that user's next step if it was accepted,
// and must not if it was cancelled.
TEST_F(NombreDb, SearchOptionsAreStoredPerUserAndTableOnAcceptOnly) {
    TbrlDADatabase config;
    // The options live in the configuration database, apart from the company data, so they need
    // their own connection.
    uitest::Conecta(config, dbs_->Config());
    auto reg = CreaRegistryConfig(&config);
    ASSERT_NE(reg, nullptr);
    // The key is the process's user and system, as the program sets them at start; the
    // per-user prefix of the registry stays empty.
    const TbrlValoresProceso antes = ValoresProceso();
    ValoresProcesoInicio().NombreSistema = "Nómina";
    ASSERT_TRUE(PrefijoRegistroUsuario.empty());
    // Traced for ANA: step 1 stores case on and words off. Step 2 sets the opposite but cancels,
    // so step 3 still opens with on and off, then stores off and on, which step 5 finds. LUIS
    // starts with both off in step 4 although ANA has stored values by then.
    const struct {
        const char* usuario;
        bool mayMinVisto, posVisto;  // as the dialog opens
        bool mayMin, pos, acepta;    // then set, and the dialog closed
    } pasos[] = {
        {"ANA", false, false, true, false, true},
        {"ANA", true, false, false, true, false},  // cancelled: nothing stored
        {"ANA", true, false, false, true, true},
        {"LUIS", false, false, true, true, true},   // another user of the company has his own
        {"ANA", false, true, false, true, true},
        {"LUIS", true, true, true, false, false},
    };
    for (const auto& p : pasos) {
        SCOPED_TRACE(std::string(p.usuario) + (p.acepta ? " acepta" : " cancela"));
        // The user is part of the key under which the options are kept, so the name must be set
        // before the dialog opens.
        ValoresProcesoInicio().NombreUsuario = p.usuario;
        bool mayMin = false, pos = false;
        EnDialogo([&](TBusquedaNombreForm& d) {
            mayMin = d.chkbxMayMin->isChecked();
            pos = d.chkbxWords->isChecked();
            d.chkbxMayMin->setChecked(p.mayMin);
            d.chkbxWords->setChecked(p.pos);
            // Accepting needs a found element, so every step searches first, also those that will
            // cancel.
            d.BuscarElementos();
            if (p.acepta) {
                ASSERT_TRUE(d.btnAceptar->isEnabled());
                d.btnAceptar->click();
            } else {
                d.btnCancelar->click();
            }
        });
        int id = -1;
        std::string clave, nombre;
        // "Ana" is written with its capital on purpose: some steps switch the case-sensitive
        // search on, and "ana" would then find nothing and leave the accept button disabled.
        BuscaElementoPorNombre(nullptr, &elementos_, {}, &obj_, "ELEM_ID", "CLAVE", "NOMBRE", "Ana", {}, id, clave,
                               nombre, "", true, true);
        EXPECT_EQ(mayMin, p.mayMinVisto);
        EXPECT_EQ(pos, p.posVisto);
    }
    // The key is made of user, system, "Buscar elemento" and table. Its values are the last
    // accepted ones: 0 and 1 for ANA, 1 and 1 for LUIS, whose last step was cancelled.
    ASSERT_TRUE(reg->OpenKey("\\ANA\\Nómina\\Buscar elemento\\ELEMENTOS_NOMBRE", false));
    EXPECT_EQ(reg->ReadString("MayMin"), "0");
    EXPECT_EQ(reg->ReadString("Pos"), "1");
    ASSERT_TRUE(reg->OpenKey("\\LUIS\\Nómina\\Buscar elemento\\ELEMENTOS_NOMBRE", false));
    EXPECT_EQ(reg->ReadString("MayMin"), "1");
    EXPECT_EQ(reg->ReadString("Pos"), "1");
    // User and system names are process-wide, so the earlier values are put back for the tests
    // that follow.
    ValoresProcesoInicio() = antes;
    LimpiaRegistryConfig();
}

TEST_F(NombreDb, PicturesAndTheirDefinition) {
    int id;
    std::string clave, nombre;
    // The picture definition must have exactly two parts separated by a semicolon; one part or
    // three make the call throw. No dialog handler is scheduled, so the exception has to come
    // before a dialog is shown.
    for (const char* mala : {"ELEM", "ELEM;FOTO;X"}) {
        EXPECT_THROW(BuscaElementoPorNombre(nullptr, &elementos_, {}, &obj_, "ELEM_ID", "", "NOMBRE", "a", {}, id, clave,
                                            nombre, mala, false, true),
                     TbrlException)
            << mala;
    }
    // A picture of element 2 for the main type.
    QImage img(8, 6, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer b(&png);
    img.save(&b, "PNG");
    TbrlDAQuery ins;
    ins.SetDatabase(&empresa_);
    ins.SetTransaction(&t_);
    ins.SelectSQL() << "INSERT INTO IMAGENES_ELEM VALUES (1, 2, :IMAGEN)";
    // The picture travels as a binary parameter. The row stays uncommitted, and the dialog sees it
    // because its dataset uses the same transaction; the rollback removes it afterwards.
    ins.ParamByName("IMAGEN").SetValue(db::Value::FromBytes(png.toStdString()));
    ins.ExecQuery();
    bool vista = false, sinImagen = false;
    EnDialogo([&](TBusquedaNombreForm& d) {
        // The pictures box is offered because the call passes a definition; ticking it widens the
        // dialog to 640 and fills the selector of picture types.
        EXPECT_TRUE(d.chkbxImg->isVisible());
        d.chkbxImg->setChecked(true);
        EXPECT_EQ(d.width(), 640);
        EXPECT_EQ(d.slctrTiposImg->currentText(), "Frente");
        // "luis" finds element 2, the one with the picture inserted above, and its width of 8
        // identifies it.
        d.edtBuscar->setText("luis");
        d.BuscarElementos();
        vista = d.imgImagen->pixmap().width() == 8;  // smaller than its frame: not stretched
        d.edtBuscar->setText("ana");
        d.BuscarElementos();
        // The element found for "ana" has no picture, so the label saying so must appear in place
        // of the previous image.
        sinImagen = !d.lblNoReg->isHidden();
        d.btnCancelar->click();
    });
    BuscaElementoPorNombre(nullptr, &elementos_, {}, &obj_, "ELEM_ID", "", "NOMBRE", "", {}, id, clave, nombre,
                           "ELEM;FOTO", false, true);
    EXPECT_TRUE(vista);
    EXPECT_TRUE(sinImagen);
}

// Adds nothing to the base, but as a suite of its own it gets freshly built databases, which keeps
// the branch rows committed here away from the other suites.
class SucursalesDb : public ControlesDb {};

// Flattens the tree into one path per node, parents before children. Each call hands its own path
// plus a slash to the children, so Norte under Matriz becomes "Matriz/Norte" and a top-level node
// has no slash.
QStringList Arbol(const QTreeWidget& t) {
    QStringList r;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(QTreeWidgetItem*, QString)> recorre = [&](QTreeWidgetItem* n, QString pre) {
        r << pre + n->text(0);
        for (int i = 0; i < n->childCount(); ++i) recorre(n->child(i), pre + n->text(0) + "/");
    };
    for (int i = 0; i < t.topLevelItemCount(); ++i) recorre(t.topLevelItem(i), "");
    return r;
}

// An empty user gets the full tree. For ANA a branch whose parent she may not see moves to the top
// level: Monterrey hangs from Norte in the full tree but stands alone in hers, and Saltillo below
// it is left out.
TEST_F(SucursalesDb, TreeShowsOnlyTheUsersBranches) {
    const struct {
        const char* usuario;
        QStringList arbol;
    } casos[] = {
        {"", {"Matriz", "Matriz/Norte", "Matriz/Norte/Monterrey", "Matriz/Norte/Monterrey/Saltillo", "Matriz/Sur",
              "Otra", "Otra/Otra hija"}},
        {"ANA", {"Matriz", "Matriz/Sur", "Monterrey", "Otra hija"}},
        {"NADIE", {}},
    };
    for (const auto& c : casos) {
        // A new edit for each user, since an edit loads its tree once and would keep the first
        // user's branches.
        TbrlDBEditSucursales e;
        e.Usuario = c.usuario;
        e.SetDatabase(&empresa_);
        e.Inicializa();
        QStringList a = Arbol(*e.Arbol());
        EXPECT_EQ(a, c.arbol) << c.usuario;
    }
    // Without a database Inicializa throws instead of leaving an empty tree, which would look like
    // a user without branches.
    TbrlDBEditSucursales sin;
    try {
        sin.Inicializa();
        FAIL();
    } catch (const TbrlException& e) {
        EXPECT_STREQ(e.what(), "Error en EditSucursalesBrl: La base de datos no ha sido asignada");
    }
}

TEST_F(SucursalesDb, NamesOutsideTheTreeKeepTheFocus) {
    ui::ScopedMessageSink sink;
    QWidget w;
    auto* e = new TbrlDBEditSucursales(&w);
    auto* otro = new TbrlDBEdit(&w);
    e->Usuario = "ANA";
    e->SetDatabase(&empresa_);
    e->Inicializa();
    Activa(w);
    e->setFocus();
    e->setText("Norte");  // exists, but not for ANA
    SalDe(otro);
    EXPECT_TRUE(e->hasFocus());
    EXPECT_EQ(sink->Last().Text, "Para buscar la sucursal por medio del nombre oprima la tecla F4.");
    // Monterrey is in ANA's tree although its parent is not, so it is accepted and leaving the
    // edit fills in its id and type.
    e->setText("Monterrey");
    SalDe(otro);
    EXPECT_TRUE(otro->hasFocus());
    EXPECT_EQ(e->FieldId(), 4);
    EXPECT_EQ(e->TipoElemento(), "S");
    e->setFocus();
    e->setText("");
    SalDe(otro);
    EXPECT_TRUE(e->hasFocus());  // required
    e->DatoOpcional = true;
    // The edit took the focus back in the previous attempt, so this leaves it a second time with
    // the same empty text; only the optional flag has changed.
    SalDe(otro);
    EXPECT_TRUE(otro->hasFocus());

    // Loaded once: a branch added later shows only in a new edit.
    TbrlDAQuery ins;
    ins.SetDatabase(&empresa_);
    ins.SetTransaction(&t_);
    ins.SelectSQL() << "INSERT INTO SUCURSALES VALUES (20, 1, 'Nueva', 'S')";
    ins.ExecQuery();
    TbrlDAQuery ins2;
    ins2.SetDatabase(&empresa_);
    ins2.SetTransaction(&t_);
    ins2.SelectSQL() << "INSERT INTO SUCURSALES_VISIBLES VALUES ('ANA', 20)";
    ins2.ExecQuery();
    // The edits are given a database but no transaction, so the new branch is committed rather
    // than left pending in the test's own. Retaining keeps that transaction usable for the
    // deletions below.
    t_.CommitRetaining();
    e->setText("Nueva");
    // The first edit still answers from the tree it loaded before the insertion, so the new branch
    // does not exist for it.
    EXPECT_FALSE(e->NombreExiste(false));
    TbrlDBEditSucursales nuevo;
    nuevo.Usuario = "ANA";
    nuevo.SetDatabase(&empresa_);
    nuevo.setText("Sur");
    nuevo.SetFieldId(3);  // loads the tree and takes the type of the named node
    EXPECT_EQ(nuevo.TipoElemento(), "R");
    nuevo.setText("Nueva");
    EXPECT_TRUE(nuevo.NombreExiste(false));
    // The commit above puts these rows beyond the rollback in TearDown, so they are deleted by
    // hand, the permission before the branch it refers to.
    TbrlDAQuery del;
    del.SetDatabase(&empresa_);
    del.SetTransaction(&t_);
    del.SelectSQL() << "DELETE FROM SUCURSALES_VISIBLES WHERE SUCURSAL_ID = 20";
    del.ExecQuery();
    TbrlDAQuery del2;
    del2.SetDatabase(&empresa_);
    del2.SetTransaction(&t_);
    del2.SelectSQL() << "DELETE FROM SUCURSALES WHERE SUCURSAL_ID = 20";
    del2.ExecQuery();
    // Makes the deletions permanent and ends the transaction, so TearDown finds none active and
    // skips its rollback.
    t_.Commit();
}

// A row appended but left empty must vanish on Tab and on Escape alike. The table keeps its three
// rows throughout.
TEST_F(ControlesDb, DetailGridLeavesAndDiscardsAnEmptyNewRow) {
    auto folios = Abre("SELECT FOLIO, NOMBRE FROM FOLIOS_PRUEBA ORDER BY FOLIO");
    QWidget w;
    auto* antes = new TbrlDBEdit(&w);
    auto* g = new TbrlDBGridDetalle(&w);
    // Qt's default tab order follows creation, so this edit, made after the grid, is where Tab
    // leads when the grid lets the focus go.
    auto* despues = new TbrlDBEdit(&w);
    g->SetDataSet(folios.get());
    // The exit column: Tab on it with nothing typed in a new row ends the entry and leaves the
    // grid.
    g->CampoSalida = "FOLIO";
    g->Inicializa();
    Activa(w);
    g->setFocus();
    g->setCurrentIndex(g->model()->index(0, 0));

    QTest::keyClick(g, Qt::Key_Insert);  // Insert alone never inserts
    EXPECT_EQ(folios->State(), db::DatasetState::Browse);
    folios->Append();  // a fresh row, nothing typed yet
    QTest::keyClick(g, Qt::Key_Tab);  // nothing typed in the exit column: the row goes, so does the focus
    EXPECT_EQ(folios->State(), db::DatasetState::Browse);
    EXPECT_EQ(folios->RecordCount(), 3);
    EXPECT_TRUE(despues->hasFocus());

    g->setFocus();
    folios->Append();
    QTest::keyClick(g, Qt::Key_Escape);
    EXPECT_EQ(folios->State(), db::DatasetState::Browse);
    g->PreparaMenu();
    EXPECT_TRUE(g->FMenuItemInsertar->isEnabled());
    EXPECT_TRUE(g->FMenuItemEliminar->isEnabled());
    g->SetNoEditable(true);
    // The enabled state is worked out when the menu is prepared, so it has to be prepared again
    // after the grid becomes read-only.
    g->PreparaMenu();
    EXPECT_FALSE(g->FMenuItemInsertar->isEnabled());
    EXPECT_EQ(PopupMenuDe(g), g->FPopupMenuStd);
    (void)antes;
}

// Keys and texts typed into whatever has the focus (the grid or its cell editor):
// "<Down>", "<Up>", "<Tab>", "<Enter>", "<Esc>", "<C-Ins>", "<Ins>", "<F2>", "<BS>", "<F4>",
// "<A-Down>", "<A-Up>", "<Right>";
// "<pinta>" paints the grid;
// any other word is typed.
void Teclea(QWidget* grid, const std::string& pasos) {
    // Steps are separated by blanks, so a typed text cannot contain one; names with blanks have to
    // be set on the control directly.
    std::istringstream in(pasos);
    std::string p;
    const std::map<std::string, std::pair<Qt::Key, Qt::KeyboardModifiers>> teclas = {
        {"<Down>", {Qt::Key_Down, Qt::NoModifier}},   {"<Up>", {Qt::Key_Up, Qt::NoModifier}},
        {"<Tab>", {Qt::Key_Tab, Qt::NoModifier}},     {"<Enter>", {Qt::Key_Return, Qt::NoModifier}},
        {"<Esc>", {Qt::Key_Escape, Qt::NoModifier}},  {"<C-Ins>", {Qt::Key_Insert, Qt::ControlModifier}},
        {"<Ins>", {Qt::Key_Insert, Qt::NoModifier}},  {"<F2>", {Qt::Key_F2, Qt::NoModifier}},
        {"<BS>", {Qt::Key_Backspace, Qt::NoModifier}},  {"<F4>", {Qt::Key_F4, Qt::NoModifier}},
        {"<A-Down>", {Qt::Key_Down, Qt::AltModifier}}, {"<A-Up>", {Qt::Key_Up, Qt::AltModifier}},
        {"<Right>", {Qt::Key_Right, Qt::NoModifier}},
    };
    while (in >> p) {
        // The focus is looked up again for every step, because a key may have opened or closed a
        // cell editor. The grid is used when nothing has the focus.
        QWidget* foco = QApplication::focusWidget() ? QApplication::focusWidget() : grid;
        if (p == "<pinta>") {
            (void)grid->grab();
        } else if (auto t = teclas.find(p); t != teclas.end()) {
            QTest::keyClick(foco, t->second.first, t->second.second);
        } else {
            for (QChar ch : QString::fromStdString(p)) {  // the first key may open an editor
                // Looked up again for each character too: in "tres" the "t" goes to the grid and
                // opens the editor, and "res" must go to that editor.
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : grid, ch.toLatin1());
                QApplication::processEvents();
            }
        }
        // Lets queued work, such as closing an editor or moving the focus, finish before the next
        // step looks for its target.
        QApplication::processEvents();
    }
}

// Every case starts from the same two stored rows, plays its keys and compares three things: the
// dataset's state, the rows in the table and the rows in the view. Cases that end in Insert check
// that a refused row stays open for correction.
TEST_F(ControlesDb, DetailGridInsertsEditsAndPostsRowsInPlace) {
    struct Caso {
        const char* nombre;
        int fila, columna;  // the starting cell
        const char* pasos;
        db::DatasetState estado;  // of the dataset afterwards
        // Each row is its id, name and amount separated by blanks and closed by a bar. A NULL
        // amount leaves the blank with nothing after it, as in "2 dos |".
        const char* guardados;     // the stored rows
        const char* mensaje;       // part of the error shown, "" for none
    };
    // Traced for the first case: Down on the second of two rows opens a third, the typed values
    // fill its cells from left to right, and Up leaves the row, which posts it as "3 tres 30".
    const Caso casos[] = {
        {"Down past the last row, typed, Up posts", 1, 0, "<Down> 3 <Tab> tres <Tab> 30 <Up>", db::DatasetState::Browse,
         "1 uno 10|2 dos 20|3 tres 30|", ""},
        {"the pending row survives painting", 1, 0, "<Down> 3 <pinta> <Tab> tres <pinta> <Tab> 30 <pinta> <Up>",
         db::DatasetState::Browse, "1 uno 10|2 dos 20|3 tres 30|", ""},
        {"Ctrl+Insert, Enter as Tab; Enter past the end posts and opens an empty row that Esc drops", 0, 0,
         "<C-Ins> 4 <Enter> cuatro <Enter> 40 <Enter> <Esc>", db::DatasetState::Browse,
         "1 uno 10|2 dos 20|4 cuatro 40|", ""},
        {"Insert alone inserts nothing", 0, 0, "<Ins>", db::DatasetState::Browse, "1 uno 10|2 dos 20|", ""},
        {"a cell edited in place, posted on leaving the row", 0, 1, "UNO <Down>", db::DatasetState::Browse,
         "1 UNO 10|2 dos 20|", ""},
        {"an emptied number stores NULL", 1, 2, "<F2> <BS> <Up>", db::DatasetState::Browse, "1 uno 10|2 dos |", ""},
        {"Enter on the last cell of an untouched row opens a new row; Down on it leaves", 1, 2, "<Enter> <Down>",
         db::DatasetState::Browse, "1 uno 10|2 dos 20|", ""},
        {"Esc in the editor keeps the old text", 0, 1, "xx <Esc> <Down>", db::DatasetState::Browse, "1 uno 10|2 dos 20|",
         ""},
        {"Esc after a written cell cancels the edit", 0, 1, "xx <Tab> 99 <Esc> <Down>", db::DatasetState::Browse,
         "1 uno 10|2 dos 20|", ""},
        {"an empty new row is dropped on Up", 1, 0, "<Down> <Up>", db::DatasetState::Browse, "1 uno 10|2 dos 20|", ""},
        {"an empty new row is dropped on Tab at the exit column", 1, 0, "<Down> <Tab>", db::DatasetState::Browse,
         "1 uno 10|2 dos 20|", ""},
        {"a required field left empty keeps the row pending", 1, 0, "<Down> 5 <Tab> <Tab> 50 <Up>",
         db::DatasetState::Insert, "1 uno 10|2 dos 20|", "El campo 'NOMBRE' debe tener un valor."},
        {"a key already stored keeps the row pending", 1, 0, "<Down> 1 <Tab> otro <Up>", db::DatasetState::Insert,
         "1 uno 10|2 dos 20|", "No se pudo guardar el renglón"},
        {"a text in a number column is refused, the editor stays", 0, 2, "abc <Down>", db::DatasetState::Browse,
         "1 uno 10|2 dos 20|", "El valor no es válido"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        ui::ScopedMessageSink sink;
        auto d = Abre("SELECT ID, NOMBRE, CANTIDAD FROM RENGLONES_PRUEBA ORDER BY ID");
        d->InsertSQL().SetText("INSERT INTO RENGLONES_PRUEBA (ID, NOMBRE, CANTIDAD) VALUES (:ID, :NOMBRE, :CANTIDAD)");
        // The id itself can be edited in the grid, so the statement sets the new one and finds the
        // row by the old one.
        d->UpdateSQL().SetText(
            "UPDATE RENGLONES_PRUEBA SET ID = :ID, NOMBRE = :NOMBRE, CANTIDAD = :CANTIDAD WHERE ID = :OLD_ID");
        QWidget w;
        auto* g = new TbrlDBGridDetalle(&w);
        auto* despues = new TbrlDBEdit(&w);
        g->SetDataSet(d.get());
        g->CampoSalida = "ID";
        g->Inicializa();
        Activa(w);
        g->setFocus();
        g->setCurrentIndex(g->model()->index(c.fila, c.columna));
        // Brings the dataset to the same row as the grid's current cell, so the keys start with
        // both in step whatever the index change did.
        d->First();
        d->MoveBy(c.fila);
        Teclea(g, c.pasos);
        EXPECT_EQ(d->State(), c.estado);
        if (*c.mensaje) {
            ASSERT_GE(sink->Count(), 1u);
            EXPECT_NE(sink->Last().Text.find(c.mensaje), std::string::npos) << sink->Last().Text;
        } else {
            EXPECT_EQ(sink->Count(), 0u) << sink->Last().Text;
        }
        // RecNo counts from one and grid rows from zero, hence the subtraction. The row counts
        // must agree too, as the pending row belongs to both.
        if (d->State() == db::DatasetState::Insert) {  // the view stays on the pending row
            EXPECT_EQ(g->currentIndex().row(), d->RecNo() - 1);
            EXPECT_EQ(g->model()->rowCount(), d->RecordCount());
        }
        if (std::string(c.mensaje).find("'NOMBRE'") != std::string::npos) {
            EXPECT_EQ(g->currentIndex().column(), 1);  // on the empty required cell
        }
        // A pending row would show in the view but not in the table, so it is dropped before the
        // two are compared.
        if (d->State() != db::DatasetState::Browse) d->Cancel();
        // What the view shows is what the dataset holds.
        g->Recarga();
        std::string vista;
        // Builds the view's text in the same format as the query below, so the two strings can be
        // compared directly.
        for (int r = 0; r < g->model()->rowCount(); ++r) {
            for (int k = 0; k < 3; ++k)
                vista += g->model()->index(r, k).data().toString().toStdString() + (k < 2 ? " " : "|");
        }
        TbrlDAQuery q;
        q.SetDatabase(&empresa_);
        q.SetTransaction(&t_);
        // In Firebird joining a NULL to a text makes the whole result NULL, so an empty amount is
        // turned into an empty text first.
        q.SelectSQL() << "SELECT ID || ' ' || NOMBRE || ' ' || COALESCE(CANTIDAD, '') FROM RENGLONES_PRUEBA ORDER BY ID";
        q.Open();
        std::string guardados;
        for (; !q.Eof(); q.Next()) guardados += q.Fields(0).AsString() + "|";
        EXPECT_EQ(guardados, c.guardados);
        EXPECT_EQ(vista, guardados);
        (void)despues;
        // Restores the two original rows for the next case and starts the transaction its datasets
        // will need.
        t_.Rollback();
        t_.StartTransaction();
    }
}

// Checks the moment in between: the new row has values that are not stored yet, and the grid must
// show them beside the stored rows without posting anything.
TEST_F(ControlesDb, DetailGridShowsThePendingRowFromTheEditBuffer) {
    auto d = Abre("SELECT ID, NOMBRE, CANTIDAD FROM RENGLONES_PRUEBA ORDER BY ID");
    d->InsertSQL().SetText("INSERT INTO RENGLONES_PRUEBA (ID, NOMBRE, CANTIDAD) VALUES (:ID, :NOMBRE, :CANTIDAD)");
    QWidget w;
    w.resize(360, 160);
    auto* l = new QVBoxLayout(&w);
    auto* g = new TbrlDBGridDetalle(&w);
    l->addWidget(g);
    g->SetDataSet(d.get());
    g->CampoSalida = "ID";
    g->Inicializa();
    Activa(w);
    g->setFocus();
    g->setCurrentIndex(g->model()->index(1, 0));
    d->Last();
    // The Tab keys have written "3" and "tres" to the pending row, while the last "3" is still
    // only in the open editor; so only the first two columns are checked.
    Teclea(g, "<Down> 3 <Tab> tres <Tab> 3");  // the last cell's editor still open
    ASSERT_EQ(d->State(), db::DatasetState::Insert);
    ASSERT_EQ(g->model()->rowCount(), 3);
    EXPECT_EQ(g->model()->index(2, 0).data().toString(), "3");
    EXPECT_EQ(g->model()->index(2, 1).data().toString(), "tres");
    EXPECT_EQ(g->model()->index(1, 1).data().toString(), "dos");
    // Grabbing the window paints it, and the check that follows makes sure painting neither posts
    // nor cancels the row.
    w.grab().save(QString::fromUtf8(BRL_GALERIA_DIR) + "/grid-detalle.png");
    EXPECT_EQ(d->State(), db::DatasetState::Insert);
    // Two steps: the first Escape closes the open editor, the second drops the pending row, which
    // brings the count back to two.
    Teclea(g, "<Esc> <Esc>");
    EXPECT_EQ(d->State(), db::DatasetState::Browse);
    EXPECT_EQ(d->RecordCount(), 2);
}

// A detail grid whose columns edit through in-place controls: a date edit, a combo
// box, a catalogue selector and a calculator edit; the name stays a text column.
class ControlesRejilla {
public:
    // Both datasets must outlive this object, since the grid and the selector keep pointers to
    // them; the tests declare them first for that reason. The grid gets its dataset before the
    // controls are assigned to columns by field name.
    ControlesRejilla(TbrlDADataset& renglones, TbrlDADataset& catalogo) {
        w.resize(640, 170);
        auto* l = new QVBoxLayout(&w);
        g = new TbrlDBGridDetalle(&w);
        l->addWidget(g);
        despues = new TbrlDBEdit(&w);
        l->addWidget(despues);
        g->SetDataSet(&renglones);
        g->CampoSalida = "ID";
        g->Inicializa();
        fecha = new TbrlDBEditDate;
        tipo = new TbrlDBComboBox;
        tipo->addItems({"Alta", "Baja", "Media"});
        elem = new TbrlSelector;
        elem->LookupTable = &catalogo;
        elem->LookupField = "ELEM_ID";
        elem->Selected = {"NOMBRE\t30\tNombre"};
        // Needs the catalogue open and the settings above in place, as it fills the list from
        // them.
        elem->Inicializa();
        calc = new TbrlDBEditCalc;
        g->SetControlColumna("FECHA", fecha);
        g->SetControlColumna("tipo", tipo);  // the field's name in any case
        g->SetControlColumna("ELEM_ID", elem);
        g->SetControlColumna("CANTIDAD", calc);
    }
    QWidget w;
    // The grid and the edit below it are children of the window and are destroyed with it, so
    // these are plain pointers without ownership.
    TbrlDBGridDetalle* g;
    TbrlDBEdit* despues;
    TbrlDBEditDate* fecha;
    TbrlDBComboBox* tipo;
    TbrlSelector* elem;
    TbrlDBEditCalc* calc;
};

// Each case is played in two parts so that the open list or calendar can be checked in between.
// The result is read back from the first stored row, and the rollback undoes it before the next
// case.
TEST_F(ControlesDb, DetailGridEditsThroughInPlaceControlsAndTheirKeys) {
    struct Caso {
        const char* nombre;
        int fila, columna;    // the starting cell (ID, NOMBRE, CANTIDAD, FECHA, TIPO, ELEM_ID)
        // An empty text sends no keys at all, for the cases that begin by typing straight into the
        // cell.
        const char* abre;     // keys up to the check of an open list
        bool abierta;         // a list or calendar shows afterwards
        const char* resto;    // the keys after it
        const char* guardado; // the first stored row
        const char* mensaje;  // part of the error shown, "" for none
    };
    // Traced for the first case: the stored date is 2026-01-15, Right moves the calendar to the
    // 16th, the second F4 takes that day and closes it, and Down leaves the row, which stores it.
    // Two Rights give the 17th in the next case.
    const Caso casos[] = {
        {"F4 opens the calendar, a day later chosen with F4, stored on leaving the row", 0, 3, "<F4>", true,
         "<Right> <F4> <Down>", "1 uno 10 2026-01-16 Alta 1", ""},
        {"Alt+Down opens the calendar", 0, 3, "<A-Down>", true, "<Right> <Right> <F4> <Down>",
         "1 uno 10 2026-01-17 Alta 1", ""},
        {"Alt+Down opens the combo's list, the item below is chosen", 0, 4, "<A-Down>", true, "<Down> <Enter> <Down>",
         "1 uno 10 2026-01-15 Baja 1", ""},
        {"F4 opens the combo's list; Esc drops the choice", 0, 4, "<F4>", true, "<Down> <Enter> <Esc> <Down>",
         "1 uno 10 2026-01-15 Alta 1", ""},
        {"Alt+Up opens the selector's list, the next element's key is stored", 0, 5, "<A-Up>", true,
         "<Down> <Enter> <Down>", "1 uno 10 2026-01-15 Alta 2", ""},
        {"a name typed into the selector stores its key", 0, 5, "<F2>", false, "Zoe <Down>",
         "1 uno 10 2026-01-15 Alta 5", ""},
        {"a name not in the catalogue leaves the key", 0, 5, "<F2>", false, "Nadie <Down>",
         "1 uno 10 2026-01-15 Alta 1", ""},
        {"a number typed into the calculator edit is stored", 0, 2, "", false, "75 <Down>",
         "1 uno 75 2026-01-15 Alta 1", ""},
        {"a text refused in the calculator edit shows the field again", 0, 2, "", false, "abc <Down> <Down>",
         "1 uno 10 2026-01-15 Alta 1", "El valor no es válido"},
        {"Alt+Down on a text column is consumed: no list, no move", 0, 1, "<A-Down>", false, "<A-Up> <F4>",
         "1 uno 10 2026-01-15 Alta 1", ""},
        {"controls only opened and left keep the row as it was", 0, 3, "<F2>", false, "<Tab> <F2> <Tab> <F2> <Up>",
         "1 uno 10 2026-01-15 Alta 1", ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        ui::ScopedMessageSink sink;
        // Ordered by name, with the hidden element left out by the selector: one step down from
        // element 1, "Ana López", reaches "Luis Pérez", element 2, although "Ana Oculta" sorts
        // between them.
        auto cat = Abre("SELECT * FROM ELEMENTOS_NOMBRE ORDER BY NOMBRE");
        auto d = Abre("SELECT ID, NOMBRE, CANTIDAD, FECHA, TIPO, ELEM_ID FROM RENGLONES_PRUEBA ORDER BY ID");
        d->UpdateSQL().SetText(
            "UPDATE RENGLONES_PRUEBA SET NOMBRE = :NOMBRE, CANTIDAD = :CANTIDAD, FECHA = :FECHA, TIPO = :TIPO, "
            "ELEM_ID = :ELEM_ID WHERE ID = :OLD_ID");
        ControlesRejilla r(*d, *cat);
        Activa(r.w);
        r.g->setFocus();
        // All cases start on row 0, where opening left the dataset, so it needs no move of its own
        // here.
        r.g->setCurrentIndex(r.g->model()->index(c.fila, c.columna));
        Teclea(r.g, c.abre);
        EXPECT_EQ(QApplication::activePopupWidget() != nullptr, c.abierta);
        // The extra check is chosen by a word in the case's name, so renaming that case would
        // silently drop it.
        if (std::string(c.nombre).find("consumed") != std::string::npos) {
            EXPECT_EQ(r.g->currentIndex().row(), c.fila);
            EXPECT_TRUE(r.g->hasFocus());
        }
        Teclea(r.g, c.resto);
        // Whatever list was opened must be closed by now; one left open would take the keys of the
        // next case.
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_EQ(d->State(), db::DatasetState::Browse);
        if (*c.mensaje) {
            ASSERT_GE(sink->Count(), 1u);
            EXPECT_NE(sink->Last().Text.find(c.mensaje), std::string::npos) << sink->Last().Text;
        } else {
            EXPECT_EQ(sink->Count(), 0u) << sink->Last().Text;
        }
        TbrlDAQuery q;
        q.SetDatabase(&empresa_);
        q.SetTransaction(&t_);
        q.SelectSQL() << "SELECT ID || ' ' || NOMBRE || ' ' || CANTIDAD || ' ' || FECHA || ' ' || TIPO || ' ' || "
                         "ELEM_ID FROM RENGLONES_PRUEBA WHERE ID = 1";
        q.Open();
        EXPECT_EQ(q.Fields(0).AsString(), c.guardado);
        // The grid shows what was stored.
        if (*c.mensaje == 0) {
            // Splitting the expected row at blanks puts the type at position 4, the same as its
            // grid column: "1 uno 75 2026-01-15 Alta 1" gives "Alta". This relies on the first
            // name having no blank.
            EXPECT_EQ(r.g->model()->index(0, 4).data().toString(), QString(c.guardado).split(' ')[4]);
        }
        t_.Rollback();
        t_.StartTransaction();
    }
}

TEST_F(ControlesDb, DetailGridInPlaceControlsOnANewRowAndTheirPicture) {
    ui::ScopedMessageSink sink;
    auto cat = Abre("SELECT * FROM ELEMENTOS_NOMBRE ORDER BY NOMBRE");
    auto d = Abre("SELECT ID, NOMBRE, CANTIDAD, FECHA, TIPO, ELEM_ID FROM RENGLONES_PRUEBA ORDER BY ID");
    d->InsertSQL().SetText(
        "INSERT INTO RENGLONES_PRUEBA (ID, NOMBRE, CANTIDAD, FECHA, TIPO, ELEM_ID) "
        "VALUES (:ID, :NOMBRE, :CANTIDAD, :FECHA, :TIPO, :ELEM_ID)");
    // Only the amount is updated, because the second half of the test changes nothing else in an
    // existing row.
    d->UpdateSQL().SetText("UPDATE RENGLONES_PRUEBA SET CANTIDAD = :CANTIDAD WHERE ID = :OLD_ID");
    ControlesRejilla r(*d, *cat);
    Activa(r.w);
    r.g->setFocus();
    r.g->setCurrentIndex(r.g->model()->index(1, 0));
    d->Last();
    // A new row through every kind of cell; the combo's list is left open for the picture.
    Teclea(r.g, "<Down> 3 <Tab> tres <Tab> 30 <Tab> <F2>");
    ASSERT_EQ(d->State(), db::DatasetState::Insert);
    ASSERT_TRUE(r.fecha->isVisible());
    // F2 has opened the date control in the cell; the date is set on it directly and reaches the
    // row with the Tab that follows.
    r.fecha->setDate(QDate(2026, 3, 9));
    Teclea(r.g, "<Tab> <F4> <Down> <Enter> <Tab> <F4>");
    ASSERT_TRUE(r.elem->view()->isVisible());
    // The grid shows dates as day, month and year, while the query further down returns them with
    // the year first.
    EXPECT_EQ(r.g->model()->index(2, 3).data().toString(), "09/03/2026");
    EXPECT_EQ(r.g->model()->index(2, 4).data().toString(), "Baja");
    // The window with the open list painted where it shows.
    QWidget* lista = QApplication::activePopupWidget();
    ASSERT_NE(lista, nullptr);
    // The open list is a window of its own and is not part of the grab of the main window, so its
    // position relative to that window is needed to paint it in place.
    const QPoint donde = lista->mapToGlobal(QPoint(0, 0)) - r.w.mapToGlobal(QPoint(0, 0));
    // Large enough for the window and for a list reaching past its right or lower edge.
    QImage foto(std::max(r.w.width(), donde.x() + lista->width()), std::max(r.w.height(), donde.y() + lista->height()),
                QImage::Format_ARGB32);
    foto.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved.
        QPainter p(&foto);
        p.drawPixmap(0, 0, r.w.grab());
        p.drawPixmap(donde, lista->grab());
    }
    foto.save(QString::fromUtf8(BRL_GALERIA_DIR) + "/grid-detalle-control.png");
    Teclea(r.g, "<Down> <Down> <Enter> <Up>");  // Pía O'Neil; Up posts the row
    EXPECT_EQ(d->State(), db::DatasetState::Browse);
    EXPECT_EQ(sink->Count(), 0u) << sink->Last().Text;
    TbrlDAQuery q;
    q.SetDatabase(&empresa_);
    q.SetTransaction(&t_);
    q.SelectSQL() << "SELECT ID || ' ' || NOMBRE || ' ' || CANTIDAD || ' ' || FECHA || ' ' || TIPO || ' ' || ELEM_ID "
                     "FROM RENGLONES_PRUEBA WHERE ID = 3";
    q.Open();
    // Stops here if the row was not stored, before a field of an empty result is read.
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.Fields(0).AsString(), "3 tres 30 2026-03-09 Baja 3");

    // F4 on the calculator column: the modal calculator leaves the cell's edit open
    // and its result is stored with the row.
    r.g->setFocus();
    r.g->setCurrentIndex(r.g->model()->index(0, 2));
    // Scheduled before F4 is sent, because that key does not return until the modal calculator
    // closes.
    QTimer::singleShot(0, [] {
        auto* calc = dynamic_cast<TCalculadoraForm*>(QApplication::activeModalWidget());
        ASSERT_NE(calc, nullptr);
        for (char k : std::string("+5")) QTest::keyClick(calc, k);
        QTest::keyClick(calc, Qt::Key_Return);
        QTest::keyClick(calc, Qt::Key_Return);  // = twice accepts
    });
    Teclea(r.g, "<F4>");
    EXPECT_TRUE(r.calc->isVisible());
    // The calculator starts from the cell's value, so "+5" on the stored 10 gives 15. The cell
    // still has to be left for the row to be stored.
    EXPECT_EQ(r.calc->text(), "15");
    Teclea(r.g, "<Down>");
    EXPECT_EQ(d->State(), db::DatasetState::Browse);
    TbrlDAQuery c;
    c.SetDatabase(&empresa_);
    c.SetTransaction(&t_);
    c.SelectSQL() << "SELECT CANTIDAD FROM RENGLONES_PRUEBA WHERE ID = 1";
    c.Open();
    EXPECT_EQ(c.Fields(0).AsInteger(), 15);
    try {
        // A plain bound edit is not accepted as a cell control and the call throws. It was created
        // as a child of the window, so it is still destroyed with it.
        r.g->SetControlColumna("NOMBRE", new TbrlDBEdit(&r.w));
        FAIL();
    } catch (const TbrlException& e) {
        EXPECT_NE(std::string(e.what()).find("no puede editar celdas"), std::string::npos);
    }
}

// The same name edit that holds the focus on its own form behaves differently in a cell: an
// unknown name is dropped without a message and the row keeps its values.
TEST_F(NombreDb, DetailGridNameColumnWritesTheElementOrLeavesQuietly) {
    const struct {
        const char* nombre;
        const char* texto;     // put into the cell's name edit
        const char* guardado;  // the second stored row
    } casos[] = {
        {"a catalogue name writes the name and its id", "  Pía O'Neil ", "Pía O'Neil 3"},
        {"an unknown name inside the grid gives no hint and writes nothing", "Nadie", "dos "},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        ui::ScopedMessageSink sink;
        auto d = Abre("SELECT ID, NOMBRE, ELEM_ID FROM RENGLONES_PRUEBA ORDER BY ID");
        d->UpdateSQL().SetText("UPDATE RENGLONES_PRUEBA SET NOMBRE = :NOMBRE, ELEM_ID = :ELEM_ID WHERE ID = :OLD_ID");
        QWidget w;
        auto* g = new TbrlDBGridDetalle(&w);
        new TbrlDBEdit(&w);
        g->SetDataSet(d.get());
        auto* e = new TbrlDBEditNombre;
        Prepara(*e);
        // This query has no CLAVE column, so the edit must not try to write one; the helper had
        // set it for the capture record.
        e->DataFieldClave.clear();
        g->SetControlColumna("NOMBRE", e);
        Activa(w);
        g->setFocus();
        g->setCurrentIndex(g->model()->index(1, 1));
        Teclea(g, "<F2>");
        ASSERT_TRUE(e->isVisible());
        // Set directly because it contains blanks, which the key helper would take as separators.
        // Up then leaves the row and makes the edit resolve the name.
        e->setText(QString::fromUtf8(c.texto));
        Teclea(g, "<Up>");
        EXPECT_EQ(d->State(), db::DatasetState::Browse);
        EXPECT_EQ(sink->Count(), 0u) << sink->Last().Text;
        TbrlDAQuery q;
        q.SetDatabase(&empresa_);
        q.SetTransaction(&t_);
        // The second row has no element at first; the empty text in place of NULL keeps the
        // expected "dos " readable when nothing was written.
        q.SelectSQL() << "SELECT NOMBRE || ' ' || COALESCE(ELEM_ID, '') FROM RENGLONES_PRUEBA WHERE ID = 2";
        q.Open();
        EXPECT_EQ(q.Fields(0).AsString(), c.guardado);
        t_.Rollback();
        t_.StartTransaction();
    }
}

// The menu's delete sends Delete presses to the edit. While browsing the edit restores its text on
// the first one, so sending the rest would be pointless and must stop.
TEST_F(ControlesDb, DeleteOfTheEditMenuStopsWhenTheDatasetCannotEdit) {
    auto cap = Captura();
    QWidget w;
    auto* e = new TbrlDBEdit(&w);
    e->SetDataField(cap.get(), "NOMBRE");
    AsignaPopupMenus(&w);
    struct Cuenta : QObject {
        int supr = 0;
        // Only counts; returning false lets the press go on to the edit, so the text still changes
        // as it would without the filter.
        bool eventFilter(QObject*, QEvent* ev) override {
            if (ev->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(ev)->key() == Qt::Key_Delete) ++supr;
            return false;
        }
    } cuenta;
    e->installEventFilter(&cuenta);
    TbrlEditPopupMenu* m = nullptr;
    // The menu was created as a child of the window by the assignment above, and it is looked up
    // by type among its children.
    for (QObject* o : w.children())
        if (!m) m = dynamic_cast<TbrlEditPopupMenu*>(o);
    ASSERT_NE(m, nullptr);
    e->setSelection(0, 5);
    m->Prepara(e);
    m->Borrar();  // browsing: the first key resets the edit and the sending stops
    // One press instead of five shows that the sending stopped, and the full name shows that the
    // field's value was restored.
    EXPECT_EQ(cuenta.supr, 1);
    EXPECT_EQ(e->text(), "Luis Pérez");
    cap->Edit();
    cuenta.supr = 0;
    // The selection is made again because the restored text no longer has the earlier one.
    e->setSelection(0, 5);
    m->Borrar();
    // One press for each selected character: "Luis " has five, blank included. Each press must
    // remove a single character, since if the first took the whole selection the other four would
    // eat into "Pérez".
    EXPECT_EQ(cuenta.supr, 5);
    EXPECT_EQ(e->text(), "Pérez");
    cap->Cancel();
}

}  // namespace

