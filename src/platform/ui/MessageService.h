#pragma once
// One service shows every message box of the desktop framework. Two implementations:
// real dialogs when a person sits at a display, and a sink that records each message
// and answers its default button (tests, programs started without a display). This
// header does not pull in Qt.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace brl::ui {

// A button of a message box: caption, component name and the result it returns.
struct MessageButton {
    int Index = 0;  // position in the caller's button table
    std::string Caption;
    std::string Name;
    int Result = 0;
};

// What a caller asks to show.
struct MessageRequest {
    QObject* Owner = nullptr;  // the resolved owner window; nullptr = the application
    int Type = 0;              // the caller's message type (0 warning .. 4 none)
    std::string Title;         // already resolved
    std::string Text;
    std::vector<MessageButton> Buttons;  // in display order
    int DefaultIndex = -1;               // Index of the default button (-1: none)
    int CancelIndex = -1;                // Index of the button Esc presses (-1: none)
    int HelpContext = 0;
    bool HasPosition = false;
    int Left = 0, Top = 0;
    // Result of the default button, of the Esc button when there is no default, else 0.
    int DefaultResult() const;
    int CancelResult() const;
};

// What a caller asks of the folder dialog.
struct FolderRequest {
    QObject* Owner = nullptr;
    std::string Caption;     // window title; empty keeps the dialog's own
    std::string Message;     // the text above the folders
    std::string InitFolder;  // selected when the dialog opens
    int Left = 0, Top = 0;   // position; 0 centres it
    // Whether a folder may be accepted (the OK button follows it); empty accepts any.
    std::function<bool(const std::string& folder)> FolderCheck;
};

class IMessageService {
public:
    virtual ~IMessageService() = default;
    // Shows the message and answers the result of the pressed button.
    virtual int Show(const MessageRequest& request) = 0;
    // Asks for a folder: the chosen folder's path, nullopt when cancelled. By default
    // the toolkit's folder dialog.
    virtual std::optional<std::string> ShowFolder(const FolderRequest& request);
};

// A message as the sink recorded it.
struct RecordedMessage {
    int Type = 0;
    std::string Title;
    std::string Text;
    std::vector<std::string> Captions;
    std::string DefaultCaption;  // empty when there is no default button
    std::string CancelCaption;
    int Result = 0;
};

// Records every message and answers the default button, or the next queued answer.
// Safe to use from several threads.
class HeadlessMessageSink : public IMessageService {
public:
    int Show(const MessageRequest& request) override;

    // The next message answers this result instead of its default one.
    void QueueAnswer(int result);
    // The folder dialog answers the queued folders in turn (nullopt cancels); without
    // one queued, or with a folder FolderCheck refuses, it is cancelled.
    std::optional<std::string> ShowFolder(const FolderRequest& request) override;
    void QueueFolder(std::optional<std::string> folder);
    std::vector<FolderRequest> FolderRequests() const;
    std::vector<RecordedMessage> Messages() const;
    std::size_t Count() const;
    RecordedMessage Last() const;  // an empty record when nothing was shown
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<RecordedMessage> messages_;
    std::deque<int> answers_;
    std::deque<std::optional<std::string>> folders_;
    std::vector<FolderRequest> folderRequests_;
};

// True when a QApplication runs on a platform a person can see (not "offscreen" or
// "minimal"): only then may a dialog wait for a person.
bool HayPantalla();

// The service in use. Without one set: the Qt service registered by the dialogs
// library when HayPantalla(), else a process-wide headless sink.
std::shared_ptr<IMessageService> MessageServiceActual();
void SetMessageService(std::shared_ptr<IMessageService> service);
// The service that shows real dialogs; registered once by the dialogs library.
void RegisterInteractiveMessageService(std::shared_ptr<IMessageService> service);
// The process-wide sink used when nothing else is set.
std::shared_ptr<HeadlessMessageSink> DefaultSink();

// Installs a sink for the life of the object and restores the previous service.
class ScopedMessageSink {
public:
    ScopedMessageSink();
    ~ScopedMessageSink();
    ScopedMessageSink(const ScopedMessageSink&) = delete;
    ScopedMessageSink& operator=(const ScopedMessageSink&) = delete;
    HeadlessMessageSink& operator*() { return *sink_; }
    HeadlessMessageSink* operator->() { return sink_.get(); }
    std::shared_ptr<HeadlessMessageSink> Sink() const { return sink_; }

private:
    std::shared_ptr<HeadlessMessageSink> sink_;
    std::shared_ptr<IMessageService> previous_;
};

// The application's title (dialog titles of type 4 and of the wrappers). Without one set:
// the QApplication's display name, else empty.
std::string TituloAplicacion();
void SetTituloAplicacion(const std::string& titulo);

}  // namespace brl::ui
