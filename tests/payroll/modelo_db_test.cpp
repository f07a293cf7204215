// Payroll objects loaded from the fixture company.
#include <gtest/gtest.h>

#include "common/RegistryBrl.h"
#include "payroll/ConceptoNoBrl.h"
#include "payroll/EmpleadoBrl.h"
#include "payroll/FrecPagoBrl.h"
#include "payroll/HistorialSaldoInicialPagosPtuMgr.h"
#include "payroll/NominaBrl.h"
#include "payroll/TurnoBrl.h"
#include "NominaDbSupport.h"

using namespace brl;
using brl::test::F;

namespace {

// Runs f and expects a failure with exactly that message.
template <class Fn>
void EsperaError(Fn f, const std::string& mensaje) {
    // Only exceptions derived from std::exception are caught here; a thrown value of another type
    // would leave the helper and fail the calling test.
    try {
        f();
        // ADD_FAILURE records the failure without returning or throwing, so by default the calling
        // test goes on with its next expectation.
        ADD_FAILURE() << "no error; expected: " << mensaje;
    } catch (const std::exception& e) {
        // Building a std::string from what() compares the characters, not two pointers, and the
        // whole text must match, accents and final full stop included.
        EXPECT_EQ(std::string(e.what()), mensaje);
    }
}

// A time of day without a date, the form in which the shift days below hold their entry, exit and
// meal times.
TDateTime H(int h, int m) { return TDateTime::FromTime(h, m); }

// Adds nothing to NominaDb and serves to group the tests under one name. GoogleTest builds a new
// fixture object for each TEST_F, so members such as tra and sinBD are not carried from one test
// to the next.
class Modelo : public test::NominaDb {};

TEST_F(Modelo, FrecuenciaPorIdYCopia) {
    TbrlFrepag f;
    f.SetTransaction(&tra);
    f.LoadFromId(1);
    EXPECT_EQ(f.FrepagId(), 1);
    EXPECT_EQ(f.Nombre(), "Semanal");
    EXPECT_DOUBLE_EQ(f.DiasPeriodo(), 7);
    EXPECT_DOUBLE_EQ(f.DiasACot(), 7);
    EXPECT_EQ(f.TipoPago(), "D");
    EXPECT_FALSE(f.EsHoras());
    EXPECT_DOUBLE_EQ(f.HorasPeriodo(), 48);
    EXPECT_EQ(f.TipoProceso(), "A");
    EXPECT_TRUE(f.SeptimoDia());
    EXPECT_DOUBLE_EQ(f.DiasNetosSeptimo(), 6);
    EXPECT_TRUE(f.DesglSeptimo());
    EXPECT_FALSE(f.IncapSeptimo());
    EXPECT_EQ(f.TarifaIsr(), "M");
    EXPECT_DOUBLE_EQ(f.PeriodoTablaIsr(), 7);
    EXPECT_TRUE(f.HacerAjuste());
    EXPECT_FALSE(f.HacerDevol());
    EXPECT_TRUE(f.CalcIsr());
    EXPECT_TRUE(f.CalcImss());
    EXPECT_EQ(f.TipoPoliza(), "D");
    EXPECT_EQ(f.DescripcionPoliza(), "Nómina semanal");

    // The same object is loaded a second time, so the hourly flag going from false to true shows
    // that a load overwrites what the one before it left.
    f.LoadFromId(2);
    EXPECT_TRUE(f.EsHoras());
    EXPECT_DOUBLE_EQ(f.DiasACot(), 15.2);
    TbrlFrepag copia;  // no transaction needed to copy
    copia.LoadFromFrepag(f);
    EXPECT_EQ(copia.FrepagId(), 2);
    EXPECT_TRUE(copia.EsHoras());
    EXPECT_EQ(copia.Nombre(), "Quincenal");
    // The copy carries the values but not the source's transaction. To load by itself it would
    // first need SetTransaction, since LoadFromId without one is an error.
    EXPECT_EQ(copia.Transaction(), nullptr);

    f.LoadFromId(77);  // missing: only the id changes
    // No exception reports the miss. Name and hourly flag still belong to frequency 2, so a caller
    // has to look at the id for -1 before using any other value.
    EXPECT_EQ(f.FrepagId(), -1);
    EXPECT_EQ(f.Nombre(), "Quincenal");
    EXPECT_TRUE(f.EsHoras());
}

TEST_F(Modelo, FrecuenciaMensajesDeTransaccion) {
    TbrlFrepag f;
    EsperaError([&] { f.LoadFromId(1); }, "Error: La transacción no se ha asignado al objeto Frecuencia de pago.");
    // The query is neither opened nor given any SQL: the transaction is checked before the dataset
    // is read, so the expected error arises first.
    TbrlDAQuery q;
    EsperaError([&] { f.LoadFromDataset(&q); },
                "Error: La transacción no se ha asignado al objeto de la Frecuencia de pago.");
    // A transaction without a database is refused as soon as it is assigned, not later when
    // something is loaded.
    EsperaError([&] { f.SetTransaction(&sinBD); },
                "Error: La base de datos no se ha asignado a la transacción del objeto de la Frecuencia de pago.");
}

TEST_F(Modelo, NominaOrdinariaYSusConstantes) {
    TbrlNomina n;
    n.SetTransaction(&tra);
    n.LoadFromId(102, 0);
    EXPECT_EQ(n.NominaId(), 102);
    EXPECT_EQ(n.FrePagId(), 1);
    EXPECT_EQ(n.Fecha(), F(12, 1, 2024));
    EXPECT_EQ(n.TipoNom(), "N");
    EXPECT_TRUE(n.TipoNomN());
    EXPECT_TRUE(n.TipoNomNSVL());
    EXPECT_FALSE(n.TipoNomAE());
    EXPECT_TRUE(n.TipoNomAumentoSal());
    EXPECT_TRUE(n.Aplicado());
    EXPECT_FALSE(n.EsManual());
    EXPECT_FALSE(n.NominaSimulada());
    EXPECT_EQ(n.FechaIniNom(), F(6, 1, 2024));
    EXPECT_EQ(n.FechaFinNom(), F(12, 1, 2024));
    // The day after 12 January. In this run that day is both the run's date and the end of its
    // period, so the case does not tell which of the two the value follows.
    EXPECT_EQ(n.FechaBusSueldo(), F(13, 1, 2024));
    EXPECT_DOUBLE_EQ(n.HodPer(), 7);
    EXPECT_EQ(n.Nombre(), "Semanal");
    // Frequency 1 has 7 days in its period and 6 net days, and 7 / 6 spreads the seventh day over
    // the six worked ones. Written with decimals, because 7 / 6 in integers would be 1.
    EXPECT_DOUBLE_EQ(n.FactorSeptimo(), 7.0 / 6.0);
    EXPECT_TRUE(n.DesglSeptimo());
    EXPECT_EQ(n.FechaIniMes(), F(1, 1, 2024));
    EXPECT_EQ(n.FechaFinMes(), F(31, 1, 2024));
    EXPECT_EQ(n.FechaIniAno(), F(1, 1, 2024));
    EXPECT_EQ(n.FechaFinAno(), F(31, 12, 2024));
    EXPECT_DOUBLE_EQ(n.DiasYaPagMes(), 7);  // run 101 and the initial balances of run 110
    EXPECT_EQ(n.NominasYaPagMes(), 2);
    EXPECT_DOUBLE_EQ(n.DiasYaPagAno(), 7);
    EXPECT_EQ(n.NominasYaPagAno(), 2);
    EXPECT_EQ(n.FechaPrimNomTarifa(), F(1, 1, 2024));
    // The run's date less the frequency's 7 days is also 5 January, so this case alone does not
    // tell a previous run that was found from the fallback used by run 201.
    EXPECT_EQ(n.FechaNomAnt(), F(5, 1, 2024));
    EXPECT_EQ(n.FechaFinNomAnt(), F(5, 1, 2024));
    EXPECT_EQ(n.TablaIsrId(), 11);
    EXPECT_EQ(n.TablaSubsidioId(), 13);
    EXPECT_EQ(n.TablaCasId(), 14);
    EXPECT_EQ(n.TablaSubAcredId(), 15);
    EXPECT_EQ(n.TituloNom(), "Semanal del 12/ene/2024");
    EXPECT_EQ(n.Titulo(), "Semanal del 12/ene/2024");
    EXPECT_EQ(n.TituloNomina(1), "Semanal del 12/ene/2024");
    EXPECT_TRUE(n.TienePagos());
    // The unit depends on the run: the same arguments give "horas" for run 201, which is paid by
    // hours.
    EXPECT_EQ(n.SimboloUnidConcep("T", "1"), "días");
    EXPECT_EQ(n.GetFechaIniPer("M"), F(1, 1, 2024));
    EXPECT_EQ(n.GetFechaIniPer("A"), F(1, 1, 2024));
    // The period letter is case-sensitive. An unknown one gives an empty date instead of an error,
    // so callers must be ready for that value.
    EXPECT_EQ(n.GetFechaIniPer("m"), TDateTime());

    n.LoadFromId(9999, 0);  // missing: only the id changes
    EXPECT_EQ(n.NominaId(), -1);
    EXPECT_EQ(n.Fecha(), F(12, 1, 2024));
    EXPECT_EQ(n.Nombre(), "Semanal");
    // Unlike the name and the date, which keep the values of run 102, the title does not survive a
    // failed load.
    EXPECT_EQ(n.Titulo(), "");
}

TEST_F(Modelo, NominaTodasLasColumnas) {
    TbrlNomina n;
    n.SetTransaction(&tra);
    n.LoadFromId(101, 0);
    EXPECT_FALSE(n.SoloSalarioFinal());
    EXPECT_TRUE(n.SuspenderConrep());
    EXPECT_EQ(n.ConceptoAguiId(), 5);
    EXPECT_EQ(n.ConceptoAguiSalVarId(), 6);
    EXPECT_EQ(n.MetodoAgui(), "P");
    EXPECT_TRUE(n.FaltasConAgui());
    EXPECT_FALSE(n.IncapGralAgui());
    EXPECT_EQ(n.ConceptoPtuId(), 6);
    // Four decimals in the expected amounts show that they are read without rounding to cents.
    EXPECT_DOUBLE_EQ(n.ImporteRepartoPtu(), 12345.6789);
    EXPECT_DOUBLE_EQ(n.PctjeIngresosPtu(), 50);
    EXPECT_DOUBLE_EQ(n.DiasTrabMinPtu(), 60);
    EXPECT_DOUBLE_EQ(n.IngresoMaxPtu(), 98765.4321);
    EXPECT_EQ(n.ConceptoPmaVacId(), 1);
    EXPECT_EQ(n.ConceptoIndemId(), 2);
    EXPECT_EQ(n.ConceptoPmaAntId(), 3);
    EXPECT_TRUE(n.Contabilizado());
    EXPECT_FALSE(n.IntegBa());
    EXPECT_FALSE(n.EsUltimaNomina());
    EXPECT_FALSE(n.CalcularIsrAnual());
    // The previous applied ordinary run is of the year before.
    EXPECT_EQ(n.FechaNomAnt(), F(22, 12, 2023));
    EXPECT_EQ(n.FechaFinNomAnt(), F(22, 12, 2023));

    // Two flags that run 101 left false must turn true here, so reusing the object also proves
    // that they are read again and not kept.
    n.LoadFromId(202, 0);
    EXPECT_TRUE(n.EsUltimaNomina());
    EXPECT_TRUE(n.CalcularIsrAnual());
    EXPECT_FALSE(n.TienePagos());
}

TEST_F(Modelo, NominaPorHorasSinSeptimoDia) {
    TbrlNomina n;
    n.SetTransaction(&tra);
    n.LoadFromId(201, 0);
    EXPECT_TRUE(n.EsHoras());
    EXPECT_DOUBLE_EQ(n.HodPer(), 120);
    EXPECT_TRUE(n.EsManual());  // process "M"
    EXPECT_FALSE(n.DesglSeptimo());
    // The object is new, so this 0 is its starting value: with no seventh day to break out, the 7
    // / 6 kind of calculation is not applied.
    EXPECT_DOUBLE_EQ(n.FactorSeptimo(), 0);  // left as it was
    // No earlier applied ordinary run: the run's date less the frequency's days.
    EXPECT_EQ(n.FechaNomAnt(), F(31, 12, 2023));
    EXPECT_EQ(n.FechaFinNomAnt(), F(31, 12, 2023));
    EXPECT_EQ(n.FechaPrimNomTarifa(), F(31, 1, 2024));  // yearly tariff: from 1 January
    EXPECT_EQ(n.TablaIsrId(), 18);
    EXPECT_EQ(n.TablaSubsidioId(), 0);
    EXPECT_EQ(n.SimboloUnidConcep("T", "1"), "horas");
    // The run is paid by hours and still the answer is days, so the unit follows the arguments as
    // well as the run.
    EXPECT_EQ(n.SimboloUnidConcep("", "3"), "días");
}

TEST_F(Modelo, NominaTitulosYTipos) {
    TbrlNomina n;
    n.SetTransaction(&tra);
    n.LoadFromId(105, 0);
    EXPECT_EQ(n.TituloNomina(1), "Semanal del 26/ene/2024 (Vacaciones)");
    // The argument selects the layout: 1 puts the type in brackets on the same line, 2 puts it
    // after a line break. Titulo, checked next, places the type first and without brackets.
    EXPECT_EQ(n.TituloNomina(2), "Semanal del 26/ene/2024\r\n(Vacaciones)");
    EXPECT_EQ(n.Titulo(), "Vacaciones\r\nSemanal del 26/ene/2024");
    EXPECT_EQ(n.TipoNomDesc(), "Vacaciones");
    // An unknown letter yields a descriptive text, not an exception. The letter is passed in, so
    // the answer does not depend on the run loaded.
    EXPECT_EQ(n.DescTipoNom("X"), "Tipo de nómina desconocido");
    n.LoadFromId(104, 0);
    EXPECT_TRUE(n.TipoNomAumentoSal());  // type S, whatever the final-salary flag
    // TituloNomina leaves type S out while Titulo shows it, so the two texts are not
    // interchangeable for such a run.
    EXPECT_EQ(n.TituloNomina(2), "Semanal del 26/ene/2024");
    EXPECT_EQ(n.Titulo(), "Con aumento de sueldos\r\nSemanal del 26/ene/2024");
    n.LoadFromId(110, 0);
    EXPECT_EQ(n.TipoNomDesc(), "Saldos iniciales (uso interno)");
    n.LoadFromId(111, 0);
    EXPECT_EQ(n.TipoNomDesc(), "Acumulados año anterior (uso interno)");
    n.LoadFromId(107, 0);
    EXPECT_TRUE(n.TipoNomARE());
    EXPECT_FALSE(n.EsManual());
    n.LoadFromId(116, 0);
    EXPECT_TRUE(n.EsManual());  // settlements are always manual
    EXPECT_FALSE(n.Aplicado());
}

TEST_F(Modelo, NominaSimulada) {
    TbrlNomina n;
    n.SetTransaction(&tra);
    // Id 0 asks for a simulated run, whose terms come from the frequency in the second argument,
    // so a 0 there is an error. With the id of a stored run that argument can be 0, as in the
    // other tests.
    EsperaError([&] { n.LoadFromId(0, 0); }, "Error: La nómina es simulada y la frecuencia de pago vale 0.");
    // A simulated run has no stored row to supply its dates, so they are set before the load,
    // which works out the start of the period from them.
    n.SetFecha(F(31, 1, 2024));
    n.SetFechaFinNom(F(31, 1, 2024));
    n.LoadFromId(0, 3);
    EXPECT_EQ(n.NominaId(), 0);
    EXPECT_TRUE(n.NominaSimulada());
    EXPECT_DOUBLE_EQ(n.DiasPeriodo(), 30);  // from the frequency
    EXPECT_DOUBLE_EQ(n.DiasACot(), 30);
    EXPECT_EQ(n.TipoPago(), "D");
    EXPECT_EQ(n.TipoProceso(), "A");
    // A period of 30 days that ends on 31 January and includes both ends starts on 31 - 30 + 1 = 2
    // January.
    EXPECT_EQ(n.FechaIniNom(), F(2, 1, 2024));
    EXPECT_DOUBLE_EQ(n.FactorSeptimo(), 1);  // no net days: the division gives 0
    // Stored runs get a date near their own here, such as 1 January for run 102. A simulated one
    // gets the last day of year 9999, which code comparing against this date has to expect.
    EXPECT_EQ(n.FechaPrimNomTarifa(), F(31, 12, 9999));

    TbrlNomina sinFrecuencia;
    sinFrecuencia.SetTransaction(&tra);
    // In contrast to frequency 0, an unknown frequency raises no error. The load returns quietly,
    // so the caller has to notice that nothing was filled in.
    sinFrecuencia.LoadFromId(0, 55);  // no such frequency: nothing is read
    EXPECT_EQ(sinFrecuencia.Nombre(), "");
}

TEST_F(Modelo, NominaUltimaVistaPorEmpresaYUsuario) {
    // The system name, company and user form the key under which the last viewed run is stored,
    // here \Nómina\Empresa 3\ANA, so they are set before any view is loaded or saved.
    ValoresProcesoInicio().NombreSistema = "Nómina";
    ValoresProcesoInicio().EmpresaId = "3";
    ValoresProcesoInicio().NombreUsuario = "ANA";
    TbrlDADatabase config;
    // Database name, parameters and character set are all given before Open, which connects with
    // them.
    config.SetDBName(dbs_->Config().string());
    config.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
    config.Options().Charset = "ISO8859_1";
    config.Open();
    // The registry receives a pointer to config. Declared after it, registro is destroyed first,
    // so the pointer stays valid for as long as the registry exists.
    TbrlRegistry registro;
    registro.SetDataBase(&config);

    TbrlNomina n;
    n.SetTransaction(&tra);
    n.CargarVista(registro);  // nothing stored yet
    EXPECT_EQ(n.NominaId(), -1);
    n.LoadFromId(105, 0);
    n.GuardarVista(registro);
    // A second object is used so that the run can come only from the registry and not from what n
    // still holds.
    TbrlNomina otra;
    otra.SetTransaction(&tra);
    otra.CargarVista(registro);
    EXPECT_EQ(otra.NominaId(), 105);
    // The type is checked besides the id because the registry stores just the id: CargarVista has
    // to load the run itself with it.
    EXPECT_EQ(otra.TipoNom(), "V");
    // The key opened here is the one that the read and the write below work on, hence ASSERT:
    // without it they would have nothing meaningful to test.
    ASSERT_TRUE(registro.OpenKey("\\Nómina\\Empresa 3\\ANA", false));
    EXPECT_EQ(registro.ReadString("Nómina Id"), "105");

    registro.WriteString("Nómina Id", "ciento cinco", true);  // not a number: no run
    // otra held run 105 until now, so the -1 shows that an unreadable id clears the run and raises
    // no exception.
    otra.CargarVista(registro);
    EXPECT_EQ(otra.NominaId(), -1);
    // The key is built again on each call, so changing the user is enough to look elsewhere. n
    // still held run 105, which makes the -1 below a real change.
    ValoresProcesoInicio().NombreUsuario = "LUIS";  // another user has no view
    n.CargarVista(registro);
    EXPECT_EQ(n.NominaId(), -1);
    registro.CommitTrn();
}

TEST_F(Modelo, NominaMensajes) {
    TbrlNomina n;
    EsperaError([&] { n.LoadFromId(102, 0); }, "Error: La transacción no se ha asignado al objeto de Nómina.");
    // Null datasets are enough here, because the transaction is checked before either pointer is
    // used.
    EsperaError([&] { n.LoadFromDataset(nullptr, nullptr); },
                "Error: La transacción no se ha asignado al objeto de Nómina.");
    EsperaError([&] { n.SetTransaction(&sinBD); },
                "Error: La base de datos no se ha asignado a la transacción del objeto de Nómina.");
}

TEST_F(Modelo, EmpleadoCompleto) {
    TbrlEmpleado e;
    e.SetTransaction(&tra);
    e.LoadFromId(1);
    EXPECT_EQ(e.EmpleadoId(), 1);
    EXPECT_EQ(e.Numero(), 1);
    EXPECT_EQ(e.ApellidoPaterno(), "Pérez");
    EXPECT_EQ(e.ApellidoMaterno(), "López");
    EXPECT_EQ(e.Nombres(), "Ana María");
    EXPECT_EQ(e.NombreCompleto(), "Pérez López Ana María");
    // The same three name parts in another order: NombreCompleto starts with the surnames,
    // NombreEstandar with the given names.
    EXPECT_EQ(e.NombreEstandar(), "Ana María Pérez López");
    EXPECT_EQ(e.PuestoNoId(), 1);
    EXPECT_EQ(e.DeptoNoId(), 1);
    EXPECT_EQ(e.FrepagId(), 1);
    EXPECT_EQ(e.TurnoId(), 1);
    EXPECT_EQ(e.RegPatronalId(), 7);
    EXPECT_EQ(e.FormaPago(), "T");
    EXPECT_EQ(e.Contrato(), "P");
    EXPECT_TRUE(e.EsPlanta());
    EXPECT_FALSE(e.EsJsr());
    EXPECT_FALSE(e.EsEventual());
    EXPECT_DOUBLE_EQ(e.DiasHrsJsr(), 0);
    EXPECT_DOUBLE_EQ(e.Jornada(), 8);
    EXPECT_EQ(e.RegimenFiscal(), "605");
    EXPECT_EQ(e.FechaIngreso(), F(29, 2, 2020));
    EXPECT_EQ(e.Estatus(), "A");
    EXPECT_EQ(e.ZonaSalmin(), "A");
    EXPECT_EQ(e.TablaAntigId(), 17);
    EXPECT_EQ(e.TipoSalario(), "0");
    EXPECT_DOUBLE_EQ(e.PctjeInteg(), 4.52);
    EXPECT_DOUBLE_EQ(e.SalarioDiario(), 500);
    // The fixture's pay figures agree with each other: 500 over a working day of 8 hours is 62.5
    // an hour, and 500 raised by 4.52 percent is 522.6.
    EXPECT_DOUBLE_EQ(e.SalarioHora(), 62.5);
    EXPECT_DOUBLE_EQ(e.SalarioInteg(), 522.6);
    EXPECT_TRUE(e.Ptu());
    EXPECT_TRUE(e.Imss());
    EXPECT_FALSE(e.Cas());
    EXPECT_TRUE(e.CalcIsrAnual());
    EXPECT_FALSE(e.Pensionado());
    EXPECT_FALSE(e.DeshabImptos());
    EXPECT_EQ(e.TipoPension(), "");
    EXPECT_EQ(e.Rfc(), "PELA900101AB1");
    EXPECT_EQ(e.Curp(), "PELA900101MDFRPN09");
    EXPECT_EQ(e.RegImss(), "12345678901");
    EXPECT_EQ(e.UnidadMedica(), "025");
    EXPECT_EQ(e.CodigoPostal(), "06700");
    EXPECT_EQ(e.Sexo(), "F");
    EXPECT_EQ(e.FechaNacimiento(), F(1, 1, 1990));
    EXPECT_EQ(e.CiudadNacimientoId(), 9);
    EXPECT_EQ(e.NumHijos(), 2);
    EXPECT_EQ(e.Regimen(), "S");
    EXPECT_FALSE(e.EsAsimilado());
    EXPECT_EQ(e.NombreDepto(), "Recursos humanos");
    EXPECT_EQ(e.NombrePuesto(), "Analista de nómina");
    EXPECT_EQ(e.Imagen(), "/9j/4AAQSkZJRg==");  // the main photograph, not the badge one
    EXPECT_TRUE(e.TieneClaveAppAsistencia());
    EXPECT_TRUE(e.ValidaClaveAppAsistencia("4821"));
    // A wrong last digit, an extra digit and an empty text are all refused, so the whole text has
    // to match and not just its beginning.
    EXPECT_FALSE(e.ValidaClaveAppAsistencia("4822"));
    EXPECT_FALSE(e.ValidaClaveAppAsistencia("48210"));
    EXPECT_FALSE(e.ValidaClaveAppAsistencia(""));
    // Loading an employee also loads the pay frequency and the shift that the row refers to, as
    // objects of their own inside the employee.
    EXPECT_EQ(e.Frepag().FrepagId(), 1);
    EXPECT_EQ(e.Frepag().Nombre(), "Semanal");
    EXPECT_EQ(e.Turno().TurnoId(), 1);
    EXPECT_EQ(e.Turno().Nombre(), "Matutino");

    e.LoadFromId(999);  // missing: only the id changes
    EXPECT_EQ(e.EmpleadoId(), -1);
    EXPECT_EQ(e.Numero(), 1);
    EXPECT_EQ(e.NombreCompleto(), "Pérez López Ana María");
}

TEST_F(Modelo, EmpleadosSinDatosOpcionales) {
    TbrlEmpleado e;
    e.SetTransaction(&tra);
    e.LoadFromId(2);
    EXPECT_EQ(e.NombreEstandar(), "Luis García");  // blank second surname: no trailing blank
    EXPECT_TRUE(e.EsJsr());
    EXPECT_FALSE(e.EsPlanta());
    EXPECT_TRUE(e.EsAsimilado());
    EXPECT_EQ(e.Imagen(), "");
    // Employee 2 lacks several optional data. Each gives an empty text or false, not an error, so
    // callers need no separate check before asking.
    EXPECT_EQ(e.RegimenFiscal(), "");
    EXPECT_FALSE(e.TieneClaveAppAsistencia());  // additional data without the item
    EXPECT_EQ(e.NombrePuesto(), "Operador");
    EXPECT_EQ(e.NombreDepto(), "");
    EXPECT_TRUE(e.Frepag().EsHoras());
    EXPECT_EQ(e.Turno().TurnoId(), -1);  // TURNO_ID 0: the shift is not loaded

    // Reusing the object shows that the shift is loaded when the new employee has one, after
    // employee 2 left it at -1.
    e.LoadFromId(3);
    EXPECT_TRUE(e.EsEventual());
    EXPECT_EQ(e.Imagen(), "");               // the main photograph has no picture
    EXPECT_FALSE(e.TieneClaveAppAsistencia());  // its additional data are of another kind
    EXPECT_EQ(e.Turno().TurnoId(), 2);

    // A new object is needed: in the one used above, shift 2 of employee 3 could still be there
    // and hide whether anything was loaded.
    TbrlEmpleado otro;
    otro.SetTransaction(&tra);
    otro.LoadFromId(4);
    EXPECT_TRUE(otro.EsPlanta());  // "C"
    // The employee keeps the id -3 just as stored, while the shift object stays unloaded. Code
    // that needs the shift should look at Turno().TurnoId(), not at TurnoId().
    EXPECT_EQ(otro.TurnoId(), -3);
    EXPECT_EQ(otro.Turno().TurnoId(), -1);
    EXPECT_EQ(otro.NombreEstandar(), "Daniel Mora");
}

TEST_F(Modelo, EmpleadoCopia) {
    TbrlEmpleado e;
    e.SetTransaction(&tra);
    e.LoadFromId(1);
    TbrlEmpleado copia;  // without transaction: its shift takes the source's
    copia.LoadFromEmp(e);
    EXPECT_EQ(copia.EmpleadoId(), 1);
    EXPECT_EQ(copia.NombreEstandar(), e.NombreEstandar());
    EXPECT_TRUE(copia.EsPlanta());
    EXPECT_EQ(copia.Imagen(), e.Imagen());
    // The attendance key is copied too, so the copy can check it without going to the database.
    EXPECT_TRUE(copia.ValidaClaveAppAsistencia("4821"));
    EXPECT_EQ(copia.NombreDepto(), "Recursos humanos");
    EXPECT_EQ(copia.Frepag().Nombre(), "Semanal");
    // The shift is filled although the copy has no transaction, and the next check but one
    // confirms that the copy still has none afterwards.
    EXPECT_EQ(copia.Turno().TurnoId(), 1);
    EXPECT_EQ(copia.Transaction(), nullptr);
    // With a transaction assigned, a null dataset is accepted and leaves the loaded employee
    // untouched.
    e.LoadFromDataset(nullptr);  // nothing happens
    EXPECT_EQ(e.EmpleadoId(), 1);
}

TEST_F(Modelo, EmpleadoMensajes) {
    TbrlEmpleado e;
    EsperaError([&] { e.LoadFromId(1); }, "Error: La transacción no se ha asignado al objeto Empleado.");
    TbrlDAQuery q;
    EsperaError([&] { e.LoadFromDataset(&q); }, "Error: La transacción no se ha asignado al objeto de Empleado.");
    EsperaError([&] { e.SetTransaction(&sinBD); },
                "Error: La base de datos no se ha asignado a la transacción del objeto de Empleado.");
}

TEST_F(Modelo, TurnoDiasYHoras) {
    TbrlTurno t;
    t.SetTransaction(&tra);
    t.LoadFromId(1);
    EXPECT_EQ(t.TurnoId(), 1);
    // Tolerances and margins are texts of hours and minutes, two digits each, so "0010" is ten
    // minutes and "0030" half an hour.
    EXPECT_EQ(t.ToleranciaEntrada(), "0010");
    EXPECT_EQ(t.ToleranciaSalida(), "0005");
    EXPECT_EQ(t.MargenEntrada(), "0030");
    EXPECT_TRUE(t.AplicarHorasExtras());
    EXPECT_EQ(t.ToleranciaRetardo(), "0030");
    // Seven rows are held and yet Sunday has none below, so the size of the list says nothing
    // about how many different weekdays are covered.
    EXPECT_EQ(t.ConfigTurnoDias().size(), 7u);

    // The pointer leads to a day held by t. The load of shift 2 further down replaces those days,
    // so the pointers taken before it are not used after it.
    TbrlTurnoDet* lunes = t.GetConfiguracionDia(TDia::tdLunes);
    // ASSERT ends the test here if the day is absent; EXPECT would go on and dereference a null
    // pointer.
    ASSERT_NE(lunes, nullptr);
    EXPECT_EQ(lunes->TipoHorario, TTipoHorario::thCerrado);
    EXPECT_EQ(lunes->TipoDia, TTipoDia::ttdNormal);
    EXPECT_EQ(lunes->HoraEntrada, H(8, 0));
    EXPECT_EQ(lunes->HoraSalida, H(17, 0));
    EXPECT_TRUE(lunes->HayHorarioComida);
    EXPECT_EQ(lunes->HoraIniComida, H(13, 0));
    EXPECT_EQ(lunes->HoraFinComida, H(14, 0));
    EXPECT_FALSE(lunes->EsTurnoNocturno());
    TbrlTurnoDet* jueves = t.GetConfiguracionDia(TDia::tdJueves);
    ASSERT_NE(jueves, nullptr);
    EXPECT_EQ(jueves->TipoHorario, TTipoHorario::thAbierto);  // "c" in lower case
    EXPECT_FALSE(jueves->HayHorarioComida);                   // meal end missing, no floating meal
    // An incomplete meal is dropped as a whole: the start is empty too, not only the end that the
    // row lacks.
    EXPECT_EQ(jueves->HoraIniComida, TDateTime());
    TbrlTurnoDet* viernes = t.GetConfiguracionDia(TDia::tdViernes);
    ASSERT_NE(viernes, nullptr);
    // Friday gives the hours to be worked, eight, and no entry time, so code that reads
    // HoraEntrada must allow for an empty one.
    EXPECT_EQ(viernes->HorasLaborar, "0800");
    EXPECT_EQ(viernes->HoraEntrada, TDateTime());
    EXPECT_EQ(t.GetConfiguracionDia(TDia::tdSabado)->TipoDia, TTipoDia::ttdDescanso);
    EXPECT_EQ(t.GetConfiguracionDia(TDia::tdDomingo), nullptr);
    EXPECT_EQ(t.GetConfiguracionDia(TDia::tdNinguno), nullptr);

    t.LoadFromId(2);  // a second id replaces the first one's days
    EXPECT_EQ(t.ConfigTurnoDias().size(), 2u);
    EXPECT_FALSE(t.AplicarHorasExtras());
    EXPECT_EQ(t.ToleranciaRetardo(), "");
    TbrlTurnoDet* noche = t.GetConfiguracionDia(TDia::tdLunes);
    ASSERT_NE(noche, nullptr);
    EXPECT_TRUE(noche->EsTurnoNocturno());
    EXPECT_TRUE(noche->HayHorarioComida);  // floating meal
    EXPECT_EQ(noche->HorasComidaFlotante, "0030");
    EXPECT_EQ(t.GetConfiguracionDia(TDia::tdMartes)->TipoDia, TTipoDia::ttdNormal);  // empty TIPO_DIA
    EXPECT_EQ(t.GetConfiguracionDia(TDia::tdViernes), nullptr);

    // Differs from the other classes: a shift that is not found loses its days as well as its id,
    // so none of shift 2's hours can be used by mistake.
    t.LoadFromId(999);
    EXPECT_EQ(t.TurnoId(), -1);
    EXPECT_TRUE(t.ConfigTurnoDias().empty());
    EXPECT_EQ(t.GetConfiguracionDia(TDia::tdLunes), nullptr);
}

TEST_F(Modelo, TurnoLetraDesconocidaYMasDeSieteDias) {
    Ejecuta("INSERT INTO TURNOS (TURNO_ID, NOMBRE) VALUES (3, 'Raro')");
    Ejecuta("INSERT INTO TURNOS_DET (TURNO_DET_ID, TURNO_ID, DIA, HORA_ENTRADA) VALUES (-1, 3, 'Z', '07:00')");
    TbrlTurno t;
    t.SetTransaction(&tra);
    t.LoadFromId(3);
    // ASSERT guards the access to element 0 on the next line.
    ASSERT_EQ(t.ConfigTurnoDias().size(), 1u);
    EXPECT_EQ(t.ConfigTurnoDias()[0]->Dia, TDia::tdNinguno);
    // The row with the unknown letter stays in the list but cannot be reached through any of the
    // values 0 to 6. Printing d names the value that fails.
    for (int d = 0; d < 7; ++d) EXPECT_EQ(t.GetConfiguracionDia(static_cast<TDia>(d)), nullptr) << d;

    Ejecuta("INSERT INTO TURNOS (TURNO_ID, NOMBRE) VALUES (4, 'Largo')");
    // Eight rows with Monday twice, one more than the list accepts.
    for (const char* dia : {"L", "M", "I", "J", "V", "S", "D", "L"})
        Ejecuta(std::string("INSERT INTO TURNOS_DET (TURNO_DET_ID, TURNO_ID, DIA) VALUES (-1, 4, '") + dia + "')");
    t.LoadFromId(4);
    EXPECT_EQ(t.ConfigTurnoDias().size(), 7u);  // further rows are ignored
}

TEST_F(Modelo, TurnoMensajes) {
    TbrlTurno t;
    EsperaError([&] { t.LoadFromId(1); }, "Error: La transacción no se ha asignado al objeto Empleado.");
    EsperaError([&] { t.SetTransaction(&sinBD); },
                "Error: La base de datos no se ha asignado a la transacción del objeto de Empleado.");
}

TEST_F(Modelo, ConceptoFormulasYBanderas) {
    TbrlConceptoNo c;
    c.SetTransaction(&tra);
    c.LoadFromId(1);
    EXPECT_EQ(c.ConceptoNoId(), 1);
    EXPECT_EQ(c.Nombre(), "Sueldo");
    EXPECT_EQ(c.Naturaleza(), "P");
    EXPECT_EQ(c.Clave(), "1");
    EXPECT_EQ(c.TipoSat(), "001");
    EXPECT_EQ(c.IdInterno(), "1");
    EXPECT_EQ(c.ExencionIsr(), "G");
    EXPECT_TRUE(c.IntegPtu());
    EXPECT_TRUE(c.IntegImptoEstatal());
    EXPECT_FALSE(c.PrevSocial());
    EXPECT_FALSE(c.EsPrevSocialLimitada());
    EXPECT_EQ(c.TipoCalc(), "D");
    // The three function names are a fixed prefix plus the concept's id, so they differ between
    // concepts.
    EXPECT_EQ(c.FuncionName(), "F_1");
    EXPECT_EQ(c.FuncionMinName(), "Min_1");
    EXPECT_EQ(c.FuncionMaxName(), "Max_1");
    // Concept 1 has no function of its own, so one is made by wrapping its expression in a header,
    // braces and a return. Lines end in CR LF, and the exact spacing is part of the comparison.
    EXPECT_EQ(c.Funcion(), "F_1()\r\n{\r\n  return (V(\"SalarioDiario\") * V(\"DiasTrabajados\"));\r\n}");

    c.LoadFromId(2);  // FUNCION given: EXPRESION is ignored
    EXPECT_EQ(c.Funcion(), "F_2()\r\n{ return V(\"MontoCapturado\") * 2; }");
    EXPECT_EQ(c.FuncionMin(), "Min_2() { return 0; }");
    EXPECT_EQ(c.FuncionMax(), "Max_2() { return 1000; }");
    EXPECT_TRUE(c.RedondeoParticular());
    EXPECT_DOUBLE_EQ(c.FactorRedondeo(), 0.5);
    EXPECT_TRUE(c.PercepVarImss());
    EXPECT_EQ(c.TipoIntegImss(), "H");

    c.LoadFromId(4);
    EXPECT_TRUE(c.EsPrevSocialLimitada());
    EXPECT_TRUE(c.PrevSocial());
    EXPECT_DOUBLE_EQ(c.NoIntegImss(), 40);

    // The dataset loader reads the same Boolean.
    TbrlDAQuery q;
    q.SetDatabase(&bd);
    q.SetTransaction(&tra);
    q.SQL().SetText("SELECT * FROM CONCEPTOS_NO WHERE CONCEPTO_NO_ID = 4");
    q.Open();
    TbrlConceptoNo d;
    d.SetTransaction(&tra);
    d.LoadFromDataset(&q);
    EXPECT_TRUE(d.EsPrevSocialLimitada());
    EXPECT_EQ(d.Nombre(), "Despensa");

    c.LoadFromId(999);
    EXPECT_EQ(c.ConceptoNoId(), -1);
    // With the id at -1 the names are empty, not "F_-1", so nothing can be called under the name
    // of a concept that was not found.
    EXPECT_EQ(c.FuncionName(), "");
    EXPECT_EQ(c.FuncionMinName(), "");
}

TEST_F(Modelo, ConceptoCadenaDePrestamos) {
    TbrlConceptoNo c;
    c.SetTransaction(&tra);
    c.LoadFromId(7);
    // The argument is a loan id, which here happens to equal the concept's id. The first call ties
    // c itself to loan 7 and the second finds it again. Loan 9 finds c taken, so it gets an
    // additional concept linked behind it. Addresses are compared because the point is which
    // object comes back.
    TbrlConceptoNo* a = &c.GetPrestamo(7);
    TbrlConceptoNo* b = &c.GetPrestamo(7);
    TbrlConceptoNo* segundo = &c.GetPrestamo(9);
    TbrlConceptoNo* otraVez = &c.GetPrestamo(7);
    EXPECT_EQ(a, &c);
    EXPECT_EQ(b, &c);
    EXPECT_NE(segundo, &c);
    EXPECT_EQ(segundo, c.ConceptoAdic());
    EXPECT_EQ(otraVez, &c);
    // The additional concept starts as a copy of the first, with the same concept id and function
    // name, and differs in its loan id. It has no transaction, so it cannot load by itself.
    EXPECT_EQ(segundo->ConceptoNoId(), 7);
    EXPECT_EQ(segundo->Nombre(), "Préstamo");
    EXPECT_EQ(segundo->TipoCalc(), "X");
    EXPECT_EQ(segundo->FuncionName(), "F_7");
    EXPECT_EQ(segundo->PrestamoEmpId(), 9);
    EXPECT_EQ(segundo->Transaction(), nullptr);

    c.FCalcular = segundo->FCalcular = true;
    c.FCalculado = segundo->FCalculado = true;
    // Desactiva clears FCalcular along the chain and leaves FCalculado alone; InitCalc, called
    // next, is what resets FCalculado.
    c.Desactiva();
    EXPECT_FALSE(segundo->FCalcular);
    EXPECT_TRUE(segundo->FCalculado);
    c.InitCalc();  // the whole chain
    EXPECT_FALSE(segundo->FCalculado);
    EXPECT_EQ(c.PrestamoEmpId(), 0);
    EXPECT_EQ(segundo->PrestamoEmpId(), 0);
    // InitCalc sets the loan ids to 0 but keeps the linked objects. The first concept is therefore
    // free again and takes loan 9, which belonged to the second one before.
    EXPECT_EQ(&c.GetPrestamo(9), &c);
}

TEST_F(Modelo, ConceptoMensajes) {
    TbrlConceptoNo c;
    EsperaError([&] { c.LoadFromId(1); }, "Error: La transacción no se ha asignado al objeto Concepto.");
    EsperaError([&] { c.SetTransaction(&sinBD); },
                "Error: La base de datos no se ha asignado a la transacción del objeto Concepto.");
}

TEST_F(Modelo, HistorialPtuCargaYEdicion) {
    TbrlHistorialSaldoInicialPagosPtuMgr h;
    h.SetTransaction(&tra);
    // The payment id selects the stored record, so it is set before loading and, likewise, before
    // saving.
    h.SetPagoNominaId(1001);
    ASSERT_TRUE(h.CargaHistorialPagosPtu());
    ASSERT_EQ(h.CountPagos(), 2);
    EXPECT_EQ(h.Pago(0).Ejercicio(), 2021);
    EXPECT_DOUBLE_EQ(h.Pago(0).Importe(), 1500.5);
    EXPECT_EQ(h.Pago(1).IndexPago(), 1);
    EXPECT_DOUBLE_EQ(h.GetImportePtuEnEjercicio(2022), 2000);
    // Once a history is loaded, a year without a payment gives 0. With no history at all the same
    // call throws, as the next test shows.
    EXPECT_DOUBLE_EQ(h.GetImportePtuEnEjercicio(2019), 0);
    EXPECT_TRUE(h.ExistePagoPtuPosteriorAEjercicio(2021));
    // Later means strictly later: the payment of 2022 itself does not count.
    EXPECT_FALSE(h.ExistePagoPtuPosteriorAEjercicio(2022));
    EsperaError([&] { h.GetPago(2); }, "Error en clase TbrlHistorialSaldoInicialPagosPtuMgr: índice fuera de rango");
    EsperaError([&] { h.GetPago(-1); }, "Error en clase TbrlHistorialSaldoInicialPagosPtuMgr: índice fuera de rango");

    EXPECT_TRUE(h.PagoEnEjercicioYaIndicado(TbrlPagoPtuHistorial(2022, 1)));
    // The third argument is the index the entry was loaded with. Here it is that of 2022, so the
    // entry is not taken for a duplicate of itself.
    EXPECT_FALSE(h.PagoEnEjercicioYaIndicado(TbrlPagoPtuHistorial(2022, 1, 1)));  // itself
    h.AgregarPagoPtu(std::make_unique<TbrlPagoPtuHistorial>(2021, 999.25));  // replaces 2021, goes last
    ASSERT_EQ(h.CountPagos(), 2);
    EXPECT_EQ(h.Pago(0).Ejercicio(), 2022);
    EXPECT_EQ(h.Pago(1).Ejercicio(), 2021);
    EXPECT_DOUBLE_EQ(h.Pago(1).Importe(), 999.25);
    h.AgregarPagoPtu(std::make_unique<TbrlPagoPtuHistorial>(2023, 10));  // a new year adds
    EXPECT_EQ(h.CountPagos(), 3);
    // An edited entry keeps its position and replaces the entry it was loaded as.
    h.AgregarPagoPtu(std::make_unique<TbrlPagoPtuHistorial>(2024, 1, 1));
    ASSERT_EQ(h.CountPagos(), 3);
    // The index 1 is the one 2022 was loaded with, although that entry now stands at position 0.
    // So 2022 goes, and the list becomes 2021, 2023, 2024.
    EXPECT_EQ(h.Pago(2).Ejercicio(), 2024);
    // 2024 carries index 1 in its turn, so it is the one replaced, and the list becomes 2021,
    // 2023, 2022.
    h.AgregarPagoPtu(std::make_unique<TbrlPagoPtuHistorial>(2022, 5, 1));
    // The entry is removed although its amount is 5 and not 0, so the amount plays no part in the
    // match.
    h.EliminarPagoPtu(TbrlPagoPtuHistorial(2022, 0));
    EXPECT_EQ(h.CountPagos(), 2);

    h.GuardarDatos();  // the stored record is updated, not duplicated
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM DATOS_ADICIONALES WHERE NOM_TABLA = 'PAGOS_NOMINA' AND ELEM_ID = 1001"),
              1);
    // A second manager reads the record back, so the values checked come from the database and not
    // from the list in h.
    TbrlHistorialSaldoInicialPagosPtuMgr otra;
    otra.SetTransaction(&tra);
    otra.SetPagoNominaId(1001);
    ASSERT_TRUE(otra.CargaHistorialPagosPtu());
    EXPECT_EQ(otra.CountPagos(), 2);
    EXPECT_DOUBLE_EQ(otra.GetImportePtuEnEjercicio(2021), 999.25);
    EXPECT_DOUBLE_EQ(otra.GetImportePtuEnEjercicio(2023), 10);
}

TEST_F(Modelo, HistorialPtuSinRegistroYConRegistroVacio) {
    TbrlHistorialSaldoInicialPagosPtuMgr h;
    h.SetTransaction(&tra);
    h.SetPagoNominaId(1004);
    EXPECT_FALSE(h.CargaHistorialPagosPtu());
    EsperaError([&] { h.GetImportePtuEnEjercicio(2020); },
                "Error en clase TbrlHistorialSaldoInicialPagosPtuMgr: No existe historial de PTU");
    h.AgregarPagoPtu(std::make_unique<TbrlPagoPtuHistorial>(2020, 50));
    h.GuardarDatos();  // no record yet: inserted
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM DATOS_ADICIONALES WHERE NOM_TABLA = 'PAGOS_NOMINA' AND ELEM_ID = 1004 "
                     "AND TIPO_REG = '5'"),
              1);
    ASSERT_TRUE(h.CargaHistorialPagosPtu());
    EXPECT_DOUBLE_EQ(h.GetImportePtuEnEjercicio(2020), 50);

    // A stored record whose data are empty is updated too, so the payment keeps one history.
    Ejecuta("INSERT INTO DATOS_ADICIONALES (DATOS_ADICIONALES_ID, NOM_TABLA, ELEM_ID, TIPO_REG, DATOS) "
            "VALUES (-1, 'PAGOS_NOMINA', 1005, '5', '')");
    h.SetPagoNominaId(1005);
    // False covers both no record and a record with empty data. The result therefore does not tell
    // GuardarDatos whether to insert or update.
    EXPECT_FALSE(h.CargaHistorialPagosPtu());
    h.AgregarPagoPtu(std::make_unique<TbrlPagoPtuHistorial>(2022, 7.5));
    h.GuardarDatos();
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM DATOS_ADICIONALES WHERE NOM_TABLA = 'PAGOS_NOMINA' AND ELEM_ID = 1005"), 1);
    ASSERT_TRUE(h.CargaHistorialPagosPtu());
    EXPECT_DOUBLE_EQ(h.GetImportePtuEnEjercicio(2022), 7.5);

    Ejecuta("UPDATE DATOS_ADICIONALES SET DATOS = 'x=1' WHERE ELEM_ID = 1005 AND NOM_TABLA = 'PAGOS_NOMINA'");
    // Malformed data are not reported as false like an absent history: the exception reaches the
    // caller.
    EXPECT_THROW(h.CargaHistorialPagosPtu(), std::invalid_argument);  // a year that is not a number
}

}  // namespace
