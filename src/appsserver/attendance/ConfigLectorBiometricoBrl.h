#pragma once
// A biometric reader of the settings: its name there, its address on the network, and
// how long an identification at the reader is waited for (one wait of IntervaloEspera,
// at most MaxEsperas times).
#include <chrono>
#include <string>

namespace brl {

class TConfigLectorBiometrico {
public:
    static constexpr int PuertoPredeterminado = 4370;
    static constexpr std::chrono::milliseconds IntervaloEsperaPredeterminado{1000};
    static constexpr int MaxEsperasPredeterminado = 60;

    // The settings entry's name; empty for a reader named by its address alone.
    const std::string& Nombre() const { return FNombre; }
    void SetNombre(const std::string& AValor) { FNombre = AValor; }
    const std::string& Servidor() const { return FServidor; }
    void SetServidor(const std::string& AValor) { FServidor = AValor; }
    int Puerto() const { return FPuerto; }
    void SetPuerto(int AValor) { FPuerto = AValor; }
    // The reader as configured: "address:port".
    std::string Direccion() const { return FServidor + ":" + std::to_string(FPuerto); }
    std::chrono::milliseconds IntervaloEspera() const { return FIntervaloEspera; }
    void SetIntervaloEspera(std::chrono::milliseconds AValor) { FIntervaloEspera = AValor; }
    int MaxEsperas() const { return FMaxEsperas; }
    void SetMaxEsperas(int AValor) { FMaxEsperas = AValor; }

private:
    std::string FNombre;
    std::string FServidor;
    int FPuerto = PuertoPredeterminado;
    std::chrono::milliseconds FIntervaloEspera = IntervaloEsperaPredeterminado;
    int FMaxEsperas = MaxEsperasPredeterminado;
};

}  // namespace brl
