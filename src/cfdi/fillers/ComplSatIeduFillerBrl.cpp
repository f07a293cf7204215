/*
 * Builds the student data of one invoice concept from custom fields of the article and the
 * customer, checks it, and hangs the resulting complement on the concept. The constructor only
 * prepares queries, so the transaction has to be set before AgregaComplemento runs them. A call
 * goes from article to customer, level text, customer name and company authorisation; a failed
 * check raises before the concept is touched, so it gets a whole complement or none. Two flags
 * kept between calls spare the column checks once they have passed.
 */
#include "cfdi/fillers/ComplSatIeduFillerBrl.h"

#include <algorithm>
#include <stdexcept>

#include "cfdi/documents/CierraAlSalirBrl.h"
#include "cfdi/documents/CompSatBrl.h"
#include "cfdi/documents/CompSatFuncsBrl.h"
#include "cfdi/documents/ComplSatIeduMapperBrl.h"
#include "cfdi/documents/FactElectFuncsBrl.h"
#include "common/DatosEmpresaBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

const char* const kNombre = "iedu:instEducativas";

// Closes first because the same query object serves one concept after another. The query comes
// back open, and closing it again is left to the caller's guard.
TbrlDAQuery& Abre(TbrlDAQuery& q, const char* Param, int Valor) {
    q.Close();
    q.ParamByName(Param).SetAsInteger(Valor);
    q.Open();
    return q;
}

}  // namespace

TbrlComplSatIeduFiller::TbrlComplSatIeduFiller(const std::string& aClaveSistema) : TbrlComplSatFillerBase("CfdFiller") {
    // The key becomes part of table and column names: only the known ones.
    if (aClaveSistema != "VE" && aClaveSistema != "PV" && aClaveSistema != "CC")
        throw std::runtime_error("Error en TbrlComplSatIeduFiller: clave de sistema desconocida: " + aClaveSistema);
    // With "VE" the two pieces read "FROM IMPUESTOS_DOCTOS_VE A" and "WHERE A.DOCTO_VE_ID =
    // :DOCTO_ID". They are named locals so that the c_str() pointers in the list below stay valid
    // during the call.
    const std::string tabla = "FROM IMPUESTOS_DOCTOS_" + aClaveSistema + " A";
    const std::string donde = "WHERE A.DOCTO_" + aClaveSistema + "_ID = :DOCTO_ID";
    FqryImpLocales = &NuevaConsulta({"SELECT A.IMPORTE_IMPUESTO, B.PCTJE_IMPUESTO AS TASA, B.NOMBRE, C.TIPO",
                                     tabla.c_str(), "JOIN IMPUESTOS B", "ON A.IMPUESTO_ID = B.IMPUESTO_ID",
                                     "JOIN TIPOS_IMPUESTOS C", "ON B.TIPO_IMPTO_ID = C.TIPO_IMPTO_ID", donde.c_str(),
                                     "AND A.IMPORTE_IMPUESTO > 0",
                                     "AND (C.ID_INTERNO NOT IN ('I', 'S', 'V', 'P') OR C.ID_INTERNO IS NULL)"});
    FqryLibresArticulos = &NuevaConsulta({"SELECT *", "FROM LIBRES_ARTICULOS", "WHERE ARTICULO_ID = :ARTICULO_ID"});
    FqryLibresClientes = &NuevaConsulta({"SELECT *", "FROM LIBRES_CLIENTES", "WHERE CLIENTE_ID = :CLIENTE_ID"});
    FqryGetNivelEducativo = &NuevaConsulta(
        {"SELECT VALOR_DESPLEGADO AS NIVEL_EDUCATIVO", "FROM LISTAS_ATRIBUTOS", "WHERE LISTA_ATRIB_ID = :LISTA_ATRIB_ID"});
    FqryGetNomCliente = &NuevaConsulta({"SELECT NOMBRE", "FROM CLIENTES", "WHERE CLIENTE_ID = :CLIENTE_ID"});
}

void TbrlComplSatIeduFiller::AgregaComplemento(TbrlConceptoCompSat& aConceptoCompSat, TbrlCompSat& aCompSat,
                                               int ArticuloId, int ClienteId, const TbrlDatosEmpresa& aDatosEmpresa) {
    // The guards stand before the first query is opened, so the early return and the throws below
    // leave through them too.
    TbrlCierraAlSalir c1{*FqryLibresArticulos}, c2{*FqryLibresClientes}, c3{*FqryGetNivelEducativo},
        c4{*FqryGetNomCliente};
    TbrlDAQuery& art = Abre(*FqryLibresArticulos, "ARTICULO_ID", ArticuloId);
    // The flag drops only after the check has passed, so a missing column raises again on the next
    // call instead of failing later at FieldByName.
    if (FPrimeraVezChecarLibresArticulos) {
        if (!art.FieldExist("SERVICIO_DEDUCIBLE_IEDU"))
            throw std::runtime_error(
                "El campo \"Servicio deducible – IEDU\" no está registrado en los campos particulares del artículo.");
        FPrimeraVezChecarLibresArticulos = false;
    }
    // Only the exact text "N" skips the concept; with other values the full student data becomes
    // mandatory.
    if (art.FieldByName("SERVICIO_DEDUCIBLE_IEDU").AsString() == "N") return;

    TbrlDAQuery& cli = Abre(*FqryLibresClientes, "CLIENTE_ID", ClienteId);
    if (FPrimeraVezChecarLibresClientes) {
        if (!cli.FieldExist("CURP_ALUMNO_IEDU"))
            throw std::runtime_error(
                "El campo \"CURP alumno – IEDU\" no está registrado en los campos particulares del cliente.");
        if (!cli.FieldExist("NIVEL_EDUCATIVO_ALUMNO_IEDU"))
            throw std::runtime_error(
                "El campo \"Nivel educativo alumno – IEDU\" no está registrado en los campos particulares del cliente.");
        FPrimeraVezChecarLibresClientes = false;
    }
    // Trimmed before both checks: a field of blanks counts as not given, and 18 characters
    // followed by padding still pass.
    const std::string curp = os::Trim(cli.FieldByName("CURP_ALUMNO_IEDU").AsString());
    if (curp.empty())
        throw std::runtime_error(
            "La CURP del alumno no ha sido indicada.\r\nIndíquela en los \"Datos particulares\" del cliente.");
    if (curp.size() != 18)
        throw std::runtime_error(
            "La CURP del alumno está incorrecta.\r\nDebe ser de 18 caracteres.\r\nCorríjala en los \"Datos "
            "particulares\" del cliente.");
    // The customer's field holds the id of a list entry, not the level itself; the displayed text
    // is fetched with it below.
    const db::Field& nivelId = cli.FieldByName("NIVEL_EDUCATIVO_ALUMNO_IEDU");
    if (nivelId.IsNull())
        throw std::runtime_error(
            "El nivel educativo del alumno no ha sido indicado.\r\nIndíquelo en los \"Datos particulares\" del "
            "cliente.");
    TbrlDAQuery& lista = Abre(*FqryGetNivelEducativo, "LISTA_ATRIB_ID", nivelId.AsInteger());
    const std::string nivel = lista.Eof() ? std::string() : lista.FieldByName("NIVEL_EDUCATIVO").AsString();
    const std::vector<std::string>& niveles = TbrlDatosEmpresa::NivelesEducativos();
    // The match is exact, because the same text is then the key for GetRvoe and the value written
    // in the complement.
    if (std::find(niveles.begin(), niveles.end(), nivel) == niveles.end())
        throw std::runtime_error(
            "El nivel educativo del alumno está incorrecto.\r\nNo corresponde a los permitidos por el complemento de "
            "Instituciones educativas del SAT.\r\nCorríjalo en los \"Datos particulares\" del cliente.");

    TbrlDAQuery& nom = Abre(*FqryGetNomCliente, "CLIENTE_ID", ClienteId);
    TbrlComplSatIedu modelo;
    // The customer is the student here: the name comes from CLIENTES, with an empty text handed to
    // EditaString when the row is missing.
    modelo.SetNombreAlumno(
        TbrlCompSatFuncs::EditaString(nom.Eof() ? std::string() : nom.FieldByName("NOMBRE").AsString(),
                                      "nombre del alumno"));
    modelo.SetCurp(curp);
    modelo.SetNivelEducativo(nivel);
    // The authorisation depends on the level, so this comes after the level has been accepted; a
    // text of blanks counts as missing.
    modelo.SetAutRvoe(aDatosEmpresa.GetRvoe(nivel));
    if (os::Trim(modelo.AutRvoe()).empty())
        throw std::runtime_error("La autorización/RVOE de \"" + nivel +
                                 "\" de la institución educativa no ha sido indicada.\r\nIndíquela en la empresa en la "
                                 "Administración del sistema.");
    // The payer is the receiver of the invoice, so aCompSat must already carry its receiver.
    modelo.SetRfcPago(aCompSat.Receptor().Rfc());

    const std::string version = TbrlFactElectFuncs::GetVersionComplemento(kNombre, TDateTime::Now(), aCompSat.Version());
    std::unique_ptr<TbrlComplSatMapper> m = TbrlComplSatMapperFactory::CreateInstance(kNombre, version);
    // The cast confirms that the mapper made for this version takes this model; a null result
    // raises instead of adding an empty node.
    auto* mapper = dynamic_cast<TbrlComplSatIeduMapper*>(m.get());
    if (!mapper) VersionNoSoportada(kNombre, version);
    mapper->SetNodeFromComplSat(modelo);
    // Ownership passes to the concept here. mapper points into m, so its node is filled before the
    // move.
    aConceptoCompSat.ComplementoConcepto().AddMapper(std::move(m));
}

}  // namespace brl
