/*
 * Carries the payroll complement 1.2 between three forms: the XML element held as Nodo, the model,
 * and the values added to the original string. Building goes from model to element through the
 * NominaV12 bindings and ends by handing the new root to the mapper, after which the original
 * string can be taken from that element. Reading goes from XML text to a new model through a root
 * of its own. The original string depends on position, so the order of the name lists and loops is
 * part of the result. A few whole numbers get special care on each path, because a missing one is
 * an error in some places and a zero in others.
 */
#include "cfdi/documents/ComplSatNominaMapperV12Brl.h"

#include "cfdi/bindings/NominaV12.h"
#include "cfdi/documents/LecturaXmlBrl.h"
#include "cfdi/documents/SitioSatBrl.h"

namespace brl {

using namespace NominaV12;

namespace {

// Adds the attributes' values of one element, in the order given.
void Agrega(TbrlCadenaOriginalBuilder& b, const xml::NodePtr& n, std::initializer_list<const char*> nombres) {
    // Names are visited in the order of the braces at the call site, so moving a name there moves
    // its value in the original string. Values are passed as the attribute holds them; whole
    // numbers that must be checked bypass this helper and go through TextoEnteroXml.
    for (const char* nombre : nombres) b.AgregaACadena(AtributoXml(n, nombre));
}

}  // namespace

// The complement name and the namespace prefix must agree with the "nomina12:" prefix spelled out
// in the lookups below, since those are plain strings and not derived from what is set here.
TbrlComplSatNominaMapperV12::TbrlComplSatNominaMapperV12() {
    SetNombreComplemento("nomina12:Nomina");
    AsignaNameSpace("nomina12", std::string(kSitioSat) + "/nomina12",
                    std::string(kSitioSat) + "/sitio_internet/cfd/nomina/nomina12.xsd");
}

// Walks the element in Nodo, not the model, so Nodo must be set first. Values reach the builder as
// they are found: if a whole-number check raises halfway, the values added before it stay in the
// builder, and the caller should not go on using that string.
void TbrlComplSatNominaMapperV12::AportaACadenaOriginal(TbrlCadenaOriginalBuilder& b) {
    const xml::NodePtr& raiz = Nodo();
    Agrega(b, raiz, {"Version", "TipoNomina", "FechaPago", "FechaInicialPago", "FechaFinalPago", "NumDiasPagados",
                     "TotalPercepciones", "TotalDeducciones", "TotalOtrosPagos"});
    xml::NodePtr emisor = HijoXml(raiz, "nomina12:Emisor");
    Agrega(b, emisor, {"Curp", "RegistroPatronal", "RfcPatronOrigen"});
    // EntidadSNCF hangs from Emisor, not from the root, so it is looked up in the element found
    // just before. The lookups on optional children are not tested here: this code counts on the
    // helpers accepting a missing element.
    Agrega(b, HijoXml(emisor, "nomina12:EntidadSNCF"), {"OrigenRecurso", "MontoRecursoPropio"});
    xml::NodePtr receptor = HijoXml(raiz, "nomina12:Receptor");
    Agrega(b, receptor,
           {"Curp", "NumSeguridadSocial", "FechaInicioRelLaboral", "Antigüedad", "TipoContrato", "Sindicalizado",
            "TipoJornada", "TipoRegimen", "NumEmpleado", "Departamento", "Puesto", "RiesgoPuesto",
            "PeriodicidadPago", "Banco", "CuentaBancaria", "SalarioBaseCotApor", "SalarioDiarioIntegrado",
            "ClaveEntFed"});
    // SubContratacion elements sit directly under Receptor, with no wrapping list element, unlike
    // OtroPago and Incapacidad further down, which are reached through their container.
    for (const xml::NodePtr& s : HijosXml(receptor, "nomina12:SubContratacion"))
        Agrega(b, s, {"RfcLabora", "PorcentajeTiempo"});

    // The whole block, with its nested lines, retirement and severance parts, is skipped when the
    // element has no Percepciones, so none of its values or whole-number checks take part.
    if (xml::NodePtr percepciones = HijoXml(raiz, "nomina12:Percepciones")) {
        Agrega(b, percepciones,
               {"TotalSueldos", "TotalSeparacionIndemnizacion", "TotalJubilacionPensionRetiro", "TotalGravado",
                "TotalExento"});
        for (const xml::NodePtr& p : HijosXml(percepciones, "nomina12:Percepcion")) {
            Agrega(b, p, {"TipoPercepcion", "Clave", "Concepto", "ImporteGravado", "ImporteExento"});
            Agrega(b, HijoXml(p, "nomina12:AccionesOTitulos"), {"ValorMercado", "PrecioAlOtorgarse"});
            for (const xml::NodePtr& h : HijosXml(p, "nomina12:HorasExtra")) {
                b.AgregaACadena(TextoEnteroXml(h, "Dias"));
                b.AgregaACadena(AtributoXml(h, "TipoHoras"));
                b.AgregaACadena(TextoEnteroXml(h, "HorasExtra"));
                b.AgregaACadena(AtributoXml(h, "ImportePagado"));
            }
        }
        Agrega(b, HijoXml(percepciones, "nomina12:JubilacionPensionRetiro"),
               {"TotalUnaExhibicion", "TotalParcialidad", "MontoDiario", "IngresoAcumulable", "IngresoNoAcumulable"});
        xml::NodePtr separacion = HijoXml(percepciones, "nomina12:SeparacionIndemnizacion");
        std::string totalPagado = AtributoXml(separacion, "TotalPagado");
        b.AgregaACadena(totalPagado);
        // The years are asked for only when there is a total paid. Without this test a payroll
        // with no SeparacionIndemnizacion would fail, as TextoEnteroXml raises on a missing
        // number. With TotalPagado "5000.00" the years become mandatory; with it empty they are
        // left out and the remaining three attributes are still visited.
        if (!totalPagado.empty()) b.AgregaACadena(TextoEnteroXml(separacion, "NumAñosServicio"));
        Agrega(b, separacion, {"UltimoSueldoMensOrd", "IngresoAcumulable", "IngresoNoAcumulable"});
    }

    xml::NodePtr deducciones = HijoXml(raiz, "nomina12:Deducciones");
    Agrega(b, deducciones, {"TotalOtrasDeducciones", "TotalImpuestosRetenidos"});
    // Deduction lines come after both totals of their container; with no Deducciones element there
    // are no lines to visit.
    for (const xml::NodePtr& d : HijosXml(deducciones, "nomina12:Deduccion"))
        Agrega(b, d, {"TipoDeduccion", "Clave", "Concepto", "Importe"});

    for (const xml::NodePtr& o : HijosXml(HijoXml(raiz, "nomina12:OtrosPagos"), "nomina12:OtroPago")) {
        Agrega(b, o, {"TipoOtroPago", "Clave", "Concepto", "Importe"});
        // Both optional children are visited for each payment, directly after its own four values
        // and before the next payment.
        Agrega(b, HijoXml(o, "nomina12:SubsidioAlEmpleo"), {"SubsidioCausado"});
        // The year as the element holds it (the stylesheet takes it whatever it is).
        Agrega(b, HijoXml(o, "nomina12:CompensacionSaldosAFavor"), {"SaldoAFavor", "Año", "RemanenteSalFav"});
    }

    for (const xml::NodePtr& i : HijosXml(HijoXml(raiz, "nomina12:Incapacidades"), "nomina12:Incapacidad")) {
        // DiasIncapacidad is checked as a whole number and must come before the type and amount,
        // hence the separate call ahead of Agrega.
        b.AgregaACadena(TextoEnteroXml(i, "DiasIncapacidad"));
        Agrega(b, i, {"TipoIncapacidad", "ImporteMonetario"});
    }
}

// Fills a new root and installs it as Nodo in the last statement, so an exception from a setter on
// the way leaves this method before SetNodo is reached. The version written is fixed at "1.2",
// whatever version the model carries.
void TbrlComplSatNominaMapperV12::SetNodeFromComplSat(const TbrlComplSatNomina& m) {
    // Counted once and used three times: for creating the root, for the totals and for the lines.
    // The three must agree, because the lines are added through the pointer that the totals block
    // fills in.
    const bool conPercepciones = m.Percepciones().Count() > 0;
    std::shared_ptr<IXMLNomina> raiz = NewNomina(conPercepciones);
    raiz->Set_Version("1.2");
    raiz->Set_TipoNomina(m.TipoNomina());
    raiz->Set_FechaPago(m.FechaPago());
    raiz->Set_FechaInicialPago(m.FechaInicialPago());
    raiz->Set_FechaFinalPago(m.FechaFinalPago());
    raiz->Set_NumDiasPagados(m.NumDiasPagados());
    raiz->Set_TotalPercepciones(m.TotalPercepciones());
    raiz->Set_TotalDeducciones(m.TotalDeducciones());
    raiz->Set_TotalOtrosPagos(m.TotalOtrosPagos());

    auto emisor = raiz->Get_Emisor();
    emisor->Set_Curp(m.Emisor().CURP());
    emisor->Set_RegistroPatronal(m.Emisor().RegistroPatronal());
    emisor->Set_RfcPatronOrigen(m.Emisor().RFCPatronOrigen());
    auto entidad = emisor->Get_EntidadSNCF();
    entidad->Set_OrigenRecurso(m.Emisor().EntidadSNCF().OrigenRecurso());
    entidad->Set_MontoRecursoPropio(m.Emisor().EntidadSNCF().MontoRecursoPropio());

    const TbrlReceptorComplSatNomina& r = m.Receptor();
    auto receptor = raiz->Get_Receptor();
    receptor->Set_Curp(r.CURP());
    receptor->Set_NumSeguridadSocial(r.NumSeguridadSocial());
    receptor->Set_FechaInicioRelLaboral(r.FechaInicioRelLaboral());
    // The bindings keep the XML spelling with its accents (Antigüedad, NumAñosServicio, Año),
    // while the model uses plain letters (Antiguedad, NumAnosServicio, Ano). The same value is
    // meant on both sides.
    receptor->Set_Antigüedad(r.Antiguedad());
    receptor->Set_TipoContrato(r.TipoContrato());
    receptor->Set_Sindicalizado(r.Sindicalizado());
    receptor->Set_TipoJornada(r.TipoJornada());
    receptor->Set_TipoRegimen(r.TipoRegimen());
    receptor->Set_NumEmpleado(r.NumEmpleado());
    receptor->Set_Departamento(r.Departamento());
    receptor->Set_Puesto(r.Puesto());
    receptor->Set_RiesgoPuesto(r.RiesgoPuesto());
    receptor->Set_PeriodicidadPago(r.PeriodicidadPago());
    receptor->Set_Banco(r.Banco());
    // An empty account is not handed to the binding at all, while the other receiver texts are
    // passed on even when empty.
    if (!r.CuentaBancaria().empty()) receptor->Set_CuentaBancaria(r.CuentaBancaria());
    receptor->Set_SalarioBaseCotApor(r.SalarioBaseCotApor());
    receptor->Set_SalarioDiarioIntegrado(r.SalarioDiarioIntegrado());
    receptor->Set_ClaveEntFed(r.ClaveEntFed());
    for (const TbrlSubContratacionComplSatNomina& s : r.ListaSubContratacion()) {
        // The receiver binding is itself the list of its SubContratacion children, so Add is
        // called on it directly.
        auto sub = receptor->Add();
        sub->Set_RfcLabora(s.RfcLabora());
        sub->Set_PorcentajeTiempo(s.PorcentajeTiempo());
    }

    const TbrlPercepcionesComplSatNomina& ps = m.Percepciones();
    // Stays null when the model has no perception lines. It may be dereferenced only under
    // conPercepciones, as the later block does.
    std::shared_ptr<IXMLPercepciones> percepciones;
    if (conPercepciones) {
        percepciones = raiz->Get_Percepciones();
        percepciones->Set_TotalSueldos(ps.TotalSueldos());
        percepciones->Set_TotalSeparacionIndemnizacion(ps.TotalSeparacionIndemnizacion());
        percepciones->Set_TotalJubilacionPensionRetiro(ps.TotalJubilacionPensionRetiro());
        percepciones->Set_TotalGravado(ps.TotalGravado());
        percepciones->Set_TotalExento(ps.TotalExento());
    }
    const TbrlDeduccionesComplSatNomina& ds = m.Deducciones();
    // Stays null when there are no deductions. The loop that adds them needs no test of its own,
    // because an empty ds gives it no iterations and the pointer is then not touched.
    std::shared_ptr<IXMLDeducciones> deducciones;
    if (ds.Count() > 0) {
        deducciones = raiz->Get_Deducciones();
        deducciones->Set_TotalOtrasDeducciones(ds.TotalOtrasDeducciones());
        deducciones->Set_TotalImpuestosRetenidos(ds.TotalImpuestosRetenidos());
    }
    // Retirement and severance data are written inside this block too, so they reach the element
    // only if the model has at least one perception line.
    if (conPercepciones) {
        for (const TbrlPercepcionComplSatNomina& p : ps) {
            auto percepcion = percepciones->Get_Percepcion()->Add();
            percepcion->Set_TipoPercepcion(p.TipoPercepcion());
            percepcion->Set_Clave(p.Clave());
            percepcion->Set_Concepto(p.Concepto());
            percepcion->Set_ImporteGravado(p.ImporteGravado());
            percepcion->Set_ImporteExento(p.ImporteExento());
            auto acciones = percepcion->Get_AccionesOTitulos();
            acciones->Set_ValorMercado(p.AccionesOTitulos().ValorMercado());
            acciones->Set_PrecioAlOtorgarse(p.AccionesOTitulos().PrecioAlOtorgarse());
            // A perception model is also the list of its overtime entries, so iterating p gives
            // those entries and not other perceptions.
            for (const TbrlHorasExtraComplSatNomina& h : p) {
                auto horas = percepcion->Get_HorasExtra()->Add();
                horas->Set_Dias(h.Dias());
                horas->Set_TipoHoras(h.TipoHoras());
                horas->Set_HorasExtra(h.HorasExtra());
                horas->Set_ImportePagado(h.ImportePagado());
            }
        }
        const TbrlJubilacionPensionRetiroComplSatNomina& j = ps.JubilacionPensionRetiro();
        auto jubilacion = percepciones->Get_JubilacionPensionRetiro();
        jubilacion->Set_TotalUnaExhibicion(j.TotalUnaExhibicion());
        jubilacion->Set_TotalParcialidad(j.TotalParcialidad());
        jubilacion->Set_MontoDiario(j.MontoDiario());
        jubilacion->Set_IngresoAcumulable(j.IngresoAcumulable());
        jubilacion->Set_IngresoNoAcumulable(j.IngresoNoAcumulable());
        const TbrlSeparacionIndemnizacionComplSatNomina& s = ps.SeparacionIndemnizacion();
        auto separacion = percepciones->Get_SeparacionIndemnizacion();
        separacion->Set_TotalPagado(s.TotalPagado());
        // The test reads the total back from the element just written, not from the model, and so
        // applies the same condition as AportaACadenaOriginal: years accompany a non-empty
        // TotalPagado. Writing 0 years for a worker without severance would add a value nobody
        // gave.
        if (!separacion->Get_TotalPagado().empty()) separacion->Set_NumAñosServicio(s.NumAnosServicio());
        separacion->Set_UltimoSueldoMensOrd(s.UltimoSueldoMensOrd());
        separacion->Set_IngresoAcumulable(s.IngresoAcumulable());
        separacion->Set_IngresoNoAcumulable(s.IngresoNoAcumulable());
    }
    for (const TbrlDeduccionComplSatNomina& d : ds) {
        auto deduccion = deducciones->Add();
        deduccion->Set_TipoDeduccion(d.TipoDeduccion());
        deduccion->Set_Clave(d.Clave());
        deduccion->Set_Concepto(d.Concepto());
        deduccion->Set_Importe(d.Importe());
    }
    for (const TbrlOtroPagoComplSatNomina& o : m.OtrosPagos()) {
        // The container is fetched inside the loop, so a model without other payments does not ask
        // the root for OtrosPagos. Incapacidades below works the same way.
        auto otro = raiz->Get_OtrosPagos()->Add();
        otro->Set_TipoOtroPago(o.TipoOtroPago());
        otro->Set_Clave(o.Clave());
        otro->Set_Concepto(o.Concepto());
        otro->Set_Importe(o.Importe());
        otro->Get_SubsidioAlEmpleo()->Set_SubsidioCausado(o.SubsidioAlEmpleado().SubsidioCausado());
        auto compensacion = otro->Get_CompensacionSaldosAFavor();
        compensacion->Set_SaldoAFavor(o.CompensacionSaldosAFavor().SaldoAFavor());
        // Zero stands for "no year" in the model, which is also what XmlToComplSat stores when it
        // can't read one, so it is not written. The cast narrows to 16 bits: 2023 fits, and values
        // above 32767 would not keep their value.
        if (o.CompensacionSaldosAFavor().Ano() > 0)
            compensacion->Set_Año(static_cast<std::int16_t>(o.CompensacionSaldosAFavor().Ano()));
        compensacion->Set_RemanenteSalFav(o.CompensacionSaldosAFavor().RemanenteSalFav());
    }
    for (const TbrlIncapacidadComplSatNomina& i : m.Incapacidades()) {
        auto incapacidad = raiz->Get_Incapacidades()->Add();
        incapacidad->Set_DiasIncapacidad(i.DiasIncapacidad());
        incapacidad->Set_TipoIncapacidad(i.TipoIncapacidad());
        incapacidad->Set_ImporteMonetario(i.ImporteMonetario());
    }
    SetNodo(raiz);
}

// Returns a model owned by the caller. The references taken below (r, ps, j, s) point into that
// model, and are used only while m is still held here.
std::unique_ptr<TbrlComplSatNomina> TbrlComplSatNominaMapperV12::XmlToComplSat(const std::string& aXmlString) {
    auto m = std::make_unique<TbrlComplSatNomina>();
    std::shared_ptr<IXMLNomina> raiz = LoadNomina(aXmlString);
    m->SetVersion(raiz->Get_Version());
    m->SetTipoNomina(raiz->Get_TipoNomina());
    m->SetFechaPago(raiz->Get_FechaPago());
    m->SetFechaInicialPago(raiz->Get_FechaInicialPago());
    m->SetFechaFinalPago(raiz->Get_FechaFinalPago());
    m->SetNumDiasPagados(raiz->Get_NumDiasPagados());
    m->SetTotalPercepciones(raiz->Get_TotalPercepciones());
    m->SetTotalDeducciones(raiz->Get_TotalDeducciones());
    m->SetTotalOtrosPagos(raiz->Get_TotalOtrosPagos());

    auto emisor = raiz->Get_Emisor();
    m->Emisor().SetRegistroPatronal(emisor->Get_RegistroPatronal());
    m->Emisor().SetCURP(emisor->Get_Curp());
    m->Emisor().SetRFCPatronOrigen(emisor->Get_RfcPatronOrigen());

    auto receptor = raiz->Get_Receptor();
    TbrlReceptorComplSatNomina& r = m->Receptor();
    r.SetCURP(receptor->Get_Curp());
    r.SetNumSeguridadSocial(receptor->Get_NumSeguridadSocial());
    r.SetFechaInicioRelLaboral(receptor->Get_FechaInicioRelLaboral());
    r.SetAntiguedad(receptor->Get_Antigüedad());
    r.SetTipoContrato(receptor->Get_TipoContrato());
    r.SetSindicalizado(receptor->Get_Sindicalizado());
    r.SetTipoJornada(receptor->Get_TipoJornada());
    r.SetTipoRegimen(receptor->Get_TipoRegimen());
    r.SetNumEmpleado(receptor->Get_NumEmpleado());
    r.SetDepartamento(receptor->Get_Departamento());
    r.SetPuesto(receptor->Get_Puesto());
    r.SetRiesgoPuesto(receptor->Get_RiesgoPuesto());
    r.SetPeriodicidadPago(receptor->Get_PeriodicidadPago());
    r.SetBanco(receptor->Get_Banco());
    r.SetSalarioBaseCotApor(receptor->Get_SalarioBaseCotApor());
    r.SetSalarioDiarioIntegrado(receptor->Get_SalarioDiarioIntegrado());
    r.SetClaveEntFed(receptor->Get_ClaveEntFed());

    auto percepciones = raiz->Get_Percepciones();
    TbrlPercepcionesComplSatNomina& ps = m->Percepciones();
    ps.SetTotalSueldos(percepciones->Get_TotalSueldos());
    ps.SetTotalSeparacionIndemnizacion(percepciones->Get_TotalSeparacionIndemnizacion());
    ps.SetTotalJubilacionPensionRetiro(percepciones->Get_TotalJubilacionPensionRetiro());
    ps.SetTotalGravado(percepciones->Get_TotalGravado());
    ps.SetTotalExento(percepciones->Get_TotalExento());
    auto jubilacion = percepciones->Get_JubilacionPensionRetiro();
    TbrlJubilacionPensionRetiroComplSatNomina& j = ps.JubilacionPensionRetiro();
    j.SetTotalUnaExhibicion(jubilacion->Get_TotalUnaExhibicion());
    j.SetTotalParcialidad(jubilacion->Get_TotalParcialidad());
    j.SetMontoDiario(jubilacion->Get_MontoDiario());
    j.SetIngresoAcumulable(jubilacion->Get_IngresoAcumulable());
    j.SetIngresoNoAcumulable(jubilacion->Get_IngresoNoAcumulable());
    auto separacion = percepciones->Get_SeparacionIndemnizacion();
    TbrlSeparacionIndemnizacionComplSatNomina& s = ps.SeparacionIndemnizacion();
    s.SetTotalPagado(separacion->Get_TotalPagado());
    // The typed getter raises when the years can't be read as a number, which would otherwise
    // abort reading the complement. Here that becomes 0. Only xml::EXmlError is caught; other
    // exceptions still leave the method.
    try {
        s.SetNumAnosServicio(separacion->Get_NumAñosServicio());
    } catch (const xml::EXmlError&) {
        s.SetNumAnosServicio(0);
    }
    s.SetUltimoSueldoMensOrd(separacion->Get_UltimoSueldoMensOrd());
    s.SetIngresoAcumulable(separacion->Get_IngresoAcumulable());
    s.SetIngresoNoAcumulable(separacion->Get_IngresoNoAcumulable());
    // Lines are read as plain nodes and attribute texts instead of through typed item bindings, so
    // amounts reach the model as text without a conversion.
    for (const xml::NodePtr& n : HijosXml(percepciones, "nomina12:Percepcion")) {
        TbrlPercepcionComplSatNomina& p = ps.Add();
        p.SetTipoPercepcion(AtributoXml(n, "TipoPercepcion"));
        p.SetClave(AtributoXml(n, "Clave"));
        p.SetConcepto(AtributoXml(n, "Concepto"));
        p.SetImporteGravado(AtributoXml(n, "ImporteGravado"));
        p.SetImporteExento(AtributoXml(n, "ImporteExento"));
    }
    for (const xml::NodePtr& n : HijosXml(raiz->Get_Deducciones(), "nomina12:Deduccion")) {
        TbrlDeduccionComplSatNomina& d = m->Deducciones().Add();
        d.SetTipoDeduccion(AtributoXml(n, "TipoDeduccion"));
        d.SetClave(AtributoXml(n, "Clave"));
        d.SetConcepto(AtributoXml(n, "Concepto"));
        d.SetImporte(AtributoXml(n, "Importe"));
    }
    for (const xml::NodePtr& n : HijosXml(raiz->Get_OtrosPagos(), "nomina12:OtroPago")) {
        TbrlOtroPagoComplSatNomina& o = m->OtrosPagos().Add();
        o.SetTipoOtroPago(AtributoXml(n, "TipoOtroPago"));
        o.SetClave(AtributoXml(n, "Clave"));
        o.SetConcepto(AtributoXml(n, "Concepto"));
        o.SetImporte(AtributoXml(n, "Importe"));
        // The model's part is named SubsidioAlEmpleado and the XML element SubsidioAlEmpleo; the
        // lookup needs the XML spelling.
        o.SubsidioAlEmpleado().SetSubsidioCausado(AtributoXml(HijoXml(n, "nomina12:SubsidioAlEmpleo"), "SubsidioCausado"));
        xml::NodePtr c = HijoXml(n, "nomina12:CompensacionSaldosAFavor");
        o.CompensacionSaldosAFavor().SetSaldoAFavor(AtributoXml(c, "SaldoAFavor"));
        // The catch is wider than the one for the years of service because std::stoi has failures
        // of its own: invalid_argument for text without a number and out_of_range for one too
        // large for int. Either gives 0, which SetNodeFromComplSat treats as no year, so one bad
        // year does not lose the rest of the payment.
        try {
            o.CompensacionSaldosAFavor().SetAno(std::stoi(TextoEnteroXml(c, "Año")));
        } catch (const std::exception&) {
            o.CompensacionSaldosAFavor().SetAno(0);
        }
        o.CompensacionSaldosAFavor().SetRemanenteSalFav(AtributoXml(c, "RemanenteSalFav"));
    }
    return m;
}

}  // namespace brl
