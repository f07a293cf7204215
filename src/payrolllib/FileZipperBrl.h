#pragma once
// Packs files and folders into a ZIP file and unpacks them (libzip). Every operation
// answers true on success; on failure it answers false with the reason in MsgError.
#include <cstdint>
#include <string>
#include <vector>

namespace brl {

class TbrlFileZipper {
public:
    // What one extraction may unpack: MaxExtractedBytes in all and, once it passes
    // 1 MiB, no more than MaxRatio times the archive's own size. The sizes an archive
    // claims are checked before anything is written, the bytes unpacked as they come.
    std::uint64_t MaxExtractedBytes = std::uint64_t(1) << 30;
    double MaxRatio = 100;

    // AInput: a file or a folder (its whole content, names relative to it). The ZIP
    // file itself is never packed. An existing ZIP file is replaced when AOverwrite,
    // otherwise the input is added to it (the archive is written again whole, under
    // another name, and then takes the place of the old one).
    bool ZipFile(const std::string& AInput, const std::string& AZipFile, std::string& MsgError, bool AOverwrite);
    // Every listed file, in list order, under its file name. A line is a file's path,
    // or "name=path" (the path is what follows the first "="); a line that names an
    // existing file as a whole is always taken as a path, "=" or not.
    bool ZipFiles(const std::vector<std::string>& AFiles, const std::string& AZipFile, std::string& MsgError,
                  bool AOverwrite);
    // Extracts every entry into AOutputFolder, replacing files of the same names.
    // Every entry is checked before anything is written (names that are absolute or
    // hold "..", encryption, compression, the bounds above), each is unpacked into a
    // private folder (in AOutputFolder, or beside it when it is still to be made) with
    // its checksum and size verified, and only
    // when all are sound do they take their places: a refused or damaged archive leaves
    // nothing behind.
    bool ExtractContents(const std::string& AZipFile, const std::string& AOutputFolder, std::string& MsgError);
    // Extracts one entry (by its name in the archive) into AOutputFolder, as above.
    bool UnZipFile(const std::string& AZipFile, const std::string& AEntry, std::string& MsgError,
                   const std::string& AOutputFolder);

    // The system's error number (errno) of the last operation's failure when the system
    // caused it (a disk without room: ENOSPC), else 0.
    int ErrorSistema() const { return FErrorSistema; }

private:
    int FErrorSistema = 0;
};

}  // namespace brl
