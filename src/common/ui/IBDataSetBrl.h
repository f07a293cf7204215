#pragma once
// The dataset of capture windows: one element at a time, identified by the values of its
// key parameters; navigation through a procedure, new ids from another, saves and
// deletes with confirmation and Spanish messages by the noun's gender, the element
// locked while edited, a document semaphore while deleting, and the compact field
// formats for display and capture.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "common/DADatasetBrl.h"

class QObject;

namespace brl {

class TbrlDAStoredProc;
class TbrlSemaforo;

enum TNaturalezaElem { neFemenino, neMasculino };
enum TSkipDir { sdFirstRec = 0, sdPriorRec, sdCurrRec, sdNextRec, sdLastRec };
using TArrOfIds = std::vector<db::Value>;

class TbrlIBDataSet : public TbrlDADataset {
public:
    explicit TbrlIBDataSet(QObject* AOwner = nullptr);
    ~TbrlIBDataSet() override;

    TNaturalezaElem NaturalezaElemento() const { return FNaturalezaElemento; }
    void SetNaturalezaElemento(TNaturalezaElem Value);
    char NatChar() const { return FNatChar; }
    const std::string& NombreElemento() const { return FNombreElemento; }
    void SetNombreElemento(const std::string& v) { FNombreElemento = v; }
    bool ConfirmaElim = true;
    std::string MsgEliminar;
    bool AvisarDuplicado = true;
    TbrlDAStoredProc* SkipStoredProc() const { return FSkipStoredProc; }
    void SetSkipStoredProc(TbrlDAStoredProc* p) { FSkipStoredProc = p; }
    TbrlDAStoredProc* GenIdStoredProc() const { return FGenIdStoredProc; }
    void SetGenIdStoredProc(TbrlDAStoredProc* p) { FGenIdStoredProc = p; }
    bool InTransactionBrl = false;
    bool EnModificar() const { return FEnModificar; }
    bool EnPostEdit() const { return FEnPostEdit; }
    bool EsNuevo() const { return FEsNuevo; }
    int LastGuardarError() const { return FLastGuardarError; }
    int LastEliminarError() const { return FLastEliminarError; }
    int LastLockError() const { return FLastLockError; }
    bool MostrarMsgError = true;
    bool EsDocumento = false;
    TbrlSemaforo* Semaforo = nullptr;
    std::string PrefijoSemaforo;
    std::string CampoClaveSemaforo;
    std::string NombreCampoId;
    std::string NombreTabla;
    const std::vector<std::string>& Formatos() const { return FFormatos; }
    void SetFormatos(const std::vector<std::string>& v) { FFormatos = v; }
    // Copies the model dataset's settings (not its transaction).
    void SetDataSetBase(TbrlIBDataSet* Value);
    TbrlIBDataSet* DataSetBase() const { return FDataSetBase; }
    // The window whose messages these are.
    QObject* Dueno() const { return FOwner; }

    // Events
    std::function<void(TbrlIBDataSet&, bool& Error)> OnRegistroLeido;
    std::function<void(TbrlIBDataSet&, bool EsAlta, bool& Error)> OnGuardar;
    std::function<void(TbrlIBDataSet&)> OnGuardarError, AfterGuardar, AfterEliminar, OnCancelar;
    std::function<void(TbrlIBDataSet&, bool& Error)> OnEliminar;
    // The sender of BeforeEliminar: the dataset (Eliminar) or the window given to
    // EliminaRegistroActual.
    using TEmisor = std::variant<TbrlIBDataSet*, QObject*>;
    std::function<void(TEmisor Sender, bool& Error)> BeforeEliminar;

    std::string ElElemento(bool IniciarConMayusc) const;
    std::string EsteElemento(bool IniciarConMayusc) const;

    bool GetFirst() { return Skip(sdFirstRec, {}); }
    bool GetPrev() { return Skip(sdPriorRec, {}); }
    bool GetRec() { return Skip(sdCurrRec, {}); }
    bool GetNext() { return Skip(sdNextRec, {}); }
    bool GetLast() { return Skip(sdLastRec, {}); }
    bool Skip(TSkipDir Dir, const TArrOfIds& Id);
    bool GotoId(const db::Value& Id);
    bool GotoCurrent(TbrlDADataset& DataSetFuente);
    bool LockId(const db::Value& AId);
    void Sincroniza(TbrlDADataset& DataSet);
    void SalvaIdActual();
    bool SkipIdActual();
    void SalvaIdRepos();
    bool SkipIdRepos();

    bool Guardar(bool PostEdit = false);
    bool Eliminar();
    virtual bool EliminaRegistroActual(QObject* AOwner);
    void Cancelar();
    bool LockRegistroActual(QObject* AOwner, bool MsgEliminado);

    // The display text of a field by its format ("" format: the field's text).
    std::string TextoCampo(db::Field& campo);
    // Stores a typed text in a field by its format (the field's own conversion without one).
    void AsignaTextoCampo(db::Field& campo, const std::string& texto);
    std::string FormatoDe(const std::string& campo) const;
    // The text of a value by a format (Mostrar: display form, else edit form); a text
    // that is no format gives the value as text.
    static std::string TextoFormato(const std::string& Formato, const db::Value& v, bool Mostrar);

protected:
    // After each open every field named in Formatos gets its format's display and
    // capture handlers.
    void DoAfterOpen() override;

private:
    void AsignaFormato(const std::string& Formato, db::Field& campo, const std::string& texto);
    void ReiniciaTransaccion();
    TArrOfIds IdsActuales();
    void Salva(db::Value& id0, TArrOfIds& ids);
    bool Vuelve(const db::Value& id0, const TArrOfIds& ids);
    void TomaSemaforo();
    void SueltaSemaforo();
    void Mensaje(const std::string& texto, QObject* owner = nullptr);
    bool ErrorGuardar(const db::DatabaseError& e, bool PostEdit);
    void ErrorEliminar(const db::DatabaseError& e, QObject* owner, bool fijaCodigo);

    QObject* FOwner;
    TNaturalezaElem FNaturalezaElemento = neMasculino;
    char FNatChar = 'o';
    bool FEsStrId = false;
    std::string FNombreElemento;
    TbrlDAStoredProc* FSkipStoredProc = nullptr;
    TbrlDAStoredProc* FGenIdStoredProc = nullptr;
    bool FEnModificar = false, FEsNuevo = false, FEnPostEdit = false;
    int FLastGuardarError = 0, FLastEliminarError = 0, FLastLockError = 0;
    TArrOfIds FIdSalv, FIdRepos;
    db::Value FId0, FId0Repos;
    std::unique_ptr<TbrlDADataset> FQSelectId;
    std::vector<std::string> FFormatos;
    TbrlIBDataSet* FDataSetBase = nullptr;
};

}  // namespace brl
