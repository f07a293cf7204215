#pragma once
// Reads a taxpayer's row of RFCS_LCO into one result object.
#include <memory>
#include <string>

#include "cfdi/documents/InfoContribuyenteBrl.h"

namespace brl {

class TbrlDATransaction;
class TbrlDAQuery;

class TbrlLoaderInfoContribuyenteLcoDB {
public:
    TbrlLoaderInfoContribuyenteLcoDB();
    ~TbrlLoaderInfoContribuyenteLcoDB();

    TbrlDATransaction* Transaccion() const { return FTransaction; }
    // Binds the query to the transaction and its default database (not owned).
    void SetTransaccion(TbrlDATransaction* Value);
    // The same result object each call (valid until the next call or the loader's end).
    // A database failure sets HuboError, DescError "No fue posible cargar el registro en
    // la tabla RFCS_LCO." and TextoExcepcion; an RFC without a row is no error.
    TBrlInfoContribuyente& Cargar(const std::string& ARFC, bool& HuboError, std::string& DescError,
                                  std::string& TextoExcepcion);

private:
    TbrlDATransaction* FTransaction = nullptr;
    std::unique_ptr<TbrlDAQuery> FQryConsulta;
    TBrlInfoContribuyente FInfoContribuyente;
};

}  // namespace brl
