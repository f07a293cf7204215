/*
 * Keeps a company's named preferences as a list of typed fields and moves them between memory and
 * one key of a TbrlRegistry. A subclass declares its fields with defaults, the owner assigns a
 * registry, and LeeDatos then gives each field its stored text or its default; until that call the
 * fields do not carry their defaults. The getters convert whatever kind the field holds at that
 * moment, and EscribeDatos sends each field back as text. TbrlPreferEmpresaNO declares the payroll
 * set, with some defaults worked out from the year and month of the server's date.
 */
#include "common/PreferEmpresaBrl.h"

#include <cmath>

#include "common/ExceptionBrl.h"
#include "common/FechaServidorBrl.h"
#include "common/RegistryBrl.h"
#include "platform/db/Error.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

constexpr const char* kClasePrefer = "TbrlPreferEmpresa";

// Always throws, so callers need no return after it. The offending text goes both into the message
// and into the exception's last argument.
[[noreturn]] void NoConvierte(const std::string& nombre, const std::string& texto, const char* tipo) {
    throw TbrlException("No se puede convertir el valor \"" + texto + "\" de la preferencia " + nombre + " a " +
                            tipo + ".",
                        0, "TbrlCampoPrefer", "Get", texto);
}

// Common conversion behind the numeric getters. Null counts as 0, and text is trimmed before
// parsing although the error quotes it untrimmed. For the other kinds a db::Error from the
// conversion is turned into the same TbrlException that bad text gives, so callers handle one
// exception type.
double Numero(const std::string& nombre, const db::Value& v, const char* tipo) {
    switch (v.kind()) {
        case db::Value::Kind::Null: return 0.0;
        case db::Value::Kind::Text: {
            std::string t = os::Trim(v.TextOrBytes());
            if (auto d = db::ParseDouble(t)) return *d;
            NoConvierte(nombre, v.TextOrBytes(), tipo);
        }
        default:
            try {
                return v.ToDouble();
            } catch (const db::Error&) {
                NoConvierte(nombre, v.ToString(), tipo);
            }
    }
}

// Derived defaults from the server's date.
int TopeIvcm(int ano, int mes) {
    // The limit rises by one each July, from 15 before July 1998 to 25. July 1998 gives 1998 -
    // 1982 = 16, June 2007 gives 2007 - 1982 - 1 = 24, and July 2007 gives 25, which later years
    // keep.
    if (ano < 1998 || (ano == 1998 && mes < 7)) return 15;
    if (ano > 2007) return 25;
    return ano - 1982 - (mes < 7 ? 1 : 0);
}

// Linear yearly change between 1998 and 2008, then constant. The arguments have to agree: ten
// steps from inicial must land on final_, or the value jumps in 2009. For 13.9 and 0.65, the year
// 2003 gives 13.9 + 5 * 0.65 = 17.15 and 2008 gives 20.4, the same as final_.
double Transicion(int ano, double inicial, double paso, double final_) {
    if (ano <= 1998) return inicial;
    if (ano <= 2008) return inicial + (ano - 1998) * paso;
    return final_;
}

// Fixed point with four decimals, rounded half away from zero.
std::int64_t Diezmilesimos(double v) { return std::llround(v * 10000.0); }

// Builds an exact decimal of scale 4, so 0.375 is held as 3750 and not as a binary fraction.
db::Value Moneda(double v) { return db::Value(db::Decimal(Diezmilesimos(v), 4)); }

}  // namespace

// ---- TbrlCampoPrefer ----

TbrlCampoPrefer::TbrlCampoPrefer(std::string ANombre, db::Value ADefaultValue, bool AEsBlob)
    : FNombre(std::move(ANombre)), FDefaultValue(std::move(ADefaultValue)), FEsBlob(AEsBlob) {}

// Also the form in which EscribeDato stores the value, so a change here changes what LeeDato later
// reads back. A date whose time part is zero is written without a time.
std::string TbrlCampoPrefer::GetAsString() const {
    switch (FValue.kind()) {
        case db::Value::Kind::Decimal:
            return db::Decimal(FValue.RawInt(), FValue.RawScale()).ToShortString();
        case db::Value::Kind::DateTime: {
            TDateTime d = FValue.ToDateTime();
            return d.TimePart().Serial() == 0.0 ? d.DateText() : d.DateTimeText();
        }
        default: return FValue.ToString();
    }
}

int TbrlCampoPrefer::GetAsInteger() const {
    if (FValue.kind() == db::Value::Kind::Text) {
        std::string t = os::Trim(FValue.TextOrBytes());
        // Whole numbers are parsed as integers first, so they never pass through a double. Text
        // such as "2.5" fails here and falls to the rounding below.
        if (auto i = db::ParseInt64(t)) {
            if (*i < INT32_MIN || *i > INT32_MAX) NoConvierte(FNombre, FValue.TextOrBytes(), "entero");
            return static_cast<int>(*i);
        }
    }
    // With the default rounding mode nearbyint takes halves to the even neighbour: 2.5 gives 2 and
    // 3.5 gives 4. The range is checked while the value is still a double, because casting one
    // that does not fit an int is undefined.
    double d = std::nearbyint(Numero(FNombre, FValue, "entero"));
    if (d < INT32_MIN || d > INT32_MAX) NoConvierte(FNombre, GetAsString(), "entero");
    return static_cast<int>(d);
}

double TbrlCampoPrefer::GetAsFloat() const { return Numero(FNombre, FValue, "número"); }

double TbrlCampoPrefer::GetAsCurrency() const {
    return static_cast<double>(Diezmilesimos(Numero(FNombre, FValue, "número"))) / 10000.0;
}

TDateTime TbrlCampoPrefer::GetAsDateTime() const {
    if (FValue.kind() == db::Value::Kind::Text) {
        std::string t = os::Trim(FValue.TextOrBytes());
        // Tries a date first, then a time alone, and last a plain number taken as the date's
        // serial value. Text that fits none of the three raises the "fecha" error from Numero.
        if (auto d = TDateTime::ParseDateTime(t)) return *d;
        if (auto d = TDateTime::ParseTime(t)) return *d;
        return TDateTime(Numero(FNombre, FValue, "fecha"));
    }
    if (FValue.kind() == db::Value::Kind::DateTime) return FValue.ToDateTime();
    return TDateTime(Numero(FNombre, FValue, "fecha"));
}

void TbrlCampoPrefer::SetAsString(const std::string& AValue) { FValue = db::Value(AValue); }
void TbrlCampoPrefer::SetAsInteger(int AValue) { FValue = db::Value(AValue); }
void TbrlCampoPrefer::SetAsFloat(double AValue) { FValue = db::Value(AValue); }
void TbrlCampoPrefer::SetAsCurrency(double AValue) { FValue = Moneda(AValue); }
void TbrlCampoPrefer::SetAsDateTime(TDateTime AValue) { FValue = db::Value(AValue); }

void TbrlCampoPrefer::LeeDato(TbrlRegistry& ARegistry, bool KeyActive, bool EsBlob) {
    // KeyActive has to be tested first: when the key could not be opened, the registry still
    // stands on its previous key, and a value of the same name there would be taken for this one.
    if (KeyActive && ARegistry.ValueExists(FNombre))
        FValue = db::Value(ARegistry.ReadString(FNombre, EsBlob, false));
    else
        FValue = FDefaultValue;
}

void TbrlCampoPrefer::EscribeDato(TbrlRegistry& ARegistry, bool Guardar, bool EsBlob) {
    ARegistry.WriteString(FNombre, GetAsString(), Guardar, EsBlob, false);
}

bool TbrlCampoPrefer::ExisteDato(TbrlRegistry& ARegistry) { return ARegistry.ValueExists(FNombre); }

// ---- TbrlPreferEmpresa ----

TbrlPreferEmpresa::TbrlPreferEmpresa() = default;
TbrlPreferEmpresa::~TbrlPreferEmpresa() = default;

// Returns the index that GetFields accepts. Fields live behind unique_ptr, so pointers from
// FieldByName stay valid while more are added. Duplicate names are not refused; FieldByName then
// finds the first.
int TbrlPreferEmpresa::AddField(const std::string& NombreCampo, const db::Value& DefaultValue, bool EsBlob) {
    FFieldList.push_back(std::make_unique<TbrlCampoPrefer>(NombreCampo, DefaultValue, EsBlob));
    return static_cast<int>(FFieldList.size()) - 1;
}

TbrlCampoPrefer* TbrlPreferEmpresa::FieldByName(const std::string& NombreCampo) const {
    for (const auto& c : FFieldList)
        if (os::SameTextNoCase(c->Nombre(), NombreCampo)) return c.get();
    return nullptr;
}

TbrlCampoPrefer& TbrlPreferEmpresa::GetFields(int Index) const {
    if (Index < 0 || Index >= FieldCount())
        throw TbrlException("Error en TbrlPreferEmpresa, Indice fuera de rango.", 0, kClasePrefer, "GetFields",
                            std::to_string(Index));
    return *FFieldList[static_cast<size_t>(Index)];
}

void TbrlPreferEmpresa::ValidaRegistry(const char* AOperacion) const {
    if (FRegistry == nullptr)
        throw TbrlException("Error en TbrlPreferEmpresa, No esta asignado el Registry.", 0, kClasePrefer,
                            AOperacion, "");
}

void TbrlPreferEmpresa::LeeDatos() {
    ValidaRegistry("LeeDatos");
    // A key that does not exist is no error here: activa is false and each field takes its
    // default.
    bool activa = FRegistry->OpenKey(FLlave, false);
    for (const auto& c : FFieldList) c->LeeDato(*FRegistry, activa, c->EsBlob());
}

void TbrlPreferEmpresa::EscribeDatos() {
    ValidaRegistry("EscribeDatos");
    if (!FRegistry->OpenKey(FLlave, true)) return;
    // Only the last field passes Guardar as true, so the fields before it wait in the registry's
    // transaction and one commit covers the set. A new field can go anywhere in the list without
    // touching this.
    for (size_t i = 0; i < FFieldList.size(); ++i)
        FFieldList[i]->EscribeDato(*FRegistry, i + 1 == FFieldList.size(), FFieldList[i]->EsBlob());
}

bool TbrlPreferEmpresa::ExistenDatos() {
    ValidaRegistry("ExistenDatos");
    if (!FRegistry->OpenKey(FLlave, false)) return false;
    // The first declared field stands for the whole set, because EscribeDatos writes them
    // together. Putting another field first would make companies with stored data look new until
    // they save again.
    return !FFieldList.empty() && FFieldList.front()->ExisteDato(*FRegistry);
}

// ---- TbrlPreferEmpresaNO ----

TbrlPreferEmpresaNO::TbrlPreferEmpresaNO(TDateTime AFechaServidor) { Declara(AFechaServidor); }

TbrlPreferEmpresaNO::TbrlPreferEmpresaNO(TbrlFechaServidor& AFechaServidor) { Declara(AFechaServidor.GetFecha()); }

void TbrlPreferEmpresaNO::Declara(TDateTime AFechaServidor) {
    SetLlave("\\PreferenciasEmpresa");
    const int ano = AFechaServidor.Year();
    const int mes = AFechaServidor.Month();
    const db::Value S("S"), N("N");
    AddField("NUM_EMP_AUTOM", N);
    AddField("LUGAR_EXPEDICION_ID", 0);
    AddField("JEFE_EMPRESA_ID", 0);
    AddField("SIG_NUM_EMP", 1);
    AddField("METODO_CALC_INVERSO", "E");
    AddField("FACTOR_REDONDEO_NO", Moneda(0.01));
    AddField("MESES_AGUI_VARIABLE", 12);
    AddField("TIPO_IMPTO_ESTATAL_NO", "P");
    AddField("PCTJE_IMPTO_ESTATAL_NO", Moneda(1));
    AddField("TABLA_IMPTO_ESTATAL_ID_NO", 0);
    AddField("ADMIN_PER_VAC", N);
    AddField("PRESCRIBIR_PER_VAC", N);
    AddField("VIGENCIA_PER_VAC", 18);
    AddField("NOTIFICAR_VENCIDOS", N);
    AddField("NOTIFICAR_POR_VENCER", N);
    AddField("DIAS_POR_VENCER", 15);
    AddField("GENERAR_CFDI_PAGOS", S);
    AddField("ZONA_SALMIN_PREDET", "A");
    AddField("UMAS_DIA_PREV_SOCIAL_LIMITADA", 7);
    AddField("TOPE_IMSS", Moneda(25));
    AddField("TOPE_IVCM", TopeIvcm(ano, mes));
    AddField("DESCON_AUS_IMSS", S);
    AddField("MAX_AUS_IMSS", 7);
    // These three are plain doubles, not four-decimal values like their neighbours; GetAsCurrency
    // rounds them when read.
    AddField("EYM_FIJA_PATRON", Transicion(ano, 13.9, 0.65, 20.4));
    AddField("EYM_ESPECIE_PATRON", Transicion(ano, 6, -0.49, 1.1));
    AddField("EYM_ESPECIE_ASEG", Transicion(ano, 2, -0.16, 0.4));
    AddField("EYM_DINERO_PATRON", Moneda(0.7));
    AddField("EYM_DINERO_ASEG", Moneda(0.25));
    AddField("EYM_RESTO_PATRON", Moneda(1.05));
    AddField("EYM_RESTO_ASEG", Moneda(0.375));
    AddField("IV_PATRON", Moneda(1.75));
    AddField("IV_ASEG", Moneda(0.625));
    AddField("CV_PATRON", Moneda(3.15));
    AddField("CV_ASEG", Moneda(1.125));
    AddField("RETIRO_PATRON", Moneda(2));
    AddField("GUARDERIAS_PATRON", Moneda(1));
    AddField("INFONAVIT_PATRON", Moneda(5));
    AddField("INFONAVIT_SEGURO", Moneda(0));
    AddField("CONCEP_NO_APORT_VOL_ID", 0);
    AddField("RIESGO_PROM_VIDA_ACTIVA", Moneda(28));
    AddField("RIESGO_FACTOR_PRIMA", Moneda(2.3));
    AddField("RIESGO_PRIMA_MINIMA", Moneda(0.5));
    AddField("RIESGO_PRIMA_MAXIMA", Moneda(15));
    AddField("RIESGO_VARIACION_MAXIMA", Moneda(1));
    AddField("INTEGRACION_SERVICIOS_INFONAVIT", N);
    AddField("CLAVE_EMPRESA_INFONAVIT", "");
    AddField("RFC_EMPRESA_INFONAVIT", "");
    AddField("FACTOR_HORAS_EXTRA", Moneda(2));
    AddField("FACTOR_HORAS_ESPECIALES", Moneda(3));
    AddField("CRITERIOS_HORAS_EXTRA_LFT", S);
    AddField("APLICAR_PROPIOS_CRITERIOS_HORAS_EXTRA", N);
    AddField("HORAS_EXTRAS_SEMANA", 9);
    AddField("ES_MAX_HORAS_EXTRAS_SEMANA", N);
    AddField("MAX_HORAS_EXTRAS_SEMANA", 9);
    AddField("ES_CRITERIOS_RETARDOS", N);
    AddField("NUM_RETARDOS_FALTA", 3);
    AddField("HABILITAR_CAPTURA_ASISTENCIAS", N);
    AddField("ACUMULAR_FALTAS_PARCIALES", N);
    AddField("HRS_EXTRAS_EXENTAS", 9);
    AddField("PCTJE_EXENTO_HRS_EXTRAS", Moneda(50));
    AddField("MAX_HRS_TIEEXT", 9);
    AddField("MAX_SALMIN_TIEEXT", 5);
    AddField("DIAS_INDEM", Moneda(90));
    AddField("DIAS_INDEM_ART50", 20);
    AddField("DIAS_PRIMA_ANTIG", Moneda(12));
    AddField("TOPE_PRIMA_ANTIG", Moneda(2));
    AddField("EXEN_ISR_INDEM", Moneda(90));
    AddField("INTEG_BA_NO", N);
    AddField("GEN_POLIZA_MOVBAN_NO", N);
    AddField("TIPO_POLIZA_MOVBAN_NO", "");
    AddField("INGRESOS_MAXIMOS_DIM", Moneda(400000));
    AddField("ENTIDAD_FEDERATIVA_DIM", "0");
    AddField("FONDO_AHORRO", S);
    AddField("CONCEP_NO_FONDO_AHOR_PER", 0);
    AddField("CONCEP_NO_FONDO_AHOR_RET", 0);
    AddField("DIOT_CO", N);
}

void TbrlPreferEmpresaNO::LeeDatos() {
    TbrlPreferEmpresa::LeeDatos();
    // Runs after the base has loaded the defaults, which are "N" for both fields. A company with
    // nothing stored gets "S", while one that saved its preferences before these fields existed
    // keeps "N". Both names must stay declared in Declara, since the pointers are used unchecked.
    if (Registry() != nullptr && !ExistenDatos()) {
        FieldByName("HABILITAR_CAPTURA_ASISTENCIAS")->SetAsString("S");
        FieldByName("ACUMULAR_FALTAS_PARCIALES")->SetAsString("S");
    }
}

}  // namespace brl
