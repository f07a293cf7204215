#pragma once
// What the two complement fillers of withholding certificates share: the query of the
// record's DATOS_ADICIONALES row of one kind, read into a parameter bag.
#include <memory>
#include <string>

namespace brl {

class TbrlDATransaction;
class TbrlDAQuery;
class TbrlParametrosCaptura;

class TbrlComplSatConstRetFiller {
public:
    virtual ~TbrlComplSatConstRetFiller();
    TbrlComplSatConstRetFiller(const TbrlComplSatConstRetFiller&) = delete;
    TbrlComplSatConstRetFiller& operator=(const TbrlComplSatConstRetFiller&) = delete;

    TbrlDATransaction* Transaction() const { return FTransaction; }
    // A transaction without a default database raises "Error: La base de datos no se ha
    // asignado a la transacción del objeto de " + the class name given at construction.
    virtual void SetTransaction(TbrlDATransaction* Value);

protected:
    TbrlComplSatConstRetFiller(const char* TipoReg, const char* NombreClase);
    // The DATOS text of the record's row as a parameter bag; nullptr when there is none.
    std::unique_ptr<TbrlParametrosCaptura> LeeDatos(int aRetencionId);

private:
    TbrlDATransaction* FTransaction = nullptr;
    std::unique_ptr<TbrlDAQuery> FqryDatosAdicionales;
    const char* FNombreClase;
};

}  // namespace brl
