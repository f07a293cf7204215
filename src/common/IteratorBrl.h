#pragma once
// Iterators over lists held elsewhere (not owned): an interface list (shared
// pointers) and an object list (owned objects or plain pointers). HasNext looks at
// the list's current count; Next gives nullptr when there is no next item.
#include <memory>
#include <vector>

namespace brl {

template <class T>
class IbrlInterfaceIterator {
public:
    virtual ~IbrlInterfaceIterator() = default;
    virtual bool HasNext() = 0;
    virtual std::shared_ptr<T> Next() = 0;
    virtual void Reset() = 0;
};

template <class T>
class TbrlInterfaceListIterator : public IbrlInterfaceIterator<T> {
public:
    explicit TbrlInterfaceListIterator(const std::vector<std::shared_ptr<T>>& AInterfaceList)
        : FInterfaceList(&AInterfaceList) {}
    bool HasNext() override { return FPosition < FInterfaceList->size(); }
    std::shared_ptr<T> Next() override { return HasNext() ? (*FInterfaceList)[FPosition++] : nullptr; }
    void Reset() override { FPosition = 0; }

private:
    const std::vector<std::shared_ptr<T>>* FInterfaceList;
    size_t FPosition = 0;
};

template <class T>
class IBrlIterator {
public:
    virtual ~IBrlIterator() = default;
    virtual bool HasNext() = 0;
    virtual T* Next() = 0;
    virtual void Reset() = 0;
};

template <class T>
class TbrlObjectListIterator : public IBrlIterator<T> {
public:
    explicit TbrlObjectListIterator(const std::vector<std::unique_ptr<T>>& AObjectList) : FOwned(&AObjectList) {}
    explicit TbrlObjectListIterator(const std::vector<T*>& AObjectList) : FPlain(&AObjectList) {}
    bool HasNext() override { return FPosition < Count(); }
    T* Next() override {
        if (!HasNext()) return nullptr;
        T* item = FOwned ? (*FOwned)[FPosition].get() : (*FPlain)[FPosition];
        ++FPosition;
        return item;
    }
    void Reset() override { FPosition = 0; }

private:
    size_t Count() const { return FOwned ? FOwned->size() : FPlain->size(); }
    const std::vector<std::unique_ptr<T>>* FOwned = nullptr;
    const std::vector<T*>* FPlain = nullptr;
    size_t FPosition = 0;
};

}  // namespace brl
