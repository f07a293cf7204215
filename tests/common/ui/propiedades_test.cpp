// Properties form: the rows shown for an element never changed and for one changed with
// authorisations, the origin text, and the one-part name row.
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

#include "common/DADatasetBrl.h"
#include "common/ui/PropiedadesFrm.h"
#include "common/ui/QtTestApp.h"
#include "common/ui/UiDbSupport.h"

using namespace brl;

namespace {

class PropiedadesTest : public uitest::UiDbSuite {
protected:
    void Abre(int id) {
        t_.SetDefaultDatabase(&empresa_);
        if (!t_.Active()) t_.StartTransaction();
        ds_.SetDatabase(&empresa_);
        ds_.SetTransaction(&t_);
        ds_.Close();
        ds_.SelectSQL().SetText("SELECT PROP_ID, NOMBRE FROM PROPS_PRUEBA WHERE PROP_ID = " + std::to_string(id));
        ds_.Open();
    }
    std::string Texto(TPropiedadesForm& f, const char* n) { return f.Etiqueta(n)->text().toStdString(); }
    bool Visible(TPropiedadesForm& f, const char* n) { return f.Etiqueta(n)->isVisibleTo(f.tbsGeneral); }
    TbrlDATransaction t_;
    TbrlDADataset ds_;
};

TEST_F(PropiedadesTest, NeverChangedShowsNoChangeRowsAndAnUnknownOriginIsEmpty) {
    Abre(1);
    TPropiedadesForm f;
    const std::string qry =
        "SELECT PROP_ID, NOMBRE, USUARIO_CREADOR, FECHA_HORA_CREACION, USUARIO_AUT_CREACION, USUARIO_ULT_MODIF,\n"
        "FECHA_HORA_ULT_MODIF, USUARIO_AUT_MODIF, SISTEMA_ORIGEN FROM PROPS_PRUEBA WHERE PROP_ID = :PROP_ID";
    f.Prepara(ds_, "Propiedades del puesto", "PROPS_PRUEBA", "NOMBRE", qry, "", -1);
    EXPECT_EQ(f.windowTitle().toStdString(), "Propiedades del puesto");
    EXPECT_EQ(Texto(f, "dbtxtId"), "1");
    EXPECT_EQ(Texto(f, "dbtxtDato2"), "Sin cambios");
    EXPECT_EQ(f.Etiqueta("dbtxtDato2")->x(), 60);
    EXPECT_EQ(f.Etiqueta("dbtxtDato2")->width(), 290);
    EXPECT_FALSE(Visible(f, "lblTitulo2"));
    EXPECT_EQ(Texto(f, "lblCreadoEl"), "viernes, 5 de enero de 2024   10:30");
    EXPECT_TRUE(Visible(f, "lblEn"));
    EXPECT_EQ(Texto(f, "lblCreadoEn"), "");
    EXPECT_FALSE(Visible(f, "lblModificado"));
    EXPECT_FALSE(Visible(f, "lblAutorizo"));
    EXPECT_FALSE(f.pgctrlProps->isTabVisible(1));
}

TEST_F(PropiedadesTest, ChangedWithAuthorisationsShowsEveryRow) {
    Abre(2);
    TPropiedadesForm f;
    f.Prepara(ds_, "Propiedades", "PROPS_PRUEBA", "NOMBRE", "", "", 0);
    EXPECT_EQ(Texto(f, "dbtxtAutCrea"), "LUIS");
    EXPECT_TRUE(Visible(f, "lblModificado"));
    EXPECT_EQ(Texto(f, "dbtxtModificadoPor"), "PEDRO");
    EXPECT_TRUE(Visible(f, "dbtxtAutModif"));
    EXPECT_FALSE(Visible(f, "lblEn"));  // the default select has no origin
    EXPECT_GT(f.Etiqueta("lblModificado")->y(), f.Etiqueta("lblAutorizo")->y());
    EXPECT_EQ(f.btnAceptar->y(), f.pgctrlProps->height() - 61 + 72);
    EXPECT_EQ(TPropiedadesForm::TextoOrigen("NO"), "Nómina");
}

}  // namespace
