#include "gui/TessarinApp.h"

#include <QApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#ifdef Q_OS_WIN
#include <QWinEventNotifier>
#endif
#include <QStandardPaths>

#include "app/PrintServices.h"
#include "base/Trace.h"
#include "engine/JobHistory.h"
#include "gui/GuiHost.h"
#include "gui/MainFrm.h"
#include "gui/PostedCallEvent.h"
#include "gui/QtPath.h"
#include "gui/StatusChangedEvent.h"
#include "gui/panes/PropPane.h"
#include "maint/AdjustmentSession.h"
#include "platform/DebugOutput.h"
#include "platform/PathText.h"
#include "platform/ProgramDirectory.h"
#include "platform/SignalSet.h"

namespace {

CTessarinApp* g_app = nullptr;

// The running instance is found through a lock file and a local socket, both in the user's runtime folder.
QString InstanceFolder() {
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) runtime = QDir::tempPath();
    const QString folder = runtime + QStringLiteral("/tessarin");
    QDir().mkpath(folder);
    return folder;
}

QString InstanceSocketName() {
    return InstanceFolder() + QStringLiteral("/MainWnd");
}

// The event loop hears of a signal set's signals: a readable descriptor here, a set event on Windows (where
// the console's Ctrl+C and close arrive as SIGINT and SIGTERM).
template <typename Slot>
std::unique_ptr<QObject> WatchSignals(const platform::SignalSet& set, Slot slot) {
#ifdef Q_OS_WIN
    auto notifier = std::make_unique<QWinEventNotifier>(reinterpret_cast<Qt::HANDLE>(set.Native()));
    QObject::connect(notifier.get(), &QWinEventNotifier::activated, notifier.get(), slot);
#else
    auto notifier = std::make_unique<QSocketNotifier>(set.Native(), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), slot);
#endif
    return notifier;
}

void PostToFrame(CMainFrame* frame, std::function<void(CMainFrame&)> call) {
    QCoreApplication::postEvent(frame, new CPostedCallEvent(std::move(call)));
}

}  // namespace

CTessarinApp::CTessarinApp(CommandLine commandLine, Clock::time_point processStart)
    : m_commandLine(std::move(commandLine)), m_processStart(processStart) {
    g_app = this;
}

CTessarinApp::~CTessarinApp() {
    ExitInstance();
    m_frame.reset();
    if (g_app == this) g_app = nullptr;
}

CTessarinApp* CTessarinApp::Instance() {
    return g_app;
}

CPropPane* CTessarinApp::GetPropPane() const {
    return m_frame ? m_frame->PropPane() : nullptr;
}

std::filesystem::path CTessarinApp::GetFirstDocument() const {
    return m_frame ? m_frame->DocumentPath() : std::filesystem::path();
}

bool CTessarinApp::BrowseToFolder(const std::filesystem::path& folder) {
    if (m_frame) m_frame->BrowseToFolder(folder);
    return true;
}

bool CTessarinApp::InitInstance() {
    TraceLine("应用程序初始化");
    QGuiApplication::setDesktopFileName(QStringLiteral("tessarin"));
    if (!m_commandLine.home.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(m_commandLine.home, ec)) {
            std::fprintf(stderr, "Tessarin: the program directory %s does not exist\n",
                         platform::PathText(m_commandLine.home).c_str());
            m_exitStatus = 2;
            return false;
        }
        platform::SetProgramDirectory(std::filesystem::absolute(m_commandLine.home));
    }
    // The window of this user first: a second window hands over to it. Only then the program directory,
    // which a headless service may hold.
    if (HandOverToRunningInstance()) return false;
    std::string lockError;
    m_directoryLock =
        CPrintServices::LockProgramDirectory(platform::ProgramDirectory(), "the window program", lockError);
    if (!lockError.empty()) {
        std::fprintf(stderr, "Tessarin: %s\n", lockError.c_str());
        m_exitStatus = 2;
        return false;
    }
    ListenForOtherInstances();

    const std::filesystem::path programDirectory = platform::ProgramDirectory();
    const CLayoutValues startLayout(m_commandLine.nXCopies, m_commandLine.nXSpacing, m_commandLine.nYCopies,
                                    m_commandLine.nYSpacing);
    m_frame = std::make_unique<CMainFrame>(programDirectory / "Tessarin.ini", startLayout);
    m_frame->RestoreLayout();
    m_frame->ReloadLanguage();
    // Read before the services start: every row then is of an earlier run, none of a job arriving now.
    const CTessarinConfig startConfig = CTessarinConfig::Load(programDirectory);
    m_frame->ShowEarlierJobs(programDirectory / CJobHistory::kFileName, startConfig.hotFolder);
    // Opened before the engine and the server exist, as a file given to the window always has been.
    if (!m_commandLine.jobFiles.empty())
        m_frame->OpenDocument(m_commandLine.jobFiles.front());
    else
        m_frame->ShowStartFolders(startConfig.hotFolder.empty() ? programDirectory : startConfig.hotFolder);

    m_frame->show();
    m_startupMs = std::chrono::duration<double, std::milli>(Clock::now() - m_processStart).count();
    TraceLine("主窗口已显示: %.1f ms after the process started", m_startupMs);

    StartServices();
    return true;
}

void CTessarinApp::StartServices() {
    m_config = CTessarinConfig::Load(platform::ProgramDirectory());
    CMainFrame* frame = m_frame.get();
    CAdjustmentSession::Listener listener;
    listener.message = [frame](const std::string& text) {
        PostToFrame(frame, [text](CMainFrame& f) { f.ReportMessage(ReportSource::Printer, text); });
    };
    listener.adjustingChanged = [frame](bool adjusting) {
        PostToFrame(frame, [adjusting](CMainFrame& f) { f.OnAdjustingChanged(adjusting); });
    };
    listener.stored = [frame](const CAdjustmentSession::Stored& stored) {
        const int feed = stored.feed.value_or(0), bid = stored.bid.value_or(0);
        PostToFrame(frame, [feed, bid](CMainFrame& f) { f.OnAdjustmentStored(feed, bid); });
    };
    m_adjustment = std::make_unique<CAdjustmentSession>(m_config.programDirectory, m_config.printerDllPath,
                                                        std::move(listener));
    m_host = std::make_unique<CGuiHost>(*frame, frame->PropPane()->Layout(), m_adjustment.get());
    m_services = std::make_unique<CPrintServices>(m_config, *m_host);

    // Told, not fatal: the operator may fix Tessarin.ini or put the library in place and restart.
    std::string error;
    if (!m_services->CheckPrinterLibrary(error)) {
        m_startupProblem = error;
        frame->ReportMessage(ReportSource::Printer, "The printer library cannot be used: " + error);
        frame->SetPrinterLibraryProblem(error);
    }
    m_services->StartEngine();
    if (!m_services->StartServer(m_commandLine.nPort, error)) {
        if (m_startupProblem.empty()) m_startupProblem = error;
        frame->ReportMessage(ReportSource::Network, "The TCP print server is not running: " + error);
    }
    const int32_t webPort = m_commandLine.nWebPort >= 0 ? m_commandLine.nWebPort : m_config.nWebPort;
    if (!m_services->StartWebConsole(webPort, CPrintServices::PageFolder(m_config.programDirectory), error))
        frame->ReportMessage(ReportSource::Network, "The web console is not running: " + error);
    frame->SetAdjustment(m_adjustment.get());
    frame->SetServices(m_services.get());
    frame->OnQueueChanged();
}

int CTessarinApp::ExitInstance() {
    if (m_frame) {
        m_frame->SetServices(nullptr);
        m_frame->SetAdjustment(nullptr);
    }
    if (m_services) {
        TraceLine("应用程序退出: 停止打印服务");
        m_services->Stop();
        m_services.reset();
    }
    m_host.reset();
    m_adjustment.reset();
    if (m_frame) m_frame->SaveLayout();
    if (m_instanceServer) {
        m_instanceServer->close();
        m_instanceServer.reset();
    }
    m_instanceLock = {};
    m_directoryLock = {};
    return 0;
}

bool CTessarinApp::HandOverToRunningInstance() {
    m_instanceLock = platform::InstanceLock::Take("MainWnd", InstanceFolder().toStdU16String());
    if (!m_instanceLock.HeldByAnother()) return false;
    TraceLine("Tessarin 已在运行: 显示它的窗口");
    QLocalSocket socket;
    socket.connectToServer(InstanceSocketName());
    if (!socket.waitForConnected(2000)) return true;
    QByteArray request("show\n");
    if (!m_commandLine.jobFiles.empty())
        request += "open " +
                   PathToQString(std::filesystem::absolute(m_commandLine.jobFiles.front())).toUtf8() + "\n";
    socket.write(request);
    socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(2000);
    return true;
}

void CTessarinApp::ListenForOtherInstances() {
    m_instanceServer = std::make_unique<QLocalServer>();
    m_instanceServer->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(InstanceSocketName());  // left by a run that did not end cleanly
    if (!m_instanceServer->listen(InstanceSocketName())) {
        TraceLine("cannot listen for other instances: %s",
                  m_instanceServer->errorString().toUtf8().constData());
        return;
    }
    connect(m_instanceServer.get(), &QLocalServer::newConnection, this, &CTessarinApp::OnOtherInstance);
}

void CTessarinApp::OnOtherInstance() {
    while (QLocalSocket* socket = m_instanceServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            const QList<QByteArray> lines = socket->readAll().split('\n');
            socket->deleteLater();
            if (!m_frame) return;
            m_frame->Raise();
            for (const QByteArray& line : lines)
                if (line.startsWith("open "))
                    m_frame->OpenDocument(QStringToPath(QString::fromUtf8(line.mid(5))));
        });
    }
}

int CTessarinApp::Run(int argc, char** argv, CommandLine commandLine, Clock::time_point processStart) {
    // SIGINT and SIGTERM close the window like the operator does, so the job being printed is cancelled and
    // the services end in order. They are read in the event loop; the set is made before QApplication,
    // whose threads inherit the blocked signals.
    platform::SignalSet termination = platform::SignalSet::Termination();
    // As for the headless service: a closed standard output must not end the program, and SIGHUP (a
    // terminal closed under a window started from it, or log rotation) opens the trace file again and the
    // window stays.
    platform::SignalSet::IgnoreBrokenPipe();
    platform::SignalSet hangup = platform::SignalSet::Hangup();
    QApplication application(argc, argv);
    std::unique_ptr<QObject> signalNotifier;
    if (termination) {
        signalNotifier = WatchSignals(termination, [&termination] {
            termination.Take();
            TraceLine("signal: closing the window");
            // Whoever sent it has decided: no question, the jobs are cancelled as at any shut-down.
            if (CTessarinApp* app = Instance(); app && app->MainFrame()) app->MainFrame()->CloseUnasked();
            QApplication::quit();
        });
    }
    std::unique_ptr<QObject> hangupNotifier;
    if (hangup) {
        hangupNotifier = WatchSignals(hangup, [&hangup] {
            hangup.Take();
            TraceLine("SIGHUP: 重新打开跟踪文件");
            platform::ReopenDebugOutput();
        });
    }
    QApplication::setOrganizationName(QStringLiteral("QMRTV"));
    QApplication::setApplicationName(QStringLiteral("Tessarin"));
    CTessarinApp app(std::move(commandLine), processStart);
    if (!app.InitInstance()) return app.m_exitStatus;
    const int status = QApplication::exec();
    app.ExitInstance();
    signalNotifier.reset();
    hangupNotifier.reset();
    return status;
}
