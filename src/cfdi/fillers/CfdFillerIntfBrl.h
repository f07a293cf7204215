#pragma once
// The interface through which the CFDI document component drives a document filler.
// Fillers are shared by reference: the last reference frees the filler.
#include <memory>

namespace brl {

class TbrlCompSat;
class TbrlDATransaction;
class TbrlReceptorCfd;
class TbrlMemTable;

class IbrlCfdFiller {
public:
    virtual ~IbrlCfdFiller() = default;

    // Fills the document given by SetComp from the stored document DoctoId; the
    // document's Folio tells the pass ("@Prellenado" or "@LlenadoFinal").
    virtual void FillFromDoc(int DoctoId) = 0;
    virtual void FinalizaAddenda() = 0;
    virtual TbrlDATransaction* GetTransaction() const = 0;
    virtual void SetTransaction(TbrlDATransaction* Value) = 0;
    virtual TbrlCompSat* GetComp() const = 0;
    virtual void SetComp(TbrlCompSat* Value) = 0;
    virtual TbrlReceptorCfd* GetReceptorCfd() const = 0;
    virtual void SetReceptorCfd(TbrlReceptorCfd* Value) = 0;
    virtual int GetDoctoOrigId() const = 0;
    virtual void SetDoctoOrigId(int Value) = 0;
    virtual TbrlMemTable* GetDatasetAnticipos() const = 0;
    virtual void SetDatasetAnticipos(TbrlMemTable* Value) = 0;
};

using IbrlCfdFillerPtr = std::shared_ptr<IbrlCfdFiller>;

}  // namespace brl
