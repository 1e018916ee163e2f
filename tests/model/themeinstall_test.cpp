/*
 * Tests the model's theme installation from a ZIP package chosen by the user. The ThemeInstall
 * fixture replaces the package chooser with a lambda that records each prompt and returns the
 * member chosen, so a test sets chosen, calls installTheme and then reads prompts. A successful
 * run goes through these steps in order: it backs up the device's current settings into a folder
 * under the support Backups folder, then copies the package's .rockbox tree to the device, then
 * reports a count and an activation alert, then refreshes the device's theme list. Further cases
 * cover refused packages, an unusable Backups folder, guards that leave the model untouched, and
 * the English the localizer shows for these texts.
 */
#include "caretesting.h"

#include "platform/errors.h"
#include "support/qtprinters.h"
#include "support/zipwriter.h"

#include <QDir>
#include <QFile>
#include <cerrno>

namespace {

// Status shown while the worker runs; every history below starts with it.
const QString working = u"Sprawdzam i instaluję motyw…"_s;
// Status left by a refused package or a failed backup, following the working status.
const QString interrupted = u"Instalacja motywu przerwana"_s;
// Alert after any successful install; its English form is checked in CollectionCareTexts.
const QString activation = u"Motyw został wgrany, a poprzednie ustawienia mają kopię na komputerze.\n\n"
                           u"Aktywuj go na iPodzie: Settings → Theme Settings → Browse Themes."_s;

// Reduces themes to bare file names so comparisons do not depend on where the device fixture lives
// on disk.
QStringList themeNames(const QList<Theme> &themes)
{
    QStringList names;
    for (const Theme &theme : themes)
        names.append(QFileInfo(theme.url).fileName());
    return names;
}

// Each test gets a model with a device fixture from OperationsTest, plus a chooser that never
// opens a real dialog.
class ThemeInstall : public OperationsTest
{
protected:
    void SetUp() override
    {
        OperationsTest::SetUp();
        // Returning std::nullopt from chosen is how a test stands for a cancelled dialog.
        model->setPackageChooser([this](const QString &prompt) -> std::optional<QString> {
            prompts.append(prompt);
            return chosen;
        });
    }

    // The dated settings backups (not the clean-up or cover folders).
    QStringList settingsBackups() const
    {
        QStringList found;
        for (const QString &entry : model->backups()) {
            // Only entries whose file name starts with a digit count as settings backups, so
            // MacMetadata- and Covers- folders are left out.
            if (QFileInfo(entry).fileName().front().isDigit())
                found.append(entry);
        }
        return found;
    }

    // Every prompt text passed to the chooser, in call order; stays empty when a guard stops
    // installTheme before the dialog.
    QStringList prompts;
    // Path the chooser hands back; set it before installTheme.
    std::optional<QString> chosen;
};

TEST_F(ThemeInstall, APackageOfThreeThemesIsInstalledAfterABackup)
{
    // Existing settings and a theme give the backup something to hold, and let the test tell the
    // old theme apart from the new ones.
    device.writeFile(u".rockbox/config.cfg"_s, "wps: /.rockbox/wps/old.wps\n");
    device.writeFile(u".rockbox/themes/Old.cfg"_s, "wps: /.rockbox/wps/old.wps\n");
    connectDevice();
    // The single old theme must be listed before the install, so that the later count of 4 is
    // three new themes plus this one.
    ASSERT_TRUE(waitUntil([&] { return model->themes().size() == 1; }));

    // Folder entries are written explicitly, as some archivers do; the package holds three .cfg
    // themes and the wps file each one points to.
    ZipWriter package;
    package.folder(".rockbox/").folder(".rockbox/themes/").folder(".rockbox/wps/")
        .file(".rockbox/themes/Dawn.cfg", "wps: /.rockbox/wps/dawn.wps\n")
        .file(".rockbox/themes/Dusk.cfg", "wps: /.rockbox/wps/dusk.wps\n")
        .file(".rockbox/themes/Night.cfg", "wps: /.rockbox/wps/night.wps\n")
        .file(".rockbox/wps/dawn.wps", "%s\n")
        .file(".rockbox/wps/dusk.wps", "%s\n")
        .file(".rockbox/wps/night.wps", "%s\n");
    // The package is written outside the device tree, so it never shows up among the device's
    // files.
    chosen = package.write(device.outside(u"three.zip"_s));

    // History records each status and progress value the model publishes from here on.
    History history(*model);
    model->installTheme();
    // The chooser is asked exactly once, with the untranslated prompt (English "Install Theme",
    // see OnlyThePromptIsTranslatedByTheModel).
    EXPECT_EQ(prompts, QStringList{u"Zainstaluj motyw"_s});
    // installTheme returns while the worker still runs, so busy must already be true.
    EXPECT_TRUE(model->busy());
    ASSERT_TRUE(waitUntilIdle(*model));

    // Exactly two statuses: the working one and the final count, with nothing in between.
    EXPECT_EQ(history.statuses, (QStringList{working, u"Zainstalowano motywy: 3"_s}));
    EXPECT_EQ(model->alert(), std::optional<QString>(activation));
    // This operation publishes no progress values at all.
    EXPECT_TRUE(history.progress.isEmpty());
    EXPECT_EQ(device.read(u".rockbox/wps/night.wps"_s), "%s\n");

    // The settings as they were before are kept in the new backup, which the refresh lists.
    const QStringList backups = settingsBackups();
    ASSERT_EQ(backups.size(), 1);
    // Night.cfg missing from the backup shows it was taken before the package's files were copied,
    // while the old theme is in it.
    EXPECT_TRUE(QFileInfo(backups.first() + u"/README.txt"_s).isFile());
    EXPECT_TRUE(QFileInfo(backups.first() + u"/themes/Old.cfg"_s).isFile());
    EXPECT_FALSE(QFileInfo::exists(backups.first() + u"/themes/Night.cfg"_s));

    // The refresh reads the device's themes again.
    ASSERT_TRUE(waitUntil([&] { return model->themes().size() == 4; }));
    // The names come back sorted, with the old theme last.
    EXPECT_EQ(themeNames(model->themes()),
              (QStringList{u"Dawn.cfg"_s, u"Dusk.cfg"_s, u"Night.cfg"_s, u"Old.cfg"_s}));
}

TEST_F(ThemeInstall, RealPackagesInstallTheirTheme)
{
    struct Case {
        const char *package;
        QString cfg;
    };
    // Real third-party packages from the test corpus, each holding one theme whose .cfg must
    // appear on the device.
    const Case cases[] = {
        {"OptimalInfo_iPodVideo5G.zip", u"OptimalInfo.cfg"_s},
        {"sprocket.zip", u"sprocket.cfg"_s},
    };
    connectDevice();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.package);
        chosen = QStringLiteral(VONTARO_TEST_DATA_DIR "/corpus/rockbox-themes/") + QString::fromUtf8(c.package);
        model->installTheme();
        ASSERT_TRUE(waitUntilIdle(*model));
        // On failure, the alert is printed, since it carries the refusal reason.
        EXPECT_EQ(model->status(), u"Zainstalowano motywy: 1"_s) << model->alert().value_or(QString()).toStdString();
        EXPECT_EQ(model->alert(), std::optional<QString>(activation));
        EXPECT_TRUE(waitUntil([&] { return themeNames(model->themes()).contains(c.cfg); }));
        // Each installation names a backup of its own.
        ASSERT_TRUE(waitUntil([&] { return !model->refreshing(); }));
    }
    // Two installs made close together still give two distinct backup folders.
    EXPECT_EQ(settingsBackups().size(), 2);
}

TEST_F(ThemeInstall, ARefusedPackageReportsTheReason)
{
    struct Case {
        const char *name;
        ZipWriter package;
        QString message;
    };
    // Packages that pass the ZIP reading but fail the content checks, each with the exact alert it
    // must produce.
    const QList<Case> cases = {
        {"no .rockbox", ZipWriter().file("themes/a.cfg", "wps: -\n"),
         u"ZIP musi zawierać folder .rockbox (paczka motywu Rockbox)."_s},
        {"no theme", ZipWriter().file(".rockbox/wps/a.wps", "%s\n"),
         u"Paczka nie zawiera motywu .cfg w .rockbox/themes."_s},
    };
    connectDevice();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes to the same path, so the file is removed at the end of each iteration.
        chosen = c.package.write(device.outside(u"refused.zip"_s));
        History history(*model);
        model->installTheme();
        ASSERT_TRUE(waitUntilIdle(*model));
        EXPECT_EQ(model->alert(), std::optional<QString>(c.message));
        EXPECT_EQ(history.statuses, (QStringList{working, interrupted}));
        // No themes folder appears on the device, which shows the refusal came before any copy.
        EXPECT_FALSE(device.exists(u".rockbox/themes"_s));
        ASSERT_TRUE(waitUntil([&] { return !model->refreshing(); }));
        QFile::remove(*chosen);
    }
}

// The backups folder may lie on a slow or hung disk (a home folder on NFS):
// it is made by the worker that installs the theme, never by the main thread.
TEST_F(ThemeInstall, TheBackupsFolderIsMadeOffTheMainThread)
{
    connectDevice();
    ASSERT_TRUE(waitUntil([&] { return !model->refreshing(); }));
    chosen = ZipWriter().file(".rockbox/themes/a.cfg", "wps: -\n").write(device.outside(u"a.zip"_s));
    // While held lives, the worker cannot go on, which leaves the main thread's part of
    // installTheme visible to the checks below.
    FilePoolHeld held;

    model->installTheme();
    EXPECT_TRUE(model->busy());
    EXPECT_EQ(model->status(), working);
    // Backups does not exist yet even though installTheme has already returned, so the call on the
    // main thread did not create it.
    EXPECT_FALSE(QFileInfo::exists(support(u"Backups"_s)));

    // Releasing lets the worker create Backups, take the backup and copy the theme.
    held.release();
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_EQ(model->alert(), std::optional<QString>(activation));
    EXPECT_TRUE(device.exists(u".rockbox/themes/a.cfg"_s));
    ASSERT_TRUE(waitUntil([&] { return !model->refreshing(); }));
    EXPECT_EQ(settingsBackups().size(), 1);
}

TEST_F(ThemeInstall, AnUnusableBackupsFolderInterruptsTheInstallation)
{
    connectDevice();
    ASSERT_TRUE(waitUntil([&] { return !model->refreshing(); }));
    chosen = ZipWriter().file(".rockbox/themes/a.cfg", "wps: -\n").write(device.outside(u"a.zip"_s));
    // A file stands where the backups folder belongs.
    QDir().mkpath(support(QString()));
    QFile blocker(support(u"Backups"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    History history(*model);
    model->installTheme();
    ASSERT_TRUE(waitUntilIdle(*model));
    // The alert is the described POSIX error, not a generic text.
    EXPECT_EQ(model->alert(), std::optional<QString>(describe(PosixError(ENOTDIR))));
    EXPECT_EQ(history.statuses, (QStringList{working, interrupted}));
    EXPECT_FALSE(model->busy());
    // A failed backup stops the install before anything is copied to the device.
    EXPECT_FALSE(device.exists(u".rockbox/themes/a.cfg"_s));
    // The blocking file is left as it was, and is not replaced by a folder.
    EXPECT_TRUE(QFileInfo(support(u"Backups"_s)).isFile());
}

TEST_F(ThemeInstall, RefusedOrCancelledCallsChangeNothing)
{
    // A valid package is prepared so that only the guard under test can stop the call.
    chosen = ZipWriter().file(".rockbox/themes/a.cfg", "wps: -\n").write(device.outside(u"a.zip"_s));
    {
        SCOPED_TRACE("no device: no dialog");
        // ChangeCounter counts the model's change notifications; zero means nothing published
        // changed.
        ChangeCounter changes(*model);
        model->installTheme();
        EXPECT_EQ(changes.count(), 0);
        EXPECT_TRUE(prompts.isEmpty());
    }
    connectDevice();
    ASSERT_TRUE(waitUntil([&] { return !model->refreshing(); }));
    {
        SCOPED_TRACE("another operation runs: no dialog");
        // Setting busy stands for another operation, so installTheme must return before asking for
        // a package.
        model->setBusy(true);
        ChangeCounter changes(*model);
        model->installTheme();
        EXPECT_EQ(changes.count(), 0);
        EXPECT_TRUE(prompts.isEmpty());
        model->setBusy(false);
    }
    {
        SCOPED_TRACE("another operation started while the dialog was open");
        // This chooser marks the model busy while the "dialog" is open, so installTheme has to
        // check the guard again after the choice comes back.
        model->setPackageChooser([this](const QString &prompt) -> std::optional<QString> {
            prompts.append(prompt);
            model->setBusy(true);
            return chosen;
        });
        model->installTheme();
        EXPECT_TRUE(model->busy());
        // The working status never appears and no Backups folder is made, so the install did not
        // start on top of the other operation.
        EXPECT_NE(model->status(), working);
        EXPECT_FALSE(QFileInfo::exists(support(u"Backups"_s)));
        model->setBusy(false);
        prompts.clear();
        // The plain chooser is put back for the cancelled case.
        model->setPackageChooser([this](const QString &prompt) -> std::optional<QString> {
            prompts.append(prompt);
            return chosen;
        });
    }
    {
        SCOPED_TRACE("cancelled");
        // std::nullopt is a cancelled dialog.
        chosen = std::nullopt;
        ChangeCounter changes(*model);
        model->installTheme();
        EXPECT_EQ(changes.count(), 0);
        // The dialog was shown once, but cancelling changed nothing.
        EXPECT_EQ(prompts.size(), 1);
        // No backup folder was even named.
        EXPECT_FALSE(QFileInfo::exists(support(u"Backups"_s)));
    }
    // None of the four cases put the theme on the device.
    EXPECT_FALSE(device.exists(u".rockbox/themes/a.cfg"_s));
}

TEST_F(ThemeInstall, OnlyThePromptIsTranslatedByTheModel)
{
    // With English chosen, only the prompt passed to the chooser is translated by the model;
    // stored statuses stay in Polish and are translated at display.
    Defaults::setString(u"appLanguage"_s, u"en"_s);
    connectDevice();
    // This package lacks .rockbox, so it is refused and leaves the interrupted status.
    chosen = ZipWriter().file("themes/a.cfg", "wps: -\n").write(device.outside(u"a.zip"_s));
    model->installTheme();
    EXPECT_EQ(prompts, QStringList{u"Install Theme"_s});
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_EQ(model->status(), interrupted);
}

// The texts of the collection-care operations read in English where the views show them.
TEST(CollectionCareTexts, ReadInEnglish)
{
    // Clearing defaults before and after keeps the language setting from leaking into other tests.
    Defaults::clear();
    Defaults::setString(u"appLanguage"_s, u"en"_s);
    const struct {
        QString polish;
        QString english;
    } rows[] = {
        {u"Znaleziono grup identycznych plików: 2. Sprawdzone przez SHA-256."_s,
         u"Groups of identical files found: 2. Checked with SHA-256."_s},
        {u"Sprawdzono albumy: 1 / 3 · dodano: 1"_s, u"Albums checked: 1 / 3 · added: 1"_s},
        {u"Dodano okładki: 1. Do wyboru ręcznie: 1. Niedostępne: 1.\n"
         u"Przy pozostałych albumach użyj „Znajdź w sieci…” lub wybierz własny obraz."_s,
         u"Covers added: 1. To choose by hand: 1. Unavailable: 1.\n"
         u"For the remaining albums, use “Find Online…” or choose your own image."_s},
        {u"Naprawione albumy: 2. Nie udało się naprawić: 0.\nOkładki są gotowe do wgrania razem z albumami.\n"
         u"Brakujące lub nieczytelne obrazy wymagają wyboru nowej okładki."_s,
         u"Albums repaired: 2. Could not repair: 0.\nThe covers are ready to be sent with the albums.\n"
         u"Choose a new cover for missing or unreadable images."_s},
        {u"Naprawione albumy: 0. Nie udało się naprawić: 1.\nPoprzednie obrazy z iPoda mają kopię na komputerze.\n"
         u"Brakujące lub nieczytelne obrazy wymagają wyboru nowej okładki."_s,
         u"Albums repaired: 0. Could not repair: 1.\nThe iPod's previous images are backed up on this computer.\n"
         u"Choose a new cover for missing or unreadable images."_s},
        {u"Usunięto pliki metadanych macOS: 5. Kopia jest na komputerze."_s,
         u"macOS metadata files removed: 5. A copy is on this computer."_s},
        {u"Zainstalowano motywy: 3"_s, u"Themes installed: 3"_s},
        {activation, u"The theme has been installed, and the previous settings are backed up on this computer.\n\n"
                     u"Activate it on the iPod: Settings → Theme Settings → Browse Themes."_s},
    };
    // Rows with counts and line breaks must map to the exact English text.
    for (const auto &row : rows)
        EXPECT_EQ(AppLocalizer::display(row.polish), row.english);
    const QString plain[] = {
        u"Sprawdzam zawartość plików…"_s,
        u"Porównuję zawartość plików…"_s,
        u"Sprawdzanie duplikatów zakończone"_s,
        u"Sprawdzanie przerwane — wynik nie jest kompletny."_s,
        u"Szukam brakujących okładek…"_s,
        u"Naprawiam dostępne okładki…"_s,
        u"Poprzednie obrazy z iPoda mają kopię na komputerze."_s,
        u"Brak dostępnych obrazów do automatycznej naprawy. Przy brakującej okładce wybierz plik obrazu."_s,
        u"Porządkuję pliki pomocnicze macOS…"_s,
        u"Nie udało się ukończyć porządków"_s,
        u"Sprawdzam i instaluję motyw…"_s,
        u"Instalacja motywu przerwana"_s,
    };
    // Plain texts are only checked to be translated, not checked against a given wording.
    for (const QString &text : plain)
        EXPECT_NE(AppLocalizer::display(text), text) << text.toStdString();
    Defaults::clear();
}

} // namespace
