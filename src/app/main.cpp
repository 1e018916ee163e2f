#include "localization/applocalizer.h"
#include "platform/allocator.h"
#include "platform/appfolders.h"
#include "platform/display.h"
#include "platform/endrequests.h"
#include "platform/errors.h"
#include "platform/singleinstance.h"
#include "ui/shell/appsession.h"
#include "ui/shell/mainwindow.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

bool set(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value;
}

} // namespace

int main(int argc, char **argv)
{
    allocator::keepLargeBlocksInHeaps();
    // Without a display Qt aborts with a long message about platform plugins;
    // one plain line says what is wrong, in the interface's language. A
    // platform chosen explicitly (offscreen, vnc…) is left to Qt.
    switch (display::choose(display::Environment::current(), display::socketAnswers)) {
    case display::Choice::none:
        std::fputs(qPrintable(AppLocalizer::display(
                       u"Vontaro potrzebuje ekranu graficznego: nie znaleziono działającego ekranu Wayland ani X11 (uruchom program w sesji pulpitu)."_s) + u'\n'),
                   stderr);
        return 1;
    case display::Choice::wayland:
        // X is gone or stale; Qt would try it first in some desktops.
        qputenv("QT_QPA_PLATFORM", "wayland");
        break;
    case display::Choice::asConfigured:
        break;
    }
    // One program at a time writes the library: a second start brings the
    // first one's window to the front and ends here, before it shows anything.
    std::unique_ptr<SingleInstance> instance;
    try {
        instance = std::make_unique<SingleInstance>(AppFolders::applicationSupport());
    } catch (const TavoError &) {
        // No data folder: nothing of the library can be kept, nor guarded.
    }
    if (instance && instance->claim() == SingleInstance::Claim::otherRunning) {
        if (instance->askOwnerToComeForward(SingleInstance::startupToken()))
            return 0;
        const QString text = AppLocalizer::display(
            u"Vontaro jest już uruchomiony, ale jego okno nie odpowiada. Zamknij tamten program i spróbuj ponownie."_s);
        std::fputs(qPrintable(text + u'\n'), stderr);
        // A start from the desktop shows no terminal: the person is told in a window as well.
        QApplication app(argc, argv);
        QApplication::setWindowIcon(QIcon(u":/icons/app.svg"_s));
        tellOtherRunningDoesNotAnswer(text);
        return 1;
    }
    // Tracks play through FFmpeg, which reads every format the library holds.
    if (!set("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Vontaro"_s);
    // The desktop entry's name: Wayland desktops find the program's icon and
    // name through it, and X11 ones through the window class (the
    // application's name, the entry's StartupWMClass).
    QGuiApplication::setDesktopFileName(QStringLiteral(VONTARO_APP_ID));
    QApplication::setWindowIcon(QIcon(u":/icons/app.svg"_s));

    // Listening before the window is built lets a second start connect at
    // once; it is answered when the event loop runs, with the window there.
    const bool listening = instance && instance->listen();
    AppSession session;
    if (listening)
        QObject::connect(instance.get(), &SingleInstance::comeForwardRequested, session.window(),
                         [&session](const QString &token) { session.comeForward(token); });
    // A logout or shutdown ends the program as closing its window does,
    // without a question nobody would see.
    EndRequests endRequests;
    QObject::connect(&endRequests, &EndRequests::requested, session.window(), [&session] { session.endSession(); });
    session.window()->show();
    return app.exec();
}
