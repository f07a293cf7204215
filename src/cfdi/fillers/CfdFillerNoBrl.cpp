#include "cfdi/fillers/CfdFillerNoBrl.h"

#include <cmath>
#include <stdexcept>

#include "cfdi/documents/CierraAlSalirBrl.h"
#include "cfdi/documents/ConfRetenCfdiPagosNoBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/UtilBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

}  // namespace

TbrlCfdFillerNoBase::TbrlCfdFillerNoBase()
    : FdtstEmpleados(std::make_unique<TbrlDADataset>()),
      FspGenCfdiNoId(std::make_unique<TbrlDAQuery>()),
      FqryGetLugarExpedicion(std::make_unique<TbrlDAQuery>()),
      FqryGetLugarExpedicionPpal(std::make_unique<TbrlDAQuery>()),
      FComplSatNominaFiller(std::make_unique<TbrlComplSatNominaFiller>()) {
    FdtstEmpleados->SelectSQL() << "SELECT *"
                                << "FROM EMPLEADOS"
                                << "WHERE EMPLEADO_ID = :EMPLEADO_ID";
    FspGenCfdiNoId->SQL() << "SELECT FOLIO FROM GEN_CFDI_NO_ID";
    FqryGetLugarExpedicion->SQL() << "SELECT *"
                                  << "FROM LUGARES_EXPEDICION"
                                  << "WHERE LUGAR_EXPEDICION_ID = :LUGAR_EXPEDICION_ID";
    FqryGetLugarExpedicionPpal->SQL() << "SELECT FIRST 1 *"
                                      << "FROM LUGARES_EXPEDICION"
                                      << "WHERE ES_PPAL = 'S'";
}

TbrlCfdFillerNoBase::~TbrlCfdFillerNoBase() {
    for (db::Query* q : {static_cast<db::Query*>(FdtstEmpleados.get()), static_cast<db::Query*>(FspGenCfdiNoId.get()),
                         static_cast<db::Query*>(FqryGetLugarExpedicion.get()),
                         static_cast<db::Query*>(FqryGetLugarExpedicionPpal.get())}) {
        try {
            q->Close();
        } catch (...) {
        }
    }
}

void TbrlCfdFillerNoBase::SetTransaction(TbrlDATransaction* Value) {
    if (Value == FTransaction) return;
    TbrlCfdFiller::SetTransaction(Value);
    for (TbrlDADataset* d : {FdtstEmpleados.get(), static_cast<TbrlDADataset*>(FspGenCfdiNoId.get()),
                             static_cast<TbrlDADataset*>(FqryGetLugarExpedicion.get()),
                             static_cast<TbrlDADataset*>(FqryGetLugarExpedicionPpal.get())})
        Enlaza(*d);
    FComplSatNominaFiller->SetTransaction(Value);
}

bool TbrlCfdFillerNoBase::CodigoPostalValido(const std::string& Texto) {
    if (os::Utf8ToUtf16(os::Trim(Texto)).size() != 5) return false;
    for (char c : Texto)
        if (c < '0' || c > '9') return false;
    return true;
}

bool TbrlCfdFillerNoBase::LugarYPasoFinal() {
    TbrlDatosEmpresa& empresa = FContexto.DatosEmpresa();
    const int lugarId = FContexto.PreferNO().FieldByName("LUGAR_EXPEDICION_ID")->GetAsInteger();
    std::string zona;
    {
        TbrlCierraAlSalir c1{*FqryGetLugarExpedicion}, c2{*FqryGetLugarExpedicionPpal};
        if (lugarId != 0) {
            TbrlDAQuery& q = *FqryGetLugarExpedicion;
            q.Close();
            q.ParamByName("LUGAR_EXPEDICION_ID").SetAsInteger(lugarId);
            q.Open();
            if (q.Eof())
                throw std::runtime_error("El lugar de expedición asignado en las preferencias de la empresa ya no existe.");
            zona = q.FieldByName("ZONA_HORARIA").AsString();
            FCodigoPostalEmpresa = q.FieldByName("ES_PPAL").AsString() == "S";
            FCodigoPostal = FCodigoPostalEmpresa ? empresa.CodigoPostal() : q.FieldByName("CODIGO_POSTAL").AsString();
        } else {
            TbrlDAQuery& q = *FqryGetLugarExpedicionPpal;
            q.Close();
            q.Open();
            zona = q.Eof() ? std::string() : q.FieldByName("ZONA_HORARIA").AsString();
            FCodigoPostalEmpresa = true;
            FCodigoPostal = empresa.CodigoPostal();
        }
    }
    if (Comp().Folio() != "@LlenadoFinal") return false;

    std::string folio;
    {
        TbrlDAQuery& q = *FspGenCfdiNoId;
        TbrlCierraAlSalir c{q};
        q.Close();
        q.Open();
        folio = q.FieldByName("FOLIO").AsString();
    }
    AsignaSerieFolio(folio);
    Comp().SetSerie("NOM");
    TbrlFechaServidor& fs = FContexto.FechaServidor();
    TDateTime fecha = fs.GetFechaLocal(TDateTime(0), empresa.ZonaHoraria(), zona);
    TDateTime hora = fs.GetHoraLocal(TDateTime(0), empresa.ZonaHoraria(), zona);
    AsignaFechaHora(fecha, hora);
    return true;
}

void TbrlCfdFillerNoBase::AsignaEmisor() {
    TbrlEmisorCompSat& e = Comp().Emisor();
    e.DomicilioFiscal().Clear();
    e.RegimenFiscal().clear();
    const std::string regimen = FContexto.DatosEmpresa().ClaveRegimenFiscal();
    if (os::Trim(regimen).empty())
        throw std::runtime_error(
            "El régimen fiscal de la empresa no ha sido indicado.\r\nIndíquelo en la administración del sistema.");
    e.RegimenFiscal().push_back(regimen);
}

void TbrlCfdFillerNoBase::AsignaTotales(double Percepciones, double Deducciones) {
    if (ComparaReales(Redondea(Deducciones, 0.000001L), 0, 0.000001) > 0)
        Comp().SetDescuento(ImporteATexto(2, 0.01, Deducciones));
    Comp().SetSubTotal(ImporteATexto(2, 0.01, Percepciones));
    Comp().SetTotal(ImporteATexto(2, 0.01, Percepciones - Deducciones));
}

void TbrlCfdFillerNoBase::AsignaEncabezado() {
    TbrlCompSat& c = Comp();
    c.SetTipoDeComprobante("N");
    c.SetExportacion("01");
    c.SetFormaDePago("");
    c.SetMetodoDePago("PUE");
    c.SetMoneda("MXN");
    c.SetTipoCambio("");
}

void TbrlCfdFillerNoBase::AsignaLugarExpedicionNo() {
    if (!CodigoPostalValido(FCodigoPostal))
        throw std::runtime_error(FCodigoPostalEmpresa
                                     ? "El código postal de los datos de la empresa debe ser de cinco dígitos."
                                     : "El código postal del lugar de expedición debe ser de cinco dígitos.");
    Comp().SetLugarExpedicion(FCodigoPostal);
}

void TbrlCfdFillerNoBase::LlenaEmpleadoYConcepto(int EmpleadoId, double ValorUnitario, double Descuento) {
    AsignaEncabezado();
    AsignaLugarExpedicionNo();
    TbrlDADataset& e = *FdtstEmpleados;
    TbrlCierraAlSalir ce{e};
    e.Close();
    e.ParamByName("EMPLEADO_ID").SetAsInteger(EmpleadoId);
    e.Open();
    Comp().Receptor().SetRegimenFiscal("605");
    AsignaReceptor(EmpleadoId, "CN01");
    AgregaConcepto("84111505", "", Descuento, ValorUnitario, "Pago de nómina", "", "ACT", 1);
}

void TbrlCfdFillerNoBase::AsignaReceptor(int /*EmpleadoId*/, const std::string& UsoCfdi) {
    TbrlDADataset& e = *FdtstEmpleados;
    const std::string nombre = e.Eof() ? std::string() : e.FieldByName("NOMBRE_COMPLETO").AsString();
    FValidadorRfc.SetRfc(e.Eof() ? std::string() : e.FieldByName("RFC").AsString());
    if (!FValidadorRfc.RfcValido()) throw std::runtime_error("El RFC del empleado " + nombre + " no es válido.");
    const std::string rfc = FValidadorRfc.RfcEstandarizado();
    if (rfc.size() != 13)
        throw std::runtime_error("El RFC del empleado " + nombre +
                                 " debe de ser de 13 caracteres (RFC de persona física).");
    Comp().Receptor().SetRfc(rfc);
    AsignaDatosFiscalesReceptor(rfc);
    Comp().Receptor().SetUsoCFDI(UsoCfdi);
}

void TbrlCfdFillerNoBase::AgregaSustitucion(int DoctoId, const std::string& NomTabla, const std::string& TipoReg) {
    CargaSustitucion(DoctoId, NomTabla, TipoReg);
    AgregaCfdiRelacionados("04");
}

// ---- payroll payment

TbrlCfdFillerNo::TbrlCfdFillerNo() : FdtstPagoNo(std::make_unique<TbrlDADataset>()) {
    FNombreClase = "TbrlCfdFillerNo";
    FdtstPagoNo->SelectSQL()
        << "SELECT A.PAGO_NOMINA_ID, A.DOCTO_INDEM_ID, A.FECHA, A.TIPO_NOM, A.EMPLEADO_ID, A.NOMINA_ID, B.FREPAG_ID"
        << "FROM PAGOS_NOMINA A"
        << "LEFT JOIN NOMINAS B"
        << "ON A.NOMINA_ID = B.NOMINA_ID"
        << "WHERE A.PAGO_NOMINA_ID = :PAGO_NOMINA_ID"
        << "OR A.DOCTO_INDEM_ID = :DOCTO_INDEM_ID";
}

TbrlCfdFillerNo::~TbrlCfdFillerNo() {
    try {
        FdtstPagoNo->Close();
    } catch (...) {
    }
}

void TbrlCfdFillerNo::SetTransaction(TbrlDATransaction* Value) {
    if (Value == FTransaction) return;
    TbrlCfdFillerNoBase::SetTransaction(Value);
    Enlaza(*FdtstPagoNo);
}

void TbrlCfdFillerNo::FillFromDoc(int DoctoId) {
    FDoctoIdRelacionado = -1;
    if (LugarYPasoFinal()) return;
    AsignaEmisor();
    TbrlDADataset& p = *FdtstPagoNo;
    TbrlCierraAlSalir cp{p};
    p.Close();
    p.ParamByName("PAGO_NOMINA_ID").SetAsInteger(DoctoId);
    p.ParamByName("DOCTO_INDEM_ID").SetAsInteger(0);
    p.Open();
    bool indem = false;
    if (p.Eof()) {
        p.Close();
        p.ParamByName("PAGO_NOMINA_ID").SetAsInteger(0);
        p.ParamByName("DOCTO_INDEM_ID").SetAsInteger(DoctoId);
        p.Open();
        if (p.Eof()) throw std::runtime_error("Error en TbrlCfdFillerPagoNo: No existe el pago de nómina.");
        indem = true;
    }
    double percep = 0, deduc = 0;
    {
        TbrlConfRetenCfdiPagosNo split;
        split.SetTransaction(p.GetTransaction());
        split.SetPagoNominaId(p.FieldByName("PAGO_NOMINA_ID").AsInteger());
        if (indem) {
            percep = split.TotalPercepIndemnizacion();
            deduc = split.ImporteRetencionIndem();
        } else {
            percep = split.TotalPercepOrdinarias();
            deduc = split.TotalRetenciones() - split.ImporteRetencionIndem();
        }
    }
    AgregaSustitucion(DoctoId, "PAGOS_NOMINA", "2");
    AsignaTotales(percep, deduc);
    LlenaEmpleadoYConcepto(p.FieldByName("EMPLEADO_ID").AsInteger(), percep, deduc);
    FComplSatNominaFiller->AgregaComplemento(Comp(), DoctoId);
}

// ---- travel expenses

TbrlCfdFillerNoViaticos::TbrlCfdFillerNoViaticos() : FdtstViatico(std::make_unique<TbrlDADataset>()) {
    FNombreClase = "TbrlCfdFillerNoViaticos";
    FdtstViatico->SelectSQL()
        << "SELECT A.*, B.NUMERO, B.NOMBRE_COMPLETO, C.IMPORTE_ENT AS TOTAL_ENTREGAS, D.IMPORTE_COMP AS "
           "TOTAL_COMPROBACIONES, (COALESCE(C.IMPORTE_ENT, 0) - COALESCE(D.IMPORTE_COMP,0)) MONTO_COMPROBAR, "
           "E.FECHA_PRIM_ENTREGA, E.FECHA_ULT_ENTREGA, F.FECHA_PRIM_COMP, F.FECHA_ULT_COMP FROM VIATICOS_NO A "
           "LEFT JOIN EMPLEADOS B ON A.EMPLEADO_ID = B.EMPLEADO_ID "
           "LEFT JOIN (SELECT VIATICO_NO_ID, SUM(IMPORTE) IMPORTE_ENT FROM VIATICOS_NO_DET WHERE TIPO_MOVTO = 'E' AND "
           "INCLUIR_EN_CFDI = 'S' GROUP BY VIATICO_NO_ID) C ON A.VIATICO_NO_ID = C.VIATICO_NO_ID "
           "LEFT JOIN (SELECT VIATICO_NO_ID, SUM(IMPORTE) IMPORTE_COMP FROM VIATICOS_NO_DET WHERE TIPO_MOVTO = 'C' AND "
           "INCLUIR_EN_CFDI = 'S' GROUP BY VIATICO_NO_ID) D ON A.VIATICO_NO_ID = D.VIATICO_NO_ID "
           "LEFT JOIN (SELECT VIATICO_NO_ID, MIN(FECHA) FECHA_PRIM_ENTREGA, MAX(FECHA) FECHA_ULT_ENTREGA FROM "
           "VIATICOS_NO_DET WHERE TIPO_MOVTO = 'E' AND INCLUIR_EN_CFDI = 'S' GROUP BY VIATICO_NO_ID) E ON "
           "A.VIATICO_NO_ID = E.VIATICO_NO_ID "
           "LEFT JOIN (SELECT VIATICO_NO_ID, MIN(FECHA) FECHA_PRIM_COMP, MAX(FECHA) FECHA_ULT_COMP FROM "
           "VIATICOS_NO_DET WHERE TIPO_MOVTO = 'C' AND INCLUIR_EN_CFDI = 'S' GROUP BY VIATICO_NO_ID) F ON "
           "A.VIATICO_NO_ID = F.VIATICO_NO_ID WHERE A.VIATICO_NO_ID = :VIATICO_NO_ID";
}

TbrlCfdFillerNoViaticos::~TbrlCfdFillerNoViaticos() {
    try {
        FdtstViatico->Close();
    } catch (...) {
    }
}

void TbrlCfdFillerNoViaticos::SetTransaction(TbrlDATransaction* Value) {
    if (Value == FTransaction) return;
    TbrlCfdFillerNoBase::SetTransaction(Value);
    Enlaza(*FdtstViatico);
}

void TbrlCfdFillerNoViaticos::FillFromDoc(int DoctoId) {
    FDoctoIdRelacionado = -1;
    if (LugarYPasoFinal()) return;
    AsignaEmisor();
    TbrlDADataset& v = *FdtstViatico;
    TbrlCierraAlSalir cv{v};
    v.Close();
    v.ParamByName("VIATICO_NO_ID").SetAsInteger(DoctoId);
    v.Open();
    if (v.Eof()) throw std::runtime_error("Error en TbrlCfdFillerPagoNoViatico: No existe el documento de viático.");
    const bool entrega = v.FieldByName("ESTATUS").AsString() == "A";
    auto total = [&](const char* campo) { return v.FieldByName(campo).IsNull() ? 0.0 : v.FieldByName(campo).AsCurrency().ToDouble(); };
    double otro = 0, percep = 0, deduc = 0;
    if (entrega) {
        otro = total("TOTAL_ENTREGAS");
    } else {
        percep = total("TOTAL_COMPROBACIONES");
        deduc = percep;
    }
    AsignaTotales(percep + otro, deduc);
    if (entrega)
        AgregaSustitucion(DoctoId, "VIATICOS_NO", "1");
    else
        AgregaSustitucion(v.FieldByName("DOCTO_COMPROBACIONES_ID").IsNull() ? 0 : v.FieldByName("DOCTO_COMPROBACIONES_ID").AsInteger(),
                          "VIATICOS_NO", "1");
    LlenaEmpleadoYConcepto(v.FieldByName("EMPLEADO_ID").AsInteger(), percep + otro, deduc);
    FComplSatNominaFiller->AgregaComplementoViatico(Comp(), v.FieldByName("VIATICO_NO_ID").AsInteger());
}

}  // namespace brl
