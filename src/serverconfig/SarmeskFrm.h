#pragma once
// The window that sets up the apps server: the connections it serves with their
// database accounts, the authentication types of the attendance app and the biometric
// readers. Every connection is tested on its configuration database and every reader
// over the network before the settings file is written.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QDialog>

#include "appsserver/config/ConfigServicioBrl.h"
#include "platform/memtable/MemTable.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace brl::sarmesk {

class TSarmeskForm : public QDialog {
public:
    static constexpr const char* Titulo = "Configurar servidor de Apps Brelanto";

    // Loads the connection names and the settings file.
    explicit TSarmeskForm(QWidget* AParent = nullptr);
    ~TSarmeskForm() override;

    // Fills both tables from the settings (also on every show).
    void FormShow();

    // The grids' actions, as the context menus and buttons run them.
    void miAgregarConexionClick();
    void miEliminarConexionClick();
    void miAgregarDispositivoClick();
    void miEliminarDispositivoClick();
    // Saves when every connection and reader answers; true when the file was written.
    bool btnAceptarClick();
    // Starts the shift-update program; true when it was started.
    bool btnFaltasAutClick();

    // Values of the row being edited (appending one first when the table has none in
    // edit), then posted with the row checks: what typing in the grid does.
    bool CapturaConexion(const std::string& AConexion, const std::string& AUsuario, const std::string& APassword);
    bool CapturaDispositivo(const std::string& ANombre, const std::string& ADireccion);
    // Posts a pending row edit; true when there was none or it was posted.
    bool PostConexion();
    bool PostDispositivo();

    bool ProbarConexion(const std::string& AConexion, const std::string& AUsuario, const std::string& APassword);
    bool ProbarLector(const std::string& ADireccion);

    // Reader names: backspace, "-", "_", digits and the letters A-Z, a-z.
    static bool TeclaNombreLectorValida(char32_t ATecla);

    memtable::MemTable& dtstConfiguracion() { return FConfiguracion; }
    memtable::MemTable& dtstDispositivos() { return FDispositivos; }
    QCheckBox* chkBiometrico() const { return FChkBiometrico; }
    QCheckBox* chkCredenciales() const { return FChkCredenciales; }
    QTabWidget* Paginas() const { return FPaginas; }
    QTableWidget* gridConexiones() const { return FGridConexiones; }
    QTableWidget* gridDispositivos() const { return FGridDispositivos; }
    const std::vector<std::string>& NombresConexiones() const { return FNombresConexiones; }
    TbrlConfigServicio& ConfigServicio() { return *FConfigServicio; }
    // Connections loaded without user or password (flagged until completed).
    bool ConexionIncompleta(const std::string& AConexion) const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void CreaControles();
    void CreaTablas();
    bool dtstConfiguracionBeforePost();
    bool dtstDispositivosBeforePost();
    // Empty USUARIO or PASSWORD: the message, and false.
    bool ValidaCamposConexion();
    void ProbarLectorProceso();
    void actnBiometricoUpdate();
    void RefrescaGrids();
    // Removes a grid row whose record is gone (or was never posted).
    void QuitaFila(QTableWidget* AGrid, int AFila);
    void EnfocaConexion(int AColumna);
    void EnfocaDispositivo(int AColumna);
    void EditaCelda(QTableWidget* AGrid, memtable::MemTable& ATabla, int AFila, int AColumna);
    void MensajePlano(const std::string& AMensaje);

    std::unique_ptr<TbrlConfigServicio> FConfigServicio;
    memtable::MemTable FConfiguracion;
    memtable::MemTable FDispositivos;
    bool FCargaInicial = false;
    bool FRefrescando = false;
    std::string FDireccionIp;
    bool FHayConexionLector = false;
    std::set<std::string> FIncompletas;
    std::vector<std::string> FNombresConexiones;

    QTabWidget* FPaginas = nullptr;
    QTableWidget* FGridConexiones = nullptr;
    QTableWidget* FGridDispositivos = nullptr;
    QCheckBox* FChkBiometrico = nullptr;
    QCheckBox* FChkCredenciales = nullptr;
    QPushButton* FBtnAceptar = nullptr;
    QPushButton* FBtnFaltasAut = nullptr;
};

}  // namespace brl::sarmesk
