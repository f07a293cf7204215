#pragma once
// The claim of an identification at a biometric reader, over every instance on the
// company database: a row of IDENTIFICACIONES_TOMADAS keyed by the reader and what the
// identification said, inserted in the registration's own transaction (read committed,
// no wait). Another transaction's row of that key, committed or not, means another
// registration took it. Rows of more than a day go when a claim is made.
//
//   TbrlTomaIdentificacionLector toma(transaccion);
//   if (!toma.Toma(lector, contenido, numero)) ... the wait goes on ...
#include <memory>
#include <string>

namespace brl {

class TbrlDATransaction;
class TbrlDAQuery;

class TbrlTomaIdentificacionLector {
public:
    static constexpr const char* MensajeSinTabla =
        "La base de datos de la empresa no tiene la tabla IDENTIFICACIONES_TOMADAS; ejecute olvindra "
        "--upgrade-databases.";

    explicit TbrlTomaIdentificacionLector(TbrlDATransaction* aTransaccion);
    ~TbrlTomaIdentificacionLector();
    TbrlTomaIdentificacionLector(const TbrlTomaIdentificacionLector&) = delete;
    TbrlTomaIdentificacionLector& operator=(const TbrlTomaIdentificacionLector&) = delete;

    // True when this transaction now holds the identification; false when another one
    // does. A database without the table raises MensajeSinTabla; other failures pass.
    bool Toma(const std::string& aLector, const std::string& aIdentificacion, int aNumero);

private:
    TbrlDATransaction* FTransaccion;
    std::unique_ptr<TbrlDAQuery> FInserta;
    std::unique_ptr<TbrlDAQuery> FOlvida;
};

}  // namespace brl
