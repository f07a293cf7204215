#pragma once
// Turns the text a user types into a name search into the condition of a WHERE clause on
// one name column. Columns stored in ISO8859_1 get it from the database procedure
// GENERA_CONDICION_BUSQUEDA (accents compared); others get LIKE conditions. The typed
// text only ever becomes quoted literals: every apostrophe in it is doubled.
#include <memory>
#include <string>
#include <vector>

namespace brl {

class TbrlDATransaction;
class TbrlDAQuery;
class TbrlDAStoredProc;

class TbrlGeneradorCondicionBusqueda {
public:
    TbrlGeneradorCondicionBusqueda();
    ~TbrlGeneradorCondicionBusqueda();

    const std::string& CampoCharset() const { return FCampoCharset; }
    void SetCampoCharset(const std::string& v);
    const std::string& TablaCharset() const { return FTablaCharset; }
    void SetTablaCharset(const std::string& v);
    bool TieneCharset() const { return FTieneCharset; }
    TbrlDATransaction* Transaction() const { return FTransaction; }
    void SetTransaction(TbrlDATransaction* v);

    std::string GetCondicionBusqueda(const std::string& ACampoBusqueda, const std::string& ACoincidirMayMin,
                                     const std::string& APalabrasCualquierPos, const std::string& ATextoBuscar);

    // The words of a search text (quoted phrases stay one word).
    static std::vector<std::string> Palabras(const std::string& texto, bool cualquierPos);

private:
    void DeterminaCharset();
    std::string spGeneraCondicionBusquedaExec(const std::string& campo, const std::string& may,
                                              const std::string& pos, const std::string& palabra);

    std::string FCampoCharset, FTablaCharset;
    bool FTieneCharset = false;
    std::unique_ptr<TbrlDAStoredProc> FSpGeneraCondicionBusqueda;
    std::unique_ptr<TbrlDAQuery> FIblsqlGetCharset;
    TbrlDATransaction* FTransaction = nullptr;
};

}  // namespace brl
