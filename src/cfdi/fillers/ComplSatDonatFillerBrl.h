#pragma once
// Adds the donations complement (donat:Donatarias) to a CFDI from the company's data as
// an authorised donee; it reads no database.
namespace brl {

class TbrlCompSat;
class TbrlDatosEmpresa;

class TbrlComplSatDonatFiller {
public:
    // The legend's lines joined, tabs and line breaks turned into blanks and blank runs
    // into one blank; a legend holding "|" raises.
    void AgregaComplemento(TbrlCompSat& aCompSat, const TbrlDatosEmpresa& aDatosEmpresa);
};

}  // namespace brl
