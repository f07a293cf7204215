#pragma once
// The system's in-memory dataset: the memory table plus per-field display and entry
// formats (value lists, numbers, folios, dates, times and digit groups).
#include <map>
#include <string>
#include <vector>

#include "platform/memtable/MemTable.h"

namespace brl {

class TbrlMemTable : public memtable::MemTable {
public:
    TbrlMemTable();
    ~TbrlMemTable() override;

    // One line per formatted field: the field name, "=" and the format. Set before opening.
    std::vector<std::string>& Formatos() { return FFormatos; }
    void SetFormatos(const std::vector<std::string>& Value) { FFormatos = Value; }

    // Builds the value list of every "{" format; ClearObjFormatos forgets them.
    void AsignarObjFormatos();
    void ClearObjFormatos();

protected:
    void DoAfterOpen() override;
    void DoAfterClose() override;

private:
    void AsignaManejadores();
    const std::vector<std::string>& ListaDeLinea(size_t Linea) const;

    std::vector<std::string> FFormatos;
    std::map<size_t, std::vector<std::string>> FObjFormatos;  // line of the format -> its value list
    std::vector<int> FCamposConFormato;
};

}  // namespace brl
