#include "ui/shell/appsession.h"

#include "platform/workspace.h"
#include "ui/coverflow/coverflowwindow.h"
#include "ui/shell/filechoosers.h"
#include "ui/shell/mainwindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// Closing the main window quits, also while a Cover Flow window is open. The
// window may refuse the close (while work runs): whether it went is seen
// once the event has reached it, so that a refused close does not ask every
// other window (Cover Flow) to close as a quit would.
class QuitOnClose : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close) {
            QTimer::singleShot(0, qApp, [window = QPointer<QWidget>(qobject_cast<QWidget *>(watched))] {
                if (!window || !window->isVisible())
                    QCoreApplication::quit();
            });
        }
        return false;
    }
};

} // namespace

AppSession::AppSession(TavoModel::DeviceDiscovery discovery, Workspace *workspace)
{
    // The one model of the application: it restores the saved library in the
    // background and follows the volumes being mounted and unmounted.
    m_model = std::make_unique<TavoModel>(std::move(discovery), true);
    m_window = std::make_unique<MainWindow>(m_model.get(), workspace ? workspace : &Workspace::system());
    filechoosers::install(m_model.get(), m_window.get());
    m_quitOnClose = std::make_unique<QuitOnClose>();
    m_window->installEventFilter(m_quitOnClose.get());
}

void AppSession::endSession()
{
    m_window->closeForSessionEnd();
}

void AppSession::comeForward(const QString &startupToken)
{
    // Qt's Wayland platform hands the token in this variable to the
    // compositor with the next activation, and then forgets it.
    if (!startupToken.isEmpty() && QGuiApplication::platformName() == u"wayland"_s)
        qputenv("XDG_ACTIVATION_TOKEN", startupToken.toUtf8());
    MainWindow *window = m_window.get();
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

AppSession::~AppSession()
{
    if (m_window)
        m_window->removeEventFilter(m_quitOnClose.get());
    // A Cover Flow window still open reads this model: it goes first.
    if (CoverFlowWindow *flow = CoverFlowWindow::current(); flow && flow->model() == m_model.get()) {
        flow->close();
        delete flow;
    }
    // The window reads the model to its end.
    m_window.reset();
    m_model.reset();
}

void tellOtherRunningDoesNotAnswer(const QString &text)
{
    // The program's only window: its loop is the process's only one.
    QMessageBox box(QMessageBox::Warning, u"Vontaro"_s, text, QMessageBox::Ok);
    box.exec();
}
