#pragma once
// The list shape shared by the document and complement models: an owning list of
// items of one class with Add, a zero-based getter and setter, and Count. An index
// outside 0..Count-1 raises std::runtime_error "Error en <class>: Index fuera de rango."
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A read/write text property N over the field FN.
#define BRL_TEXTO(N)                                                \
private:                                                            \
    std::string F##N;                                               \
                                                                    \
public:                                                             \
    const std::string& N() const { return F##N; }                   \
    void Set##N(std::string Value) { F##N = std::move(Value); }

// A read/write whole-number property N over the field FN (0 by default).
#define BRL_ENTERO(N)                                               \
private:                                                            \
    std::int32_t F##N = 0;                                          \
                                                                    \
public:                                                             \
    std::int32_t N() const { return F##N; }                         \
    void Set##N(std::int32_t Value) { F##N = Value; }

// An owned part N of class Tipo that exists from construction on. Set##N puts another
// part in its place and hands the previous one back to the caller.
#define BRL_PARTE(Tipo, N)                                                              \
private:                                                                                \
    std::unique_ptr<Tipo> F##N = std::make_unique<Tipo>();                              \
                                                                                        \
public:                                                                                 \
    Tipo& N() { return *F##N; }                                                         \
    const Tipo& N() const { return *F##N; }                                             \
    std::unique_ptr<Tipo> Set##N(std::unique_ptr<Tipo> Value) {                         \
        if (!Value) throw std::invalid_argument("Error: parte vacía en " #N ".");        \
        std::swap(F##N, Value);                                                         \
        return Value;                                                                   \
    }

// A list class named Clase of items Item whose indexed property is Propiedad; Mensaje
// is the class name its range message gives.
#define BRL_LISTA_PROPIA(Clase, Item, Propiedad, Mensaje)                                       \
    class Clase : public ::brl::TbrlListaPropia<Item> {                                           \
    public:                                                                                       \
        Clase() : ::brl::TbrlListaPropia<Item>(Mensaje) {}                                        \
        Item& Get##Propiedad(int AIndex) { return Get(AIndex); }                                  \
        const Item& Get##Propiedad(int AIndex) const { return Get(AIndex); }                      \
        std::unique_ptr<Item> Set##Propiedad(int AIndex, std::unique_ptr<Item> AValue) {          \
            return Set(AIndex, std::move(AValue));                                                \
        }                                                                                         \
    }

namespace brl {

template <class T>
class TbrlListaPropia {
public:
    explicit TbrlListaPropia(const char* AClase) : FClase(AClase) {}
    TbrlListaPropia(const TbrlListaPropia&) = delete;
    TbrlListaPropia& operator=(const TbrlListaPropia&) = delete;

    // A new empty item, appended; the list keeps it.
    T& Add() {
        FItems.push_back(std::make_unique<T>());
        return *FItems.back();
    }
    T& Get(int AIndex) { return *FItems[Verifica(AIndex)]; }
    const T& Get(int AIndex) const { return *FItems[Verifica(AIndex)]; }
    // Puts AValue in place of the item at AIndex and hands that item back (dropping
    // the result releases it).
    std::unique_ptr<T> Set(int AIndex, std::unique_ptr<T> AValue) {
        size_t i = Verifica(AIndex);
        if (!AValue) throw std::invalid_argument(std::string("Error en ") + FClase + ": elemento vacío.");
        std::swap(FItems[i], AValue);
        return AValue;
    }
    int Count() const { return static_cast<int>(FItems.size()); }
    bool Empty() const { return FItems.empty(); }

    // Items in order, for range loops.
    class Iterador {
    public:
        using Base = typename std::vector<std::unique_ptr<T>>::const_iterator;
        explicit Iterador(Base b) : b_(b) {}
        T& operator*() const { return **b_; }
        Iterador& operator++() {
            ++b_;
            return *this;
        }
        bool operator!=(const Iterador& o) const { return b_ != o.b_; }

    private:
        Base b_;
    };
    Iterador begin() const { return Iterador(FItems.begin()); }
    Iterador end() const { return Iterador(FItems.end()); }

private:
    size_t Verifica(int AIndex) const {
        if (AIndex < 0 || AIndex >= Count())
            throw std::runtime_error(std::string("Error en ") + FClase + ": Index fuera de rango.");
        return static_cast<size_t>(AIndex);
    }

    const char* FClase;
    std::vector<std::unique_ptr<T>> FItems;
};

}  // namespace brl
