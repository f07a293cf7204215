#pragma once
// Observers of changes to the values of a settings registry.
#include <memory>
#include <string>

namespace brl {

class IbrlRegistryObserver {
public:
    virtual ~IbrlRegistryObserver() = default;
    // Path of the key, name of the value written and its element id.
    virtual void RegistryChanged(const std::string& ACurrentPath, const std::string& AName, int AElementoId) = 0;
};

class IbrlRegistrySubject {
public:
    virtual ~IbrlRegistrySubject() = default;
    virtual void RegisterObserver(const std::shared_ptr<IbrlRegistryObserver>& AObserver) = 0;
    virtual void RemoveObserver(const std::shared_ptr<IbrlRegistryObserver>& AObserver) = 0;
    virtual void NotifyObservers(const std::string& AName) = 0;
};

// Four text operations of a registry, texts kept as blob values.
class IbrlRegistry {
public:
    virtual ~IbrlRegistry() = default;
    virtual bool OpenKey(const std::string& Key, bool CanCreate) = 0;
    virtual void WriteString(const std::string& Name, const std::string& Value, bool Guardar) = 0;
    virtual std::string ReadString(const std::string& Name) = 0;
    virtual bool DeleteValue(const std::string& Name) = 0;
};

}  // namespace brl
