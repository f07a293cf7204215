#pragma once
// Who registers: the employee reader of the company database (by the key of
// CLAVES_EMPLEADOS) and the two ways of authenticating an employee, an identification
// at a biometric reader ("B") or the employee number and attendance password ("C").
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appsserver/attendance/InterfazBrl.h"
#include "appsserver/attendance/LectorBiometricoBrl.h"
#include "appsserver/login/IntentosContrasenaBrl.h"
#include "payroll/EmpleadoBrl.h"

namespace brl {

class TbrlDATransaction;
class TbrlDADataset;

class IbrlLectorEmpleado : public IbrlInterfaz {
public:
    // The employee of that key (new, the caller owns it); "El número de empleado
    // indicado no existe." when there is none.
    virtual std::unique_ptr<TbrlEmpleado> GetEmpleado(const std::string& aNumEmpleado) = 0;
    // The employees meeting every condition, ordered by NUMERO. The conditions are SQL
    // written by the program, never outside input.
    virtual std::vector<std::unique_ptr<TbrlEmpleado>> GetEmpleados(const std::vector<std::string>& aParametros) = 0;
};

class TbrlLectorEmpleadoDB : public IbrlLectorEmpleado {
public:
    TbrlLectorEmpleadoDB();
    ~TbrlLectorEmpleadoDB() override;
    void SetTransaction(TbrlDATransaction* aTransaction);
    std::unique_ptr<TbrlEmpleado> GetEmpleado(const std::string& aNumEmpleado) override;
    std::vector<std::unique_ptr<TbrlEmpleado>> GetEmpleados(const std::vector<std::string>& aParametros) override;

private:
    TbrlDATransaction* FTransaction = nullptr;
    std::unique_ptr<TbrlDADataset> FDtstEmpleado;
    std::unique_ptr<TbrlDADataset> FDtstEmpleados;
};

class IBrlAutentificadorEmpleado {
public:
    virtual ~IBrlAutentificadorEmpleado() = default;
    // True with the employee when authenticated; false when the credentials do not match.
    virtual bool AutenticaUsuario(const std::string& aParametros, std::unique_ptr<TbrlEmpleado>& aEmpleado) = 0;
    // Takes the first entry of each role it needs; later calls keep what it took.
    virtual void ConfiguraAutentificador(const TbrlListaInterfaces& aConfiguraciones) = 0;
};

class TrblAutentificadorLectorBiometrico : public IBrlAutentificadorEmpleado {
public:
    bool AutenticaUsuario(const std::string& aParametros, std::unique_ptr<TbrlEmpleado>& aEmpleado) override;
    void ConfiguraAutentificador(const TbrlListaInterfaces& aConfiguraciones) override;

private:
    std::shared_ptr<IbrlLectorBiometrico> FLectorBiometrico;
    std::shared_ptr<IbrlLectorEmpleado> FLectorEmpleado;
    std::string FnumEmpleado;
};

// The bound of the failed checks of the attendance password, in the list that
// configures the credentials authentication: the counts (not owned), the company
// database whose employees are the accounts, what follows the employee in the pause's
// log line (" de la empresa ... en <route>", escaped) and the client address counted.
class TbrlLimiteIntentosAsistencia : public IbrlInterfaz {
public:
    TbrlLimiteIntentosAsistencia(TbrlIntentosContrasena& aIntentos, std::string aBaseDatos, std::string aLugar,
                                 std::string aCliente)
        : FIntentos(aIntentos), FBaseDatos(std::move(aBaseDatos)), FLugar(std::move(aLugar)),
          FCliente(std::move(aCliente)) {}
    // The check of the employee found by the number typed: refused with
    // TbrlIntentosContrasena::MensajeExcedido when the employee's failures reach the bound.
    TbrlIntentosContrasena::TComprobacion Comprueba(const TbrlEmpleado& aEmpleado, const std::string& aNumero) const;

private:
    TbrlIntentosContrasena& FIntentos;
    std::string FBaseDatos, FLugar, FCliente;
};

// The attendance password is compared in constant time and never logged or answered.
// With a TbrlLimiteIntentosAsistencia among its configurations, its failed checks are
// counted per employee.
class TbrlAutentificadorEmpleadoCredenciales : public IBrlAutentificadorEmpleado {
public:
    bool AutenticaUsuario(const std::string& aParametros, std::unique_ptr<TbrlEmpleado>& aEmpleado) override;
    void ConfiguraAutentificador(const TbrlListaInterfaces& aConfiguraciones) override;

private:
    std::shared_ptr<IbrlLectorEmpleado> FLectorEmpleado;
    std::shared_ptr<TbrlLimiteIntentosAsistencia> FLimiteIntentos;
};

class TbrlFactoryAutentificadorEmpleado {
public:
    // "B" reader, "C" credentials (exact letters); none for any other text.
    static std::shared_ptr<IBrlAutentificadorEmpleado> CrearAutentificadorEmpleado(const std::string& aTipoAutenticacion);
};

}  // namespace brl
