#include "common/ui/ShBrowseU.h"

#include "platform/ui/MessageService.h"

namespace brl {

namespace {
constexpr int kErrorNotConnected = 2250;
}

TShBrowse::TShBrowse() = default;

std::uint32_t TShBrowse::FlagsDe(const TShBrowseOptions& Options) {
    std::uint32_t f = 0;
    for (TShBrowseOption o : Options) {
        switch (o) {
            case TShBrowseOption::sboBrowseForComputer: f |= 0x1000; break;
            case TShBrowseOption::sboBrowseForPrinter: f |= 0x2000; break;
            case TShBrowseOption::sboBrowseIncludeFiles: f |= 0x4000; break;
            case TShBrowseOption::sboBrowseIncludeURLs: f |= 0x80; break;
            case TShBrowseOption::sboDontGoBelowDomain: f |= 0x2; break;
            case TShBrowseOption::sboEditBox: f |= 0x10; break;
            case TShBrowseOption::sboNewDialogStyle:
            case TShBrowseOption::sboUseNewUI: f |= 0x40; break;
            case TShBrowseOption::sboReturnFSAncestors: f |= 0x8; break;
            case TShBrowseOption::sboReturnOnlyFSDirs: f |= 0x1; break;
            case TShBrowseOption::sboShareable: f |= 0x8000; break;
            case TShBrowseOption::sboStatusText: f |= 0x4; break;
            case TShBrowseOption::sboValidate: f |= 0x20; break;
            case TShBrowseOption::sboNoNewFolderButton:
            case TShBrowseOption::sboUAHint: break;
        }
    }
    return f;
}

void TShBrowse::SetOptions(const TShBrowseOptions& Value) {
    FOptions = Value;
    FFlags = FlagsDe(Value);
}

bool TShBrowse::Execute() {
    ui::FolderRequest r;
    r.Owner = FBrowseWinHnd;
    r.Caption = Caption;
    r.Message = UserMessage;
    r.InitFolder = InitFolder;
    r.Left = Left;
    r.Top = Top;
    if (FolderCheck)
        r.FolderCheck = [this](const std::string& folder) {
            FFolder = folder;
            return FolderCheck(*this, folder);
        };
    auto elegida = ui::MessageServiceActual()->ShowFolder(r);
    if (!elegida) return false;
    std::string f = *elegida;
    const auto b = f.find_first_not_of(" \t");
    f = b == std::string::npos ? std::string() : f.substr(b, f.find_last_not_of(" \t") - b + 1);
    FFolder = f;
    FSelIconIndex = 0;
    return true;
}

std::string TShBrowse::UNCFolder() const { return TextoErrorUnc(kErrorNotConnected); }

std::string TShBrowse::TextoErrorUnc(int Codigo) {
    switch (Codigo) {
        case 50: return "UNC name not supported";
        case 234: return "Buffer too small";
        case 1200: return "Invalid path";
        case 1201: return "No connection";
        case 1203: return "Unrecognised path";
        case 1208: return "Network error";
        case 1222: return "Network unavailable";
        case 2250: return "Not connected";
        default: return "Unknown Error : " + std::to_string(Codigo);
    }
}

}  // namespace brl
