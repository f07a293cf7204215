/*
 * Holds one payroll complement as a tree of plain values, with no logic beyond access to lists.
 * The root has the issuer and receiver as single parts, while perceptions, deductions, other
 * payments and incapacities are lists that own their items. The perception and deduction lists
 * also carry totals of their own, and each perception is in turn a list of overtime entries.
 * Amounts, dates and rates stay text, so the model itself neither rounds nor reformats them.
 */
#pragma once
// The payroll complement 1.2 (nomina12:Nomina): texts exactly as they go into the
// complement's attributes, five whole numbers, and parts that always exist (an empty
// part stands for an absent element).
#include "cfdi/documents/ListaPropiaBrl.h"

namespace brl {

class TbrlEntidadSNCFComplSatNomina {
    BRL_TEXTO(OrigenRecurso)
    BRL_TEXTO(MontoRecursoPropio)
};

// EntidadSNCF can be read without a null check even when the issuer has no such element, because
// the part is then merely empty.
class TbrlEmisorComplSatNomina {
    BRL_TEXTO(CURP)
    BRL_TEXTO(RegistroPatronal)
    BRL_TEXTO(RFCPatronOrigen)
    BRL_PARTE(TbrlEntidadSNCFComplSatNomina, EntidadSNCF)
};

class TbrlSubContratacionComplSatNomina {
    BRL_TEXTO(RfcLabora)
    BRL_TEXTO(PorcentajeTiempo)
};

// Besides its own texts the receiver owns a list of subcontracting entries, held as a private
// member behind the methods below, unlike the other lists here, which are base classes or parts.
class TbrlReceptorComplSatNomina {
    BRL_TEXTO(CURP)
    BRL_TEXTO(NumSeguridadSocial)
    BRL_TEXTO(FechaInicioRelLaboral)
    BRL_TEXTO(Antiguedad)
    BRL_TEXTO(TipoContrato)
    BRL_TEXTO(Sindicalizado)
    BRL_TEXTO(TipoJornada)
    BRL_TEXTO(TipoRegimen)
    BRL_TEXTO(NumEmpleado)
    BRL_TEXTO(Departamento)
    BRL_TEXTO(Puesto)
    BRL_TEXTO(RiesgoPuesto)
    BRL_TEXTO(PeriodicidadPago)
    BRL_TEXTO(Banco)
    BRL_TEXTO(CuentaBancaria)
    BRL_TEXTO(SalarioBaseCotApor)
    BRL_TEXTO(SalarioDiarioIntegrado)
    BRL_TEXTO(ClaveEntFed)
public:
    // Appends a new entry and returns a reference for the caller to fill; the list remains the
    // owner.
    TbrlSubContratacionComplSatNomina& AddSubContratacion() { return FListaSubContratacion.Add(); }
    TbrlSubContratacionComplSatNomina& GetSubContratacion(int Index) { return FListaSubContratacion.Get(Index); }
    const TbrlSubContratacionComplSatNomina& GetSubContratacion(int Index) const {
        return FListaSubContratacion.Get(Index);
    }
    // Puts Value in place of the item at Index; the replaced item goes back to the caller.
    std::unique_ptr<TbrlSubContratacionComplSatNomina> SetSubContratacion(
        int Index, std::unique_ptr<TbrlSubContratacionComplSatNomina> Value) {
        // Ownership of Value moves into the list; ignoring the result destroys the replaced item.
        return FListaSubContratacion.Set(Index, std::move(Value));
    }
    int GetSubContratacionCount() const { return FListaSubContratacion.Count(); }
    // Read-only view for loops; changes go through the methods above.
    const TbrlListaPropia<TbrlSubContratacionComplSatNomina>& ListaSubContratacion() const {
        return FListaSubContratacion;
    }

private:
    TbrlListaPropia<TbrlSubContratacionComplSatNomina> FListaSubContratacion{"TbrlSubContratacionComplSatNomina"};
};

class TbrlAccionesOTitulosComplSatNomina {
    BRL_TEXTO(ValorMercado)
    BRL_TEXTO(PrecioAlOtorgarse)
};

class TbrlHorasExtraComplSatNomina {
    BRL_ENTERO(Dias)
    BRL_TEXTO(TipoHoras)
    BRL_ENTERO(HorasExtra)
    BRL_TEXTO(ImportePagado)
};

// A perception; its list holds the overtime entries.
class TbrlPercepcionComplSatNomina : public TbrlListaPropia<TbrlHorasExtraComplSatNomina> {
public:
    // Because a perception is itself a list, Add and Count called on it concern its overtime
    // entries and not perceptions.
    TbrlPercepcionComplSatNomina() : TbrlListaPropia("TbrlListaHorasExtrasComplSatNomina") {}
    // GetHorasExtra and SetHorasExtra only give the inherited Get and Set a descriptive name.
    TbrlHorasExtraComplSatNomina& GetHorasExtra(int Index) { return Get(Index); }
    const TbrlHorasExtraComplSatNomina& GetHorasExtra(int Index) const { return Get(Index); }
    std::unique_ptr<TbrlHorasExtraComplSatNomina> SetHorasExtra(int Index,
                                                               std::unique_ptr<TbrlHorasExtraComplSatNomina> Value) {
        return Set(Index, std::move(Value));
    }
    BRL_TEXTO(TipoPercepcion)
    BRL_TEXTO(Clave)
    BRL_TEXTO(Concepto)
    BRL_TEXTO(ImporteGravado)
    BRL_TEXTO(ImporteExento)
    BRL_PARTE(TbrlAccionesOTitulosComplSatNomina, AccionesOTitulos)
};

class TbrlJubilacionPensionRetiroComplSatNomina {
    BRL_TEXTO(TotalUnaExhibicion)
    BRL_TEXTO(TotalParcialidad)
    BRL_TEXTO(MontoDiario)
    BRL_TEXTO(IngresoAcumulable)
    BRL_TEXTO(IngresoNoAcumulable)
};

// Shares two field names with the retirement part above, but each part keeps its own values.
class TbrlSeparacionIndemnizacionComplSatNomina {
    BRL_TEXTO(TotalPagado)
    BRL_ENTERO(NumAnosServicio)
    BRL_TEXTO(UltimoSueldoMensOrd)
    BRL_TEXTO(IngresoAcumulable)
    BRL_TEXTO(IngresoNoAcumulable)
};

// The quoted name is that of the class derived below, not of the list class declared here.
BRL_LISTA_PROPIA(TbrlListaPercepcionesComplSatNomina, TbrlPercepcionComplSatNomina, Percepcion,
                 "TbrlPercepcionesComplSatNomina");

// A list of perceptions and its totals in one object. The totals are stored texts that adding an
// item does not update, so whoever fills the list sets them too.
class TbrlPercepcionesComplSatNomina : public TbrlListaPercepcionesComplSatNomina {
    BRL_TEXTO(TotalSueldos)
    BRL_TEXTO(TotalSeparacionIndemnizacion)
    BRL_TEXTO(TotalJubilacionPensionRetiro)
    BRL_TEXTO(TotalGravado)
    BRL_TEXTO(TotalExento)
    BRL_PARTE(TbrlJubilacionPensionRetiroComplSatNomina, JubilacionPensionRetiro)
    BRL_PARTE(TbrlSeparacionIndemnizacionComplSatNomina, SeparacionIndemnizacion)
};

class TbrlDeduccionComplSatNomina {
    BRL_TEXTO(TipoDeduccion)
    BRL_TEXTO(Clave)
    BRL_TEXTO(Concepto)
    BRL_TEXTO(Importe)
};

BRL_LISTA_PROPIA(TbrlListaDeduccionesComplSatNomina, TbrlDeduccionComplSatNomina, Deduccion,
                 "TbrlDeduccionesComplSatNomina");

// Follows the pattern of the perceptions: the items come from the base list and the two totals are
// set separately.
class TbrlDeduccionesComplSatNomina : public TbrlListaDeduccionesComplSatNomina {
    BRL_TEXTO(TotalOtrasDeducciones)
    BRL_TEXTO(TotalImpuestosRetenidos)
};

class TbrlSubsidioAlEmpleoComplSatNomina {
    BRL_TEXTO(SubsidioCausado)
};

class TbrlCompensacionSaldosAFavorComplSatNomina {
    BRL_TEXTO(SaldoAFavor)
    BRL_ENTERO(Ano)
    BRL_TEXTO(RemanenteSalFav)
};

// Both parts exist for each payment whatever its TipoOtroPago; a payment that uses neither leaves
// them empty.
class TbrlOtroPagoComplSatNomina {
    BRL_TEXTO(TipoOtroPago)
    BRL_TEXTO(Clave)
    BRL_TEXTO(Concepto)
    BRL_TEXTO(Importe)
    BRL_PARTE(TbrlSubsidioAlEmpleoComplSatNomina, SubsidioAlEmpleado)
    BRL_PARTE(TbrlCompensacionSaldosAFavorComplSatNomina, CompensacionSaldosAFavor)
};

BRL_LISTA_PROPIA(TbrlOtrosPagosComplSatNomina, TbrlOtroPagoComplSatNomina, OtroPago,
                 "TbrlListaOtrosPagosComplSatNomina");

class TbrlIncapacidadComplSatNomina {
    BRL_ENTERO(DiasIncapacidad)
    BRL_TEXTO(TipoIncapacidad)
    BRL_TEXTO(ImporteMonetario)
};

BRL_LISTA_PROPIA(TbrlIncapacidadesComplSatNomina, TbrlIncapacidadComplSatNomina, Incapacidad,
                 "TbrlListaIncapacidadesComplSatNomina");

// Root of the model. Its three totals are independent texts, so they do not follow changes to the
// items or to the totals inside Percepciones and Deducciones.
class TbrlComplSatNomina {
    BRL_TEXTO(Version)
    BRL_TEXTO(TipoNomina)
    BRL_TEXTO(FechaPago)
    BRL_TEXTO(FechaInicialPago)
    BRL_TEXTO(FechaFinalPago)
    BRL_TEXTO(NumDiasPagados)
    BRL_TEXTO(TotalPercepciones)
    BRL_TEXTO(TotalDeducciones)
    BRL_TEXTO(TotalOtrosPagos)
    BRL_PARTE(TbrlEmisorComplSatNomina, Emisor)
    BRL_PARTE(TbrlReceptorComplSatNomina, Receptor)
    BRL_PARTE(TbrlPercepcionesComplSatNomina, Percepciones)
    BRL_PARTE(TbrlDeduccionesComplSatNomina, Deducciones)
    BRL_PARTE(TbrlOtrosPagosComplSatNomina, OtrosPagos)
    BRL_PARTE(TbrlIncapacidadesComplSatNomina, Incapacidades)
};

}  // namespace brl
