#pragma once
// The template of the windows that e-mail documents: one document, or the documents
// selected in a viewer, as a PDF printed with a form design, as the stamped XML, or
// both, plus the user's attachments, through one of the user's or the company's mail
// accounts. A descendant names its system, sets the company RFC and the settings tree,
// fills the format options and loads each document's e-mail data.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/CorreoBrl.h"
#include "common/MensajeCorreoBrl.h"
#include "common/print/ImpFormasTmpltVentana.h"
#include "payrolllib/correo/CuerposEmailsBrl.h"
#include "payrolllib/correo/DatosDoctoEmailBrl.h"
#include "platform/os/DateTime.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;

namespace brl {

namespace memtable {
class MemTable;
}
class TbrlDADatabase;
class TbrlDATransaction;
class TbrlDAQuery;
class TbrlRegistry;
class TbrlExportadorCfd;
class TbrlPersistorAutorizacionesBitacora;

using TBeforeEnviarDocEvent = std::function<void(TbrlSeleccionVisor* AVisor, int AId, std::string& DescError)>;
using TAfterCertificarEvent = std::function<bool(std::string& DescError, std::string& TextoExcepcion)>;

// The print-forms window in sending mode: its printer page hidden, its "Forma" page
// the list of the PDF's layouts (behind the e-mail data's right), "&Enviar" its print
// button, the preview hidden.
class TEmailDoctosTmpltForm : public TImpFormasTmpltVentana {
public:
    TEmailDoctosTmpltForm(QWidget* AOwner, TbrlDADatabase& company, TbrlDATransaction& trnsBrelanto,
                          TbrlDADatabase& config, std::string tablaEje, std::string campoEje,
                          std::string nombreReporte);
    ~TEmailDoctosTmpltForm() override;

    const std::string& Sistema() const { return FSistema; }
    void SetSistema(const std::string& Value);
    const std::string& RfcEmpresa() const { return FRfcEmpresa; }
    void SetRfcEmpresa(const std::string& Value);
    void SetRegistry(TbrlRegistry* Value);
    bool EmailDestRequerido = true;
    bool PermitirCancelar = false;
    TBeforeEnviarDocEvent OnBeforeEnviarDoc;
    TAfterCertificarEvent OnAfterCertificar;  // for descendants; not called here
    // The product's web address in the message footer.
    static std::string DireccionWebProducto;

    int ShowReporte(TbrlSeleccionVisor* AVisor, int AId);
    void MsgErrorEnvio(QWidget* AOwner, const std::string& Msg, const std::string& Detalles);

    // "&Enviar".
    void btnImprimirClick();
    void HabilitaEnviar();

    // Handlers.
    void chbxPdfUClick();
    void chbxPdfVClick();
    void cbFormatoVChange();
    void edtFormaChange() override;
    void HabilitaBotonesImpresion() override { HabilitaEnviar(); }
    // After the template's handling, the printer page gives way to the mail page.
    void pcImpresoraChange(int index) override;
    // A double click on a layout does not print.
    void dbgrdReportesDblClick() override {}
    void slctrCuentasCorreoChange();
    void slctrCuentasCorreoVChange();
    void btbtnImagenesClick();
    void ppmnCuentaCorreoPopup();
    void miAbrirCtaCorreoClick();
    void miNuevaCtaCorreoClick();

    // Several documents: what the last send did.
    int NumDoctosAEnviar() const { return FNumDoctosAEnviar; }
    int NumDoctosEnviados() const { return FNumDoctosEnviados; }
    int NumDoctosIgnorados() const { return FNumDoctosIgnorados; }
    const std::vector<std::string>& DetDoctosIgnorados() const { return FListDetDoctosIgnorados; }
    const std::string& MensajeHtml() const { return FMensajeHtml; }
    const std::string& FormatosSel() const { return FFormatosSel; }
    int NumOpcFmtoHab() const { return FNumOpcFmtoHab; }
    TBrlDatosDoctoEmail& DatosDoctoEmail() { return *FDatosDoctoEmail; }
    memtable::MemTable& Adjuntos() { return *mtblAdjuntos; }
    bool UnEnvio() const;

    // Controls (the page control, the printer and "Forma" pages, the layout list and
    // the buttons are the print-forms window's).
    QWidget* tsUnEnvio;
    QWidget* tsVariosEnvios;
    QLineEdit* edtNombreDestU;
    QPlainTextEdit* memDirCorreoDestU;
    QComboBox* slctrCuentasCorreo;
    QLineEdit* edtDirCorreoRemU;
    QLineEdit* edtAsunto;
    QPlainTextEdit* memCuerpoMsgU;
    QGroupBox* gbFormatoU;
    QCheckBox* chbxXmlU;
    QCheckBox* chbxPdfU;
    QLineEdit* edtFormaU;
    QLineEdit* edtArchivosAdjuntos;
    QToolButton* btbtnImagenes;
    QComboBox* slctrCuentasCorreoV;
    QLineEdit* edtDirCorreoRemV;
    QPlainTextEdit* memCuerpoMsgV;
    QComboBox* cbFormatoV;
    QGroupBox* gbFormatoV;
    QCheckBox* chbxXmlV;
    QCheckBox* chbxPdfV;
    QLineEdit* edtFormaV;
    QCheckBox* chbxIgnorarV;
    QLineEdit* edtArchivosAdjuntos2;
    QToolButton* btbtnImagenes2;
    QMenu* ppmnCuentaCorreo;
    QAction* miAbrirCtaCorreo;
    QAction* miNuevaCtaCorreo;
    QAction* miQueEsEsto;

protected:
    // Format options: one per digit with its check box, filled by the descendant.
    struct OpcionFmto {
        char Digito;
        QCheckBox* Caja;
    };
    std::vector<OpcionFmto> FLstOpcionesFmto, FLstOpcionesFmtoDef;

    virtual void CargaDoctosIds();
    virtual void LiberaDoctosIds();
    virtual void MuestraProgreso(const std::string& Lbl);
    virtual void MuestraDoctoProgreso(const std::string& Texto);
    virtual void CierraProgreso();
    virtual void GuardaDefaultsFmtos() {}
    virtual void GetSqlDoctoEnviado(std::string& SQL) { SQL.clear(); }
    virtual int GetDoctoIdSel(int Index);
    virtual bool CargaDatosDocto(int DoctoId) = 0;
    virtual void GenCustomAtachment(char Formato, std::string& MsgError, std::string& Archivo);
    virtual void GetNomArchStd(std::string& Nombre);
    virtual void GetAsunto(std::string& Asunto);
    virtual TDateTime GetFechaHoraServidor();
    virtual bool RevisaDoctosAEnviar(std::string& MsgError);
    virtual void FinEnvioVarios() {}
    virtual void MsgEnvioCancelado();
    virtual void MarcaDoctoEnviado(int DoctoId, const std::string& Emails);
    virtual void GetDescripDocto(std::string& Texto);
    virtual void GetDetalleDoctoIgnorado(std::string& Texto) { Texto.clear(); }

    bool CargaOpcionesForma(const std::string& nombre) override;
    void SalvaOpcionesForma(const std::string& nombre) override;
    void SalvaOpcionesEnvio();

    void showEvent(QShowEvent* e) override;
    void done(int r) override;
    QWidget* PaginaImpresora() override;

    std::string FSistema;
    std::string FRfcEmpresa;
    TbrlCuerposEmails FCuerposEmails;
    TbrlRegistry* FRegistry = nullptr;
    std::unique_ptr<TBrlDatosDoctoEmail> FDatosDoctoEmail;
    TbrlCorreo FCorreoBrl;
    TbrlMensajeCorreo FMensajeCorreo;
    std::unique_ptr<TbrlExportadorCfd> FExportadorCfd;
    TBrlImpDirecto FImpDirecto;
    std::unique_ptr<TbrlDATransaction> FTrnsEnvios;
    std::string FFormatosSel;
    int FNumOpcFmtoHab = 0;
    bool FSalvarOpcFmto = false;
    std::vector<int> FLstDoctosIds;
    std::vector<std::string> FLstIgnorarDoctos, FListDetDoctosIgnorados;
    int FNumDoctosAEnviar = 0, FNumDoctosEnviados = 0, FNumDoctosIgnorados = 0;
    std::vector<std::string> FLstAttachments;
    std::vector<std::string> FCarpetasTemp;  // the private folders the XML files were written in
    std::string FNomArchStd;
    std::string FDirCorreoOriginal;
    std::string FMensajeHtml;
    TDateTime FFechaHoraEnvio;
    bool FMarcarDoctosEnvio = false;  // a mark-as-sent statement exists
    std::unique_ptr<TbrlPersistorAutorizacionesBitacora> FPersistorAutorizaciones;
    TbrlSeleccionVisor* FVisorEmail = nullptr;
    int FIdEmail = 0;

private:
    struct Remitente {
        int Id = 0;
        std::string Tipo, Descripcion, NombreRemitente, DirCorreo;
    };
    void CreaControles();
    void PreparaSentencias();
    void PreparaOpcionesFmto(std::vector<OpcionFmto>& Lista, bool ConPreferencias);
    void AbreRemitentes();
    const Remitente* RemitenteActual() const;
    QComboBox* SelectorVisible() const;
    void EligeRemitente(int Id);
    bool Conecta(std::string& Msg);
    void Desconecta();
    bool BloqueaDocto(int Id, std::string& Msg);
    bool EnviaDocto(const std::string& Emails, const std::string& Formatos, std::string& Msg);
    bool GeneraAdjuntos(const std::string& Formatos, std::string& Msg);
    bool GeneraPdf(std::string& Msg, std::string& Archivo);
    bool GeneraXml(std::string& Msg, std::string& Archivo);
    // Deletes the files generated for the current document and their private folders.
    void BorraAdjuntos();
    bool EnviaCorreo(const std::string& Emails, std::string& Msg);
    std::string MensajeExcepcion(const std::string& Texto, bool DireccionMala, bool ConexionCerrada) const;
    void EnvioUno();
    void EnvioVarios();
    void DescartaEventos();
    void GuardaEventos();
    void RefrescaCuentas(int Elegida);
    void Termina(TbrlDATransaction& t);

    TbrlDADatabase& FEmpresa;
    TbrlDATransaction& FTrnsEmpresa;
    TbrlDADatabase& FConfigDb;
    std::string FTablaEjeEmail, FCampoEjeEmail;
    std::unique_ptr<TbrlDATransaction> trnsConfigCtaCorreo;
    std::vector<Remitente> dtstRemitentes;
    std::unique_ptr<TbrlDAQuery> ibsqlBloqueaDocto, ibsqlDoctosUpdate;
    std::unique_ptr<memtable::MemTable> mtblAdjuntos;
    bool FSentenciasListas = false;
    bool FTieneModFact = false, FTieneEnvioEspecial = false;
};

}  // namespace brl
