#pragma once
// Registry operations (roots, keys by path, text, Boolean and integer values, key
// and value lists, deletion) over an XML settings file "ProgramData.xml": the
// machine-wide one in the common application-data folder (root "\LocalMachine\")
// and the per-user one in the user's local application-data folder (root
// "\CurrentUser\" + login name + "\").
//
// File format: an XML 1.0 document in UTF-8 whose document element is the root node
// name; a key is an element nested in its parent key's element; a value is an
// element holding its text. In element names blanks and characters not allowed in
// XML names become "_", and a path component that begins with a decimal digit is
// written as "_" + component + "_". Integers are decimal text, Booleans "1"/"0".
//
// Safety: a file that does not parse is kept beside itself under a new name before
// it is replaced by its backup (".~001~"), or by an empty document when there is no
// usable backup. When the file cannot be read for another reason the storage is
// read-only for the rest of the run, so a later write cannot wipe what it holds.
// Each write goes to a temporary file that replaces the old one, which is kept as
// the backup.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/xml/XmlDom.h"

namespace brl {

using TbrlRootKey = std::uint32_t;
inline constexpr TbrlRootKey kHKeyCurrentUser = 0x80000001u;
inline constexpr TbrlRootKey kHKeyLocalMachine = 0x80000002u;
// Access masks: full access (writable) and read access.
inline constexpr std::uint32_t kKeyAllAccess = 983103u;
inline constexpr std::uint32_t kKeyRead = 131097u;

// The XML file storage behind TxmlRegistry. Paths are normalised storage paths
// ("\LocalMachine\Software\_2024_").
class TbrlAppXMLFileStorage {
public:
    TbrlAppXMLFileStorage(std::string AFileName, std::string ARootNodeName);

    const std::string& FileName() const { return FFileName; }
    // Switches to another file (pending changes of the current one are written
    // first) and loads it.
    void SetFileName(const std::string& Value);
    const std::string& RootNodeName() const { return FRootNodeName; }

    bool ReadOnly() const { return FReadOnly || FFallaCarga; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    // Loading failed for a reason other than a damaged file: read-only for the run.
    bool FallaCarga() const { return FFallaCarga; }

    void Reload();
    // Writes the document (nothing when read-only or without a file name). Raises
    // TbrlException when the file cannot be written.
    void Flush();

    bool PathExists(const std::string& APath) const;
    bool IsFolder(const std::string& APath) const;
    bool ValueStored(const std::string& APath) const;
    // Empty when absent.
    std::string ReadValue(const std::string& APath) const;
    // Creates the elements along the path. Raises TbrlException for a value that XML
    // cannot hold or a path that runs into a value (or a value name that is a key).
    void WriteValue(const std::string& APath, const std::string& AValue);
    void DeleteSubTree(const std::string& APath);
    void DeleteValue(const std::string& APath);
    // Element names of the subkeys and of the values under a key.
    std::vector<std::string> FolderNames(const std::string& APath) const;
    std::vector<std::string> ValueNames(const std::string& APath) const;

    // The whole file text as Flush writes it.
    std::string XmlText() const;

    // Element name of a path component.
    static std::string ElementName(const std::string& AComponent);
    // File beside AFileName holding the previous version: ".xml" becomes ".~001~".
    static std::string BackupName(const std::string& AFileName);

private:
    std::string FFileName;
    std::string FRootNodeName;
    bool FReadOnly = false;
    bool FFallaCarga = false;
    xml::DocumentPtr FDoc;

    void NuevoDocumento();
    xml::NodePtr Raiz() const;
    xml::NodePtr Busca(const std::string& APath) const;
    void Recupera(const std::string& ADetalle);
};

class TxmlRegistry {
public:
    // The machine-wide file, root node "ProgramData".
    TxmlRegistry();
    TxmlRegistry(const std::string& aFileName, const std::string& aRootNodeName);
    ~TxmlRegistry();
    TxmlRegistry(const TxmlRegistry&) = delete;
    TxmlRegistry& operator=(const TxmlRegistry&) = delete;

    TbrlRootKey CurrentKey() const { return FCurrentKey; }
    const std::string& CurrentPath() const { return FCurrentPath; }
    TbrlAppXMLFileStorage& XmlStorage() const { return *FXmlStorage; }
    TbrlRootKey RootKey() const { return FRootKey; }
    void SetRootKey(TbrlRootKey Value);
    std::uint32_t Access() const { return FAccess; }
    void SetAccess(std::uint32_t Value);
    const std::string& CommonAppData() const { return FCommonAppData; }
    const std::string& LocalAppData() const { return FLocalAppData; }

    bool Exists() const;
    bool OpenKey(const std::string& Key, bool CanCreate);
    void CloseKey();

    void WriteString(const std::string& Name, const std::string& Value);
    std::string ReadString(const std::string& Name) const;
    void WriteBool(const std::string& Name, bool Value);
    bool ReadBool(const std::string& Name) const;
    void WriteInteger(const std::string& Name, int Value);
    int ReadInteger(const std::string& Name) const;

    // APath is a storage path, without the root prefix.
    bool KeyExists(const std::string& APath) const;
    bool ValueExists(const std::string& Name) const;
    void GetKeyNames(std::vector<std::string>& AList) const;
    void GetValueNames(std::vector<std::string>& AList) const;
    bool DeleteKey(const std::string& Key);
    bool DeleteValue(const std::string& Name);
    bool HasSubKeys() const;

    // Path normalisation: doubled backslashes made single, empty components dropped,
    // a component that begins with a decimal digit wrapped in "_".
    static std::string NormalizaRuta(const std::string& ARuta);

private:
    std::string FsCurrentKey;
    std::unique_ptr<TbrlAppXMLFileStorage> FXmlStorage;
    TbrlRootKey FCurrentKey = kHKeyLocalMachine;
    std::string FCurrentPath;
    TbrlRootKey FRootKey = kHKeyLocalMachine;
    std::uint32_t FAccess = kKeyAllAccess;
    bool FFlush = false;
    std::string FCommonAppData;
    std::string FLocalAppData;

    std::string RutaValor(const std::string& Name) const;
    void Escribe(const std::string& Name, const std::string& Value);
};

// The temporary folder, ending in a separator.
std::string DirTemporal();
// Shell folder 35 (common application data) and 28 (local application data); other
// numbers give the empty text.
std::string CarpetaEspecial(int ACarpeta);
std::string NombreUsuarioWindows();

}  // namespace brl
