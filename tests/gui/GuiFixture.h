#pragma once

// A program directory of its own for each window test: the virtual printer libraries, the shipped language
// files and a Tessarin.ini, a hot folder, a free loopback port, and the real application started on it.

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <string>

#include "GuiSupport.h"
#include "gui/MainFrm.h"
#include "gui/StatusChangedEvent.h"
#include "gui/TessarinApp.h"
#include "gui/panes/PrintList.h"
#include "gui/panes/PrintPane.h"
#include "gui/panes/PropPane.h"
#include "gui/panes/PropertyGrid.h"
#include "support/JobFiles.h"
#include "support/LoopbackClient.h"
#include "support/PrinterHome.h"
#include "support/ProgramFiles.h"
#include "support/TestSupport.h"
#include "tessarin/RipHead.h"

namespace guitest {

// The run-time and configuration folders of the user, replaced for the whole test program so that the
// single-instance socket and the saved layout never meet a real Tessarin or another test program.
inline void IsolateUserFolders() {
    static QTemporaryDir folders;
    QDir(folders.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(folders.path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", (folders.path() + QStringLiteral("/runtime")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (folders.path() + QStringLiteral("/config")).toUtf8());
}

// A job of four planes with `height` lines of `byteperline` bytes whose stored colour is the plane count, so
// that the same bytes serve as a job file and as a TCP stream; square pixels, so that the previews in the
// screenshots have the job's proportions.
inline std::string JobBytes(uint32_t byteperline, uint32_t height) {
    RipHead head = testsupport::StreamHead(byteperline, height, 4);
    head.ydpi = head.xdpi;
    return testsupport::JobBytes(head, 4);
}

// Sends the job over loopback as a RIP does and closes the connection once every byte is on its way.
inline bool SendJob(uint16_t port, const std::string& bytes) {
    testsupport::LoopbackClient client(port);
    return client.Connected() && client.Send(bytes);
}

// Copies of the printer libraries: each test's are objects of their own, whatever an earlier test left
// loaded.
class ProgramDir : public testsupport::PrinterHome {
public:
    ProgramDir()
        : PrinterHome(testsupport::Install::Copy,
                      "PrinterSettingDll=VirtualPrinterSetting\nHotFolder=hot\n"
                      "HotFolderSettleMs=100\nHotFolderWaitMs=2000\n") {
        testsupport::InstallShippedLanguages(Path());
        SetPrinterSpeed(0);
    }

    void SetPrinterDll(const std::string& name) { m_printerDll = name; }
    // Raster lines per second the virtual printer takes; 0: as fast as it can.
    void SetPrinterSpeed(int linesPerSecond) {
        SetPrinterIni("[VirtualPrinter]\nOutputFolder=VirtualPrinterOutput\nLinesPerSecond=" +
                      std::to_string(linesPerSecond) + "\n");
    }
    std::filesystem::path WriteJob(const std::string& name, uint32_t byteperline, uint32_t height) const {
        const auto path = Path() / name;
        testsupport::WriteFile(path, JobBytes(byteperline, height));
        return path;
    }

    // Starts the application on this directory; the port is a free loopback port.
    std::unique_ptr<CTessarinApp> Start(CommandLine cl = {}) {
        WriteIni("PrinterDll=" + m_printerDll + "\n");
        cl.home = Path();
        m_port = testsupport::FreePort();
        cl.nPort = m_port;
        cl.nWebPort = 0;  // windows of tests side by side must not contend for the console's port
        auto app = std::make_unique<CTessarinApp>(cl);
        if (!app->InitInstance()) return nullptr;
        return app;
    }
    uint16_t Port() const { return m_port; }

private:
    std::string m_printerDll = "VirtualPrinter";
    uint16_t m_port = 0;
};

// The state column of a job's row, or an empty text when the job has no row.
inline QString StateOf(CPrintList* list, const std::shared_ptr<CPrintJob>& job) {
    const int row = list->RowOf(job.get());
    return row < 0 ? QString() : list->topLevelItem(row)->text(CPrintList::COLUMN_STATE);
}

inline QString ScheduleOf(CPrintList* list, const std::shared_ptr<CPrintJob>& job) {
    const int row = list->RowOf(job.get());
    return row < 0 ? QString() : list->topLevelItem(row)->text(CPrintList::COLUMN_SCHEDULE);
}

struct ChosenItem {
    bool found = false;
    bool checked = false;
    QString text;
};

// Answers the question before a printing job is cancelled with the button, once it is up (looked for until
// it is, for a few seconds); `asked` counts the questions answered.
inline void AnswerCancelQuestion(CMainFrame* frame, QMessageBox::StandardButton button,
                                 int* asked = nullptr) {
    auto* poll = new QTimer(frame);
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, frame, [frame, button, asked, poll, tries] {
        if (QMessageBox* box = frame->CancelQuestion()) {
            if (asked) ++*asked;
            poll->deleteLater();
            poll->stop();
            box->button(button)->click();
        } else if (++*tries > 500) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(10);
}

// A point of the list's viewport below every row: a right click there is on no row.
inline QPoint BelowTheRows(CPrintList* list) {
    return QPoint(10, list->viewport()->height() - 2);
}

// Opens the job list's context menu as a right click at the point does and chooses the item with the
// command id.
inline ChosenItem ChooseFromContextMenu(CPrintList* list, int32_t id, QPoint at = QPoint(10, 10)) {
    ChosenItem chosen;
    QTimer::singleShot(0, list, [&chosen, id] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        QAction* target = nullptr;
        for (QAction* action : menu->actions())
            if (action->data().toInt() == id) target = action;
        if (target && target->isEnabled()) {
            chosen = {true, target->isChecked(), target->text()};
            menu->setActiveAction(target);
        }
        menu->close();
        if (target && target->isEnabled()) target->trigger();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    return chosen;
}

inline void SelectOnly(CPrintList* list, const std::vector<std::shared_ptr<CPrintJob>>& jobs) {
    list->clearSelection();
    for (const auto& job : jobs) list->topLevelItem(list->RowOf(job.get()))->setSelected(true);
}

}  // namespace guitest
