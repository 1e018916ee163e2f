#pragma once

// The whole application as it runs: the one model (discovering devices and
// restoring the saved library), the main window on the system's desktop, the
// file choosers and the rule that closing the main window quits. The entry
// point makes one; so does a test that drives the real application.

#include "model/tavomodel.h"

#include <QObject>
#include <memory>

class MainWindow;
class Workspace;

// Tells the person in a window of its own that Vontaro runs already and its
// window does not answer: a start from the desktop shows no terminal, where
// the same line goes too. Returns once the message is closed.
void tellOtherRunningDoesNotAnswer(const QString &text);

class AppSession
{
public:
    // How devices are found and which desktop opens and reveals files; the
    // defaults are the running system's.
    explicit AppSession(TavoModel::DeviceDiscovery discovery = TavoModel::defaultDeviceDiscovery,
                        Workspace *workspace = nullptr);
    ~AppSession();
    AppSession(const AppSession &) = delete;
    AppSession &operator=(const AppSession &) = delete;

    TavoModel *model() const { return m_model.get(); }
    // Brings the main window back from the taskbar and to the front, as a
    // second start asked; `startupToken` is the token the desktop gave that
    // start (Wayland lets a window take the focus only with one).
    void comeForward(const QString &startupToken);
    MainWindow *window() const { return m_window.get(); }
    // The desktop session ends, or the system asks the program to end: the
    // window closes as its close button closes it (keeping its place for the
    // next start) and the program quits, without a question nobody would see.
    void endSession();

private:
    std::unique_ptr<TavoModel> m_model;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QObject> m_quitOnClose;
};
