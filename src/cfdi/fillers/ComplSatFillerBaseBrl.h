#pragma once
// What the complement fillers of sales, point-of-sale, receivables and transfer
// documents share: binding their queries to the caller's transaction, the amount text,
// and the stored complement text of a document (DATOS_ADICIONALES by table, document
// and record type) with the version of its root.
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "cfdi/documents/CompSatBrl.h"
#include "cfdi/documents/ComplSatMapperFactoryBrl.h"
#include "common/DADatasetBrl.h"
#include "common/XmlDataBrl.h"

namespace brl {

class TbrlDATransaction;

class TbrlComplSatFillerBase {
public:
    virtual ~TbrlComplSatFillerBase();
    TbrlComplSatFillerBase(const TbrlComplSatFillerBase&) = delete;
    TbrlComplSatFillerBase& operator=(const TbrlComplSatFillerBase&) = delete;

    TbrlDATransaction* Transaction() const { return FTransaction; }
    // The same transaction does nothing; otherwise it is kept and given to every query;
    // a transaction without a default database raises "Error: La base de datos no se ha
    // asignado a la transacción del objeto de " + the name given at construction + ".".
    virtual void SetTransaction(TbrlDATransaction* Value);

    // Rounded to a multiple of Unidad (unless 0), fixed point with "." and 2 to 6
    // decimals, 4 when 6 do not fit in 18 digits.
    static std::string TextoImporte(double Valor, double Unidad);
    // "El complemento <Nombre> versión <Version> guardado en el documento no está
    // soportado." for a complement without mapper.
    [[noreturn]] static void VersionNoSoportada(const std::string& Nombre, const std::string& Version);

protected:
    explicit TbrlComplSatFillerBase(const char* NombreObjeto);
    // A new query bound with the others whenever the transaction changes.
    TbrlDAQuery& NuevaConsulta(std::initializer_list<const char*> Lineas);
    // The query of DATOS_ADICIONALES (created on first use).
    TbrlDAQuery& ConsultaDatosAdicionales();
    // True with the DATOS text of the row (UTF-8 or Windows-1252 bytes) and its root's
    // Version; false when there is no row.
    bool LeeDatosAdicionales(const std::string& NomTabla, int ElemId, const std::string& TipoReg,
                             std::string& Xml, std::string& Version);
    // The stored text of that record, unchanged, as the node of the mapper M of its
    // root's version, handed to Destino; nothing without a row.
    template <class M>
    void AgregaTextoGuardado(TbrlComplementoCompSat& Destino, const std::string& Nombre, const std::string& NomTabla,
                             int ElemId, const std::string& TipoReg) {
        std::string xml, version;
        if (!LeeDatosAdicionales(NomTabla, ElemId, TipoReg, xml, version)) return;
        std::unique_ptr<TbrlComplSatMapper> m = TbrlComplSatMapperFactory::CreateInstance(Nombre, version);
        auto* mapper = dynamic_cast<M*>(m.get());
        if (!mapper) VersionNoSoportada(Nombre, version);
        mapper->SetNodeFromXml(xml);
        Destino.AddMapper(std::move(m));
    }
    // Closes every query.
    void CierraConsultas();

    TbrlXmlData FXmlData;

private:
    TbrlDATransaction* FTransaction = nullptr;
    const char* FNombreObjeto;
    std::vector<std::unique_ptr<TbrlDAQuery>> FConsultas;
    TbrlDAQuery* FqryDatosAdicionales = nullptr;
};

}  // namespace brl
