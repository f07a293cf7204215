#pragma once
// The Qt side of the message boxes: the dialog built at run time and the service that
// shows it. Tests build the dialog to look at it without showing it.
#include <memory>
#include <string>

#include <QDialog>

#include "common/ui/DialogsSpBrl.h"
#include "platform/ui/MessageService.h"

namespace brl {

class TMessageForm : public QDialog {
public:
    explicit TMessageForm(QWidget* parent);
    void SetCancelResult(int r) { FCancelResult = r; FHasCancel = true; }
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    int FCancelResult = 0;
    bool FHasCancel = false;
};

// Builds the dialog (not shown). Owner: the form it belongs to, or nullptr.
TMessageForm* CreaDlgMensaje(QWidget* AOwner, const std::string& Msg, int DlgType, const std::string& Titulo,
                             TBotonesDlgSp Buttons, int DefaultIdx, int CancelIdx);

// Shows the real dialog, modally.
class TQtMessageService : public ui::IMessageService {
public:
    int Show(const ui::MessageRequest& request) override;
};

// Registers TQtMessageService as the service used when a display is present.
void RegistraDialogosQt();

}  // namespace brl
