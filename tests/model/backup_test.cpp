/*
 * Tests how the model backs up the device's settings into the application's support folder, how it
 * names new backups, which guards stop a backup, how failures are reported, and how a playlist is
 * written. The fixture puts a config file and a theme file on the test device before each test.
 * Most tests start an operation, wait until the model is idle, then check its status, its alert
 * and the files left behind. The playlist tests also watch which thread performs the device
 * checks.
 */
#include "operationstesting.h"

#include "device/device.h"
#include "platform/defaults.h"
#include "platform/errors.h"
#include "support/qtprinters.h"

#include <QDir>
#include <QScopeGuard>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <QRegularExpression>

namespace {

class Backups : public OperationsTest
{
protected:
    void SetUp() override
    {
        OperationsTest::SetUp();
        // These two files are the settings a finished backup is expected to hold, at config.cfg
        // and themes/Alpha.cfg.
        device.writeFile(u".rockbox/config.cfg"_s, "volume: -20\n");
        device.writeFile(u".rockbox/themes/Alpha.cfg"_s, "wps: /.rockbox/wps/Alpha.wps\n");
    }

    Track deviceTrack(const QString &relative)
    {
        Track track;
        track.id = QUuid::createUuid();
        // The file really exists on the device, and its path becomes the track's url.
        track.url = device.writeFile(relative, "audio");
        return track;
    }
};

} // namespace

TEST_F(Backups, ABackupIsSavedAndListedFirst)
{
    connectDevice();
    // An older backup and a clean-up copy are already there.
    QDir().mkpath(support(u"Backups/2001-01-01_00-00-00_AAAAAA"_s));
    QDir().mkpath(support(u"Backups/MacMetadata-1234"_s));

    model->backup();
    // Busy and the working status are set at once, before the worker finishes.
    EXPECT_TRUE(model->busy());
    EXPECT_EQ(model->status(), u"Tworzę kopię ustawień…"_s);
    ASSERT_TRUE(waitUntilIdle(*model));

    EXPECT_EQ(model->status(), u"Kopia ustawień zapisana na komputerze"_s);
    EXPECT_FALSE(model->alert());
    // The name filter keeps only dated folders. The stamps sort chronologically as text, so a
    // reversed name sort lists the newest first; two means the older one plus the new one.
    const QStringList made = QDir(support(u"Backups"_s)).entryList({u"2[0-9][0-9][0-9]-*"_s}, QDir::Dirs, QDir::Name | QDir::Reversed);
    ASSERT_EQ(made.size(), 2);
    const QString newest = support(u"Backups/"_s) + made.first();
    EXPECT_TRUE(QFile::exists(newest + u"/config.cfg"_s));
    EXPECT_TRUE(QFile::exists(newest + u"/themes/Alpha.cfg"_s));
    EXPECT_TRUE(QFile::exists(newest + u"/README.txt"_s));
    // Letters sort above digits, so the clean-up copy comes before the dated backups.
    EXPECT_EQ(model->backups(), (QStringList{support(u"Backups/MacMetadata-1234"_s), newest,
                                             support(u"Backups/2001-01-01_00-00-00_AAAAAA"_s)}));
}

TEST_F(Backups, NewBackupNamesAreStampedAndDistinct)
{
    // Two calls in the same second still differ, because of the six hex digits at the end of each
    // name.
    const QString first = model->newBackupURL();
    const QString second = model->newBackupURL();
    // The folder that holds them exists; the named backups do not yet.
    EXPECT_TRUE(QFileInfo(support(u"Backups"_s)).isDir());
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_NE(first, second);
    const QRegularExpression stamp(u"^[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}_[0-9A-F]{6}$"_s);
    for (const QString &url : {first, second}) {
        EXPECT_EQ(QFileInfo(url).path(), support(u"Backups"_s));
        EXPECT_TRUE(stamp.match(QFileInfo(url).fileName()).hasMatch()) << url.toStdString();
    }
}

TEST_F(Backups, GuardsStartNothing)
{
    // A known status, so the test can see that the refused calls leave it alone.
    model->setStatus(u"przed"_s);
    model->backup(); // no device
    EXPECT_FALSE(model->busy());
    connectDevice();
    model->setBusy(true);
    model->backup(); // another operation running
    model->setBusy(false);
    EXPECT_EQ(model->status(), u"przed"_s);
    EXPECT_FALSE(model->alert());
    EXPECT_FALSE(QDir(support(u"Backups"_s)).exists());
}

// The backups folder may lie on a slow or hung disk (a home folder on NFS):
// it is made by the worker that writes the backup, never by the main thread.
TEST_F(Backups, TheBackupsFolderIsMadeOffTheMainThread)
{
    connectDevice();
    // Waits for the refresh that connecting starts, so that `held` blocks only the backup's own
    // worker. While it is held, the backups folder must still be absent.
    ASSERT_TRUE(waitUntil([&] { return !model->refreshing(); }));
    FilePoolHeld held;

    model->backup();
    EXPECT_TRUE(model->busy());
    EXPECT_EQ(model->status(), u"Tworzę kopię ustawień…"_s);
    EXPECT_FALSE(QFileInfo::exists(support(u"Backups"_s)));

    held.release();
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_EQ(model->status(), u"Kopia ustawień zapisana na komputerze"_s);
    EXPECT_FALSE(model->alert());
    const QStringList made = QDir(support(u"Backups"_s)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(QFile::exists(support(u"Backups/"_s) + made.first() + u"/config.cfg"_s));
}

TEST_F(Backups, AnUnusableBackupsFolderIsReportedAsAFailedBackup)
{
    connectDevice();
    // A file stands where the application's data folder belongs.
    QFile blocker(device.outside(u"Support"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    model->setStatus(u"przed"_s);

    model->backup();
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->status(), u"Nie udało się zapisać kopii"_s);
    ASSERT_TRUE(model->alert());
    EXPECT_EQ(model->alert(), describe(PosixError(ENOTDIR)));
    // The blocking file is left in place, not replaced by a folder.
    EXPECT_TRUE(QFileInfo(device.outside(u"Support"_s)).isFile());
}

TEST_F(Backups, AFailedBackupReportsItsError)
{
    connectDevice();
    // Backups that would land on the device itself are refused.
    AppFolders::setApplicationSupportOverride(device.path(u"Vontaro"_s));

    model->backup();
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_EQ(model->status(), u"Nie udało się zapisać kopii"_s);
    EXPECT_EQ(model->alert(), u"Zapisz kopię poza iPodem."_s);
    EXPECT_FALSE(model->busy());
}

TEST_F(Backups, PlaylistTracksAreUniqueAndInPlainPathOrder)
{
    connectDevice();
    const Track a = deviceTrack(u"Music/A/y.mp3"_s);
    const Track b = deviceTrack(u"Music/B/x.mp3"_s);
    const Track upper = deviceTrack(u"Music/Z.mp3"_s);
    const Track lower = deviceTrack(u"Music/a.mp3"_s);
    const Track unmarked = deviceTrack(u"Music/C/z.mp3"_s);
    // The unselected track is left out, and b is listed once even though it was also just
    // transferred. The order is plain code-point order: "Music/A…" < "Music/B…" < "Music/Z.mp3" <
    // "Music/a.mp3", because uppercase sorts before lowercase.
    model->setDeviceTracks({b, a, lower, upper, unmarked});
    model->setTransferred({b.url});
    model->setSelectedOnDevice({a.id, b.id, upper.id, lower.id});

    EXPECT_EQ(model->playlistTracks(), (QStringList{a.url, b.url, upper.url, lower.url}));
}

// A playlist is written even while another operation runs, but never on the
// main thread: its sync waits for the device, which a transfer to it can keep
// busy for seconds.
TEST_F(Backups, APlaylistIsWrittenWhileAnotherOperationRunsOffTheMainThread)
{
    connectDevice();
    const Track a = deviceTrack(u"Music/A/y.mp3"_s);
    model->setDeviceTracks({a});
    model->setSelectedOnDevice({a.id});
    // Even while another operation runs.
    model->setBusy(true);
    // Atomics, because the observer runs on whatever thread does the check.
    std::atomic<bool> checkedOnTheMainThread = false;
    std::atomic<int> checks = 0;
    QThread *const main = QThread::currentThread();
    DeviceChecks::setObserverForTesting([&] {
        ++checks;
        if (QThread::currentThread() == main)
            checkedOnTheMainThread = true;
    });
    // Clears the observer even if an assertion ends the test early.
    const auto noObserver = qScopeGuard([] { DeviceChecks::setObserverForTesting(nullptr); });

    model->makePlaylist();
    ASSERT_TRUE(waitUntil([&] { return model->status() == u"Zapisano Moja playlista.m3u8"_s; }));
    EXPECT_EQ(device.read(u"Playlists/Moja playlista.m3u8"_s), "#EXTM3U\n/Music/A/y.mp3\n");
    EXPECT_GT(checks.load(), 0);
    EXPECT_FALSE(checkedOnTheMainThread.load());
    EXPECT_TRUE(model->busy());
    model->setBusy(false);
    // Waits for the playlist list to refresh, so that the second call sees the name already taken.
    ASSERT_TRUE(waitUntil([&] { return model->playlists().size() == 1; }));

    // The same name again is refused, and the status keeps its text.
    model->makePlaylist();
    ASSERT_TRUE(waitUntil([&] { return model->alert().has_value(); }));
    EXPECT_EQ(model->alert(), u"Playlista o tej nazwie już istnieje. Wybierz inną nazwę."_s);
    EXPECT_EQ(model->status(), u"Zapisano Moja playlista.m3u8"_s);
}

TEST_F(Backups, APlaylistNeedsTracksAndADevice)
{
    model->setStatus(u"przed"_s);
    // Without a device, nothing happens: no alert.
    model->makePlaylist();
    EXPECT_FALSE(model->alert());

    connectDevice();
    model->makePlaylist();
    ASSERT_TRUE(waitUntil([&] { return model->alert().has_value(); }));
    // With a device but no selected tracks, the alert asks for tracks first, and the status and
    // the device stay untouched.
    EXPECT_EQ(model->alert(), u"Najpierw wgraj utwory na iPoda."_s);
    EXPECT_EQ(model->status(), u"przed"_s);
    EXPECT_FALSE(device.exists(u"Playlists"_s));
}

TEST(BackupTexts, ReadInEnglish)
{
    // Clearing the defaults leaves only the language setting. Clearing them again at the end keeps
    // English from leaking into later tests.
    Defaults::clear();
    Defaults::setString(u"appLanguage"_s, u"en"_s);
    // The file name inside the text passes through untranslated.
    EXPECT_EQ(AppLocalizer::display(u"Zapisano Moja playlista.m3u8"_s), u"Saved Moja playlista.m3u8"_s);
    for (const QString &text :
         {u"Tworzę kopię ustawień…"_s, u"Kopia ustawień zapisana na komputerze"_s, u"Nie udało się zapisać kopii"_s})
        EXPECT_NE(AppLocalizer::display(text), text) << text.toStdString();
    Defaults::clear();
}
