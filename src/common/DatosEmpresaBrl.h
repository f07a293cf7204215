#pragma once
// The company's identity and tax data, kept as values of key "\DatosEmpresa" (and
// "PROV_CERT_CFDI" of "\PreferenciasEmpresa") in the company's settings registry.
#include <cstdint>
#include <string>
#include <vector>

#include "common/DateParserBrl.h"
#include "common/RegistryBrl.h"
#include "common/ValidadorRfcBrl.h"
#include "platform/os/DateTime.h"

namespace brl {

#define BRL_DATO_EMPRESA(Nombre)                                          \
public:                                                                   \
    const std::string& Nombre() const { return F##Nombre; }              \
    void Set##Nombre(const std::string& Value) { F##Nombre = Value; }    \
                                                                          \
private:                                                                  \
    std::string F##Nombre;

class TbrlDatosEmpresa {
public:
    // "Preescolar", "Primaria", "Secundaria", "Profesional técnico",
    // "Bachillerato o su equivalente".
    static const std::vector<std::string>& NivelesEducativos();
    // 1000-01-01: no date.
    static TDateTime SinFecha();

    TbrlDatosEmpresa();

    TbrlRegistry* Registry() const { return FRegistry; }
    void SetRegistry(TbrlRegistry* Value);

    // Raise TbrlException without registry, or when "\DatosEmpresa" is missing
    // (reading) or cannot be created (writing).
    void LeeDatos();
    // Replaces the key: values not among the company data are removed. The values are
    // written in one transaction before anything is removed, and a failure rolls the
    // registry's transaction back, so a failed write never loses the stored data.
    void EscribeDatos();

    const std::string& Rfc() const { return FRfc; }
    // Stores the RFC and validates it (see ValidadorRfc()).
    void SetRfc(const std::string& Value);
    const TbrlValidadorRfc& ValidadorRfc() const { return FValidadorRfc; }

    // The private-key password in clear; empty when it cannot be decoded.
    std::string GetPasswordSAT() const;
    // Stored shifted, one byte per character; raises TbrlException when a character
    // would not fit in a byte once shifted.
    void SetPasswordSAT(const std::string& Value);
    // The stored (shifted) form, one character per byte.
    const std::string& PasswordSATGuardado() const { return FPasswordSAT; }

    std::string GetRvoe(const std::string& ANivel) const;
    // An empty text is kept as one blank.
    void SetRvoe(const std::string& ANivel, const std::string& AValor);

    TDateTime FechaOficioDonat() const { return FFechaOficioDonat; }
    void SetFechaOficioDonat(TDateTime Value) { FFechaOficioDonat = Value; }
    std::vector<std::string>& LeyendaFiscalDonat() { return FLeyendaFiscalDonat; }
    const std::vector<std::string>& LeyendaFiscalDonat() const { return FLeyendaFiscalDonat; }
    std::vector<std::string>& Adscripcion() { return FAdscripcion; }
    const std::vector<std::string>& Adscripcion() const { return FAdscripcion; }
    std::vector<std::uint8_t>& CertificadoSellos() { return FCertificadoSellos; }
    const std::vector<std::uint8_t>& CertificadoSellos() const { return FCertificadoSellos; }

    BRL_DATO_EMPRESA(ProvCertCFDI)
    BRL_DATO_EMPRESA(Nombre)
    BRL_DATO_EMPRESA(Calle)
    BRL_DATO_EMPRESA(Ciudad)
    BRL_DATO_EMPRESA(Estado)
    BRL_DATO_EMPRESA(CodigoPostal)
    BRL_DATO_EMPRESA(Pais)
    BRL_DATO_EMPRESA(Telefono1)
    BRL_DATO_EMPRESA(Telefono2)
    BRL_DATO_EMPRESA(Fax)
    BRL_DATO_EMPRESA(Email)
    BRL_DATO_EMPRESA(CurpEmpresa)
    BRL_DATO_EMPRESA(RegInfonavit)
    BRL_DATO_EMPRESA(Gln)
    BRL_DATO_EMPRESA(OtroReg1)
    BRL_DATO_EMPRESA(OtroReg2)
    BRL_DATO_EMPRESA(NombreCalle)
    BRL_DATO_EMPRESA(NumExterior)
    BRL_DATO_EMPRESA(NumInterior)
    BRL_DATO_EMPRESA(Colonia)
    BRL_DATO_EMPRESA(Poblacion)
    BRL_DATO_EMPRESA(Referencia)
    BRL_DATO_EMPRESA(DiasReordenCert)
    BRL_DATO_EMPRESA(TipoPersona)
    BRL_DATO_EMPRESA(RegimenFiscal)
    BRL_DATO_EMPRESA(ClaveRegimenFiscal)
    BRL_DATO_EMPRESA(Complemento)
    BRL_DATO_EMPRESA(GuardarPasswordSAT)
    BRL_DATO_EMPRESA(ZonaHoraria)
    BRL_DATO_EMPRESA(NumAutDonat)
    BRL_DATO_EMPRESA(Curp)
    BRL_DATO_EMPRESA(NumNotaria)
    BRL_DATO_EMPRESA(EntidadFederativa)
    BRL_DATO_EMPRESA(NumExportadorConfiable)
    BRL_DATO_EMPRESA(ColoniaClaveFiscal)
    BRL_DATO_EMPRESA(PoblacionClaveFiscal)
    BRL_DATO_EMPRESA(CiudadClaveFiscal)
    BRL_DATO_EMPRESA(EstadoClaveFiscal)
    BRL_DATO_EMPRESA(InhabilitarLeyendaBrlCorreo)

private:
    TbrlRegistry* FRegistry = nullptr;
    std::string FRfc;
    std::string FPasswordSAT;
    std::vector<std::uint8_t> FCertificadoSellos;
    TbrlValidadorRfc FValidadorRfc;
    TbrlRegistryStr FRegistryStr;
    TbrlDateParser FDateParser{"AAAAMMDD"};
    TDateTime FFechaOficioDonat;
    std::vector<std::string> FLeyendaFiscalDonat;
    std::vector<std::pair<std::string, std::string>> FRvoeList;
    std::vector<std::string> FAdscripcion;

    struct Texto;
    static const std::vector<Texto>& Textos();
    void ValidaRegistry() const;
    std::string LeeMemo(const std::string& ANombre);
};

#undef BRL_DATO_EMPRESA

}  // namespace brl
