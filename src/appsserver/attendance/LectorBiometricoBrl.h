#pragma once
// The biometric reader role and its adapter for ZKTeco readers, over the reader
// control of the platform layer. Every failure raises a plain error with the
// operation's text.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appsserver/attendance/ConfigLectorBiometricoBrl.h"
#include "appsserver/attendance/InterfazBrl.h"

namespace brl {

namespace biometric {
class ReaderControl;
}

// One user of a reader.
class TbrlUsuarioLectorBiometrico {
public:
    TbrlUsuarioLectorBiometrico(int aUsuarioId, std::string aNombre, std::string aNumero, std::string aContrasena,
                                bool aHabilitado)
        : FUsuarioId(aUsuarioId),
          FNombre(std::move(aNombre)),
          FNumero(std::move(aNumero)),
          FContrasena(std::move(aContrasena)),
          FHabilitado(aHabilitado) {}

    int UsuarioId() const { return FUsuarioId; }
    void SetUsuarioId(int v) { FUsuarioId = v; }
    const std::string& Nombre() const { return FNombre; }
    void SetNombre(const std::string& v) { FNombre = v; }
    // The card number (the employee number); empty when the user has no card.
    const std::string& Numero() const { return FNumero; }
    void SetNumero(const std::string& v) { FNumero = v; }
    const std::string& Contrasena() const { return FContrasena; }
    void SetContrasena(const std::string& v) { FContrasena = v; }
    bool Habilitado() const { return FHabilitado; }
    void SetHabilitado(bool v) { FHabilitado = v; }

private:
    int FUsuarioId;
    std::string FNombre;
    std::string FNumero;
    std::string FContrasena;
    bool FHabilitado;
};

using ArrayUsuariosLectorBiometrico = std::vector<std::unique_ptr<TbrlUsuarioLectorBiometrico>>;

class IbrlLectorBiometrico : public IbrlInterfaz {
public:
    virtual void Conectar() = 0;
    virtual void Desconectar() = 0;
    virtual bool RegistrarUsuario(TbrlUsuarioLectorBiometrico& aUsuario) = 0;
    virtual bool ModificarUsuario(TbrlUsuarioLectorBiometrico& aUsuario) = 0;
    virtual bool EliminarUsuario(TbrlUsuarioLectorBiometrico& aUsuario) = 0;
    virtual ArrayUsuariosLectorBiometrico ConsultaUsuarios() = 0;
    virtual std::unique_ptr<TbrlUsuarioLectorBiometrico> ConsultaUsuario(int aUsuarioId) = 0;
    virtual std::unique_ptr<TbrlUsuarioLectorBiometrico> ConsultaUsuarioNum(const std::string& aNumero) = 0;
    // Waits for a user to identify at the reader and returns that user.
    virtual std::unique_ptr<TbrlUsuarioLectorBiometrico> AutenticaUsuario() = 0;
    // Not owned: the caller keeps it alive while the adapter uses it.
    virtual void SetConfigLectorBiometrico(const TConfigLectorBiometrico* aConfigLectorBiometrico) = 0;
    virtual bool PruebaConexion() = 0;
};

class TbrlLectorBiometricoZkteco : public IbrlLectorBiometrico {
public:
    // Over the network reader control, or over the given one.
    TbrlLectorBiometricoZkteco();
    explicit TbrlLectorBiometricoZkteco(std::unique_ptr<biometric::ReaderControl> aControl);
    ~TbrlLectorBiometricoZkteco() override;

    void Conectar() override;
    void Desconectar() override;
    bool RegistrarUsuario(TbrlUsuarioLectorBiometrico& aUsuario) override;
    bool ModificarUsuario(TbrlUsuarioLectorBiometrico& aUsuario) override;
    bool EliminarUsuario(TbrlUsuarioLectorBiometrico& aUsuario) override;
    ArrayUsuariosLectorBiometrico ConsultaUsuarios() override;
    std::unique_ptr<TbrlUsuarioLectorBiometrico> ConsultaUsuario(int aUsuarioId) override;
    std::unique_ptr<TbrlUsuarioLectorBiometrico> ConsultaUsuarioNum(const std::string& aNumero) override;
    std::unique_ptr<TbrlUsuarioLectorBiometrico> AutenticaUsuario() override;
    void SetConfigLectorBiometrico(const TConfigLectorBiometrico* aConfigLectorBiometrico) override {
        FConfigLectorBiometrico = aConfigLectorBiometrico;
    }
    bool PruebaConexion() override;
    // Asked before a wait takes the identification handed to it (the reader as it names
    // itself, IdentidadLector; what the identification said; its enrol number): false
    // when another instance took it, and the wait goes on. Without it every one is taken.
    using TTomaIdentificacion = std::function<bool(const std::string&, const std::string&, int)>;
    void SetTomaIdentificacion(TTomaIdentificacion aToma) { FToma = std::move(aToma); }

    bool Conectado() const { return FConectado; }

private:
    // The reader in the claims, whatever address names it: "SN " and the serial number it
    // reports (reported to TbrlSeriesLectores), or its address and port as configured when
    // it reports none.
    std::string IdentidadLector();
    // Opens the connection when none is open; true when this operation opened it.
    bool AbreParaOperacion();
    void CierraSiAbrio(bool aAbrio);
    // Reads the control's last error, gives the reader back (and closes the
    // connection the operation opened) and raises the operation's text.
    [[noreturn]] void FallaLector(const char* aMensaje, bool aAbrio);
    bool EscribeUsuario(int aNumeroRegistro, const TbrlUsuarioLectorBiometrico& aUsuario);
    // The enrol number of a new user: count + 1 when free, else the lowest free number.
    int NumeroRegistroNuevo();
    // The reader's users as listed once on the open connection (kept until it closes,
    // with this adapter's own writes applied); raises the listing's conversion error.
    struct TablaUsuarios;
    TablaUsuarios& Tabla(bool aAbrio);
    // The user of that enrol number written last, read back into the kept table.
    void Escrito(int aNumeroRegistro);

    std::unique_ptr<biometric::ReaderControl> FZkteco;
    std::unique_ptr<TablaUsuarios> FTabla;
    int FUsuarioAutId = -1;
    const TConfigLectorBiometrico* FConfigLectorBiometrico = nullptr;
    TTomaIdentificacion FToma;
    bool FConectado = false;
    int FUltimoError = 0;
};

}  // namespace brl
