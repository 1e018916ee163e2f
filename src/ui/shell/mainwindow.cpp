#include "ui/shell/mainwindow.h"

#include "localization/applocalizer.h"
#include "model/tavomodel.h"
#include "platform/defaults.h"
#include "platform/windowplace.h"
#include "platform/workspace.h"
#include "ui/kit/keyboard.h"
#include "ui/kit/kit.h"
#include "ui/library/librarypage.h"
#include "ui/shell/inspector.h"
#include "ui/shell/pages.h"
#include "ui/shell/sidebar.h"
#include "ui/shell/transferbar.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// A one-pixel line in the separator colour between the columns.
QWidget *divider(Qt::Orientation orientation, QWidget *parent)
{
    auto *line = new QWidget(parent);
    if (orientation == Qt::Vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, kit::separator(parent->palette()));
    line->setPalette(pal);
    return line;
}

QString storedLanguage()
{
    return Defaults::string(u"appLanguage"_s).value_or(u"system"_s);
}

// The place one step on from `at` in a ring of `count`, forward or back; from
// nowhere (a negative `at`), the first or the last.
qsizetype stepped(qsizetype at, qsizetype count, bool forward)
{
    if (at < 0)
        return forward ? 0 : count - 1;
    return (at + (forward ? 1 : count - 1)) % count;
}

// Gives `widget` the keyboard and brings it into view in every scrolled area
// it lies in, innermost first. Focus the window moves itself (Tab from outside
// a scrolled page, Shift+Tab from below it, F6) would otherwise land on a
// control scrolled out of sight, its ring cut away with it.
void focusInView(QWidget *widget, Qt::FocusReason reason)
{
    widget->setFocus(reason);
    for (QWidget *w = widget->parentWidget(); w && !w->isWindow(); w = w->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(w))
            area->ensureWidgetVisible(widget);
}

} // namespace

MainWindow::MainWindow(TavoModel *model, Workspace *workspace, QWidget *parent)
    : QMainWindow(parent), m_model(model), m_workspace(workspace)
{
    kit::installKeyboardRules();
    m_openingSize = kit::fittedToScreen(defaultSize, this);
    resize(m_openingSize);
    // Where it was left at the last start, on the screens there are now.
    if (const std::optional<windowplace::Saved> saved = windowplace::load(QString::fromLatin1(geometryKey))) {
        setGeometry(windowplace::placedOnScreens(saved->geometry, QMargins(0, kit::assumedTitleBar, 0, 0)));
        if (saved->maximized)
            setWindowState(windowState() | Qt::WindowMaximized);
        else
            m_restoredGeometry = saved->geometry;
        m_placed = true;
    }
    m_coverFlowShown = model->showCoverFlow();

    // The refresh button sits at the end of the menu bar rather than on a
    // toolbar row of its own, which would take the height the inspector needs.
    m_refreshTool = new QAction(this);
    auto *refresh = new QToolButton(this);
    refresh->setDefaultAction(m_refreshTool);
    refresh->setAutoRaise(true);
    refresh->setIconSize({16, 16});
    menuBar()->setCornerWidget(refresh, Qt::TopRightCorner);
    m_refreshTool->setObjectName(u"Odśwież urządzenie"_s);
    connect(m_refreshTool, &QAction::triggered, model, &TavoModel::refresh);

    // Every view opens and reveals through this desktop; when nothing answers
    // the status line says what could not be opened. A late answer may come
    // after the model is gone.
    m_workspace->setFailureHandler([model = QPointer<TavoModel>(model)](Workspace::Failure failure, const QString &target) {
        if (!model)
            return;
        model->setStatus(failure == Workspace::Failure::open
                             ? u"Nie udało się otworzyć: %1"_s.arg(target)
                             : u"Nie udało się pokazać w menedżerze plików: %1"_s.arg(target));
    });

    build();

    // F6 and Shift+F6 move between the sidebar, the page and the inspector,
    // as in Qt's and GTK's own applications; F10 opens the first menu.
    auto *nextRegion = new QShortcut(QKeySequence(Qt::Key_F6), this);
    connect(nextRegion, &QShortcut::activated, this, [this] { moveToRegion(true); });
    auto *previousRegion = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6), this);
    connect(previousRegion, &QShortcut::activated, this, [this] { moveToRegion(false); });
    auto *menus = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menus, &QShortcut::activated, this, [this] {
        if (!m_menus.isEmpty())
            menuBar()->setActiveAction(m_menus.first()->menuAction());
    });
    m_focusFollower = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (const auto region = regionOf(now))
            m_lastInRegion[int(*region)] = now;
    });

    for (auto signal : {&TavoModel::busyChanged, &TavoModel::deviceChanged, &TavoModel::queuedChanged,
                        &TavoModel::tracksChanged, &TavoModel::objectWillChange})
        connect(model, signal, this, &MainWindow::updateActions);
    connect(model, &TavoModel::sectionChanged, this, &MainWindow::showPage);
    connect(model, &TavoModel::alertChanged, this, &MainWindow::showAlert);
    connect(model, &TavoModel::busyChanged, this, &MainWindow::closeIfDone);
    connect(model, &TavoModel::alertChanged, this, &MainWindow::closeIfDone);
    connect(model, &TavoModel::openAlbumChanged, this, [this] {
        followSheet<TavoModel::OptionalAlbum>("openAlbum", m_model->openAlbum(), [this] { m_model->setOpenAlbum(std::nullopt); },
                                              [this] { return sheets::albumDetail(m_model, *m_model->openAlbum(), this); });
    });
    connect(model, &TavoModel::coverLookupChanged, this, [this] {
        followSheet<TavoModel::OptionalAlbum>("coverLookup", m_model->coverLookup(), [this] { m_model->setCoverLookup(std::nullopt); },
                                              [this] { return sheets::coverSearch(m_model, *m_model->coverLookup(), this); });
    });
    connect(model, &TavoModel::openThemeChanged, this, [this] {
        followSheet<TavoModel::OptionalTheme>("openTheme", m_model->openTheme(), [this] { m_model->setOpenTheme(std::nullopt); },
                                              [this] { return sheets::themeDetail(m_model, *m_model->openTheme(), this); });
    });
    connect(model, &TavoModel::showCoverFlowChanged, this, [this] {
        const bool shown = m_model->showCoverFlow();
        if (shown && !m_coverFlowShown)
            sheets::presentCoverFlow(m_model);
        m_coverFlowShown = shown;
    });
    connect(model, &TavoModel::coverFlowRaiseRequested, this, [this] { sheets::presentCoverFlow(m_model); });
    showAlert();
}

MainWindow::~MainWindow()
{
    // Focus moves while the widgets go; this window is no longer one to follow it.
    disconnect(m_focusFollower);
    m_workspace->setFailureHandler({});
}

void MainWindow::build()
{
    m_builtLanguage = storedLanguage();
    // Qt's own texts (file choosers, text field menus) follow the language too.
    AppLocalizer::applyQtTranslations();
    setWindowTitle(kit::tr(u"Vontaro"_s));
    m_refreshTool->setIcon(kit::symbolIcon(u"arrow.clockwise"_s, kit::primaryText(palette()), 18));
    m_refreshTool->setText(kit::tr(u"Odśwież urządzenie"_s));
    m_refreshTool->setToolTip(kit::tr(u"Odśwież urządzenie"_s));

    auto *content = new QWidget(this);
    // Controls use the system blue as their accent, whatever the desktop's.
    QPalette accented = palette();
    accented.setColor(QPalette::Highlight, kit::blue(palette()));
    content->setPalette(accented);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_sidebar = new Sidebar(m_model, content);
    connect(m_sidebar, &Sidebar::languageChosen, this, &MainWindow::chooseLanguage);
    row->addWidget(m_sidebar);
    row->addWidget(divider(Qt::Vertical, content));

    m_column = new QWidget(content);
    m_column->setAutoFillBackground(true);
    m_column->setBackgroundRole(QPalette::Base);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_page = pages::make(m_model->section(), m_model, m_column);
    column->addWidget(m_page, 1);
    column->addWidget(divider(Qt::Horizontal, m_column));
    m_miniPlayer = pages::miniPlayer(m_model, m_column);
    if (m_miniPlayer)
        column->addWidget(m_miniPlayer);
    m_transferBar = new TransferBar(m_model, m_column);
    column->addWidget(m_transferBar);
    row->addWidget(m_column, 1);

    m_inspectorDivider = divider(Qt::Vertical, content);
    row->addWidget(m_inspectorDivider);
    m_inspector = new Inspector(m_model, m_workspace, content);
    row->addWidget(m_inspector);

    QWidget *old = takeCentralWidget();
    setCentralWidget(content);
    if (old)
        old->deleteLater();

    buildMenus();
    // The menu bar sits inside the window here, so it counts within the
    // smallest height rather than on top of it.
    content->setMinimumSize(minimumContentSize.width(),
                            minimumContentSize.height() - menuBar()->sizeHint().height());
    showPage();
    updateActions();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing the window ends the program. Work still running (a transfer, a
    // theme or cover written to the device, a backup, an import) would go on
    // unseen until it ends, or be cut off halfway: the window stays, and the
    // person chooses to have it close once the work is done.
    if (m_model->busy() && !m_sessionEnding) {
        event->ignore();
        askToCloseWhenDone();
        return;
    }
    QMainWindow::closeEvent(event);
    // The size and place it is left at, for the next start; a maximised
    // window keeps the place it goes back to.
    if (event->isAccepted())
        windowplace::save(QString::fromLatin1(geometryKey), {normalGeometry(), isMaximized()});
}

void MainWindow::closeForSessionEnd()
{
    m_sessionEnding = true;
    close();
}

void MainWindow::askToCloseWhenDone()
{
    if (m_closeQuestion) {
        m_closeQuestion->raise();
        return;
    }
    auto *box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::NoIcon);
    box->setWindowTitle(u"Vontaro"_s);
    box->setText(kit::tr(u"Vontaro jeszcze pracuje."_s));
    box->setInformativeText(
        kit::tr(u"Zamknięcie programu teraz przerwałoby bieżącą pracę w połowie. Zamknąć go, gdy skończy?"_s));
    QPushButton *later = box->addButton(kit::tr(u"Zamknij po zakończeniu"_s), QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(kit::tr(u"Anuluj"_s), QMessageBox::RejectRole);
    later->setObjectName(u"closeWhenDone"_s);
    box->setDefaultButton(later);
    box->setEscapeButton(cancel);
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(new QSpacerItem(alertWidth, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0,
                      1, grid->columnCount());
    connect(box, &QDialog::finished, this, [this, box, later] {
        m_closeWhenDone = box->clickedButton() == later;
        m_closeQuestion = nullptr;
        closeIfDone();
    });
    m_closeQuestion = box;
    box->open();
}

void MainWindow::closeIfDone()
{
    // Looked at once the model has published all the work's outcome: a
    // message it leaves (a failure, a summary) is read first, and the window
    // closes when it is dismissed.
    QTimer::singleShot(0, this, [this] {
        if (m_closeWhenDone && !m_model->busy() && !m_model->alert() && !m_closeQuestion) {
            m_closeWhenDone = false;
            close();
        }
    });
}

void MainWindow::showEvent(QShowEvent *event)
{
    // The screen the window opens on is known only now: unless someone sized
    // the window meanwhile, the default size is made to fit its free area.
    if (!m_placed) {
        m_placed = true;
        if (size() == m_openingSize)
            resize(kit::fittedToScreen(defaultSize, this));
    }
    // Where the window system tells its frame at once, the place it was left
    // at is fitted again with that frame instead of an assumed title bar.
    if (const std::optional<QRect> restored = std::exchange(m_restoredGeometry, std::nullopt); restored && windowHandle()) {
        const QMargins frame = windowHandle()->frameMargins();
        if (!frame.isNull())
            setGeometry(windowplace::placedOnScreens(*restored, frame));
    }
    QMainWindow::showEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    fitHeight();
}

void MainWindow::fitHeight()
{
    const bool compact = height() < compactBelow;
    if (m_transferBar)
        m_transferBar->setCompact(compact);
    if (auto *library = qobject_cast<LibraryPage *>(m_page))
        library->setCompact(compact);
}

void MainWindow::buildMenus()
{
    for (QMenu *menu : std::as_const(m_menus))
        menu->deleteLater();
    m_menus.clear();
    m_actions.clear();
    menuBar()->clear();
    menuBar()->cornerWidget(Qt::TopRightCorner)->show();

    auto add = [this](QMenu *menu, const QString &polish, bool translated, const QKeySequence &shortcut,
                      std::function<void()> act) {
        auto *action = menu->addAction(translated ? kit::tr(polish) : polish);
        action->setObjectName(polish);
        if (!shortcut.isEmpty())
            action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this, std::move(act));
        m_actions.append(action);
        return action;
    };

    // Each menu's title carries its mnemonic: Alt+P (Alt+F in English) and so on.
    QMenu *file = menuBar()->addMenu(kit::tr(u"&Plik"_s));
    add(file, u"Dodaj muzykę…"_s, true, QKeySequence(Qt::CTRL | Qt::Key_O), [this] { m_model->importMusic(); });

    QMenu *language = menuBar()->addMenu(kit::tr(u"&Język"_s));
    add(language, u"Polski"_s, false, {}, [this] { chooseLanguage(u"pl"_s); });
    add(language, u"English"_s, false, {}, [this] { chooseLanguage(u"en"_s); });
    add(language, u"Zgodnie z systemem"_s, true, {}, [this] { chooseLanguage(u"system"_s); });

    QMenu *ipod = menuBar()->addMenu(kit::tr(u"&iPod"_s));
    add(ipod, u"Wybierz urządzenie…"_s, true, {}, [this] { m_model->chooseDevice(); });
    add(ipod, u"Odśwież"_s, true, QKeySequence(Qt::CTRL | Qt::Key_R), [this] { m_model->refresh(); });
    add(ipod, u"Wgraj muzykę"_s, true, {}, [this] { m_model->transfer(); });
    add(ipod, u"Wysuń iPoda"_s, true, {}, [this] { m_model->eject(); });
    // The keyboard's way to what three clicks on the iPod's drawing reveal.
    ipod->addSeparator();
    add(ipod, u"Cover Flow"_s, false, {}, [this] { m_model->revealCoverFlow(); });
    m_menus = {file, language, ipod};
}

std::optional<MainWindow::Region> MainWindow::regionOf(const QWidget *widget) const
{
    if (!widget || widget->window() != this)
        return std::nullopt;
    if (m_sidebar && m_sidebar->isAncestorOf(widget))
        return Region::sidebar;
    if (m_column && m_column->isAncestorOf(widget))
        return Region::page;
    if (m_inspector && m_inspector->isAncestorOf(widget))
        return Region::inspector;
    return std::nullopt;
}

QList<QWidget *> MainWindow::tabChain() const
{
    // Qt's own chain follows the order widgets were made in: a page made
    // anew on every change of section would come after the inspector. The
    // stops keep Qt's order within each part of the window; the parts go in
    // the order they are seen, left to right and top to bottom.
    const QList<const QWidget *> parts{m_sidebar, m_page, m_miniPlayer, m_transferBar, m_inspector};
    const auto partOf = [&](const QWidget *w) {
        for (qsizetype i = 0; i < parts.size(); ++i)
            if (parts[i] && parts[i]->isAncestorOf(w))
                return int(i);
        return int(parts.size()); // the menu bar's refresh button comes last
    };
    QList<std::pair<int, QWidget *>> stops;
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (w->window() != this || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy() || !w->isVisible()
            || !w->isEnabled())
            continue;
        stops.append({partOf(w), w});
    }
    std::stable_sort(stops.begin(), stops.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<QWidget *> chain;
    for (const auto &stop : std::as_const(stops))
        chain.append(stop.second);
    return chain;
}

QWidget *MainWindow::firstStopIn(const QList<QWidget *> &chain, Region region) const
{
    const auto found = std::find_if(chain.cbegin(), chain.cend(), [&](const QWidget *w) { return regionOf(w) == region; });
    return found != chain.cend() ? *found : nullptr;
}

bool MainWindow::focusNextPrevChild(bool next)
{
    const QList<QWidget *> chain = tabChain();
    if (chain.isEmpty())
        return QMainWindow::focusNextPrevChild(next);
    QWidget *focus = QApplication::focusWidget();
    qsizetype at = -1;
    for (qsizetype i = 0; i < chain.size() && focus; ++i)
        if (chain[i] == focus || chain[i]->isAncestorOf(focus))
            at = i;
    focusInView(chain[stepped(at, chain.size(), next)], next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void MainWindow::moveToRegion(bool forward)
{
    const QList<QWidget *> chain = tabChain();
    QList<Region> regions;
    for (Region region : {Region::sidebar, Region::page, Region::inspector})
        if (firstStopIn(chain, region))
            regions.append(region);
    if (regions.isEmpty())
        return;
    const std::optional<Region> here = regionOf(QApplication::focusWidget());
    const Region to = regions[stepped(here ? regions.indexOf(*here) : -1, regions.size(), forward)];
    // Back to where the keyboard was in that region, while it is still a stop there.
    QWidget *target = m_lastInRegion[int(to)];
    if (!target || !chain.contains(target))
        target = firstStopIn(chain, to);
    if (target)
        focusInView(target, Qt::ShortcutFocusReason);
}

QAction *MainWindow::action(const QString &polishTitle) const
{
    if (polishTitle == m_refreshTool->objectName())
        return m_refreshTool;
    for (QAction *a : m_actions)
        if (a->objectName() == polishTitle)
            return a;
    return nullptr;
}

void MainWindow::updateActions()
{
    const bool busy = m_model->busy();
    const auto &device = m_model->device();
    const bool queueEmpty = m_model->queueCount() == 0;
    for (QAction *a : std::as_const(m_actions)) {
        const QString name = a->objectName();
        if (name == u"Dodaj muzykę…"_s || name == u"Wybierz urządzenie…"_s)
            a->setEnabled(!busy);
        else if (name == u"Wgraj muzykę"_s)
            a->setEnabled(!busy && device && !queueEmpty);
        else if (name == u"Cover Flow"_s)
            a->setEnabled(!busy && device);
        else if (name == u"Wysuń iPoda"_s)
            a->setEnabled(!busy && device && device->isVolume);
    }
    m_refreshTool->setEnabled(!busy);
}

void MainWindow::showPage()
{
    if (!m_column)
        return;
    const Section section = m_model->section();
    QWidget *page = pages::make(section, m_model, m_column);
    auto *column = static_cast<QVBoxLayout *>(m_column->layout());
    QWidget *old = m_page;
    // A control of the page that goes may have the keyboard (a button that
    // leads to another section): it goes on at the new page's first control,
    // not at whatever control of the window Qt would pass it to.
    const bool keyboardInPage = old && old->isAncestorOf(QApplication::focusWidget());
    delete column->replaceWidget(old, page);
    m_page = page;
    column->setStretchFactor(m_page, 1);
    const bool inspector = section != Section::device;
    m_inspector->setVisible(inspector);
    m_inspectorDivider->setVisible(inspector);
    fitHeight();
    if (keyboardInPage) {
        page->show();
        const QList<QWidget *> chain = tabChain();
        const auto first = std::find_if(chain.cbegin(), chain.cend(), [&](const QWidget *w) { return page->isAncestorOf(w); });
        if (first != chain.cend())
            focusInView(*first, Qt::OtherFocusReason);
    }
    old->hide();
    old->deleteLater();
}

void MainWindow::chooseLanguage(const QString &code)
{
    const bool changed = storedLanguage() != code;
    Defaults::setString(u"appLanguage"_s, code);
    emit m_model->objectWillChange();
    if (!changed && m_builtLanguage == code)
        return;
    // The sidebar's picker or a menu item may be the sender: the content goes
    // once their signal has been handled.
    QTimer::singleShot(0, this, [this] {
        if (m_builtLanguage == storedLanguage())
            return;
        // The keyboard stays where it was: on the language picker, a section's
        // button, or else the first stop of the same region.
        QWidget *focus = QApplication::focusWidget();
        const std::optional<Region> region = regionOf(focus);
        const bool onPicker = focus && focus == m_sidebar->languagePicker();
        const auto *section = qobject_cast<SectionButton *>(focus);
        const std::optional<Section> onSection =
            section && m_sidebar->isAncestorOf(section) ? std::optional(section->section()) : std::nullopt;
        build();
        QWidget *again = nullptr;
        if (onPicker)
            again = m_sidebar->languagePicker();
        else if (onSection)
            again = m_sidebar->button(*onSection);
        else if (region)
            again = firstStopIn(tabChain(), *region);
        if (again)
            again->setFocus(Qt::OtherFocusReason);
        // The alert's texts follow the language too.
        if (m_alert)
            showAlert();
        emit rebuilt();
    });
}

void MainWindow::showAlert()
{
    const auto &alert = m_model->alert();
    if (!alert) {
        if (m_alert) {
            QMessageBox *box = m_alert;
            m_alert = nullptr;
            box->close();
        }
        return;
    }
    if (!m_alert) {
        auto *box = new QMessageBox(this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->setIcon(QMessageBox::NoIcon);
        box->setStandardButtons(QMessageBox::Ok);
        // Any way the alert goes (the button, Esc, the window's close button) clears the model's.
        connect(box, &QDialog::finished, this, [this, box] {
            if (m_alert == box) {
                m_alert = nullptr;
                m_model->setAlert(std::nullopt);
            }
        });
        m_alert = box;
        box->setWindowTitle(u"Vontaro"_s);
        box->setText(u"Vontaro"_s);
        box->setInformativeText(kit::tr(*alert));
        box->button(QMessageBox::Ok)->setText(kit::tr(u"OK"_s));
        // The box sizes itself to its text; a short message would leave it so
        // narrow that the text wraps every few words and the title bar cuts the
        // name. A strut across its layout (laid out anew with the texts, so it
        // comes last) gives it a readable width.
        if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
            grid->addItem(new QSpacerItem(alertWidth, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0,
                          1, grid->columnCount());
        box->open();
        return;
    }
    m_alert->setInformativeText(kit::tr(*alert));
    m_alert->button(QMessageBox::Ok)->setText(kit::tr(u"OK"_s));
}

QDialog *MainWindow::sheet(const char *property) const
{
    return m_sheets.value(QByteArray(property));
}

template <typename Value>
void MainWindow::followSheet(const char *property, const Value &value, std::function<void()> clear,
                             std::function<QDialog *()> make)
{
    const QByteArray key(property);
    QPointer<QDialog> open = m_sheets.value(key);
    if (!value) {
        if (open) {
            m_sheets.remove(key);
            open->close();
        }
        return;
    }
    if (open) {
        // Another value while one is shown: the shown sheet gives way.
        m_sheets.remove(key);
        open->close();
    }
    QDialog *dialog = make();
    if (!dialog)
        return;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    m_sheets.insert(key, dialog);
    connect(dialog, &QDialog::finished, this, [this, key, dialog, clear] {
        if (m_sheets.value(key) != dialog)
            return;
        m_sheets.remove(key);
        clear();
    });
    dialog->open();
}
