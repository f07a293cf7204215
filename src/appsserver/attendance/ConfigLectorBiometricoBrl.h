#pragma once
// The address of a biometric reader on the network.
#include <string>

namespace brl {

class TConfigLectorBiometrico {
public:
    static constexpr int PuertoPredeterminado = 4370;

    const std::string& Servidor() const { return FServidor; }
    void SetServidor(const std::string& AValor) { FServidor = AValor; }
    int Puerto() const { return FPuerto; }
    void SetPuerto(int AValor) { FPuerto = AValor; }

private:
    std::string FServidor;
    int FPuerto = PuertoPredeterminado;
};

}  // namespace brl
