/*
 * Checks, stores and makes JPEG pictures through libjpeg's C interface. A picture holds its
 * compressed bytes, not its pixels: loading decodes them once to prove them good and learn the
 * size, and asking for pixels decodes them again. libjpeg's fatal errors leave the C code by
 * longjmp, land in the C++ function that called setjmp, and only there, once the library's memory
 * is released, become a TbrlException.
 */
#include "common/ImagenBrl.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <jpeglib.h>

#include "common/ExceptionBrl.h"

namespace brl {

namespace {

// libjpeg reports fatal errors through error_exit; jump back out of the C code.
struct ErrorJpeg {
    // Must stay the first member: libjpeg is handed a pointer to it, and SalidaError casts that
    // pointer back to the whole ErrorJpeg.
    jpeg_error_mgr mgr;
    std::jmp_buf salto;
    char mensaje[JMSG_LENGTH_MAX];
};

// Runs inside libjpeg, which does not expect this function to return. The text is formatted before
// the jump, while the library's error state is still at hand.
void SalidaError(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<ErrorJpeg*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->mensaje);
    std::longjmp(e->salto, 1);
}

// Warnings and traces go nowhere, so data that libjpeg only warns about still counts as decoded.
void SinMensajes(j_common_ptr, int) {}

[[noreturn]] void Falla(const char* operacion, const std::string& detalle) {
    throw TbrlException("Error en TbrlJpeg: la imagen JPEG no es válida.", 0, "TbrlJpeg", operacion, detalle);
}

// Decompresses the data into `destino`; false when the library gave up (its message in
// err.mensaje). Nothing of this frame is read after the longjmp back into it: what it
// changed after setjmp would have no defined value then.
bool Descomprime(jpeg_decompress_struct& cinfo, ErrorJpeg& err, const std::vector<std::uint8_t>& datos,
                 std::vector<std::uint8_t>& destino) {
    // Set before the decompressor is created, so that a failure of the creation itself also comes
    // back here.
    if (setjmp(err.salto)) return false;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, const_cast<unsigned char*>(datos.data()), static_cast<unsigned long>(datos.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Must come after the header is read, which sets its own default, and before the start, which
    // fixes the output size. A colour space libjpeg cannot turn into RGB ends in error_exit.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t fila = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
    // One block for all rows: at 10 pixels wide a row takes 30 bytes, and row 2 starts at byte 60.
    destino.assign(fila * cinfo.output_height, 0);
    // jpeg_read_scanlines itself advances output_scanline, which is both the loop's counter and
    // the row's place in the block.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW p = destino.data() + fila * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

// Decodes the data; fills size and, when pixels is given, the RGB pixels.
void Decodifica(const std::vector<std::uint8_t>& datos, int& ancho, int& alto, std::vector<std::uint8_t>* pixeles) {
    if (datos.empty()) Falla("LoadFromBytes", "sin datos");
    // Zeroed, so that jpeg_destroy_decompress finds nothing to free if creation failed.
    jpeg_decompress_struct cinfo{};
    ErrorJpeg err{};
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = SalidaError;
    err.mgr.emit_message = SinMensajes;
    std::vector<std::uint8_t> local;
    if (!Descomprime(cinfo, err, datos, pixeles ? *pixeles : local)) {
        const std::string m = err.mensaje;
        // Released before Falla, which throws and would skip it.
        jpeg_destroy_decompress(&cinfo);
        Falla("LoadFromBytes", m);
    }
    ancho = static_cast<int>(cinfo.output_width);
    alto = static_cast<int>(cinfo.output_height);
    jpeg_destroy_decompress(&cinfo);
}

}  // namespace

void TbrlJpeg::Clear() {
    FDatos.clear();
    FWidth = 0;
    FHeight = 0;
}

// The members change only after a full decode, so bad data leaves the earlier picture in place.
void TbrlJpeg::LoadFromBytes(const std::vector<std::uint8_t>& ADatos) {
    int ancho = 0, alto = 0;
    Decodifica(ADatos, ancho, alto, nullptr);
    FDatos = ADatos;
    FWidth = ancho;
    FHeight = alto;
}

std::vector<std::uint8_t> TbrlJpeg::DecodeRgb() const {
    std::vector<std::uint8_t> rgb;
    if (Empty()) return rgb;
    int ancho = 0, alto = 0;
    Decodifica(FDatos, ancho, alto, &rgb);
    return rgb;
}

TbrlJpeg TbrlJpeg::FromRgb(int AWidth, int AHeight, const std::vector<std::uint8_t>& ARgb, int AQuality) {
    // The pixel count must match exactly: 4 x 2 needs 24 bytes. The product is taken in size_t to
    // keep large sizes from overflowing an int.
    if (AWidth <= 0 || AHeight <= 0 || ARgb.size() != static_cast<size_t>(AWidth) * AHeight * 3)
        throw TbrlException("Error en TbrlJpeg: tamaño de imagen no válido.", 0, "TbrlJpeg", "FromRgb", "");
    jpeg_compress_struct cinfo{};
    ErrorJpeg err{};
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = SalidaError;
    unsigned char* salida = nullptr;
    unsigned long tam = 0;
    if (setjmp(err.salto)) {
        std::string m = err.mensaje;
        jpeg_destroy_compress(&cinfo);
        std::free(salida);
        Falla("FromRgb", m);
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &salida, &tam);
    cinfo.image_width = static_cast<JDIMENSION>(AWidth);
    cinfo.image_height = static_cast<JDIMENSION>(AHeight);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so it is set first; they also reset the quality, so
    // that comes after.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, AQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t fila = static_cast<size_t>(AWidth) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW p = const_cast<std::uint8_t*>(ARgb.data()) + fila * cinfo.next_scanline;
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    // Writes out the last bytes and sets salida and tam to their final values, so the copy has to
    // follow it. The buffer comes from malloc and is ours to free.
    jpeg_finish_compress(&cinfo);
    TbrlJpeg r;
    r.FDatos.assign(salida, salida + tam);
    r.FWidth = AWidth;
    r.FHeight = AHeight;
    jpeg_destroy_compress(&cinfo);
    std::free(salida);
    return r;
}

}  // namespace brl
