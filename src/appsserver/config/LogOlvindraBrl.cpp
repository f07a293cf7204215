#include "appsserver/config/LogOlvindraBrl.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "common/TextoAjenoBrl.h"
#include "platform/os/DateTime.h"
#include "platform/os/Encoding.h"
#include "platform/os/Folders.h"

namespace brl {

namespace {

std::mutex& FileLocksMutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, std::unique_ptr<std::mutex>>& FileLocks() {
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    return locks;
}

// One lock per file path, for the life of the process.
std::mutex& FileLock(const std::string& path) {
    std::lock_guard guard(FileLocksMutex());
    auto& slot = FileLocks()[path];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

// The server log's writer: one thread that appends the lines in the order given,
// started with the first line and ended (after the lines given) by Terminar.
struct Writer {
    std::mutex mutex;
    std::condition_variable work;  // a line, or the end
    std::condition_variable idle;  // nothing left to write
    std::deque<std::string> lines;
    bool writing = false;
    bool ended = false;  // lines are written by their caller from now on
    std::thread thread;

    ~Writer() { End(std::chrono::milliseconds(0)); }

    void Run() {
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [this] { return !lines.empty() || ended; });
            if (lines.empty()) break;
            std::string text = std::move(lines.front());
            lines.pop_front();
            writing = true;
            lock.unlock();
            try {
                TbrlLogOlvindra::EscribirLineaLog(text);
            } catch (...) {
            }
            lock.lock();
            writing = false;
            if (lines.empty()) idle.notify_all();
        }
        idle.notify_all();
    }

    bool Wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        return idle.wait_for(lock, timeout, [this] { return lines.empty() && !writing; });
    }

    // The lines given are written first (for at most `timeout`), then the thread ends.
    bool End(std::chrono::milliseconds timeout) {
        const bool done = Wait(timeout);
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        work.notify_all();
        if (thread.joinable()) thread.join();
        return done;
    }
};

std::map<std::string, bool>& Fallando();
std::mutex& StandardErrorMutex();

Writer& LogWriter() {
    // What the writer's thread uses is made before it, so a process that ends without
    // Terminar destroys those only after the writer has ended.
    FileLocksMutex();
    FileLocks();
    Fallando();
    StandardErrorMutex();
    static Writer w;
    return w;
}

enum class FileEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

FileEncoding DetectEncoding(std::FILE* f) {
    unsigned char bom[3] = {0, 0, 0};
    std::fseek(f, 0, SEEK_SET);
    std::size_t n = std::fread(bom, 1, 3, f);
    if (n >= 3 && bom[0] == 0xEF && bom[1] == 0xBB && bom[2] == 0xBF) return FileEncoding::Utf8;
    if (n >= 2 && bom[0] == 0xFF && bom[1] == 0xFE) return FileEncoding::Utf16LE;
    if (n >= 2 && bom[0] == 0xFE && bom[1] == 0xFF) return FileEncoding::Utf16BE;
    return FileEncoding::Ansi;
}

std::string Encode(const std::string& text, FileEncoding enc) {
    switch (enc) {
        case FileEncoding::Ansi: return os::Utf8ToAnsi(text);
        case FileEncoding::Utf8: return text;
        case FileEncoding::Utf16LE:
        case FileEncoding::Utf16BE: {
            std::string out;
            for (char16_t u : os::Utf8ToUtf16(text)) {
                char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
                if (enc == FileEncoding::Utf16LE) {
                    out += lo;
                    out += hi;
                } else {
                    out += hi;
                    out += lo;
                }
            }
            return out;
        }
    }
    return text;
}

std::string Stamp(const char* pattern) { return TDateTime::Now().Format(pattern); }

// Files that could not be written at their last append (under FileLocksMutex).
std::map<std::string, bool>& Fallando() {
    static std::map<std::string, bool> f;
    return f;
}

std::mutex& StandardErrorMutex() {
    static std::mutex m;
    return m;
}

// What a file could not take goes whole to standard error (the service's journal); the
// first failure after a write that went through comes with one line saying why.
void AStandardError(const std::string& ruta, const std::string& linea, int error, bool avisar) {
    std::string texto;
    if (avisar) texto = "olvindra: no se puede escribir en " + ruta + ": " + std::strerror(error) + "\n";
    for (std::size_t i = 0; i < linea.size(); ++i)
        if (!(linea[i] == '\r' && i + 1 < linea.size() && linea[i + 1] == '\n')) texto += linea[i];
    texto += "\n";
    std::lock_guard lock(StandardErrorMutex());
    const char* p = texto.data();
    std::size_t quedan = texto.size();
    while (quedan > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, quedan);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        quedan -= static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string TbrlLogOlvindra::CarpetaLog() { return os::SystemDriveFolder() + "/ServidorBrelanto"; }

bool TbrlLogOlvindra::AgregarLinea(const std::string& ARuta, const std::string& ALinea) {
    std::error_code ec;
    std::filesystem::path path(ARuta);
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::lock_guard lock(FileLock(ARuta));
    int error = 0;
    std::FILE* f = std::fopen(ARuta.c_str(), "a+b");
    bool ok = f != nullptr;
    if (!ok) error = errno;
    // The line's own breaks are its line ends; all else is data, escaped for the file's encoding.
    std::string linea;
    const bool abierto = f != nullptr;
    if (f) {
        const FileEncoding enc = DetectEncoding(f);
        linea = TextoEnLinea(ALinea, enc == FileEncoding::Ansi);
        std::string bytes = Encode(linea + "\r\n", enc);
        std::fseek(f, 0, SEEK_END);
        errno = 0;
        ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (!ok) error = errno;
        if (std::fclose(f) != 0 && ok) {
            ok = false;
            error = errno;
        }
    }
    bool avisar = false;
    {
        std::lock_guard guard(FileLocksMutex());
        bool& fallando = Fallando()[ARuta];
        avisar = !ok && !fallando;
        fallando = !ok;
    }
    if (!ok) AStandardError(ARuta, abierto ? linea : TextoEnLinea(ALinea, false), error ? error : EIO, avisar);
    return ok;
}

void TbrlLogOlvindra::EscribirLineaLog(const std::string& ATexto) {
    AgregarLinea(CarpetaLog() + "/" + ArchivoLog, Stamp("dd-mm-yyyy hh:nn:ss") + ": " + ATexto);
}

void TbrlLogOlvindra::RegistrarEnLogErrores(const std::string& AMensaje) {
    AgregarLinea(CarpetaLog() + "/" + ArchivoErrores, Stamp("dd-mm-yyyy") + ": " + AMensaje);
}

void TbrlLogOlvindra::RegistrarEnLogErrores(const std::vector<std::string>& AMensajes) {
    if (AMensajes.empty()) return;
    const std::string fecha = Stamp("dd-mm-yyyy") + ": ";
    std::string lineas;
    for (const auto& m : AMensajes) lineas += (lineas.empty() ? "" : SaltoPropio()) + fecha + m;
    AgregarLinea(CarpetaLog() + "/" + ArchivoErrores, lineas);
}

void TbrlLogOlvindra::RegistrarEnLog(const std::string& ATexto) {
    Writer& w = LogWriter();
    {
        std::lock_guard lock(w.mutex);
        if (!w.ended) {
            try {
                if (!w.thread.joinable()) w.thread = std::thread([&w] { w.Run(); });
                w.lines.push_back(ATexto);
                w.work.notify_one();
                return;
            } catch (...) {
                // No thread: written here.
            }
        }
    }
    try {
        EscribirLineaLog(ATexto);
    } catch (...) {
    }
}

std::string TbrlLogOlvindra::ValorEnLinea(std::string_view AValor, std::size_t AMaximo) {
    TbrlEscape e;
    e.Maximo = AMaximo;
    return EscapaTexto(AValor, e);
}

bool TbrlLogOlvindra::EsperarPendientes(std::chrono::milliseconds ATiempo) { return LogWriter().Wait(ATiempo); }

bool TbrlLogOlvindra::Terminar(std::chrono::milliseconds ATiempo) { return LogWriter().End(ATiempo); }

}  // namespace brl
