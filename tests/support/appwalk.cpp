/*
 * Drives the whole application the way a user would, for end-to-end tests. The constructor points
 * HOME, the XDG folders and both QSettings user paths at the walk's own home folder, sends every
 * online service to a loopback server, and removes the spacing between cover searches. start
 * builds an AppSession and shows its main window; the helpers then click buttons, trigger actions
 * by title, drop files, answer file dialogs and save screenshots. Most helpers pump the event loop
 * through waitUntil or settle, so that work posted back to the main thread is done before the next
 * check. quit and the destructor wait for the network and file pools before flushing settings, and
 * the destructor then restores HOME.
 */
#include "support/appwalk.h"

#include "media/coversearch.h"
#include "model/modeltasks.h"
#include "model/tavomodel.h"
#include "platform/appfolders.h"
#include "platform/defaults.h"
#include "platform/http.h"
#include "ui/kit/kit.h"
#include "ui/library/covercache.h"
#include "ui/shell/appsession.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/sidebar.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDropEvent>
#include <QMimeData>
#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

void setVariable(const char *name, const QString &value)
{
    // The folder is created before the variable names it, so anything that reads the variable
    // finds an existing folder; the final 1 makes setenv replace a value that is already set.
    QDir().mkpath(value);
    setenv(name, value.toUtf8().constData(), 1);
}

} // namespace

AppWalk::AppWalk()
{
    EXPECT_TRUE(m_home.isValid());
    // qgetenv gives a null array when HOME is unset; the destructor relies on that to unset HOME
    // rather than set it to an empty string.
    m_savedHome = qgetenv("HOME");
    // Everything the application finds through the home folder (the file
    // dialogs' first folder, the settings, Application Support, caches) lives
    // in this one, set before anything of the walk reads the settings.
    setVariable("HOME", home());
    setVariable("XDG_CONFIG_HOME", homePath(u".config"_s));
    setVariable("XDG_DATA_HOME", homePath(u".local/share"_s));
    setVariable("XDG_CACHE_HOME", homePath(u".cache"_s));
    // Both the native and the INI format are redirected, so settings land under the walk's home
    // whichever format is used.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, homePath(u".config"_s));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, homePath(u".config"_s));
    Defaults::reload();
    AppFolders::setApplicationSupportOverride(QString());
    // Every online service answers from the loopback server; nothing reaches the internet.
    ServiceBase::setThemeGallery(m_server.base());
    ServiceBase::setMusicBrainz(m_server.base());
    ServiceBase::setCoverArtArchive(m_server.base());
    // The spacing of searches is a courtesy to the public service; the loopback one needs none.
    CoverSearch::shared().resetForTesting();
    CoverSearch::shared().setTimingForTesting({std::chrono::milliseconds(0), std::chrono::milliseconds(10)});
}

AppWalk::~AppWalk()
{
    // Other visible top-level windows, such as dialogs left open, are closed first; settle then
    // runs their close events before the session is destroyed.
    if (m_session) {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top != window() && top->isVisible())
                top->close();
        settle();
        m_session.reset();
    }
    // Requests and file work still under way end while the server is still there.
    ModelTasks::networkPool()->waitForDone(60'000);
    ModelTasks::filePool()->waitForDone(60'000);
    // Runs on the main thread whatever the finished pool jobs posted back, before the settings are
    // flushed.
    settle();
    Defaults::flush();
    ServiceBase::reset();
    CoverSearch::shared().resetForTesting();
    // A null saved value means HOME was unset at construction, so it is unset again rather than
    // left pointing at the walk's home.
    if (m_savedHome.isNull())
        unsetenv("HOME");
    else
        setenv("HOME", m_savedHome.constData(), 1);
}

QString AppWalk::home() const { return m_home.path(); }

QString AppWalk::homePath(const QString &relative) const { return QDir(home()).filePath(relative); }

QString AppWalk::settingsFile() const { return homePath(u".config/Vontaro/Vontaro.conf"_s); }

void AppWalk::usePalette(bool dark) { QApplication::setPalette(dark ? kit::darkPalette() : kit::lightPalette()); }

void AppWalk::start()
{
    // ASSERT_* in a void function returns at once, so a second start leaves the running session
    // untouched.
    ASSERT_FALSE(m_session) << "the application is already running";
    // A new start reads the settings from the file, as a new process would.
    Defaults::reload();
    // The device lister always returns an empty list, so the session never sees any device.
    m_session = std::make_unique<AppSession>([] { return QList<Device>(); }, &m_workspace);
    window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    // start returns only after the model's first refresh has ended, or fails once waitUntil runs
    // out of time.
    ASSERT_TRUE(waitUntil([&] { return !model()->refreshing(); }));
}

void AppWalk::quit()
{
    ASSERT_TRUE(m_session);
    ASSERT_TRUE(waitIdle());
    // The close button of the window: the application quits from its event loop.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    window()->close();
    watchdog.start(10'000);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "closing the main window did not quit";
    // The session is destroyed only after exec has returned, and then the pools are drained just
    // as in the destructor.
    m_session.reset();
    ModelTasks::networkPool()->waitForDone(60'000);
    ModelTasks::filePool()->waitForDone(60'000);
    settle();
    Defaults::flush();
}

TavoModel *AppWalk::model() const { return m_session ? m_session->model() : nullptr; }

MainWindow *AppWalk::window() const { return m_session ? m_session->window() : nullptr; }

void AppWalk::goTo(Section section)
{
    ASSERT_TRUE(window());
    SectionButton *button = window()->sidebar()->button(section);
    ASSERT_TRUE(button && button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    // The section must change synchronously inside the click; settle then runs what the switch
    // posted.
    ASSERT_EQ(model()->section(), section);
    settle();
}

QAction *AppWalk::action(const QString &polishTitle) const { return window() ? window()->action(polishTitle) : nullptr; }

void AppWalk::trigger(const QString &polishTitle)
{
    QAction *a = action(polishTitle);
    ASSERT_TRUE(a) << qPrintable(polishTitle);
    ASSERT_TRUE(a->isEnabled()) << qPrintable(polishTitle);
    a->trigger();
}

void AppWalk::press(const QKeySequence &keys)
{
    ASSERT_TRUE(window());
    window()->activateWindow();
    // Key events reach the window like a user's only once it is active, so key presses wait for
    // activation first.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window()));
    QTest::keySequence(window(), keys);
}

void AppWalk::chooseLanguage(const QString &code)
{
    static const QMap<QString, QString> titles{
        {u"pl"_s, u"Polski"_s}, {u"en"_s, u"English"_s}, {u"system"_s, u"Zgodnie z systemem"_s}};
    ASSERT_TRUE(titles.contains(code));
    QSignalSpy rebuilt(window(), &MainWindow::rebuilt);
    // Computed before the trigger: the window is expected to rebuild only if the stored language,
    // or "system" when none is stored, differs from the chosen one. The count check covers a
    // rebuild already signalled during the trigger.
    const bool changes = Defaults::string(u"appLanguage"_s).value_or(u"system"_s) != code;
    trigger(titles.value(code));
    if (changes) {
        ASSERT_TRUE(rebuilt.count() > 0 || rebuilt.wait(10'000));
    }
    settle();
}

QList<QWidget *> AppWalk::topLevels() const
{
    QList<QWidget *> tops;
    // The main window comes first, so index 0 is it whenever it is visible.
    if (window() && window()->isVisible())
        tops.append(window());
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top != window() && top->isVisible())
            tops.append(top);
    return tops;
}

QAbstractButton *AppWalk::button(const QString &text) const
{
    for (QAbstractButton *b : visible<QAbstractButton>()) {
        QString shown = b->text();
        // Removing '&' drops mnemonic markers, so "&Zapisz" matches "Zapisz". A button also
        // matches by its tooltip, and the first match found is the one returned.
        shown.remove(u'&');
        if (shown == text || b->toolTip() == text)
            return b;
    }
    return nullptr;
}

void AppWalk::click(const QString &text)
{
    QAbstractButton *b = button(text);
    ASSERT_TRUE(b) << "no button " << qPrintable(text);
    ASSERT_TRUE(b->isEnabled()) << "button disabled: " << qPrintable(text);
    QTest::mouseClick(b, Qt::LeftButton);
}

bool AppWalk::chooseItem(QComboBox *combo, const QString &text)
{
    if (!combo || combo->findText(text) < 0)
        return false;
    combo->setFocus();
    // Home followed by Down presses changes the item as keyboard input would; at most count()
    // steps are taken, so the loop ends even if the text is never reached.
    QTest::keyClick(combo, Qt::Key_Home);
    for (int step = 0; step < combo->count() && combo->currentText() != text; ++step)
        QTest::keyClick(combo, Qt::Key_Down);
    // What was chosen may rebuild the window, this combo box with it.
    const bool reached = combo->currentText() == text;
    settle();
    return reached;
}

bool AppWalk::drop(QWidget *target, const QStringList &paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    mime.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // A real drag stops when the enter event is refused, so no move or drop is sent in that case.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

bool AppWalk::answerFileDialog(const QString &path, int ms)
{
    QFileDialog *dialog = waitForDialog<QFileDialog>(ms);
    if (!dialog)
        return false;
    const QFileInfo info(path);
    // As a person does: go to the folder that holds it, name it, press the accept button.
    dialog->setDirectory(info.absolutePath());
    dialog->selectFile(info.fileName());
    if (auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s))
        name->setText(info.fileName());
    auto *box = dialog->findChild<QDialogButtonBox *>();
    // Starts from the first button, then takes any AcceptRole button instead; if several have that
    // role, the last one wins.
    QPushButton *accept = box ? qobject_cast<QPushButton *>(box->buttons().value(0)) : nullptr;
    for (QAbstractButton *b : box ? box->buttons() : QList<QAbstractButton *>())
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
            accept = qobject_cast<QPushButton *>(b);
    // Accepting may delete the dialog; the QPointer becomes null then, and the wait below treats
    // that as closed.
    QPointer<QFileDialog> open(dialog);
    if (accept && accept->isEnabled())
        QTest::mouseClick(accept, Qt::LeftButton);
    else
        QMetaObject::invokeMethod(dialog, "accept");
    return waitUntil([&] { return !open || !open->isVisible(); }, ms);
}

bool AppWalk::cancelFileDialog(int ms)
{
    QFileDialog *dialog = waitForDialog<QFileDialog>(ms);
    if (!dialog)
        return false;
    QPointer<QFileDialog> open(dialog);
    // Escape rejects the dialog, just as a user cancelling would.
    QTest::keyClick(dialog, Qt::Key_Escape);
    return waitUntil([&] { return !open || !open->isVisible(); }, ms);
}

bool AppWalk::waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    // done is checked before the clock, so a condition that already holds returns true even when
    // ms is 0.
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents does not run deferred deletes, so deleteLater objects are destroyed here
        // explicitly and a check on a QPointer sees them gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

bool AppWalk::waitIdle(int ms) const
{
    return waitUntil(
        [&] {
            TavoModel *m = model();
            // Without a model there is nothing to wait for; otherwise all four activity flags must
            // be clear.
            return !m || (!m->busy() && !m->refreshing() && !m->inspectingCollection() && !m->ejecting());
        },
        ms);
}

void AppWalk::settle()
{
    // Five rounds, because handling one batch of events can post more.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

QString AppWalk::screenshotFolder()
{
    const QString folder = QStringLiteral(VONTARO_BUILD_DIR "/screenshots/walk");
    QDir().mkpath(folder);
    return folder;
}

QString AppWalk::grab(const QString &name, QWidget *widget) const
{
    QWidget *shown = widget ? widget : window();
    // The covers of the albums shown are decoded off the main thread: the picture waits for them.
    waitUntil([] { return CoverCache::shared().pending() == 0; }, 10'000);
    settle();
    const QString path = screenshotFolder() + u'/' + name + u".png"_s;
    // A failed save is reported, but the path is still returned so the test can carry on.
    EXPECT_TRUE(shown && shown->grab().save(path)) << qPrintable(path);
    return path;
}
