#pragma once
// Packs files and folders into a ZIP file and unpacks them. Every operation answers
// true on success; on failure it answers false with the reason in MsgError.
#include <string>
#include <vector>

namespace brl {

class TbrlFileZipper {
public:
    // AInput: a file or a folder (its whole content, names relative to it). The ZIP
    // file itself is never packed. An existing ZIP file is replaced when AOverwrite,
    // otherwise the input is added to it.
    bool ZipFile(const std::string& AInput, const std::string& AZipFile, std::string& MsgError, bool AOverwrite);
    // Lines "name=path": every path's file, in list order, under its file name.
    bool ZipFiles(const std::vector<std::string>& AFiles, const std::string& AZipFile, std::string& MsgError,
                  bool AOverwrite);
    // Extracts every entry into AOutputFolder, replacing files of the same names.
    // Entry names that are absolute or hold ".." are refused before anything is written.
    bool ExtractContents(const std::string& AZipFile, const std::string& AOutputFolder, std::string& MsgError);
    // Extracts one entry (by its name in the archive) into AOutputFolder.
    bool UnZipFile(const std::string& AZipFile, const std::string& AEntry, std::string& MsgError,
                   const std::string& AOutputFolder);
};

}  // namespace brl
