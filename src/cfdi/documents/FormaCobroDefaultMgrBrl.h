#pragma once
// Per customer and system, the history of the payment forms last used
// (FORMAS_COBRO_CLIENTES), kept in a transaction of its own.
#include <memory>
#include <string>
#include <vector>

namespace brl {

class TbrlDADatabase;
class TbrlDATransaction;
class TbrlDAQuery;
class TbrlMemTable;

class TbrlFormaCobroDefaultMgr {
public:
    TbrlFormaCobroDefaultMgr();
    ~TbrlFormaCobroDefaultMgr();

    TbrlDADatabase* Database() const { return FDatabase; }
    void SetDatabase(TbrlDADatabase* Value);

    // "PV", "cc" and "ce" stay as given; any other key is kept as "CC".
    static std::string ClaveSistemaHistorial(const std::string& aClaveSistema);

    // The customer's forms marked last used, in the order read; true when there is one.
    bool GetDefaultFormaCobro(int aClienteId, const std::string& aClaveSistema, std::vector<std::string>& aFormasCobro);
    bool LimpiaUltUtilizada(int aClienteId, const std::string& aClaveSistema);
    bool ActualizarDatosFormaCobro(int aClienteId, int aFormaCobroId, const std::string& aClaveSistema,
                                   bool aEsUltUtilizada);
    bool ActualizarDatosFormaCobro(int aClienteId, int aFormaCobroId, int aBancoId, const std::string& aClaveSistema,
                                   const std::string& aNumCtaPago, bool aEsUltUtilizada);
    // Deletes the customer's history of every form of the dataset (column FORMA_COBRO_ID).
    bool DepurarHistorial(TbrlMemTable& dtstFormasCobro, int aClienteId, const std::string& aClaveSistema);

private:
    bool Inserta(int aClienteId, int aFormaCobroId, const int* aBancoId, const std::string& aClaveSistema,
                 const std::string* aNumCtaPago, bool aEsUltUtilizada);

    TbrlDADatabase* FDatabase = nullptr;
    std::unique_ptr<TbrlDATransaction> FTransaction;
    std::unique_ptr<TbrlDAQuery> FqryGetUltFormaCobCli;
    std::unique_ptr<TbrlDAQuery> FqryUpdateDesmarcarUltFormaCobCli;
    std::unique_ptr<TbrlDAQuery> FqryInsertFormaCobroCli;
    std::unique_ptr<TbrlDAQuery> FqryDeleteHistFormaCobroCliCalveSistema;
};

}  // namespace brl
