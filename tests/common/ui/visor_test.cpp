// Viewer grid over a fixture table: SELECT, WHERE and ORDER BY lines, counts, sorting by
// title clicks, removed columns, cell formats, saved view state and the XLSX export
// read back from the file.
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "common/RegistryBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/FormasBaseBrl.h"
#include "common/ui/ImgLstBrl.h"
#include "common/ui/KeyFuncs.h"
#include "common/ui/QtTestApp.h"
#include "common/ui/UiDbSupport.h"
#include "common/ui/VisorBrl.h"
#include "platform/ui/DatasetModels.h"
#include "platform/ui/MessageService.h"
#include "support/test_env.h"

using namespace brl;

namespace {

std::string Ejecuta(const std::string& comando) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(comando.c_str(), "r"), pclose);
    std::array<char, 4096> buf{};
    while (p && fgets(buf.data(), buf.size(), p.get())) out += buf.data();
    return out;
}

class VisorTest : public uitest::UiDbSuite {
protected:
    void SetUp() override {
        UiDbSuite::SetUp();
        config_.ExecSQL("DELETE FROM REGISTRY");
        reg_.SetDataBase(&config_);
        Configura(v_);
    }
    void Configura(TbrlVisor& v) {
        v.SetDatabase(&empresa_);
        v.SetRegistry(&reg_);
        v.AddTable("A");
        v.AddSelectLine("A", "A.*");
        v.AddFromLine("A", "ELEMENTOS_PRUEBA A");
        v.AddCol("FECHA", "Fecha", 10, "A.FECHA", true);
        v.AddCol("NOMBRE", "Nombre", 20, "A.NOMBRE");
        v.AddCol("IMPORTE", "Importe", 12, "A.IMPORTE", false, true, "[15;2;2;N]");
        v.AddCol("TIPO", "Tipo", 8, "A.TIPO", false, true, "{E=Efectivo;C=Cheque;T=Transferencia}");
        v.AddCol("CANTIDAD", "Cantidad", 5, "A.CANTIDAD");
        v.AddCol("ACTIVO", "Activo", 5, "A.ACTIVO");
        v.AddCol("HORA", "Hora", 8, "A.HORA", false, false);
        v.AddCol("MOMENTO", "Momento", 19, "A.MOMENTO", false, false);
        v.AddCol("OTRO", "Otro", 5, "B.OTRO", false, false);
        v.AddCountQueryLine("SELECT COUNT(*) FROM ELEMENTOS_PRUEBA A");
        v.SetNomGrid("VisorPrueba");
    }
    std::vector<std::string> Textos(int fila) {
        std::vector<std::string> r;
        for (int c = 0; c < v_.model()->columnCount(); ++c)
            r.push_back(v_.model()->index(fila, c).data().toString().toStdString());
        return r;
    }
    TbrlRegistry reg_;
    TbrlVisor v_;
};

TEST_F(VisorTest, QueryLinesCountsAndFormats) {
    v_.AddFiltro("FECHA", "A.FECHA >= '2024-01-01'");
    v_.SetNumFiltrosBase(0);
    v_.AbreVisor();
    v_.MuestraGrid();
    EXPECT_EQ(v_.LineasConsulta(), (std::vector<std::string>{"SELECT", "A.*", "FROM", "ELEMENTOS_PRUEBA A",
                                                             "WHERE (A.FECHA >= '2024-01-01')", "ORDER BY A.FECHA"}));
    EXPECT_EQ(v_.NumRegTotal(), 5);
    EXPECT_EQ(v_.NumRegFiltro(), 4);
    ASSERT_EQ(v_.model()->rowCount(), 4);
    EXPECT_EQ(Textos(0), (std::vector<std::string>{"05/01/2024", "Ana", "1,234.50", "Efectivo", "3", "True"}));
    EXPECT_EQ(Textos(1)[3], "Transferencia");  // Marta, 20/01
    EXPECT_EQ(Textos(1)[2], "");                // null amount
    EXPECT_EQ(Textos(2)[2], "-20.25");
    // A code not in the map shows nothing.
    v_.DelFiltro("FECHA");
    v_.MuestraGrid();
    EXPECT_EQ(v_.NumRegFiltro(), 5);
    EXPECT_EQ(v_.NumRegTotal(), 5);
    EXPECT_EQ(Textos(0)[1], "Omar");
    EXPECT_EQ(Textos(0)[3], "");

    // The plain model over the same dataset reads it where the view asks.
    v_.DataSet().First();
    v_.DataSet().Next();
    ui::QueryModel m(v_.DataSet(), {"NOMBRE", "CANTIDAD"});
    EXPECT_EQ(m.rowCount(), 5);
    EXPECT_EQ(m.data(m.index(4, 0), Qt::DisplayRole).toString().toStdString(), "Zoe");
    EXPECT_EQ(m.data(m.index(2, 1), Qt::DisplayRole).toString().toStdString(), "");
    EXPECT_EQ(v_.DataSet().RecNo(), 2);
}

TEST_F(VisorTest, SortingByTitlesAndRemovedColumns) {
    v_.AbreVisor();
    v_.MuestraGrid();
    auto orden = [&] { return v_.LineasConsulta().back(); };
    v_.SetOrden("NOMBRE", 0);
    EXPECT_EQ(orden(), "ORDER BY A.NOMBRE");
    v_.SetOrden("NOMBRE", 0);
    EXPECT_EQ(orden(), "ORDER BY A.NOMBRE DESC");
    v_.SetOrden("IMPORTE", 0, true);
    EXPECT_EQ(orden(), "ORDER BY A.NOMBRE DESC, A.IMPORTE");
    v_.SetOrden("NOMBRE", 0, true);  // Ctrl on a descending column leaves the order
    EXPECT_EQ(orden(), "ORDER BY A.IMPORTE");
    v_.SetOrden("NOMBRE", 0, true);
    v_.SetOrden("TIPO", 0, true);
    EXPECT_EQ(orden(), "ORDER BY A.IMPORTE, A.NOMBRE, A.TIPO");
    v_.SetOrden("CANTIDAD", 0, true);  // three slots taken
    EXPECT_EQ(orden(), "ORDER BY A.IMPORTE, A.NOMBRE, A.TIPO");
    v_.SetOrden("NOMBRE", 2);
    EXPECT_EQ(orden(), "ORDER BY A.NOMBRE DESC");
    v_.SetOrden("NOMBRE", 0);  // a plain click on a descending column: ascending, alone
    EXPECT_EQ(orden(), "ORDER BY A.NOMBRE");

    {
        // The title menu: ticks by the sort mark, no removal of an obligatory column.
        std::unique_ptr<QMenu> menu(v_.CreaMenuTitulo("NOMBRE"));
        const auto acciones = menu->actions();
        ASSERT_EQ(acciones.size(), 5);
        EXPECT_EQ(acciones[0]->text().toStdString(), "Orden &ascendente");
        EXPECT_TRUE(acciones[0]->isChecked());
        EXPECT_FALSE(acciones[1]->isChecked());
        EXPECT_TRUE(acciones[3]->isEnabled());
        acciones[1]->trigger();
        EXPECT_EQ(orden(), "ORDER BY A.NOMBRE DESC");
        std::unique_ptr<QMenu> fecha(v_.CreaMenuTitulo("FECHA"));
        EXPECT_FALSE(fecha->actions()[3]->isEnabled());
        v_.SetOrden("NOMBRE", 1);
    }
    QMenu elem;
    int propiedades = 0;
    elem.addAction("&Abrir");
    QObject::connect(elem.addAction("&Propiedades"), &QAction::triggered, [&] { ++propiedades; });
    v_.SetPopupMenuElem(&elem);
    EXPECT_TRUE(v_.ClickPropiedades());
    EXPECT_EQ(propiedades, 1);

    EXPECT_TRUE(v_.QuitarEnVisor("CANTIDAD"));
    EXPECT_EQ(orden(), "ORDER BY A.NOMBRE");
    EXPECT_FALSE(v_.QuitarEnVisor("CANTIDAD"));
    EXPECT_EQ(v_.PosicionEnVisor("CANTIDAD"), -1);

    // A sort column whose field is not in the SELECT drops the order.
    v_.SetColumnas({{"OTRO", 5, "Otro"}, {"NOMBRE", 20, "Nombre"}});
    v_.SetOrden("OTRO", 1);
    EXPECT_EQ(v_.LineasConsulta().back(), "ELEMENTOS_PRUEBA A");
    EXPECT_EQ(v_.CampoOrden(), (std::array<int, 3>{0, 0, 0}));

    try {
        v_.SetOrdenInicial({"NO_EXISTE"});
        FAIL();
    } catch (const TbrlException& e) {
        EXPECT_STREQ(e.what(), "Campo de orden incorrecto en Visor: NO_EXISTE");
    }
    EXPECT_THROW(v_.AddSelectLine("Z", "Z.*"), TbrlException);
}

TEST_F(VisorTest, SavedStateComesBackAndADamagedOneIsDropped) {
    v_.AbreVisor();
    v_.MuestraGrid();
    v_.SetOrden("NOMBRE", 2);
    v_.QuitarEnVisor("ACTIVO");
    v_.SetGridLines(true, false);
    v_.FAux1 = std::string(300, 'x');
    v_.CierraVisor();

    TbrlVisor otro;
    Configura(otro);
    otro.AbreVisor();
    ASSERT_EQ(otro.Columnas().size(), 5u);
    EXPECT_EQ(otro.PosicionEnVisor("ACTIVO"), -1);
    EXPECT_EQ(otro.CampoOrden()[0], -2);
    EXPECT_FALSE(otro.VertLines());
    // The value was cut to 255 characters, so it lost its third part and is not used.
    ASSERT_TRUE(reg_.OpenKey("\\VisorPrueba", false));
    EXPECT_EQ(reg_.ReadString("Auxiliares").size(), 255u);
    EXPECT_EQ(otro.FAux1, "");
    otro.MuestraGrid();
    EXPECT_EQ(otro.LineasConsulta().back(), "ORDER BY A.NOMBRE DESC");

    // The last saved column no longer exists: the defaults come back.
    reg_.OpenKey("\\VisorPrueba", false);
    reg_.WriteString("Columna 4", "BORRADA;5;Borrada", true);
    TbrlVisor tercero;
    Configura(tercero);
    tercero.AbreVisor();
    EXPECT_EQ(tercero.Columnas().size(), 6u);
    EXPECT_EQ(tercero.CampoOrden()[0], 1);

    // Four-part period: the month given.
    reg_.OpenKey("\\VisorPrueba", false);
    reg_.WriteString("Columna 4", "TIPO;8;Tipo", false);
    reg_.WriteString("Período", "3;2;2;2024", true);
    TbrlVisor cuarto;
    Configura(cuarto);
    cuarto.AbreVisor();
    EXPECT_EQ(cuarto.FPeriodoDiaFin - cuarto.FPeriodoDiaIni + 1, 29);
    EXPECT_EQ(cuarto.FPeriodoDiaIni, static_cast<int>(TDateTime::FromDate(2024, 2, 1).Serial()));

    // A grid without a name neither loads nor saves.
    TbrlVisor sinNombre;
    Configura(sinNombre);
    sinNombre.SetNomGrid("");
    EXPECT_FALSE(sinNombre.CargaEstado());
}

TEST_F(VisorTest, ExportWritesTheSelectionAsTypedCells) {
    test::TempDir dir;
    v_.SetColumnas({{"NOMBRE", 20, "Nombre"}, {"IMPORTE", 12, "Importe"}, {"CANTIDAD", 5, "Cantidad"},
                    {"ACTIVO", 5, "Activo"}, {"FECHA", 10, "Fecha"}, {"TIPO", 8, "Tipo"}});
    v_.AbreVisor();
    v_.SetColumnas({{"NOMBRE", 20, "Nombre"}, {"IMPORTE", 12, "Importe"}, {"CANTIDAD", 5, "Cantidad"},
                    {"ACTIVO", 5, "Activo"}, {"FECHA", 10, "Fecha"}, {"TIPO", 8, "Tipo"}});
    v_.MuestraGrid();
    v_.SelectRows({1, 2});  // Ana and Marta by date
    v_.PideArchivoExcel = [&](const std::string& p) {
        EXPECT_EQ(p, "Empleados");
        return std::optional<std::string>((dir.path() / "empleados.xls").string());
    };
    v_.ExportarExcel("Empleados");
    const auto archivo = dir.path() / "empleados.xlsx";
    ASSERT_TRUE(std::filesystem::exists(archivo));
    const std::string libro = Ejecuta("unzip -p '" + archivo.string() + "' xl/workbook.xml");
    EXPECT_NE(libro.find("name=\"Empleados\""), std::string::npos);
    const std::string hoja = Ejecuta("unzip -p '" + archivo.string() + "' xl/worksheets/sheet1.xml");
    const std::string textos = Ejecuta("unzip -p '" + archivo.string() + "' xl/sharedStrings.xml");
    EXPECT_NE(hoja.find("<pane ySplit=\"1\""), std::string::npos);
    EXPECT_NE(hoja.find("<c r=\"B2\" s=\"2\"><v>1234.5</v></c>"), std::string::npos) << hoja;
    EXPECT_NE(hoja.find("<c r=\"C2\" s=\"3\"><v>3</v></c>"), std::string::npos);
    EXPECT_NE(hoja.find("<c r=\"D2\" t=\"b\"><v>1</v></c>"), std::string::npos);
    EXPECT_NE(hoja.find("<c r=\"E2\" s=\"4\"><v>45296</v></c>"), std::string::npos);  // 5 Jan 2024
    EXPECT_NE(hoja.find("<c r=\"A3\" t=\"s\">"), std::string::npos);
    EXPECT_EQ(hoja.find("<c r=\"B3\""), std::string::npos);  // null amount: empty cell
    EXPECT_EQ(hoja.find("r=\"4\""), std::string::npos);       // two rows selected
    const std::string estilos = Ejecuta("unzip -p '" + archivo.string() + "' xl/styles.xml");
    for (const char* f : {"#,##0.00;[Red]-#,##0.00", "#,##0;[Red]-#,##0", "dd/mm/yyyy"})
        EXPECT_NE(estilos.find(std::string("formatCode=\"") + f + "\""), std::string::npos) << f;
    EXPECT_NE(estilos.find("<b/>"), std::string::npos);
    EXPECT_NE(estilos.find("rgb=\"FF00008B\""), std::string::npos);
    for (const char* t : {"Nombre", "Importe", "Ana", "Marta", "Efectivo", "Transferencia"})
        EXPECT_NE(textos.find(std::string(">") + t + "<"), std::string::npos) << t;
    EXPECT_EQ(v_.SelectedCount(), 2);

    // No selection exports every row and leaves none selected.
    v_.UnselectAll();
    v_.ExportaXlsx("Todos", (dir.path() / "todos.xlsx").string());
    const std::string todas = Ejecuta("unzip -p '" + (dir.path() / "todos.xlsx").string() + "' xl/worksheets/sheet1.xml");
    EXPECT_NE(todas.find("r=\"6\""), std::string::npos);
    EXPECT_EQ(v_.SelectedCount(), 0);

    // A file in use is not written.
    const int fd = ::open(archivo.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const auto antes = std::filesystem::file_size(archivo);
    EXPECT_TRUE(ArchivoEnUso(archivo.string()));
    ui::ScopedMessageSink sink;
    v_.SelectRows({0, 1, 2, 3});
    v_.ExportarExcel("Empleados");
    ASSERT_EQ(sink->Count(), 1u);
    EXPECT_EQ(sink->Last().Text, "La generación del archivo se interrumpió por un error encontrado:\rEl archivo está "
                                 "siendo utilizado por otro proceso.");
    EXPECT_EQ(std::filesystem::file_size(archivo), antes);
    ::close(fd);
    EXPECT_FALSE(ArchivoEnUso(archivo.string()));
}

// Widths a user gives the columns are saved with the view and come back; a sorted
// column narrower than its title is widened on the grid at once.
TEST_F(VisorTest, AResizedColumnSurvivesCloseAndReopen) {
    v_.resize(900, 300);
    v_.AbreVisor();
    v_.MuestraGrid();
    const int porCaracter = v_.fontMetrics().horizontalAdvance('0');
    v_.horizontalHeader()->resizeSection(1, 30 * porCaracter + 8);
    EXPECT_EQ(v_.Columnas()[1].Ancho, 30);
    v_.horizontalHeader()->resizeSection(0, 3 * porCaracter + 8);  // FECHA carries the sort mark
    EXPECT_EQ(v_.Columnas()[0].Ancho, 9);                         // "Fecha" + 4
    EXPECT_EQ(v_.columnWidth(0), 9 * porCaracter + 8);
    v_.CierraVisor();

    TbrlVisor otro;
    Configura(otro);
    otro.AbreVisor();
    otro.MuestraGrid();
    ASSERT_EQ(otro.Columnas().size(), 6u);
    EXPECT_EQ(otro.Columnas()[1].Ancho, 30);
    EXPECT_EQ(otro.columnWidth(1), 30 * porCaracter + 8);
    EXPECT_EQ(otro.Columnas()[0].Ancho, 9);
    EXPECT_EQ(otro.DatosCol()[1].DisplayWidth, 30);
}

// Typing searches the first sort column whatever column is active, and moves the
// current row without selecting it.
TEST_F(VisorTest, IncrementalSearchMovesToTheFirstMatchOfTheSortColumn) {
    std::int64_t ahora = 1000;
    TbrlDBGrid::SetRelojBusqueda([&] { return ahora; });
    v_.AbreVisor();
    v_.MuestraGrid();
    v_.SetOrden("NOMBRE", 1);
    EXPECT_EQ(v_.FNomCampoBusqInc, "NOMBRE");
    v_.setCurrentIndex(v_.model()->index(0, 3));
    auto teclea = [&](const char* t) {
        for (const char* c = t; *c; ++c) {
            QKeyEvent k(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(*c)));
            QApplication::sendEvent(&v_, &k);
            ahora += 100;
        }
    };
    teclea("m");
    EXPECT_EQ(v_.DataSet().FieldByName("NOMBRE").AsString(), "Marta");
    EXPECT_EQ(v_.currentIndex().row(), 2);  // Ana, Luis, Marta
    teclea("x");                            // no "mx": stays
    EXPECT_EQ(v_.DataSet().FieldByName("NOMBRE").AsString(), "Marta");
    ahora += 3000;
    teclea("o");  // after a pause a new search
    EXPECT_EQ(v_.DataSet().FieldByName("NOMBRE").AsString(), "Omar");
    EXPECT_EQ(v_.currentIndex().row(), 3);
    EXPECT_EQ(v_.SelectedCount(), 0);

    // Sorted by amount descending, the search field follows.
    v_.SetOrden("IMPORTE", 2);
    EXPECT_EQ(v_.FNomCampoBusqInc, "IMPORTE");
    TbrlDBGrid::SetRelojBusqueda(nullptr);
}

TEST_F(VisorTest, CheckBoxColumnsHintsHelpAndSmartFetch) {
    v_.SetColCheckBox("ACTIVO", "True");
    v_.SetUsarSmartFetch(true);
    v_.resize(900, 300);
    v_.AbreVisor();
    EXPECT_TRUE(v_.DataSet().Options().SmartFetch);
    EXPECT_FALSE(v_.DataSet().Options().AutoPrepare);
    EXPECT_EQ(v_.DataSet().Options().PrefetchedFields, "FECHA;NOMBRE;IMPORTE;TIPO;CANTIDAD;");
    v_.MuestraGrid();
    const int activo = v_.PosicionEnVisor("ACTIVO");
    ASSERT_EQ(activo, 5);
    auto marca = [&](int fila) { return v_.model()->index(fila, activo).data(Qt::CheckStateRole); };
    EXPECT_EQ(v_.DataSet().FieldByName("NOMBRE").AsString(), "Omar");
    EXPECT_EQ(marca(0).toInt(), Qt::Checked);    // by date: Omar, 2023-12-31
    EXPECT_EQ(marca(1).toInt(), Qt::Checked);    // Ana
    EXPECT_EQ(marca(2).toInt(), Qt::Unchecked);  // Marta, null
    EXPECT_EQ(marca(3).toInt(), Qt::Unchecked);  // Luis
    EXPECT_EQ(v_.model()->index(1, activo).data().toString(), "");
    EXPECT_FALSE(v_.model()->index(1, 1).data(Qt::CheckStateRole).isValid());

    // The viewer's own query for period views shares its transaction.
    EXPECT_EQ(v_.PeriodoVista().GetTransaction(), v_.DataSet().GetTransaction());

    // A text wider than its cell becomes the hint.
    v_.horizontalHeader()->resizeSection(1, 12);
    const QRect celda = v_.visualRect(v_.model()->index(2, 1));
    v_.MouseMove(celda.center().x(), celda.center().y());
    EXPECT_EQ(v_.Hint(), "Marta");
    const QRect fecha = v_.visualRect(v_.model()->index(2, 0));
    v_.MouseMove(fecha.center().x(), fecha.center().y());
    EXPECT_EQ(v_.Hint(), "");

    // "¿Qué es esto?" of the title menu: the grid's help topic.
    std::unique_ptr<QMenu> menu(v_.CreaMenuTitulo("NOMBRE"));
    menu->actions()[4]->trigger();
    EXPECT_EQ(UltimaAyuda(), 1389);
    EXPECT_EQ(menu->actions()[0]->property("HelpContext").toInt(), 1386);

    v_.CierraVisor();
    EXPECT_FALSE(v_.UsarSmartFetch());
}

// Sorting by a column the database cannot order by, from a title click or the title
// menu: the failure's message, and the viewer still sorts by a good column.
TEST_F(VisorTest, AQueryThatFailsOnATitleLeavesTheViewerUsable) {
    test::AvisosExcepcion avisos;
    ui::ScopedMessageSink sink;
    v_.AddCol("FALTA", "Falta", 5, "A.NO_EXISTE");
    v_.AbreVisor();
    v_.MuestraGrid();
    v_.resize(900, 200);
    v_.show();
    auto clicTitulo = [&](const std::string& campo) {
        const int s = v_.PosicionEnVisor(campo);
        ASSERT_GE(s, 0) << campo;
        QHeaderView* h = v_.horizontalHeader();
        const QPoint p(h->sectionViewportPosition(s) + h->sectionSize(s) / 2, h->height() / 2);
        test::EnElCiclo([&] { QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, p); });
    };
    const struct {
        const char* caso;
        std::function<void()> ordena;
    } casos[] = {
        {"title click", [&] { clicTitulo("FALTA"); }},
        {"title menu", [&] {
             std::unique_ptr<QMenu> menu(v_.CreaMenuTitulo("FALTA"));
             test::EnElCiclo([&] { menu->actions()[1]->trigger(); });  // "Orden &descendente"
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        sink->Clear();
        c.ordena();
        ASSERT_EQ(sink->Count(), 1u);
        EXPECT_EQ(sink->Last().Type, mtError);
        EXPECT_EQ(sink->Last().Text.rfind("Error #335544569.\r", 0), 0u) << sink->Last().Text;
        EXPECT_EQ(v_.model()->rowCount(), 0);  // no rows of a query that did not open

        sink->Clear();
        clicTitulo("NOMBRE");
        EXPECT_EQ(sink->Count(), 0u);
        EXPECT_EQ(v_.LineasConsulta().back(), "ORDER BY A.NOMBRE");
        ASSERT_EQ(v_.model()->rowCount(), 5);
        EXPECT_EQ(Textos(0)[1], "Ana");
    }
    EXPECT_EQ(avisos.Avisos(), std::vector<std::string>{});
}

TEST_F(VisorTest, ScreenshotOfAFormWithTheGrid) {
    TbrlFormaProceso forma;
    forma.setWindowTitle("Pagos de nómina");
    forma.resize(640, 260);
    auto* layout = new QVBoxLayout(&forma);
    TbrlVisor* v = new TbrlVisor(&forma);
    layout->addWidget(v);
    Configura(*v);
    v->SetColCheckBox("ACTIVO", "True");
    TbrlImgLst16 imagenes;
    v->SetTitleImageList(&imagenes);
    v->SetColTitleImg("TIPO", 19);
    v->AbreVisor();
    v->MuestraGrid();
    v->SetOrden("NOMBRE", 2);
    v->SelectRows({0});
    forma.show();
    EXPECT_EQ(v->MarcaOrden(1), 2);
    EXPECT_TRUE(v->MuestraImagenTitulo(3));
    EXPECT_EQ(v->model()->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), "");
    EXPECT_EQ(v->model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Nombre");
    const auto png = test::BinaryDir() / "screenshots" / "forma_visor.png";
    std::filesystem::create_directories(png.parent_path());
    ASSERT_TRUE(forma.grab().save(QString::fromStdString(png.string())));
    QImage img(QString::fromStdString(png.string()));
    EXPECT_EQ(img.width(), 640);
    EXPECT_GT(v->model()->rowCount(), 0);
}

}  // namespace
