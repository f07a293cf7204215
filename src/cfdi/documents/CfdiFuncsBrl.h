#pragma once
// Which CFDI version applies: current versions, the version of a customer's invoices,
// whether a receivable charge was issued under the 3.3 rules, and the company's CFDI
// version preferences.
#include <memory>
#include <string>
#include <vector>

namespace brl {

class TbrlDADatabase;
class TbrlDATransaction;
class TbrlDAQuery;

class TbrlCfdiFuncs {
public:
    explicit TbrlCfdiFuncs(TbrlDADatabase* ADataBase);
    ~TbrlCfdiFuncs();

    // True for exactly "3.3" or "4.0".
    static bool AplicaVersionCFDI(const std::string& AVersion);
    // Always "4.0".
    std::string GetVersionCfdiCliente(int AClienteId, std::string& DescError);
    // "CC": whether the charge has a payment method key. Other systems have no query:
    // std::runtime_error.
    bool EsCfdi33(const std::string& AClaveSistema, const std::string& ANombreTabla, int ADoctoId);
    void LeeDatosPreferEmp();

    const std::string& VersionCfdiPrefer() const { return FVersionCfdiPrefer; }
    const std::vector<std::string>& LstClientesId() const { return FLstClientesId; }
    bool PreferenciasLeidas() const { return FPreferenciasLeidas; }

private:
    std::string LeePreferencia(const std::string& Columna, const std::string& Nombre);

    std::unique_ptr<TbrlDATransaction> FTransaction;
    std::unique_ptr<TbrlDAQuery> FibsqlPreferencias;
    TbrlDADatabase* FDatabase;
    std::vector<std::string> FLstClientesId;
    std::string FVersionCfdiPrefer;
    bool FPreferenciasLeidas = false;
    std::unique_ptr<TbrlDAQuery> FibsqlGetInfoDocto;
};

}  // namespace brl
