// pelvaro: the payroll library application. Started by the apps server with the
// arguments of one job; it shows nothing and waits for nobody: messages go to a
// recording sink and to standard error, and the outcome is the exit code.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "common/ui/AplicacionBrl.h"
#include "payrolllib/LibPagosNoApp.h"
#include "platform/db/Connection.h"
#include "platform/report/Functions.h"
#include "platform/ui/MessageService.h"
#include "reports/FuncionesRBBrl.h"

namespace {

// Every message box answers its default button at once, and its text goes to
// standard error.
class TbrlMensajesError : public brl::ui::HeadlessMessageSink {
public:
    int Show(const brl::ui::MessageRequest& r) override {
        std::cerr << r.Title << ": " << r.Text << std::endl;
        return HeadlessMessageSink::Show(r);
    }
};

// Qt's own notices (no runtime folder, fonts) would reach the apps server's error log
// with the program's messages: only its errors go to standard error.
void MensajesQt(QtMsgType tipo, const QMessageLogContext&, const QString& texto) {
    if (tipo == QtCriticalMsg || tipo == QtFatalMsg) std::cerr << texto.toStdString() << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    // A run never outlives the process that started it: an apps server that was killed
    // runs the job again at its next start, and this run would only hold its payments.
    // The apps server names itself (BRL_PID_OLVINDRA), so that one that ended before
    // this line is seen too.
    const char* servidor = std::getenv("BRL_PID_OLVINDRA");
    const pid_t padre = servidor && *servidor ? static_cast<pid_t>(std::atol(servidor)) : ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != padre) return 100;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    if ((!x || !*x) && (!w || !*w)) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qInstallMessageHandler(MensajesQt);
    int codigo = 100;
    try {
        std::vector<std::string> args(argv, argv + argc);
        int qargc = 1;
        // Its net hands what escapes a window's event to the runner's exception hook.
        brl::TbrlAplicacion app(qargc, argv);
        brl::ui::SetMessageService(std::make_shared<TbrlMensajesError>());
        brl::reports::RegistraFuncionesRB(brl::report::FunctionRegistry::Global());
        codigo = brl::TbrlLibPagosNoApp().Run(args);
        // The job is done and its databases are closed. The engine is shut down (its
        // lock and trace files go) and the process ends here: tearing down Qt would
        // first load the font configuration only to release it, and the engine's
        // memory would be unmapped block by block, for a process that is ending.
        brl::db::ShutdownClient();
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
        // The quick exit skips the leak checker's own check at the end: it runs here
        // (what it finds ends the process with its report and a failure code).
        __lsan_do_leak_check();
#endif
        std::_Exit(codigo);
    } catch (const std::exception& e) {
        std::cout << "Exception: " << e.what() << std::endl;
        codigo = 100;
    }
    return codigo;
}
