// The classifier selection offscreen over an embedded company database: rows with and
// without values and their limits, the row checks, the legend, and a cancel that
// leaves the caller's table as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "QtTestApp.h"
#include "UiDbSupport.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/DlgSelClasifReportesFrm.h"
#include "platform/memtable/MemTable.h"
#include "platform/ui/MessageService.h"
#include "support/test_env.h"

using namespace brl;

namespace {

class SelClasif : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dbs_ = std::make_unique<test::FbDatabases>(
            std::vector{test::SourceDir() / "tests" / "common" / "ui" / "sql" / "clasif_prueba.sql"});
    }
    static void TearDownTestSuite() { dbs_.reset(); }
    void SetUp() override {
        uitest::Conecta(empresa_, dbs_->Company());
        using memtable::FieldType;
        tabla_.AddFieldDef("CLASIFICADOR_ID", FieldType::Integer);
        tabla_.AddFieldDef("NOMBRE_CLASIFICADOR", FieldType::String, 50);
        tabla_.AddFieldDef("VALOR_CLASIF_ID", FieldType::Integer);
        tabla_.AddFieldDef("NOMBRE_VALOR", FieldType::String, 50);
        tabla_.CreateTable();
        memtable::IndexOptions unico;
        unico.Unique = true;
        tabla_.AddIndex("IdxClasificador", "CLASIFICADOR_ID", unico);
        tabla_.Open();
    }
    std::string Filas() {
        std::string s;
        for (tabla_.First(); !tabla_.Eof(); tabla_.Next())
            s += tabla_.FieldByName("CLASIFICADOR_ID").AsString() + ":" + tabla_.FieldByName("NOMBRE_CLASIFICADOR").AsString() +
                 ":" + tabla_.FieldByName("VALOR_CLASIF_ID").AsString() + ":" + tabla_.FieldByName("NOMBRE_VALOR").AsString() + " ";
        return s;
    }
    std::unique_ptr<TSelClasifReportesForm> Dialogo(bool valores, int niveles) {
        auto d = std::make_unique<TSelClasifReportesForm>(empresa_);
        d->FDtstClasificadores = &tabla_;
        d->FTipoClasificador = "E";
        d->FSolicitaValor = valores;
        d->FNumNiveles = niveles;
        d->Inicializa();
        return d;
    }

    static inline std::unique_ptr<test::FbDatabases> dbs_;
    TbrlDADatabase empresa_;
    memtable::MemTable tabla_;
    ui::ScopedMessageSink sink_;
};

TEST_F(SelClasif, WithValues) {
    auto d = Dialogo(true, 2);
    EXPECT_EQ(d->windowTitle().toStdString(), "Clasificadores de empleados");
    EXPECT_EQ(d->slctrClasificador->count(), 3);  // the employees' classifiers, by name
    EXPECT_EQ(d->slctrClasificador->itemText(0), "Depto");
    EXPECT_EQ(d->GeneraLeyenda(), "<Seleccione los clasificadores>");

    ASSERT_TRUE(d->InsertaRenglon());
    d->SetClasificador("Zona");
    EXPECT_EQ(d->ValoresOfrecidos(), (std::vector<std::string>{"Norte", "Sur", "Centro"}));  // by position
    // A row without its value cannot be left.
    EXPECT_FALSE(d->InsertaRenglon());
    EXPECT_EQ(sink_->Last().Text, "El valor del clasificador no ha sido indicado.\rIndíquelo antes de continuar.");
    d->SetValor("Norte");
    ASSERT_TRUE(d->InsertaRenglon());
    // The same classifier twice is refused by the table.
    d->SetClasificador("Zona");
    d->SetValor("Sur");
    EXPECT_FALSE(d->ConcluyeDetalle());
    EXPECT_EQ(sink_->Last().Text, "Este clasificador ya se encuentra registrado.");
    d->SetClasificador("Turno");
    d->SetValor("Vespertino");
    ASSERT_TRUE(d->InsertaRenglon());
    d->SetClasificador("Depto");
    d->SetValor("Ventas");
    // Three rows at most.
    EXPECT_FALSE(d->InsertaRenglon());
    EXPECT_EQ(Filas(), "1:Zona:12:Norte 2:Turno:22:Vespertino 3:Depto:31:Ventas ");
    // An empty new row goes away when finished.
    d->EliminaRenglon();
    ASSERT_TRUE(d->InsertaRenglon());
    EXPECT_TRUE(d->ConcluyeDetalle());
    EXPECT_EQ(d->grdClasificadores->rowCount(), 2);
    d->actnAceptar();
    EXPECT_EQ(d->result(), mrOk);
    EXPECT_EQ(d->GeneraLeyenda(), "Norte; Vespertino");
    EXPECT_EQ(Filas(), "1:Zona:12:Norte 2:Turno:22:Vespertino ");
}

TEST_F(SelClasif, WithoutValuesAndCancel) {
    tabla_.AppendRecord({memtable::Value(2), memtable::Value("Turno"), memtable::Value(), memtable::Value()});
    const std::string antes = Filas();
    {
        auto d = Dialogo(false, 2);
        EXPECT_EQ(d->windowTitle().toStdString(), "Orden del reporte");
        EXPECT_EQ(d->grdClasificadores->columnCount(), 1);
        EXPECT_FALSE(d->slctrValor->isVisibleTo(d.get()));
        ASSERT_TRUE(d->InsertaRenglon());
        d->SetClasificador("Zona");
        EXPECT_FALSE(d->InsertaRenglon());  // two levels
        EXPECT_TRUE(d->ConcluyeDetalle());
        EXPECT_EQ(d->GeneraLeyenda(), "Turno; Zona");
        d->reject();
        EXPECT_EQ(d->result(), mrCancel);
    }
    EXPECT_EQ(Filas(), antes);

    // The modal entry point: rows changed and then cancelled leave the table as it was.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<TSelClasifReportesForm*>(w); d && d->isVisible()) {
                d->EliminaRenglon();
                const auto png = test::BinaryDir() / "screenshots" / "sel_clasif_reportes.png";
                std::filesystem::create_directories(png.parent_path());
                d->InsertaRenglon();
                d->SetClasificador("Zona");
                d->SetValor("Sur");
                EXPECT_TRUE(d->grab().save(QString::fromStdString(png.string())));
                d->btnCancelar->click();
            }
    });
    std::string leyenda;
    EXPECT_EQ(SeleccionaClasificadores(nullptr, empresa_, "E", tabla_, leyenda, true, 2), mrCancel);
    EXPECT_EQ(leyenda, "");  // the row's value was empty before
    EXPECT_EQ(Filas(), antes);
}

}  // namespace
