#pragma once
// Addenda fillers: the receiver-specific part after the tax authority's part of a
// CFDI. The base holds the document, the company data, an exchange rate, the addenda
// field bags and the catalogue queries a concrete filler reads; the factory lists the
// known addenda keys and makes the filler of a key. No key has a filler class in this
// system.
#include <memory>
#include <string>
#include <vector>

#include "common/DADatasetBrl.h"
#include "common/ParametrosCapturaBrl.h"

namespace brl {

class TbrlCompSat;
class TbrlDatosEmpresa;
class TbrlDATransaction;

class TbrlAddendaFiller {
public:
    TbrlAddendaFiller();
    virtual ~TbrlAddendaFiller();
    TbrlAddendaFiller(const TbrlAddendaFiller&) = delete;
    TbrlAddendaFiller& operator=(const TbrlAddendaFiller&) = delete;

    TbrlDATransaction* Transaction() const { return FTransaction; }
    // Binds the catalogue queries to the transaction and its default database.
    virtual void SetTransaction(TbrlDATransaction* Value);
    TbrlCompSat* CompSat() const { return FCompSat; }
    void SetCompSat(TbrlCompSat* Value) { FCompSat = Value; }
    TbrlDatosEmpresa* DatosEmpresa() const { return FDatosEmpresa; }
    void SetDatosEmpresa(TbrlDatosEmpresa* Value) { FDatosEmpresa = Value; }
    int ProcesoId() const { return FProcesoId; }
    // The amount unchanged at a rate of exactly 1; otherwise rate x amount rounded to 0.01.
    virtual double AplicaTipoCambio(double Importe) const;

    virtual void AgregaAddenda(int DoctoId) = 0;
    // After the CFDI is sealed; nothing in the base.
    virtual void FinalizaAddenda() {}

protected:
    TbrlDATransaction* FTransaction = nullptr;
    TbrlCompSat* FCompSat = nullptr;
    TbrlDatosEmpresa* FDatosEmpresa = nullptr;
    int FProcesoId = -1;
    double FTipoCambio = 0;
    TbrlParametrosCaptura FCamposAddendaCliente, FCamposAddendaArtCli, FCamposAddendaDocto, FCamposAddendaPartida;
    std::unique_ptr<TbrlDAQuery> FqryDoctoVeCamposAddenda, FqryDoctoVeDetCamposAddenda, FqryMoneda, FqryMonedaLocal,
        FqryAduana, FqryCiudad, FqryCondpago, FqryCliente, FqryGlnCliente, FqryDirCliente, FqryGtinArticulo,
        FqryArtCli, FqryGenId, FqryClaveArticulo;

private:
    std::vector<TbrlDAQuery*> Consultas() const;
};

class TbrlAddendaFillerFactory {
public:
    TbrlAddendaFillerFactory();
    // key=caption, in the order the system offers them ("NINGUNA=Ninguna" first).
    const std::vector<std::string>& ListaAddendas() const { return FListaAddendas; }

    // Whether a filler class exists for the key; none does in this system.
    static bool GetClass(const std::string& ClaveAddenda, const std::string& Sistema);
    // A new filler for the key; a key without a class raises "Error en
    // TbrlAddendaFillerFactory, clave de addendadesconocida: " + key.
    static std::unique_ptr<TbrlAddendaFiller> CreateInstance(const std::string& ClaveAddenda,
                                                             const std::string& Sistema);

private:
    std::vector<std::string> FListaAddendas;
};

}  // namespace brl
