#pragma once
// The picture lists of the desktop windows, filled at creation with the pictures named
// "BRL_" + name from the program's picture resources (16 and 32 pixels).
#include <string>
#include <vector>

#include <QIcon>
#include <QPixmap>

namespace brl {

enum TIconSizeBrl { isz16, isz32, isz72, isz48, isz64, isz80 };
int PixelesIconSize(TIconSizeBrl Size);

// One picture at its size; a null pixmap when there is none. Raises "Error al cargar la
// librería BrlRes.dll" when the pictures are not in the program.
QPixmap CargaIconoBrl(const std::string& Nombre, TIconSizeBrl Size);
// How many times the picture resources were looked up (once per process).
int CargasBibliotecaBrl();

class TbrlImgLst {
public:
    TbrlImgLst();
    virtual ~TbrlImgLst() = default;
    TIconSizeBrl ISize = isz16;
    int Width() const { return PixelesIconSize(ISize); }
    int Height() const { return Width(); }
    int Count() const { return static_cast<int>(FImagenes.size()); }
    QPixmap Pixmap(int Index) const;
    QIcon Icon(int Index) const;
    // The resource name at that index; past the last picture "Brelanto".
    std::string GetIconBrlName(int Index) const;

protected:
    virtual void LeerLista() = 0;
    // Adds the picture by name; raises "Error al cargar la imagen: "name"" on failure.
    void Agrega(const std::string& Nombre);
    // Keeps an index free for a picture the program does not ship.
    void Reserva(int Hasta);
    std::vector<std::string> FBrlResNames;
    std::vector<QPixmap> FImagenes;
};

class TbrlImgLst16 : public TbrlImgLst {
public:
    TbrlImgLst16();
    static constexpr int kTotal = 324;
    static constexpr int kCalcBtn = 254;

protected:
    void LeerLista() override;
};

class TbrlImgLst32 : public TbrlImgLst {
public:
    TbrlImgLst32();
    static constexpr int kTotal = 247;

protected:
    void LeerLista() override;
};

class TbrlEdtImgLst16 : public TbrlImgLst {
public:
    TbrlEdtImgLst16();

protected:
    void LeerLista() override;
};

class TbrlSelImgLst16 : public TbrlImgLst {
public:
    TbrlSelImgLst16();

protected:
    void LeerLista() override;
};

}  // namespace brl
