#pragma once
// Rights of the signed-in user, read through the configuration and metadata databases'
// procedures, and authorisation by another user proved by a real login to the
// configuration database with that user's name and password.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;

namespace brl {

class TbrlDADatabase;
class TbrlDAStoredProc;
class TAutorizarForm;

class TbrlChecadorSeguridad {
public:
    TbrlChecadorSeguridad(bool EsSYSDBA, int IdUsuario, TbrlDADatabase* dbConfig,
                          TbrlDAStoredProc* spGetObjetoSeguridad, TbrlDAStoredProc* spDerechoHabilitado);

    bool EsSYSDBA() const { return FEsSYSDBA; }
    int IdUsuario() const { return FIdUsuario; }
    TbrlDADatabase* dbConfig() const { return FdbConfig; }
    const std::string& AutorizadoPor() const { return FAutorizadoPor; }
    const std::string& DescripAccion() const { return FDescripAccion; }

    bool DerechoHabilitado(const std::string& ClaveDerecho);
    bool DerechoAutorizado(QObject* AOwner, const std::string& ClaveDerecho, const std::string& DescripObjeto,
                           bool& AutorizadoPorOtro);
    bool AutorizaOtroUsuario(QObject* AOwner, const std::string& ClaveDerecho, const std::string& Mensaje,
                             std::string& AutorizadoPor);

private:
    bool FEsSYSDBA;
    int FIdUsuario;
    TbrlDADatabase* FdbConfig;
    TbrlDAStoredProc* FspGetObjetoSeguridad;
    TbrlDAStoredProc* FspDerechoHabilitado;
    std::string FAutorizadoPor;
    std::string FDescripAccion;
};

void CreaChecadorSeguridad(bool EsSYSDBA, int IdUsuario, TbrlDADatabase* dbConfig,
                           TbrlDAStoredProc* spGetObjetoSeguridad, TbrlDAStoredProc* spDerechoHabilitado);
void LimpiaChecadorSeguridad();
// The program's checker, or nullptr before CreaChecadorSeguridad.
TbrlChecadorSeguridad* ChecadorSeguridad();

// The database role every authoriser but SYSDBA connects with (a setting; the default
// is the product's role).
const std::string& RolAutorizacion();
void SetRolAutorizacion(const std::string& rol);

// How the authorisation dialog is shown: modally on a display; without one nobody can
// answer, so it is cancelled. Tests replace it to type a user and a password.
using TMuestraAutorizar = std::function<int(TAutorizarForm& forma)>;
void SetMuestraAutorizar(TMuestraAutorizar muestra);

}  // namespace brl
