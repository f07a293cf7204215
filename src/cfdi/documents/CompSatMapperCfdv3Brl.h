/*
 * Binds four schema versions to one shared mapper template. A macro stamps out a unit struct for
 * each version, holding its binding type, loaders, version text, stamp flag and schema paths, and
 * a mapper class is then the template instantiated with that unit. The macro only declares
 * ValoresComprobante, so a new version also needs its definition in the source file. The macro is
 * undefined at the end so that it doesn't leak into including files.
 */
#pragma once
// The document mappers of CFDI 3.2 and 3.0 and of CFD 2.2 and 2.0.
#include <memory>
#include <string>
#include <vector>

#include "cfdi/bindings/Cfdv22.h"
#include "cfdi/bindings/Cfdv32.h"
#include "cfdi/bindings/cfdv2.h"
#include "cfdi/bindings/cfdv3.h"
#include "cfdi/documents/MapeoCfdi32Brl.h"

// The binding unit Ns of one version (see TbrlCompSatMapperCfdi32).
#define BRL_UNIDAD_CFD(Unidad, Ns, Version, ConTimbre, RutaNameSpace, RutaEsquema)                \
    struct Unidad {                                                                                \
        using Comprobante = Ns::IXMLComprobante;                                                   \
        static constexpr const char* kVersion = Version;                                           \
        static constexpr bool kConTimbre = ConTimbre;                                              \
        static constexpr const char* kRutaNameSpace = RutaNameSpace;                               \
        static constexpr const char* kRutaEsquema = RutaEsquema;                                   \
        static std::shared_ptr<Comprobante> Load(const std::string& s) { return Ns::LoadComprobante(s); } \
        static std::shared_ptr<Comprobante> New() { return Ns::NewComprobante(); }                 \
        static std::vector<const std::string*> ValoresComprobante(const TbrlCompSat& m);           \
    }

namespace brl {

// 3.2 and 3.0 share the namespace path "/cfd/3" and differ in schema file, so the namespace alone
// can't tell them apart.
BRL_UNIDAD_CFD(TbrlUnidadCfdv32, Cfdv32, "3.2", true, "/cfd/3", "/sitio_internet/cfd/3/cfdv32.xsd");
BRL_UNIDAD_CFD(TbrlUnidadCfdv3, cfdv3, "3.0", true, "/cfd/3", "/sitio_internet/cfd/3/cfdv3.xsd");
// Both 2.x units set the stamp flag to false and share "/cfd/2".
BRL_UNIDAD_CFD(TbrlUnidadCfdv22, Cfdv22, "2.2", false, "/cfd/2", "/sitio_internet/cfd/2/cfdv22.xsd");
BRL_UNIDAD_CFD(TbrlUnidadCfdv2, cfdv2, "2.0", false, "/cfd/2", "/sitio_internet/cfd/2/cfdv2.xsd");

// The mapper classes add no members; a difference between these versions belongs in the unit or
// the template.
class TbrlCompSatMapperV32 final : public TbrlCompSatMapperCfdi32<TbrlUnidadCfdv32> {};
class TbrlCompSatMapperV3 final : public TbrlCompSatMapperCfdi32<TbrlUnidadCfdv3> {};
class TbrlCompSatMapperV22 final : public TbrlCompSatMapperCfdi32<TbrlUnidadCfdv22> {};
class TbrlCompSatMapperV2 final : public TbrlCompSatMapperCfdi32<TbrlUnidadCfdv2> {};

}  // namespace brl

#undef BRL_UNIDAD_CFD
