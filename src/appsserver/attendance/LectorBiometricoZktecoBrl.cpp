/*
 * Drives a biometric reader through a ReaderControl: opens the connection, lists, looks up and
 * writes users, and waits for somebody to identify. Most operations follow one path: open if
 * closed, disable the device, do the work, enable it again and close only what they opened; a
 * refusal by the control ends in FallaLector, which does the same clean-up and throws. Look-ups by
 * card and new enrol numbers share a user table listed once per connection, which writes keep
 * current and closing discards. AutenticaUsuario instead leaves the device enabled and takes its
 * turn in the process-wide line before it reads the identified user.
 */
#include <charconv>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "appsserver/attendance/IdentificacionesLectorBrl.h"
#include "appsserver/attendance/LectorBiometricoBrl.h"
#include "appsserver/attendance/SeriesLectoresBrl.h"
#include "platform/biometric/ReaderControl.h"

namespace brl {

namespace {

// The machine number passed to every control call here that takes one.
constexpr int kMaquina = 1;
constexpr int kTodosLosEventos = 65535;

const char* const kSinComunicacion = "No fue posible establecer comunicación con el lector biométrico.";
const char* const kSinConsulta = "No fue posible consultar la información del usuario.";

// The whole text must be one integer in range: "12a", " 12", "+12", the empty text and an
// overflowing number all give false. On false valor may still have changed ("12a" leaves 12), so
// callers use it only after true.
bool EnteroDe(const std::string& texto, int& valor) {
    auto r = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
    return !texto.empty() && r.ec == std::errc() && r.ptr == texto.data() + texto.size();
}

// The enrol number of a listed user; a text that is no integer fails the listing.
int NumeroRegistro(const std::string& texto) {
    int v = 0;
    if (!EnteroDe(texto, v)) throw std::invalid_argument("'" + texto + "' no es un valor entero válido");
    return v;
}

// What tells one identification from another of the same reader (at most 9 numbers).
std::string Contenido(const biometric::AttendanceEvent& e, int aNumero) {
    // The spaces keep neighbouring numbers apart: minute 1, second 12 gives "1 12" and minute 11,
    // second 2 gives "11 2", which would both read "112" without them.
    std::string c = std::to_string(aNumero);
    for (int v : {e.AttState, e.VerifyMethod, e.Year, e.Month, e.Day, e.Hour, e.Minute, e.Second, e.WorkCode})
        c += " " + std::to_string(v);
    return c;
}

// GetStrCardNumber names no user, so this must follow directly the GetUserInfo or GetAllUserInfo
// call whose user is meant. A card read as "0" becomes the empty text, which stands for no card.
std::string TarjetaLeida(biometric::ReaderControl& c) {
    std::string tarjeta;
    c.GetStrCardNumber(tarjeta);
    return tarjeta == "0" ? std::string() : tarjeta;
}

}  // namespace

// One listing serves every look-up of a connection: users in the reader's order, the
// last one of each card and the position of each enrol number.
struct TbrlLectorBiometricoZkteco::TablaUsuarios {
    // Both maps hold positions in this vector, not pointers, so they survive its growth; removing
    // or reordering users requires Indexa again.
    std::vector<TbrlUsuarioLectorBiometrico> Usuarios;
    std::unordered_map<std::string, std::size_t> PorTarjeta;
    std::unordered_map<int, std::size_t> PorNumero;

    void Indexa() {
        PorTarjeta.clear();
        PorNumero.clear();
        for (std::size_t i = 0; i < Usuarios.size(); ++i) {
            // A later user overwrites an earlier one with the same card: with card "77" at
            // positions 2 and 5, the map keeps 5.
            PorTarjeta[Usuarios[i].Numero()] = i;
            PorNumero[Usuarios[i].UsuarioId()] = i;
        }
    }
};

TbrlLectorBiometricoZkteco::TbrlLectorBiometricoZkteco() : FZkteco(biometric::CreateNetReaderControl()) {}

TbrlLectorBiometricoZkteco::TbrlLectorBiometricoZkteco(std::unique_ptr<biometric::ReaderControl> aControl)
    : FZkteco(std::move(aControl)) {
    // A null control falls back to the network one, so the methods can use FZkteco without testing
    // it.
    if (!FZkteco) FZkteco = biometric::CreateNetReaderControl();
}

// Defined here because the header only declares ReaderControl and TablaUsuarios, and the
// unique_ptr members need the complete types to delete them.
TbrlLectorBiometricoZkteco::~TbrlLectorBiometricoZkteco() = default;

void TbrlLectorBiometricoZkteco::Conectar() {
    // Calling it on an open connection does nothing, which lets operations nest. FConectado turns
    // true only after ConnectNet succeeds, so a failed attempt can simply be repeated.
    if (FConectado) return;
    if (!FConfigLectorBiometrico) throw std::runtime_error("Configuración del lector biométrico no asignada.");
    if (FZkteco->SetCommPassword(0) &&
        FZkteco->ConnectNet(FConfigLectorBiometrico->Servidor(), FConfigLectorBiometrico->Puerto())) {
        FZkteco->EnableDevice(kMaquina, true);
        FConectado = true;
        return;
    }
    // The error is read before Disconnect, while it still belongs to the failed attempt.
    FZkteco->GetLastError(FUltimoError);
    FZkteco->Disconnect();
    throw std::runtime_error(kSinComunicacion);
}

void TbrlLectorBiometricoZkteco::Desconectar() {
    // The kept table is valid for one connection only: the users may change at the reader while
    // nobody is connected.
    FTabla.reset();
    FZkteco->Disconnect();
    FConectado = false;
}

// Needs an open connection, since the serial is asked of the reader itself. A serial that was
// found is also announced with the configured name and address before it is returned.
std::string TbrlLectorBiometricoZkteco::IdentidadLector() {
    const std::string serie = TbrlSeriesLectores::SerieDe(*FZkteco);
    if (serie.empty()) return FConfigLectorBiometrico->Direccion();
    const TConfigLectorBiometrico& c = *FConfigLectorBiometrico;
    TbrlSeriesLectores::Proceso().Avisa({c.Nombre(), c.Direccion()}, serie);
    return "SN " + serie;
}

bool TbrlLectorBiometricoZkteco::AbreParaOperacion() {
    // Must be read before Conectar, which sets FConectado. When ConsultaUsuarioNum opens the
    // connection and then calls ConsultaUsuario, the inner call gets false here and leaves the
    // closing to the outer one.
    bool abrio = !FConectado;
    Conectar();
    return abrio;
}

void TbrlLectorBiometricoZkteco::CierraSiAbrio(bool aAbrio) {
    if (aAbrio) Desconectar();
}

void TbrlLectorBiometricoZkteco::FallaLector(const char* aMensaje, bool aAbrio) {
    // After a failure the kept table may no longer match the reader, so the next look-up lists
    // again. The order below matters too: the last error is read before other control calls, and
    // the device is enabled before the connection may close.
    FTabla.reset();
    FZkteco->GetLastError(FUltimoError);
    if (FConectado) FZkteco->EnableDevice(kMaquina, true);
    CierraSiAbrio(aAbrio);
    throw std::runtime_error(aMensaje);
}

std::unique_ptr<TbrlUsuarioLectorBiometrico> TbrlLectorBiometricoZkteco::AutenticaUsuario() {
    FUsuarioAutId = -1;
    FTabla.reset();  // the reader is enabled for the identification: its users may change
    bool abrio = AbreParaOperacion();
    // In line with the other waits at this reader of the settings (its address and port,
    // never the serial it reports, which another reader may report too) before events are
    // asked for: an identification goes to the one waiting longest. The serial names the
    // reader only in the claim, which instances that reach it by other addresses share.
    const std::string lector = IdentidadLector();
    auto turno = TbrlIdentificacionesLector::Proceso().Entra(FConfigLectorBiometrico->Direccion());
    // On failure the exception destroys turno, which leaves the line, so the waits behind it are
    // not held up.
    if (!FZkteco->RegEvent(kMaquina, kTodosLosEventos)) FallaLector("No fue posible autentificar el usuario.", abrio);
    // An event whose verification failed identifies nobody: the wait goes on. The
    // handler holds the turn, so it goes with it.
    FZkteco->OnAttTransaction = [&turno](const biometric::AttendanceEvent& e) {
        int id = 0;
        // The id -1 is refused because FUsuarioAutId uses it for nobody identified.
        if (e.IsInvalid == 0 && EnteroDe(e.EnrollNumber, id) && id != -1) turno.Recibe(Contenido(e, id), id);
    };
    // Takes the handler off on every way out. Declared after turno, it is destroyed first, so the
    // control never keeps a handler that refers to a dead turn.
    struct TSuelta {
        biometric::ReaderControl& Control;
        ~TSuelta() { Control.OnAttTransaction = nullptr; }
    } suelta{*FZkteco};
    std::chrono::milliseconds intervalo = FConfigLectorBiometrico->IntervaloEspera();
    // The total wait is interval times number of waits: 500 ms and 20 waits give 10 s. The steady
    // clock keeps changes of the system time from stretching or cutting it.
    auto limite = std::chrono::steady_clock::now() + intervalo * FConfigLectorBiometrico->MaxEsperas();
    bool identificado = false;
    try {
        while (true) {
            // Looked at before the time limit, so an identification that arrived during the last
            // ProcessEvents still counts.
            if (std::optional<int> n = turno.Numero()) {
                if (!FToma || FToma(lector, *turno.Contenido(), *n)) {
                    FUsuarioAutId = *n;
                    identificado = true;
                    break;
                }
                // Taken by another instance: the wait goes on at its place in line.
                turno.Devuelve();
            }
            auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
            if (resta.count() <= 0) break;
            // The last slice is shortened to what remains: with 500 ms slices and 120 ms left, it
            // waits 120 ms.
            FZkteco->ProcessEvents(std::min(intervalo, resta));
        }
    } catch (...) {
        turno.Sale();
        CierraSiAbrio(abrio);
        throw;
    }
    // Out of line before the connection closes and the user is read, so no further identification
    // is handed to a wait that is already over.
    turno.Sale();
    CierraSiAbrio(abrio);
    if (!identificado) throw std::runtime_error(kSinConsulta);
    // If this operation opened the connection it is closed by now, and ConsultaUsuario opens one
    // of its own; otherwise it uses the caller's.
    return ConsultaUsuario(FUsuarioAutId);
}

std::unique_ptr<TbrlUsuarioLectorBiometrico> TbrlLectorBiometricoZkteco::ConsultaUsuario(int aUsuarioId) {
    bool abrio = AbreParaOperacion();
    FZkteco->EnableDevice(kMaquina, false);
    std::string nombre, contrasena;
    int privilegio = 0;
    bool habilitado = false;
    if (!FZkteco->GetUserInfo(kMaquina, std::to_string(aUsuarioId), nombre, contrasena, privilegio, habilitado))
        FallaLector(kSinConsulta, abrio);
    // The card is read here, before the device is enabled again, because it belongs to the user
    // GetUserInfo just read.
    auto usuario = std::make_unique<TbrlUsuarioLectorBiometrico>(aUsuarioId, nombre, TarjetaLeida(*FZkteco),
                                                                 contrasena, habilitado);
    FZkteco->EnableDevice(kMaquina, true);
    CierraSiAbrio(abrio);
    return usuario;
}

// Callers disable the device first and enable it after use. The reference lasts until the table is
// reset, which closing the connection or a failure does.
TbrlLectorBiometricoZkteco::TablaUsuarios& TbrlLectorBiometricoZkteco::Tabla(bool aAbrio) {
    if (FTabla) return *FTabla;
    // A user table that could not be read is no empty table.
    if (!FZkteco->ReadAllUserID(kMaquina)) FallaLector(kSinConsulta, aAbrio);
    FZkteco->ReadAllTemplate(kMaquina);
    auto tabla = std::make_unique<TablaUsuarios>();
    std::string registro, nombre, contrasena;
    int privilegio = 0;
    bool habilitado = false;
    try {
        while (FZkteco->GetAllUserInfo(kMaquina, registro, nombre, contrasena, privilegio, habilitado))
            tabla->Usuarios.emplace_back(NumeroRegistro(registro), nombre, TarjetaLeida(*FZkteco), contrasena, habilitado);
    } catch (...) {
        FZkteco->EnableDevice(kMaquina, true);
        CierraSiAbrio(aAbrio);
        throw;
    }
    tabla->Indexa();
    // Kept only once the listing is complete and indexed; a conversion error half way leaves
    // FTabla empty, not partly filled.
    FTabla = std::move(tabla);
    return *FTabla;
}

// Reads the user back instead of copying what was sent, so the table shows what the reader really
// stored. Without a kept table there is nothing to update.
void TbrlLectorBiometricoZkteco::Escrito(int aNumeroRegistro) {
    if (!FTabla) return;
    std::string nombre, contrasena;
    int privilegio = 0;
    bool habilitado = false;
    if (!FZkteco->GetUserInfo(kMaquina, std::to_string(aNumeroRegistro), nombre, contrasena, privilegio, habilitado)) {
        FTabla.reset();  // listed again when next asked
        return;
    }
    TbrlUsuarioLectorBiometrico leido(aNumeroRegistro, nombre, TarjetaLeida(*FZkteco), contrasena, habilitado);
    auto i = FTabla->PorNumero.find(aNumeroRegistro);
    if (i == FTabla->PorNumero.end()) {
        // The size before push_back is the position the new user will get. Being last in the
        // order, it also becomes the user found for its card.
        FTabla->PorNumero[aNumeroRegistro] = FTabla->Usuarios.size();
        FTabla->PorTarjeta[leido.Numero()] = FTabla->Usuarios.size();
        FTabla->Usuarios.push_back(std::move(leido));
        return;
    }
    bool otraTarjeta = FTabla->Usuarios[i->second].Numero() != leido.Numero();
    FTabla->Usuarios[i->second] = std::move(leido);
    // A changed card needs the full rebuild: the old card may now belong to an earlier user, and
    // the new one may also be held by a later user, which only a pass in order settles.
    if (otraTarjeta) FTabla->Indexa();
}

ArrayUsuariosLectorBiometrico TbrlLectorBiometricoZkteco::ConsultaUsuarios() {
    bool abrio = AbreParaOperacion();
    ArrayUsuariosLectorBiometrico usuarios;
    FZkteco->EnableDevice(kMaquina, false);
    // Copies each user, so the result outlives the table that closing discards.
    for (const auto& u : Tabla(abrio).Usuarios) usuarios.push_back(std::make_unique<TbrlUsuarioLectorBiometrico>(u));
    FZkteco->EnableDevice(kMaquina, true);
    CierraSiAbrio(abrio);
    return usuarios;
}

std::unique_ptr<TbrlUsuarioLectorBiometrico> TbrlLectorBiometricoZkteco::ConsultaUsuarioNum(const std::string& aNumero) {
    // The last user of that card in the reader's order, read again.
    bool abrio = AbreParaOperacion();
    FZkteco->EnableDevice(kMaquina, false);
    const TablaUsuarios& tabla = Tabla(abrio);
    auto i = tabla.PorTarjeta.find(aNumero);
    // Number and outcome are copied out now, because closing the connection or a failure in
    // ConsultaUsuario destroys the table and with it the iterator.
    int id = i == tabla.PorTarjeta.end() ? 0 : tabla.Usuarios[i->second].UsuarioId();
    bool hay = i != tabla.PorTarjeta.end();
    FZkteco->EnableDevice(kMaquina, true);
    if (!hay) {
        CierraSiAbrio(abrio);
        throw std::runtime_error(kSinConsulta);
    }
    std::unique_ptr<TbrlUsuarioLectorBiometrico> encontrado;
    try {
        encontrado = ConsultaUsuario(id);
    } catch (...) {
        // ConsultaUsuario fails without closing a connection it did not open, so it is closed here
        // if still open.
        if (FConectado) CierraSiAbrio(abrio);
        throw;
    }
    CierraSiAbrio(abrio);
    return encontrado;
}

// Gives -1 when the users cannot be listed, which RegistrarUsuario treats as a failure. With users
// 1, 2 and 4 the count is 3, 3 + 1 = 4 is taken, and the search from 1 gives 3. An unknown count
// goes straight to that search.
int TbrlLectorBiometricoZkteco::NumeroRegistroNuevo() {
    int cuenta = -1;
    if (!FZkteco->GetDeviceStatus(kMaquina, biometric::kStatusUserCount, cuenta)) cuenta = -1;
    if (FTabla) {
        // Every enrol number of the kept table is an integer.
        auto libre = [&](int v) { return !FTabla->PorNumero.count(v); };
        if (cuenta >= 0 && libre(cuenta + 1)) return cuenta + 1;
        for (int v = 1;; ++v)
            if (libre(v)) return v;
    }
    if (!FZkteco->ReadAllUserID(kMaquina)) return -1;
    std::set<int> ocupados;
    std::set<std::string> textos;
    std::string registro, nombre, contrasena;
    int privilegio = 0, n = 0;
    bool habilitado = false;
    while (FZkteco->GetAllUserInfo(kMaquina, registro, nombre, contrasena, privilegio, habilitado)) {
        textos.insert(registro);
        // Here a number that is no integer is passed over instead of failing the registration, as
        // Tabla would. "0007" occupies 7.
        if (EnteroDe(registro, n)) ocupados.insert(n);
    }
    auto libre = [&](int v) { return !ocupados.count(v) && !textos.count(std::to_string(v)); };
    if (cuenta >= 0 && libre(cuenta + 1)) return cuenta + 1;
    for (int v = 1;; ++v)
        if (libre(v)) return v;
}

bool TbrlLectorBiometricoZkteco::EscribeUsuario(int aNumeroRegistro, const TbrlUsuarioLectorBiometrico& aUsuario) {
    // SetUserInfo takes no card, so the card is set on the control beforehand.
    FZkteco->SetStrCardNumber(aUsuario.Numero());
    return FZkteco->SetUserInfo(kMaquina, std::to_string(aNumeroRegistro), aUsuario.Nombre(), aUsuario.Contrasena(), 0,
                                aUsuario.Habilitado());
}

bool TbrlLectorBiometricoZkteco::RegistrarUsuario(TbrlUsuarioLectorBiometrico& aUsuario) {
    bool abrio = AbreParaOperacion();
    FZkteco->EnableDevice(kMaquina, false);
    // The UsuarioId of aUsuario plays no part: the number is chosen here and not written back to
    // it.
    int numero = NumeroRegistroNuevo();
    if (numero < 1 || !EscribeUsuario(numero, aUsuario)) FallaLector("No fue posible registrar el usuario.", abrio);
    Escrito(numero);
    FZkteco->EnableDevice(kMaquina, true);
    CierraSiAbrio(abrio);
    return true;
}

bool TbrlLectorBiometricoZkteco::ModificarUsuario(TbrlUsuarioLectorBiometrico& aUsuario) {
    bool abrio = AbreParaOperacion();
    FZkteco->EnableDevice(kMaquina, false);
    if (!EscribeUsuario(aUsuario.UsuarioId(), aUsuario)) FallaLector("No fue posible modificar el usuario.", abrio);
    Escrito(aUsuario.UsuarioId());
    FZkteco->EnableDevice(kMaquina, true);
    CierraSiAbrio(abrio);
    return true;
}

// Closes the connection on success and on failure, even one the caller had opened; the kept table
// goes with it, so the deleted user needs no removal there.
bool TbrlLectorBiometricoZkteco::EliminarUsuario(TbrlUsuarioLectorBiometrico& aUsuario) {
    Conectar();
    FZkteco->EnableDevice(kMaquina, false);
    if (!FZkteco->DeleteEnrollData(kMaquina, std::to_string(aUsuario.UsuarioId()), kMaquina,
                                   biometric::kBackupWholeUser))
        FallaLector("No fue posible eliminar el usuario.", true);
    FZkteco->EnableDevice(kMaquina, true);
    Desconectar();
    return true;
}

// Gives true or throws the error of Conectar; it never returns false.
bool TbrlLectorBiometricoZkteco::PruebaConexion() {
    Conectar();
    Desconectar();
    return true;
}

}  // namespace brl
