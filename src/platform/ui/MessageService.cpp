#include "platform/ui/MessageService.h"

#include <QGuiApplication>
#include <QString>

namespace brl::ui {

namespace {

std::mutex gMutex;
std::shared_ptr<IMessageService> gService;
std::shared_ptr<IMessageService> gInteractive;
std::shared_ptr<HeadlessMessageSink> gDefaultSink;
std::string gTitulo;
bool gTituloSet = false;

const MessageButton* FindButton(const std::vector<MessageButton>& buttons, int index) {
    for (const auto& b : buttons)
        if (b.Index == index) return &b;
    return nullptr;
}

}  // namespace

int MessageRequest::DefaultResult() const {
    if (const auto* b = FindButton(Buttons, DefaultIndex)) return b->Result;
    return CancelResult();
}

int MessageRequest::CancelResult() const {
    if (const auto* b = FindButton(Buttons, CancelIndex)) return b->Result;
    return 0;
}

int HeadlessMessageSink::Show(const MessageRequest& request) {
    RecordedMessage m;
    m.Type = request.Type;
    m.Title = request.Title;
    m.Text = request.Text;
    for (const auto& b : request.Buttons) {
        m.Captions.push_back(b.Caption);
        if (b.Index == request.DefaultIndex) m.DefaultCaption = b.Caption;
        if (b.Index == request.CancelIndex) m.CancelCaption = b.Caption;
    }
    std::lock_guard lock(mutex_);
    if (!answers_.empty()) {
        m.Result = answers_.front();
        answers_.pop_front();
    } else {
        m.Result = request.DefaultResult();
    }
    messages_.push_back(m);
    return m.Result;
}

void HeadlessMessageSink::QueueAnswer(int result) {
    std::lock_guard lock(mutex_);
    answers_.push_back(result);
}

std::vector<RecordedMessage> HeadlessMessageSink::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::size_t HeadlessMessageSink::Count() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
}

RecordedMessage HeadlessMessageSink::Last() const {
    std::lock_guard lock(mutex_);
    return messages_.empty() ? RecordedMessage{} : messages_.back();
}

void HeadlessMessageSink::Clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
    answers_.clear();
}

bool HayPantalla() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return false;
    const QString p = QGuiApplication::platformName();
    return p != QLatin1String("offscreen") && p != QLatin1String("minimal");
}

std::shared_ptr<HeadlessMessageSink> DefaultSink() {
    std::lock_guard lock(gMutex);
    if (!gDefaultSink) gDefaultSink = std::make_shared<HeadlessMessageSink>();
    return gDefaultSink;
}

std::shared_ptr<IMessageService> MessageServiceActual() {
    {
        std::lock_guard lock(gMutex);
        if (gService) return gService;
        if (gInteractive && HayPantalla()) return gInteractive;
    }
    return DefaultSink();
}

void SetMessageService(std::shared_ptr<IMessageService> service) {
    std::lock_guard lock(gMutex);
    gService = std::move(service);
}

void RegisterInteractiveMessageService(std::shared_ptr<IMessageService> service) {
    std::lock_guard lock(gMutex);
    gInteractive = std::move(service);
}

ScopedMessageSink::ScopedMessageSink() : sink_(std::make_shared<HeadlessMessageSink>()) {
    std::lock_guard lock(gMutex);
    previous_ = gService;
    gService = sink_;
}

ScopedMessageSink::~ScopedMessageSink() {
    std::lock_guard lock(gMutex);
    gService = previous_;
}

std::string TituloAplicacion() {
    {
        std::lock_guard lock(gMutex);
        if (gTituloSet) return gTitulo;
    }
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::applicationDisplayName().toStdString();
    return {};
}

void SetTituloAplicacion(const std::string& titulo) {
    std::lock_guard lock(gMutex);
    gTitulo = titulo;
    gTituloSet = true;
}

}  // namespace brl::ui
