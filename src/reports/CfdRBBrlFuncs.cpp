#include "reports/CfdRBBrlFuncs.h"

#include <cctype>
#include <map>
#include <stdexcept>
#include <memory>

#include "cfdi/documents/CompSatBrl.h"
#include "cfdi/documents/CompSatFuncsBrl.h"
#include "cfdi/documents/CompSatMapperFactoryBrl.h"
#include "cfdi/documents/ConstRetSatBrl.h"
#include "cfdi/fillers/CfdiConstRetBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/UtilBrl.h"
#include "common/XmlDataBrl.h"
#include "reports/ImplFuncionesRBBrl.h"

namespace brl::reports {

namespace {

struct Metadatos {
    TbrlDADatabase* Base = nullptr;
    std::unique_ptr<TbrlDATransaction> Transaccion;
    std::unique_ptr<TbrlDAQuery> Qry;
};

Metadatos& Meta() {
    static Metadatos m;
    return m;
}

struct EstadoCfd {
    std::unique_ptr<TbrlCompSat> CompSat;
    std::unique_ptr<TbrlCfdiConstRet> ConstRetActual;
    bool CfdCargado = false;
    bool EsConstRet = false;
    std::string XmlActual;
    xml::NodePtr NodoRaizActual;
    bool ComplPagosCargado = false;
    xml::NodePtr NodoComplPagos;
    std::string PrefijoPagos;
};

EstadoCfd& Estado() {
    static EstadoCfd e;
    return e;
}

// The current CFDI, or null when none is.
const TbrlCompSat* CfdiActual() {
    const EstadoCfd& e = Estado();
    return e.CfdCargado && !e.EsConstRet ? e.CompSat.get() : nullptr;
}
// The current withholding certificate, or null.
const TbrlConstRetSat* ConstRetActual() {
    const EstadoCfd& e = Estado();
    return e.CfdCargado && e.EsConstRet && e.ConstRetActual ? e.ConstRetActual->ConstRetSat() : nullptr;
}
// The certificate the component holds, current or not.
const TbrlConstRetSat* ConstRetComponente() {
    const EstadoCfd& e = Estado();
    return e.ConstRetActual ? e.ConstRetActual->ConstRetSat() : nullptr;
}

using V = db::Value;
using A = std::vector<db::Value>;
const TDateTime kFechaVacia(0);

V Fecha(const std::string& texto) { return V(FechaSatToDateTime(texto).value_or(kFechaVacia)); }

// A getter that answers empty text on any failure.
report::ReportFunctionImpl Texto(std::string (*f)()) {
    return [f](A&) -> V {
        try {
            return V(f());
        } catch (...) {
            return V(std::string());
        }
    };
}

std::string VersionDe(const xml::NodePtr& raiz) {
    std::string v = raiz->GetAttribute("Version").value_or(std::string());
    return v.empty() ? raiz->GetAttribute("version").value_or(std::string()) : v;
}

void LlenaDomicilio(A& a, const TbrlDomicilioCompSat* d) {
    const std::string vacio;
    const std::string* v[10] = {&vacio, &vacio, &vacio, &vacio, &vacio, &vacio, &vacio, &vacio, &vacio, &vacio};
    if (d) {
        const std::string* w[10] = {&d->Calle(),     &d->NoExterior(), &d->NoInterior(), &d->Colonia(),
                                    &d->Localidad(), &d->Referencia(), &d->Municipio(),  &d->Estado(),
                                    &d->Pais(),      &d->CodigoPostal()};
        std::copy(std::begin(w), std::end(w), std::begin(v));
    }
    for (int i = 0; i < 10; ++i) a[static_cast<size_t>(i)] = V(*v[i]);
}

// The element children of e named exactly nombre.
std::vector<xml::NodePtr> Hijos(const xml::NodePtr& e, const std::string& nombre) {
    std::vector<xml::NodePtr> r;
    if (!e) return r;
    xml::TXMLNodeList hijos = e->ChildNodes();
    for (int i = 0; i < hijos.Count(); ++i)
        if (hijos[i]->NodeType() == xml::TNodeType::Element && hijos[i]->NodeName() == nombre) r.push_back(hijos[i]);
    return r;
}

xml::NodePtr Hijo(const xml::NodePtr& e, const std::string& nombre) {
    auto h = Hijos(e, nombre);
    return h.empty() ? nullptr : h.front();
}

// Concept number Posicion among all children of cfdi:Conceptos (a CFDI current).
xml::NodePtr Concepto(int Posicion) {
    if (!CfdiActual()) return nullptr;
    xml::NodePtr conceptos = Hijo(Estado().NodoRaizActual, "cfdi:Conceptos");
    if (!conceptos || Posicion < 0) return nullptr;
    xml::TXMLNodeList hijos = conceptos->ChildNodes();
    return Posicion < hijos.Count() ? hijos[Posicion] : nullptr;
}

// name=value of each non-empty attribute, "," after every attribute but the node's
// last, CR LF between nodes.
std::string TextoAtributos(const std::vector<xml::NodePtr>& nodos) {
    std::string r;
    for (size_t i = 0; i < nodos.size(); ++i) {
        xml::TXMLNodeList attrs = nodos[i]->AttributeNodes();
        for (int j = 0; j < attrs.Count(); ++j) {
            std::string valor = attrs[j]->NodeValue().value_or(std::string());
            if (!valor.empty()) r += attrs[j]->NodeName() + "=" + valor;
            if (j + 1 < attrs.Count()) r += ",";
        }
        if (i + 1 < nodos.size()) r += "\r\n";
    }
    return r;
}

// Name of a catalogue key, or empty text on any failure.
std::string DescripcionSat(const std::string& Tabla, const std::string& Clave) {
    try {
        return NombreCatalogoSat(Tabla, Clave);
    } catch (...) {
        return std::string();
    }
}

// Attributes of tax nodes, the tax key followed by its name (withheld ones " Ret."+name
// when conRet).
std::string TextoImpuestos(const std::vector<xml::NodePtr>& nodos, bool retenidos, bool conRet,
                           const std::string& clave = "Impuesto") {
    std::string r;
    for (size_t i = 0; i < nodos.size(); ++i) {
        xml::TXMLNodeList attrs = nodos[i]->AttributeNodes();
        for (int j = 0; j < attrs.Count(); ++j) {
            std::string nombre = attrs[j]->NodeName(), valor = attrs[j]->NodeValue().value_or(std::string());
            if (!valor.empty()) {
                r += nombre + "=" + valor;
                if (nombre == clave) {
                    std::string desc = NombreCatalogoSat("SAT_IMPUESTO", valor);
                    if (!desc.empty()) r += (conRet && retenidos ? " Ret." : " ") + desc;
                }
            }
            if (j + 1 < attrs.Count()) r += ",";
        }
        if (i + 1 < nodos.size()) r += "\r\n";
    }
    return r;
}

// Tipo "Traslados" or another (withholdings) under an Impuestos element.
std::string Impuestos(const xml::NodePtr& padre, const std::string& Tipo, bool conRet) {
    xml::NodePtr imp = Hijo(padre, "cfdi:Impuestos");
    if (!imp) return std::string();
    xml::NodePtr grupo = Hijo(imp, "cfdi:" + Tipo);
    if (!grupo) return std::string();
    bool traslados = Tipo == "Traslados";
    return TextoImpuestos(Hijos(grupo, traslados ? "cfdi:Traslado" : "cfdi:Retencion"), !traslados, conRet);
}

// Payment node number i (payments 2.0 count the totals node first).
xml::NodePtr NodoPago(int i) {
    const EstadoCfd& e = Estado();
    if (!e.ComplPagosCargado || !e.NodoComplPagos || i < 0) return nullptr;
    xml::TXMLNodeList hijos = e.NodoComplPagos->ChildNodes();
    return i < hijos.Count() ? hijos[i] : nullptr;
}

bool ListoPagos() { return CfdiActual() && Estado().ComplPagosCargado; }

// Payment taxes (payments 2.0 names) under an element: grupo ImpuestosP or ImpuestosDR.
std::string ImpuestosPago(const xml::NodePtr& padre, const std::string& grupo, const std::string& Tipo,
                          const std::string& traslados, const std::string& traslado, const std::string& retencion,
                          const std::string& clave) {
    xml::NodePtr imp = Hijo(padre, "pago20:" + grupo);
    if (!imp) return std::string();
    xml::NodePtr g = Hijo(imp, "pago20:" + Tipo);
    if (!g) return std::string();
    bool esTraslado = Tipo == traslados;
    return TextoImpuestos(Hijos(g, "pago20:" + (esTraslado ? traslado : retencion)), !esTraslado, true, clave);
}

// Comma-separated payment forms joined again by ", ".
std::string FormasCobToString(const std::string& Formas) {
    if (Formas == "No identificado" || Formas == "No aplica") return Formas;
    std::string r;
    size_t p = 0;
    while (p <= Formas.size()) {
        size_t coma = Formas.find(',', p);
        std::string f = Formas.substr(p, coma == std::string::npos ? std::string::npos : coma - p);
        auto b = f.find_first_not_of(' '), e = f.find_last_not_of(' ');
        f = b == std::string::npos ? std::string() : f.substr(b, e - b + 1);
        if (!f.empty()) r += (r.empty() ? "" : ", ") + f;
        if (coma == std::string::npos) break;
        p = coma + 1;
    }
    return r;
}

}  // namespace

void SetBaseMetadatosRB(TbrlDADatabase* Base) {
    Metadatos& m = Meta();
    if (m.Qry) m.Qry->Close();
    if (m.Transaccion && m.Transaccion->InTransaction()) m.Transaccion->Rollback();
    m.Qry.reset();
    m.Transaccion.reset();
    m.Base = Base;
}

std::string NombreCatalogoSat(const std::string& Tabla, const std::string& Clave) {
    Metadatos& m = Meta();
    if (!m.Base) throw std::runtime_error("No hay base de datos de metadatos para los catálogos del SAT.");
    if (!m.Transaccion) {
        m.Transaccion = std::make_unique<TbrlDATransaction>();
        m.Transaccion->SetDefaultDatabase(m.Base);
        m.Transaccion->SetTPBMode(tpbDefault);
        m.Transaccion->TRParams() = {"read_committed", "rec_version", "nowait"};
    }
    if (!m.Qry) {
        m.Qry = std::make_unique<TbrlDAQuery>();
        m.Qry->SetDatabase(m.Base);
        m.Qry->SetTransaction(m.Transaccion.get());
    }
    if (m.Transaccion->InTransaction()) m.Transaccion->Commit();
    m.Transaccion->SetActive(true);
    m.Qry->Close();
    m.Qry->SQL().Clear();
    // The table always comes from a fixed list; the key is bound.
    m.Qry->SQL().Add("SELECT NOMBRE");
    m.Qry->SQL().Add("FROM " + Tabla);
    m.Qry->SQL().Add("WHERE CLAVE = :CLAVE");
    m.Qry->ParamByName("CLAVE").SetAsString(Clave);
    m.Qry->Open();
    std::string nombre = m.Qry->Eof() ? std::string() : m.Qry->FieldByName("NOMBRE").AsString();
    m.Qry->Close();
    m.Transaccion->Commit();
    return nombre;
}

std::optional<TDateTime> FechaSatToDateTime(const std::string& s) {
    auto parte = [&](size_t pos, size_t largo, int& valor) {
        if (s.size() < pos + largo) return false;
        valor = 0;
        for (size_t i = pos; i < pos + largo; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
            valor = valor * 10 + (s[i] - '0');
        }
        return true;
    };
    int y, m, d, h, n, sec;
    if (!parte(0, 4, y) || !parte(5, 2, m) || !parte(8, 2, d) || !parte(11, 2, h) || !parte(14, 2, n) ||
        !parte(17, 2, sec))
        return std::nullopt;
    if (h > 23 || n > 59 || sec > 59) return std::nullopt;
    try {
        return TDateTime::FromDateTime(y, m, d, h, n, sec);
    } catch (...) {
        return std::nullopt;
    }
}

bool AplicaVersion(const std::string& Version) { return Version == "3.3" || Version == "4.0"; }

void AgregaFuncionesCfd(MapaFuncionesRB& m) {
    m["CfdLoadFromString"] = [](A& a) -> V {
        EstadoCfd& e = Estado();
        e.CfdCargado = false;
        std::string texto = a[0].ToString();
        if (texto.empty()) return V();
        try {
            TbrlXmlData xml;
            xml::NodePtr raiz = xml.StrToXmlNode(texto);
            std::unique_ptr<TbrlCompSatMapper> mapper = TbrlCompSatMapperFactory::CreateInstance(VersionDe(raiz));
            e.CompSat = mapper->XmlToCompSat(texto);
            e.XmlActual = texto;
            e.NodoRaizActual = raiz;
            e.CfdCargado = true;
            e.EsConstRet = false;
        } catch (...) {
        }
        return V();
    };
    m["CfdLoadFromStringConstRet"] = [](A& a) -> V {
        EstadoCfd& e = Estado();
        e.CfdCargado = false;
        std::string texto = a[0].ToString();
        if (texto.empty()) return V();
        try {
            if (!e.ConstRetActual) e.ConstRetActual = std::make_unique<TbrlCfdiConstRet>();
            e.ConstRetActual->LoadFromString(texto);
            TbrlXmlData xml;
            e.NodoRaizActual = xml.StrToXmlNode(texto);
            e.XmlActual = texto;
            e.CfdCargado = true;
            e.EsConstRet = true;
        } catch (...) {
        }
        return V();
    };
    m["CfdGet"] = [](A& a) -> V {
        try {
            const EstadoCfd& e = Estado();
            if (!e.CfdCargado || !e.NodoRaizActual) return V(std::string());
            std::string nodo = a[0].ToString();
            xml::NodePtr elemento;
            if (nodo.empty() || "cfdi:" + nodo == "cfdi:Comprobante") {
                elemento = e.NodoRaizActual;
            } else {
                xml::TXMLNodeList hijos = e.NodoRaizActual->ChildNodes();
                for (int i = 0; i < hijos.Count() && !elemento; ++i)
                    if (hijos[i]->NodeName() == "cfdi:" + nodo) elemento = hijos[i];
            }
            std::string valor;
            if (!elemento || !TbrlXmlData().GetAttrValue(elemento, a[1].ToString(), valor)) return V(std::string());
            return V(valor);
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdFechaSatToDateTime"] = [](A& a) -> V { return Fecha(a[0].ToString()); };

    // Only when a CFDI is current.
    m["CfdGetNumAprob"] = Texto([] { return CfdiActual() ? CfdiActual()->NoAprobacion() : std::string(); });
    m["CfdGetAnoAprob"] = Texto([] { return CfdiActual() ? CfdiActual()->AnoAprobacion() : std::string(); });
    m["CfdGetLugarExpedicion"] = Texto([] { return CfdiActual() ? CfdiActual()->LugarExpedicion() : std::string(); });
    m["CfdGetNumParcialidad"] = Texto([] { return CfdiActual() ? CfdiActual()->FormaDePago() : std::string(); });
    m["CfdGetResidenciaFiscalReceptor"] =
        Texto([] { return CfdiActual() ? CfdiActual()->Receptor().ResidenciaFiscal() : std::string(); });
    m["CfdGetRegimenFiscalReceptor"] =
        Texto([] { return CfdiActual() ? CfdiActual()->Receptor().RegimenFiscal() : std::string(); });
    m["CfdGetNombreFiscalEmisor"] = Texto([] { return CfdiActual() ? CfdiActual()->Emisor().Nombre() : std::string(); });
    m["CfdGetNumeroCtaPredial"] = Texto([] {
        const TbrlCompSat* c = CfdiActual();
        if (!c || c->Conceptos().Count() == 0) return std::string();
        const auto& cuentas = c->Conceptos().Get(0).CuentasPredial();
        return cuentas.Count() == 0 ? std::string() : cuentas.Get(0).Numero();
    });
    m["CfdGetNumCtaPago"] = [](A&) -> V { return V(std::string()); };

    // The current CFDI's or certificate's.
    m["CfdGetSerieCert"] = Texto([] {
        if (auto c = CfdiActual()) return c->NoCertificado();
        return ConstRetActual() ? ConstRetActual()->NumCert() : std::string();
    });
    m["CfdGetCadenaOriginal"] = Texto([] {
        if (auto c = CfdiActual()) return c->CadenaOriginal();
        return ConstRetActual() ? ConstRetActual()->CadenaOriginal() : std::string();
    });
    m["CfdGetSello"] = Texto([] {
        if (auto c = CfdiActual()) return c->Sello();
        return ConstRetActual() ? ConstRetActual()->Sello() : std::string();
    });
    m["CfdGetCfdGetVersion"] = Texto([] {
        if (auto c = CfdiActual()) return c->Version();
        return ConstRetActual() ? ConstRetActual()->Version() : std::string();
    });
    m["CfdGetSelloSat"] = Texto([] {
        if (auto c = CfdiActual()) return c->Complemento().TimbreFiscalDigital().SelloSat();
        return ConstRetActual() ? ConstRetActual()->Complemento().TimbreFiscalDigital().SelloSat() : std::string();
    });
    m["CfdGetSerieCertSat"] = Texto([] {
        if (auto c = CfdiActual()) return c->Complemento().TimbreFiscalDigital().NoCertificadoSat();
        return ConstRetActual() ? ConstRetActual()->Complemento().TimbreFiscalDigital().NoCertificadoSat()
                                : std::string();
    });
    m["CfdGetCadenaOriginalTimbre"] = Texto([] {
        auto cadena = [](const TbrlComplementoCompSat& comp) {
            return comp.NodoTimbreFiscalDigital() ? comp.TimbreFiscalDigital().GetCadenaOriginal() : std::string();
        };
        if (auto c = CfdiActual()) return cadena(c->Complemento());
        return ConstRetActual() ? cadena(ConstRetActual()->Complemento()) : std::string();
    });
    m["CfdGetFechaHora"] = [](A&) -> V {
        if (auto c = CfdiActual()) return Fecha(c->Fecha());
        return ConstRetActual() ? Fecha(ConstRetActual()->FechaExp()) : V(kFechaVacia);
    };
    m["CfdGetFechaHoraTimbrado"] = [](A&) -> V {
        if (auto c = CfdiActual()) return Fecha(c->Complemento().TimbreFiscalDigital().FechaTimbrado());
        return ConstRetActual() ? Fecha(ConstRetActual()->Complemento().TimbreFiscalDigital().FechaTimbrado())
                                : V(kFechaVacia);
    };

    // The current CFDI's, otherwise the certificate the component holds.
    m["CfdGetNombreFiscalReceptor"] = Texto([] {
        if (auto c = CfdiActual()) return c->Receptor().Nombre();
        return ConstRetComponente() ? ConstRetComponente()->Receptor().Nacional().NomDenRazSocR() : std::string();
    });
    m["CfdGetDomicilioFiscalReceptor"] = Texto([] {
        if (auto c = CfdiActual()) return c->Receptor().DomicilioFiscal();
        return ConstRetComponente() ? ConstRetComponente()->Receptor().Nacional().DomicilioFiscalR() : std::string();
    });
    m["CfdGetRegimenFiscalEmisor"] = Texto([] {
        if (auto c = CfdiActual())
            return c->Emisor().RegimenFiscal().empty() ? std::string() : c->Emisor().RegimenFiscal().front();
        return ConstRetComponente() ? ConstRetComponente()->Emisor().RegimenFiscalE() : std::string();
    });
    m["CfdGetResidenciaFiscalEmisor"] = Texto([] {
        // A certificate carries no issuer address.
        return CfdiActual() ? CfdiActual()->Emisor().DomicilioFiscal().CodigoPostal() : std::string();
    });

    m["CfdGetExpedidoEn"] = [](A& a) -> V {
        LlenaDomicilio(a, CfdiActual() ? &CfdiActual()->Emisor().ExpedidoEn() : nullptr);
        return V();
    };
    m["CfdGetDomicilioFiscal"] = [](A& a) -> V {
        LlenaDomicilio(a, CfdiActual() ? &CfdiActual()->Emisor().DomicilioFiscal() : nullptr);
        return V();
    };
    m["CfdGetConcepto"] = [](A& a) -> V {
        try {
            xml::NodePtr c = Concepto(a[0].ToInt32());
            std::string valor;
            if (!c || !TbrlXmlData().GetAttrValue(c, a[1].ToString(), valor)) return V(std::string());
            return V(valor);
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetConceptoInformacionAduanera"] = [](A& a) -> V {
        try {
            return V(TextoAtributos(Hijos(Concepto(a[0].ToInt32()), "cfdi:InformacionAduanera")));
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetCfdisRelacionados"] = [](A&) -> V {
        try {
            if (!CfdiActual()) return V(std::string());
            return V(TextoAtributos(Hijos(Hijo(Estado().NodoRaizActual, "cfdi:CfdiRelacionados"), "cfdi:CfdiRelacionado")));
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetFechaHoraDocto"] = [](A& a) -> V {
        try {
            return V(TbrlCompSatFuncs::GetFechaHoraComp(a[0].ToDateTime(), a[1].ToDateTime(), a[2].ToDateTime()));
        } catch (...) {
            return V(kFechaVacia);
        }
    };
    m["CfdGetDatosCobroParcialidad"] = [](A& a) -> V {
        a[0] = V(std::string());
        a[1] = V(std::string());
        a[2] = V(kFechaVacia);
        a[3] = V(0.0);
        const TbrlCompSat* c = CfdiActual();
        if (!c) return V();
        try {
            std::optional<TDateTime> fecha = FechaSatToDateTime(c->FechaFolioFiscalOrig());
            if (!fecha) return V();
            size_t usados = 0;
            double monto = std::stod(c->MontoFolioFiscalOrig(), &usados);
            if (usados != c->MontoFolioFiscalOrig().size()) return V();
            a[0] = V(c->FolioFiscalOrig());
            a[1] = V(c->SerieFolioFiscalOrig());
            a[2] = V(*fecha);
            a[3] = V(monto);
        } catch (...) {
        }
        return V();
    };
    m["CfdGetMetodoDePago"] = Texto([] {
        const TbrlCompSat* c = CfdiActual();
        if (!c) return std::string();
        if (AplicaVersion(c->Version())) return DescripcionSat("SAT_METODO_PAGO", c->MetodoDePago());
        return FormasCobToString(c->MetodoDePago());
    });
    m["CfdGetFormaDePago"] = Texto([] {
        const TbrlCompSat* c = CfdiActual();
        if (!c) return std::string();
        return AplicaVersion(c->Version()) ? DescripcionSat("SAT_FORMA_PAGO", c->FormaDePago()) : c->FormaDePago();
    });
    m["CfdGetUsoCfdi"] = Texto([] {
        const TbrlCompSat* c = CfdiActual();
        return c && AplicaVersion(c->Version()) ? DescripcionSat("SAT_USO_CFDI", c->Receptor().UsoCFDI())
                                                : std::string();
    });
    m["CfdGetDescripcionSat"] = [](A& a) -> V {
        static const std::map<std::string, std::string> tablas = {
            {"FormaPago", "SAT_FORMA_PAGO"},         {"MetodoPago", "SAT_METODO_PAGO"},
            {"UsoCFDI", "SAT_USO_CFDI"},             {"ClaveProdServ", "SAT_CLAVE_PROD_SERV"},
            {"ClaveUnidad", "SAT_CLAVE_UNIDAD"},     {"Impuesto", "SAT_IMPUESTO"},
            {"RegimenFiscal", "SAT_REGIMEN_FISCAL"}, {"TipoRelacion", "SAT_TIPO_RELACION"},
            {"Aduana", "SAT_ADUANA"},                {"Moneda", "SAT_MONEDA"},
            {"Pais", "SAT_PAIS"},                    {"TipoDeComprobante", "SAT_TIPO_DE_COMPROBANTE"}};
        auto it = tablas.find(a[0].ToString());
        return V(it == tablas.end() ? std::string() : DescripcionSat(it->second, a[1].ToString()));
    };
    m["CfdGetImpuestos"] = [](A& a) -> V {
        try {
            return V(CfdiActual() ? Impuestos(Estado().NodoRaizActual, a[0].ToString(), false) : std::string());
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetConceptoImpuestos"] = [](A& a) -> V {
        try {
            xml::NodePtr c = Concepto(a[0].ToInt32());
            return V(c ? Impuestos(c, a[1].ToString(), true) : std::string());
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdLoadFromStringComplPagos"] = [](A& a) -> V {
        EstadoCfd& e = Estado();
        e.ComplPagosCargado = false;
        const TbrlCompSat* c = CfdiActual();
        std::string texto = a[0].ToString();
        if (!c || texto.empty()) return V();
        try {
            std::string prefijo = c->Version() == "4.0" ? "pago20" : "pago10";
            TbrlXmlData xml;
            xml::NodePtr raiz = xml.StrToXmlNode(texto);
            xml::NodePtr nodo = Hijo(Hijo(raiz, "cfdi:Complemento"), prefijo + ":Pagos");
            if (!nodo) return V();
            e.NodoComplPagos = nodo;
            e.PrefijoPagos = prefijo;
            e.ComplPagosCargado = true;
        } catch (...) {
        }
        return V();
    };
    m["CfdGetComplPagosCount"] = [](A&) -> V {
        const EstadoCfd& e = Estado();
        return V(e.ComplPagosCargado && e.NodoComplPagos ? e.NodoComplPagos->ChildNodes().Count() : 0);
    };
    m["CfdGetComplPagosPago"] = [](A& a) -> V {
        try {
            xml::NodePtr p = NodoPago(a[0].ToInt32());
            std::string valor;
            if (!p || !TbrlXmlData().GetAttrValue(p, a[1].ToString(), valor)) return V(std::string());
            return V(valor);
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetComplPagosPagoDoctosRelacionados"] = [](A& a) -> V {
        try {
            xml::NodePtr p = NodoPago(a[0].ToInt32());
            return V(p ? TextoAtributos(Hijos(p, Estado().PrefijoPagos + ":DoctoRelacionado")) : std::string());
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetDatosCEP"] = [](A& a) -> V {
        try {
            xml::NodePtr p = NodoPago(a[0].ToInt32());
            if (!p || p->GetAttribute("TipoCadPago").value_or(std::string()) != "01") return V(std::string());
            auto at = [&](const char* n) { return p->GetAttribute(n).value_or(std::string()); };
            return V("Tipo de cadena: " + at("TipoCadPago") + " SPEI\r\n" + "Número de Serie del Certificado: " +
                     at("CertPago") + "\r\n" + "Cadena Original: \r\n" + at("CadPago") + "\r\n" +
                     "Sello Digital: \r\n" + at("SelloPago") + "\r\n");
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetImpuestosPago"] = [](A& a) -> V {
        try {
            if (!ListoPagos()) return V(std::string());
            return V(ImpuestosPago(NodoPago(a[0].ToInt32()), "ImpuestosP", a[1].ToString(), "TrasladosP", "TrasladoP",
                                   "RetencionP", "ImpuestoP"));
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetImpuestosPagoDoctoRelacionado"] = [](A& a) -> V {
        try {
            if (!ListoPagos()) return V(std::string());
            xml::NodePtr p = NodoPago(a[0].ToInt32());
            if (!p) return V(std::string());
            xml::TXMLNodeList hijos = p->ChildNodes();
            int i = a[1].ToInt32();
            if (i < 0 || i >= hijos.Count()) return V(std::string());
            return V(ImpuestosPago(hijos[i], "ImpuestosDR", a[2].ToString(), "TrasladosDR", "TrasladoDR",
                                   "RetencionDR", "ImpuestoDR"));
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetTotalComplPagos"] = [](A& a) -> V {
        const EstadoCfd& e = Estado();
        if (!e.ComplPagosCargado || !e.NodoComplPagos) return V(0.0);
        try {
            auto numero = [](const std::string& t, double defecto) {
                try {
                    size_t n = 0;
                    double v = std::stod(t, &n);
                    return n == t.size() ? v : defecto;
                } catch (...) {
                    return defecto;
                }
            };
            std::vector<xml::NodePtr> pagos = Hijos(e.NodoComplPagos, e.PrefijoPagos + ":Pago");
            if (pagos.empty()) return V(0.0);
            auto at = [](const xml::NodePtr& n, const char* nombre) {
                return n->GetAttribute(nombre).value_or(std::string());
            };
            std::string primera = at(pagos[0], "MonedaP");
            bool distintas = false;
            for (const auto& p : pagos) distintas = distintas || at(p, "MonedaP") != primera;
            long double total = 0;
            for (const auto& p : pagos) {
                std::string monto = at(p, "Monto");
                size_t n = 0;
                long double m = std::stold(monto, &n);
                if (n != monto.size()) throw std::invalid_argument("Monto");
                total += distintas ? m * numero(at(p, "TipoCambioP"), 1.0) : m;
            }
            a[0] = V(distintas ? std::string("MXN") : primera);
            a[1] = V(distintas);
            return V(static_cast<double>(Redondea(total, 0.01L)));
        } catch (...) {
            return V(0.0);
        }
    };
    m["CfdGetTotalesPagos"] = [](A&) -> V {
        try {
            if (!ListoPagos()) return V(std::string());
            xml::NodePtr t = Hijo(Estado().NodoComplPagos, "pago20:Totales");
            return V(t ? TextoAtributos({t}) : std::string());
        } catch (...) {
            return V(std::string());
        }
    };
    m["CfdGetInformacionGlobal"] = [](A& a) -> V {
        const TbrlCompSat* c = CfdiActual();
        const TbrlInformacionGlobal* g = c ? &c->InformacionGlobal() : nullptr;
        a[0] = V(g ? g->Periodicidad() : std::string());
        a[1] = V(g ? g->Meses() : std::string());
        a[2] = V(g ? g->Ano() : std::string());
        return V();
    };
}

}  // namespace brl::reports
