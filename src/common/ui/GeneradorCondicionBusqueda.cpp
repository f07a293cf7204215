#include "common/ui/GeneradorCondicionBusqueda.h"

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/DAStoredProcBrl.h"
#include "common/ExceptionBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

TbrlException Falta(const std::string& operacion, const std::string& objeto) {
    return TbrlException("Error en GeneradorCondicionBusqueda." + operacion + ": falta asignar el objeto " + objeto, 0,
                         "TbrlGeneradorCondicionBusqueda", operacion, "");
}

std::string DuplicaApostrofes(const std::string& s) {
    std::string r;
    for (char c : s) {
        r += c;
        if (c == '\'') r += '\'';
    }
    return r;
}

}  // namespace

TbrlGeneradorCondicionBusqueda::TbrlGeneradorCondicionBusqueda() = default;

TbrlGeneradorCondicionBusqueda::~TbrlGeneradorCondicionBusqueda() {
    try {
        if (FTransaction && FTransaction->Active()) FTransaction->Rollback();
    } catch (const std::exception&) {
        // the connection went away first
    }
}

void TbrlGeneradorCondicionBusqueda::SetCampoCharset(const std::string& v) {
    FCampoCharset = v;
    DeterminaCharset();
}
void TbrlGeneradorCondicionBusqueda::SetTablaCharset(const std::string& v) {
    FTablaCharset = v;
    DeterminaCharset();
}
void TbrlGeneradorCondicionBusqueda::SetTransaction(TbrlDATransaction* v) {
    FTransaction = v;
    FIblsqlGetCharset.reset();
    FSpGeneraCondicionBusqueda.reset();
    DeterminaCharset();
}

void TbrlGeneradorCondicionBusqueda::DeterminaCharset() {
    FTieneCharset = false;
    if (FCampoCharset.empty() || FTablaCharset.empty()) return;
    if (!FIblsqlGetCharset) {
        if (!FTransaction) throw Falta("CrearYConfigIbsqlGetCharset", "FTransaction");
        FIblsqlGetCharset = std::make_unique<TbrlDAQuery>();
        FIblsqlGetCharset->SetDatabase(FTransaction->DefaultDatabase());
        FIblsqlGetCharset->SetTransaction(FTransaction);
        FIblsqlGetCharset->SQL().Add(
            "SELECT D.RDB$CHARACTER_SET_NAME FROM RDB$RELATION_FIELDS B JOIN RDB$FIELDS C ON C.RDB$FIELD_NAME = "
            "B.RDB$FIELD_SOURCE JOIN RDB$CHARACTER_SETS D ON C.RDB$CHARACTER_SET_ID = D.RDB$CHARACTER_SET_ID WHERE "
            "B.RDB$RELATION_NAME = :TABLA AND B.RDB$FIELD_NAME = :CAMPO");
    }
    try {
        if (!FTransaction->Active()) FTransaction->StartTransaction();
        FIblsqlGetCharset->ParamByName("TABLA").SetAsString(FTablaCharset);
        FIblsqlGetCharset->ParamByName("CAMPO").SetAsString(FCampoCharset);
        FIblsqlGetCharset->ExecQuery();
        FTieneCharset = !FIblsqlGetCharset->Eof() && os::Trim(FIblsqlGetCharset->Fields(0).AsString()) == "ISO8859_1";
    } catch (...) {
        FIblsqlGetCharset->Close();
        throw;
    }
    FIblsqlGetCharset->Close();
}

std::vector<std::string> TbrlGeneradorCondicionBusqueda::Palabras(const std::string& texto, bool cualquierPos) {
    if (!cualquierPos) return {texto};
    std::size_t comillas = 0;
    for (char c : texto)
        if (c == '"') ++comillas;
    // One lone double quote: the apostrophe delimits phrases instead.
    const char q = comillas == 1 ? '\'' : '"';
    std::vector<std::string> r;
    std::string actual;
    bool dentro = false, hay = false;
    for (char c : texto) {
        if (c == q) {
            dentro = !dentro;
            hay = true;
            continue;
        }
        if (!dentro && (c == ' ' || c == ',')) {
            if (hay || !actual.empty()) r.push_back(actual);
            actual.clear();
            hay = false;
            continue;
        }
        actual += c;
        hay = true;
    }
    if (hay || !actual.empty()) r.push_back(actual);
    return r;
}

std::string TbrlGeneradorCondicionBusqueda::spGeneraCondicionBusquedaExec(const std::string& campo,
                                                                         const std::string& may,
                                                                         const std::string& pos,
                                                                         const std::string& palabra) {
    if (!FSpGeneraCondicionBusqueda) throw Falta("spGeneraCondicionBusquedaExec", "FSpGeneraCondicionBusqueda");
    auto& sp = *FSpGeneraCondicionBusqueda;
    try {
        if (!FTransaction->Active()) FTransaction->StartTransaction();
        sp.ParamByName("V_CAMPO_BUSQUEDA").SetAsString(campo);
        sp.ParamByName("V_COINCIDIR_MAY_MIN").SetAsString(may);
        sp.ParamByName("V_CUALQUIER_POS").SetAsString(pos);
        sp.ParamByName("V_TEXTO_BUSQUEDA").SetAsString(palabra);
        sp.ExecProc();
        const std::string r = sp.ParamByName("TEXTO_CONDICION").AsString();
        sp.Close();
        return r;
    } catch (...) {
        sp.Close();
        throw;
    }
}

std::string TbrlGeneradorCondicionBusqueda::GetCondicionBusqueda(const std::string& ACampoBusqueda,
                                                                 const std::string& ACoincidirMayMin,
                                                                 const std::string& APalabrasCualquierPos,
                                                                 const std::string& ATextoBuscar) {
    const bool cualquier = APalabrasCualquierPos == "S";
    auto palabras = Palabras(ATextoBuscar, cualquier);
    if (palabras.empty()) palabras.push_back("");
    for (auto& p : palabras) p = DuplicaApostrofes(p);
    std::string r;
    if (FTieneCharset) {
        if (!FSpGeneraCondicionBusqueda) {
            if (!FTransaction) throw Falta("CrearYConfigSpGeneraCondicionBusqueda", "FTransaction");
            FSpGeneraCondicionBusqueda = std::make_unique<TbrlDAStoredProc>();
            FSpGeneraCondicionBusqueda->SetDatabase(FTransaction->DefaultDatabase());
            FSpGeneraCondicionBusqueda->SetTransaction(FTransaction);
            FSpGeneraCondicionBusqueda->SetStoredProcName("GENERA_CONDICION_BUSQUEDA");
        }
        for (std::size_t i = 0; i < palabras.size(); ++i) {
            if (i) r += " AND ";
            r += spGeneraCondicionBusquedaExec(ACampoBusqueda, ACoincidirMayMin, APalabrasCualquierPos, palabras[i]);
        }
        return r;
    }
    for (std::size_t i = 0; i < palabras.size(); ++i) {
        std::string p = palabras[i];
        if (ACoincidirMayMin == "N") p = os::ToUpperText(p);
        const std::string like = cualquier ? "LIKE '%" + p + "%'" : "LIKE '" + p + "%'";
        r += i == 0 ? like : " AND A." + ACampoBusqueda + " " + like;
    }
    return r;
}

}  // namespace brl
