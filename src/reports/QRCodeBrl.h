#pragma once
// The QR code of a text drawn in memory into a square picture, and the authority's
// list of Mexican states.
#include <QImage>
#include <string>
#include <vector>

namespace brl::reports {

class TBrlQRCode {
public:
    // The side in pixels chosen for a text (by its length in characters).
    static int TamanoImagenQR(const std::string& aMensaje);
    // The QR code of aMensaje, ImageSize pixels square (below 1: TamanoImagenQR).
    // Raises std::runtime_error when the text cannot be encoded.
    QImage GenQRCode(const std::string& aMensaje, int ImageSize = 0) const;
    // The same picture as PNG bytes.
    std::string GenQRCodePng(const std::string& aMensaje, int ImageSize = 0) const;
};

class TbrlEstadosSat {
public:
    // "N": numeric codes; anything else: three-letter codes.
    explicit TbrlEstadosSat(const std::string& aTipoLista);
    // Name=Code lines in the authority's order.
    const std::vector<std::string>& ListaEstados() const { return FListaEstados; }
    // Name of the first state whose code is Valor (exact); empty when none.
    std::string GetNombre(const std::string& Valor) const;
    // Code of the state named Nombre (without regard to case); empty when none.
    std::string GetValor(const std::string& Nombre) const;
    // Appends "name<TAB>code" per state.
    void CargarListaSelector(std::vector<std::string>& ListaSelector) const;

private:
    std::vector<std::string> FListaEstados;
};

}  // namespace brl::reports
