#pragma once
// The folder-browse dialog: a caption, the text above the folders, the folder selected
// when it opens, its position and options; Execute answers whether a folder was chosen.
// The dialog is the message service's (the toolkit's folder dialog on a display, the
// headless sink's answer otherwise).
#include <cstdint>
#include <functional>
#include <set>
#include <string>

class QObject;

namespace brl {

enum class TShBrowseOption {
    sboBrowseForComputer,
    sboBrowseForPrinter,
    sboBrowseIncludeFiles,
    sboBrowseIncludeURLs,
    sboDontGoBelowDomain,
    sboEditBox,
    sboNewDialogStyle,
    sboNoNewFolderButton,
    sboReturnFSAncestors,
    sboReturnOnlyFSDirs,
    sboShareable,
    sboStatusText,
    sboUAHint,
    sboUseNewUI,
    sboValidate,
};
using TShBrowseOptions = std::set<TShBrowseOption>;

class TShBrowse {
public:
    TShBrowse();

    // The owner window (nullptr: the application).
    QObject* FBrowseWinHnd = nullptr;
    std::string Caption = "Browse for Folder";
    std::string InitFolder;
    int Left = 0, Top = 0;  // 0 centres the dialog
    std::string UserMessage = "Select folder";
    // Enables the OK button for a folder; empty accepts any.
    std::function<bool(TShBrowse& Sender, const std::string& Folder)> FolderCheck;

    const std::string& Folder() const { return FFolder; }
    int SelIconIndex() const { return FSelIconIndex; }
    const TShBrowseOptions& Options() const { return FOptions; }
    void SetOptions(const TShBrowseOptions& Value);
    // The dialog's flags of the options, one value OR-ed per option.
    std::uint32_t Flags() const { return FFlags; }
    static std::uint32_t FlagsDe(const TShBrowseOptions& Options);

    // False when the user cancels; otherwise Folder holds the chosen folder.
    bool Execute();
    // The network name of Folder; this platform has no network provider for local
    // folders, so it answers the provider's text for a folder that is not connected.
    std::string UNCFolder() const;
    // The text of a network provider's error code.
    static std::string TextoErrorUnc(int Codigo);

private:
    std::string FFolder;
    int FSelIconIndex = 0;
    TShBrowseOptions FOptions;
    std::uint32_t FFlags = 0;
};

}  // namespace brl
