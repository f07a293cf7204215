#pragma once
// Ordered bag of named text parameters. Each entry is one line "name=value"; a
// parameter's precedence ("P" its own value, "U" the user's last capture) lives in a
// line of its own, "@Pre:" + name. Values never hold line breaks: they are stored
// with a separator sequence and read back with CR LF. Attached objects are shared.
#include <memory>
#include <string>
#include <vector>

namespace brl {

class TbrlParametrosCaptura {
public:
    TbrlParametrosCaptura();

    int Count() const { return static_cast<int>(FLista.size()); }
    std::string ParamsText() const { return GetParamsText(); }
    void SetParamsText(const std::string& Value);
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value) { FCaseSensitive = value; }
    const std::string& PrecedenciaDefault() const { return FPrecedenciaDefault; }
    void SetPrecedenciaDefault(const std::string& value) { FPrecedenciaDefault = value; }

    void SetParamValue(const std::string& AParamName, const std::string& AParamValue,
                       const std::string& APrecedencia = std::string());
    void SetParamPrecedencia(const std::string& AParamName, const std::string& APrecedencia);
    // Replaces a previously attached object; adds "name=" when the parameter is absent.
    void SetParamObject(const std::string& AParamName, std::shared_ptr<void> AObjeto);

    std::string GetParamName(int Index) const;
    std::string GetParamValue(const std::string& AParamName) const;
    std::string GetParamValue(int Index) const;
    std::string GetParamPrecedencia(const std::string& AParamName) const;
    std::string GetParamPrecedencia(int Index) const;
    std::shared_ptr<void> GetParamObject(const std::string& AParamName) const;
    std::shared_ptr<void> GetParamObject(int Index) const;
    bool ParamExists(const std::string& AParamName) const;
    // Removes the parameter's line; its precedence line stays.
    void DeleteParam(const std::string& AParamName);
    // Removes every line. Attached objects are shared, so either way the bag only
    // drops its references.
    void Clear(bool LiberarObjetos = true);

    std::string CalcParamDefault(const std::string& AParamName, const std::string& UltimoValorCapturado) const;

    // Lines in order, each followed by CR LF.
    std::string GetParamsText() const;

    // Writes the lines in Windows-1252. An empty bag writes nothing and returns false.
    bool SaveToFile(const std::string& AFileName, std::string& AMsgError) const;
    bool LoadFromFile(const std::string& AFileName);

private:
    struct Linea {
        std::string texto;    // "name=value", encoded
        bool tieneNombre = false;
        std::string nombre;   // what stands before the first "="
        std::string clave;    // nombre in upper case, for matching without regard to case
        std::shared_ptr<void> objeto;
    };

    static Linea NuevaLinea(std::string texto);
    int IndexOfName(const std::string& encodedName) const;
    void StoreLine(const std::string& encodedName, const std::string& encodedValue);
    void AddLines(const std::string& text);
    const Linea& LineAt(int Index) const;

    std::vector<Linea> FLista;
    std::string FPrecedenciaDefault = "U";
    bool FCaseSensitive = false;
};

}  // namespace brl
