#include "platform/ui/MessageService.h"
#include "platform/ui/ExceptionHandling.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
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

std::optional<std::string> IMessageService::ShowFolder(const FolderRequest& request) {
    QWidget* owner = nullptr;
    for (QObject* o = request.Owner; o && !owner; o = o->parent()) owner = qobject_cast<QWidget*>(o);
    QFileDialog dlg(owner ? owner->window() : nullptr, QString::fromStdString(request.Message),
                    QString::fromStdString(request.InitFolder));
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly);
    dlg.setOption(QFileDialog::DontUseNativeDialog);  // a title and an OK button of its own
    if (!request.Caption.empty()) dlg.setWindowTitle(QString::fromStdString(request.Caption));
    if (!request.Message.empty()) dlg.setLabelText(QFileDialog::LookIn, QString::fromStdString(request.Message));
    dlg.setLabelText(QFileDialog::FileName, QStringLiteral("Carpeta:"));
    dlg.setLabelText(QFileDialog::FileType, QStringLiteral("Tipo:"));
    dlg.setLabelText(QFileDialog::Accept, QStringLiteral("&Aceptar"));
    dlg.setLabelText(QFileDialog::Reject, QStringLiteral("Cancelar"));
    if (request.FolderCheck) {
        ui::Conecta(&dlg, &QFileDialog::currentChanged, &dlg, [&](const QString& path) {
            if (auto* box = dlg.findChild<QDialogButtonBox*>())
                if (QPushButton* ok = box->button(QDialogButtonBox::Open))
                    ok->setEnabled(request.FolderCheck(path.toStdString()));
        });
    }
    if (request.Left != 0 || request.Top != 0) {
        dlg.move(request.Left, request.Top);
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        dlg.move((area.width() - dlg.width()) / 2, (area.height() - dlg.height()) / 2);
    }
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    return dlg.selectedFiles().front().trimmed().toStdString();
}

std::optional<std::string> HeadlessMessageSink::ShowFolder(const FolderRequest& request) {
    std::optional<std::string> answer;
    {
        std::lock_guard lock(mutex_);
        folderRequests_.push_back(request);
        if (!folders_.empty()) {
            answer = folders_.front();
            folders_.pop_front();
        }
    }
    if (answer && request.FolderCheck && !request.FolderCheck(*answer)) return std::nullopt;
    return answer;
}

void HeadlessMessageSink::QueueFolder(std::optional<std::string> folder) {
    std::lock_guard lock(mutex_);
    folders_.push_back(std::move(folder));
}

std::vector<FolderRequest> HeadlessMessageSink::FolderRequests() const {
    std::lock_guard lock(mutex_);
    return folderRequests_;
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
    folders_.clear();
    folderRequests_.clear();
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
