#pragma once
// Named semaphores in the company database's table SEMAFOROS.
//  - Lock semaphores: a row lock held by this object's open read transaction; they
//    vanish when it ends (RelSemaforos, the next take, destruction, or the process
//    dying). GetSemaforos waits up to 10 seconds for each name.
//  - User semaphores: a committed row naming the user who holds it, until
//    RelSemaforoUsr removes it.
// Names are compared in upper case. One object belongs to one thread.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace brl {

class TbrlDADatabase;
class TbrlDATransaction;
class TbrlDAQuery;
class TbrlDADataset;

// The refusal of a name another holder kept through the whole wait.
class TbrlSemaforoOcupado : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TbrlSemaforo {
public:
    // Attempts at taking one name before giving up when its row keeps vanishing.
    static constexpr int kMaxIntentos = 100;

    TbrlSemaforo();
    ~TbrlSemaforo();
    TbrlSemaforo(const TbrlSemaforo&) = delete;
    TbrlSemaforo& operator=(const TbrlSemaforo&) = delete;

    TbrlDADatabase* Database() const { return FDatabase; }
    void SetDatabase(TbrlDADatabase* Value);

    // Takes every name, waiting up to 10 seconds for each. When one cannot be taken
    // all are released and TbrlSemaforoOcupado is raised with the message
    // "No se pudo tomar el semáforo NAME.\rEspere unos segundos y reintente la
    // operación.\r\rGetSemaforos: [A, B], Semáforo ocupado: [NAME]".
    void GetSemaforos(const std::vector<std::string>& Semaforos);
    // The name "@" + Prefijo + "-" + ObjetoId.
    void GetSemaforoObjeto(const std::string& Prefijo, int ObjetoId);
    // Tries to take one name without waiting (releasing what this object held).
    bool GetSemaforoNoWait(const std::string& Semaforo);
    void RelSemaforos();

    // 1 taken now, 2 already held by this user, 0 not taken (UsuarioErr then names
    // the holder, or is empty when the attempt lost a race or failed).
    int GetSemaforoUsrNoWait(const std::string& Semaforo, const std::string& Usuario, std::string& UsuarioErr);
    bool SemaforoUsrTomado(const std::string& Semaforo);
    // Deletes the name's row; never raises.
    void RelSemaforoUsr(const std::string& Semaforo);

    const std::string& SemaforosTomados() const { return FSemaforosTomados; }
    bool WaitForRead() const { return FWaitForRead; }

private:
    std::unique_ptr<TbrlDATransaction> FTransactionRead;
    std::unique_ptr<TbrlDATransaction> FTransactionInsert;
    std::unique_ptr<TbrlDATransaction> FTransactionWrite;
    std::unique_ptr<TbrlDAQuery> FqrySelectWithLock;
    std::unique_ptr<TbrlDAQuery> FqryInsert;
    std::unique_ptr<TbrlDADataset> FDataSetUsr;
    TbrlDADatabase* FDatabase = nullptr;
    bool FWaitForRead = true;
    std::string FSemaforosTomados;

    void FinLectura();
    void FinEscritura();
    void ModoLectura(bool AEspera);
    bool Toma(const std::string& ANombre);
    void CreaFila(const std::string& ANombre);
};

}  // namespace brl
