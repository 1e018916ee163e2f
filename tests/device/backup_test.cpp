/*
 * Exercises Storage::backup, which copies a device's .rockbox settings entries and a generated
 * README.txt into a new destination folder, and Storage::removeStalePartialBackups, which clears
 * the hidden .partial folders that interrupted runs leave in the backups folder. The BackupTest
 * fixture points the application support folder at a location beside the device for each test and
 * undoes that afterwards, so each test starts with an empty backups folder. Copies are checked
 * against expected listings or SHA-256 digests, and refusals through tavoMessage's message text.
 * leftovers() proves a failure left no partial folder. Sync order is observed through posixfile's
 * testing hook, and concurrency through a shared flock and a second thread.
 */
#include "device/backup.h"
#include "platform/appfolders.h"
#include "platform/errors.h"
#include "platform/posixfile.h"
#include "platform/sha256.h"
#include "support/devicefixture.h"
#include "support/errorcapture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Backups live where the application keeps them; each test gets a fresh one.
class BackupTest : public ::testing::Test
{
protected:
    // The override is set first so that the backups folder created next comes from the overridden
    // location. mkpath creates the whole chain, so destination() names always have an existing
    // parent.
    void SetUp() override
    {
        AppFolders::setApplicationSupportOverride(device.outside(u"Application Support/Vontaro"_s));
        ASSERT_TRUE(QDir().mkpath(AppFolders::backups()));
    }
    // Undoes the override made in SetUp so that it does not outlive this test's fixture.
    void TearDown() override { AppFolders::setApplicationSupportOverride(QString()); }

    // Several expectations compare against this default name, for example the single leftover
    // after a successful backup.
    QString destination(const QString &name = u"2026-12-09_10-30-06_ABCDEF"_s) const
    {
        return AppFolders::backups() + u'/' + name;
    }
    // Lists hidden and system entries too, so a leftover hidden .partial folder or a stray link
    // would appear. An empty result means a failed backup left nothing in the backups folder.
    QStringList leftovers() const
    {
        return QDir(AppFolders::backups()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    DeviceFixture device;
};

// Relative path → SHA-256 of every regular file below a folder.
QMap<QString, QByteArray> digestsBelow(const QString &folder)
{
    // Keys are paths relative to folder, so two trees at different roots compare equal when their
    // contents match. QDir::Hidden makes dot-files count.
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(QDir(folder).relativeFilePath(path), sha256::ofFile(path));
    }
    return out;
}

} // namespace

TEST_F(BackupTest, ReadmeText)
{
    const QDateTime when(QDate(2026, 12, 9), QTime(10, 30, 6), Qt::UTC);
    EXPECT_EQ(Storage::backupReadme(u"IPOD"_s, when),
              u"Kopia ustawień i motywów Rockbox — Vontaro\n2026-12-09 10:30:06 +0000\nUrządzenie: IPOD\n"
              "Nie zawiera muzyki ani firmware.\n"_s);
    // A local moment is written as UTC.
    const QDateTime warsaw(QDate(2026, 7, 1), QTime(12, 0, 0), Qt::OffsetFromUTC, 2 * 3600);
    // 12:00 at an offset of +2 hours must come out as 10:00:00 +0000.
    EXPECT_TRUE(Storage::backupReadme(u"x"_s, warsaw).contains(u"\n2026-07-01 10:00:00 +0000\n"_s));
}

TEST_F(BackupTest, OnlyConfigGivesConfigAndReadme)
{
    device.writeFile(u".rockbox/config.cfg"_s, "volume: -20\n");
    // The bounds are widened by one second on each side because the README stores whole seconds. A
    // backup at 10:30:06.9 writes 10:30:06, which is still not before a start taken at 10:30:05.x.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    Storage::backup(device.root(), destination());
    EXPECT_EQ(device.entriesBelow(destination()), QStringList({u"README.txt"_s, u"config.cfg"_s}));
    EXPECT_EQ(device.read(destination() + u"/config.cfg"_s), "volume: -20\n");

    const QStringList lines = QString::fromUtf8(device.read(destination() + u"/README.txt"_s)).split(u'\n');
    ASSERT_EQ(lines.size(), 5); // four lines, each ended by a line feed
    EXPECT_EQ(lines.at(0), u"Kopia ustawień i motywów Rockbox — Vontaro"_s);
    // chopped(6) removes the six characters of " +0000" before parsing. The parsed value carries
    // no UTC spec, so its date and time are rewrapped as UTC before the comparison.
    const QDateTime written = QDateTime::fromString(lines.at(1).chopped(6), u"yyyy-MM-dd HH:mm:ss"_s);
    EXPECT_TRUE(lines.at(1).endsWith(u" +0000"_s));
    const QDateTime writtenUtc(written.date(), written.time(), Qt::UTC);
    EXPECT_GE(writtenUtc, before);
    EXPECT_LE(writtenUtc, QDateTime::currentDateTimeUtc().addSecs(1));
    EXPECT_EQ(lines.at(2), u"Urządzenie: IPOD"_s);
    EXPECT_EQ(lines.at(3), u"Nie zawiera muzyki ani firmware."_s);
    EXPECT_EQ(lines.at(4), QString());
    EXPECT_EQ(leftovers(), QStringList{u"2026-12-09_10-30-06_ABCDEF"_s}); // no partial folder
}

TEST_F(BackupTest, NothingToCopyGivesReadmeAlone)
{
    // With neither config.cfg nor any entry folder on the device, a backup is still made and holds
    // README.txt alone.
    Storage::backup(device.root(), destination());
    EXPECT_EQ(device.entriesBelow(destination()), QStringList{u"README.txt"_s});
}

TEST_F(BackupTest, CopiesTheNineEntriesAndNothingElse)
{
    // config.cfg is the one file entry, and mid(1) below relies on it coming first. Every other
    // entry gets a file inside a hidden subfolder, which proves that dot-names below an entry are
    // copied.
    for (const QString &entry : Storage::backupEntries()) {
        if (entry == u"config.cfg"_s)
            device.writeFile(u".rockbox/config.cfg"_s, "c");
        else
            device.writeFile(u".rockbox/"_s + entry + u"/.hidden/"_s + entry + u".txt"_s, entry.toUtf8());
    }
    // Version info, firmware, codecs and music sit beside the entries. None of them is in
    // expected, so copying any of them fails the comparison.
    device.writeInfo("Version: 4.0\n");
    device.writeFile(u".rockbox/rockbox.ipod"_s, "firmware");
    device.writeFile(u".rockbox/codecs/flac.codec"_s, "codec");
    device.writeFile(u"Music/A/B/song.flac"_s, "music");
    Storage::backup(device.root(), destination());
    QStringList expected{u"README.txt"_s, u"config.cfg"_s};
    for (const QString &entry : Storage::backupEntries().mid(1))
        expected << entry << entry + u"/.hidden"_s << entry + u"/.hidden/"_s + entry + u".txt"_s;
    // QStringList equality depends on order, so expected is sorted to match the listing.
    expected.sort();
    EXPECT_EQ(device.entriesBelow(destination()), expected);
    EXPECT_EQ(device.read(destination() + u"/fmpresets/.hidden/fmpresets.txt"_s), "fmpresets");
}

// A theme installation replaces the device's files as soon as the backup is
// made: by then every copy, every folder and the backup's own name are on the
// disk. (README.txt is QSaveFile's, which syncs it itself.)
TEST_F(BackupTest, EveryCopyAndFolderIsSyncedAndTheNameLastsBeforeItReturns)
{
    device.writeFile(u".rockbox/config.cfg"_s, "c");
    device.writeFile(u".rockbox/themes/a.cfg"_s, "a");
    device.writeFile(u".rockbox/wps/deep/b.wps"_s, "b");
    device.writeFile(u".rockbox/fonts/x.fnt"_s, "x");
    // Resolves links in the backups path so that it matches the paths the sync observer reports. A
    // temporary folder reached through a link would otherwise never match.
    const QString parent = QFileInfo(AppFolders::backups()).canonicalFilePath();
    QStringList synced;
    posixfile::setSyncObserverForTesting([&](const QString &path) { synced.append(path); });
    Storage::backup(device.root(), destination());
    posixfile::setSyncObserverForTesting({});

    // What was synced inside the partial folder, by its path inside the backup.
    const QRegularExpression partial(u"^"_s + QRegularExpression::escape(parent)
                                     + u"/\\.vontaro-backup-[^/]+\\.partial(/|$)"_s);
    // Strips the partial-folder prefix, so a sync of the partial folder's wps/deep becomes
    // "wps/deep". The partial folder itself maps to an empty path, which is the parent used below
    // for top-level entries.
    QStringList inside;
    for (const QString &path : std::as_const(synced)) {
        const QRegularExpressionMatch match = partial.match(path);
        if (match.hasMatch())
            inside.append(path.mid(match.capturedLength()));
    }
    QStringList expected = device.entriesBelow(destination());
    expected.removeAll(u"README.txt"_s);
    for (const QString &relative : std::as_const(expected))
        EXPECT_TRUE(inside.contains(relative)) << relative.toStdString();
    // Each folder after what it holds, the backup's folder after everything
    // in it, and last the folder that holds its new name.
    for (const QString &relative : std::as_const(expected)) {
        // For "wps/deep/b.wps" the parent is "wps/deep", and that folder's last sync must come
        // after the file's first. For "wps" the parent is the partial folder itself.
        const QString folder = relative.contains(u'/') ? relative.section(u'/', 0, -2) : QString();
        EXPECT_GT(inside.lastIndexOf(folder), inside.indexOf(relative)) << relative.toStdString();
    }
    ASSERT_FALSE(synced.isEmpty());
    // The parent's sync is the only one outside the partial folder, so the counts differ by
    // exactly one. Any other sync outside it breaks the equality.
    EXPECT_EQ(synced.last(), parent);
    EXPECT_EQ(inside.size() + 1, synced.size());
}

TEST_F(BackupTest, RealIpodVideoSettingsAreCopiedByteForByte)
{
    // A captured device tree. Its folder name becomes the device name in the README, as the later
    // check shows.
    const QString corpus = QStringLiteral(VONTARO_TEST_DATA_DIR "/corpus/rockbox-device/ipodvideo-budm-rockb0x");
    Storage::backup(corpus, destination());
    const QMap<QString, QByteArray> copied = digestsBelow(destination());
    QStringList folders;
    for (const QString &path : copied.keys())
        folders.append(path.section(u'/', 0, 0));
    folders.removeDuplicates();
    // QMap keys are ordered, so removeDuplicates leaves the top-level names sorted. Uppercase
    // sorts before lowercase, which puts README.txt first.
    EXPECT_EQ(folders, QStringList({u"README.txt"_s, u"backdrops"_s, u"fonts"_s, u"icons"_s, u"themes"_s, u"wps"_s}));
    for (const QString &folder : {u"themes"_s, u"wps"_s, u"fonts"_s, u"icons"_s, u"backdrops"_s}) {
        const QMap<QString, QByteArray> original = digestsBelow(corpus + u"/.rockbox/"_s + folder);
        ASSERT_FALSE(original.isEmpty()) << qPrintable(folder);
        EXPECT_EQ(digestsBelow(destination() + u'/' + folder), original) << qPrintable(folder);
    }
    EXPECT_TRUE(device.read(destination() + u"/README.txt"_s).contains("Urządzenie: ipodvideo-budm-rockb0x\n"));
    // docs is not a backup entry, so nothing from it may appear in the copy.
    EXPECT_FALSE(copied.contains(u"docs/COPYING.txt"_s));
}

TEST_F(BackupTest, DestinationMustLieOutsideTheDevice)
{
    const QString inside = u"Zapisz kopię poza iPodem."_s;
    // Covers the root itself, the root with a trailing slash, a direct child, a deep child, and a
    // path that climbs out of .rockbox yet stays on the device. Each must be refused.
    for (const QString &target : QStringList{device.root(), device.root() + u"/"_s, device.path(u"Backups"_s),
                                  device.path(u"a/b/c/d"_s), device.path(u".rockbox/../x"_s)})
        EXPECT_EQ(tavoMessage([&] { Storage::backup(device.root(), target); }), inside) << qPrintable(target);
    // Through a link on the computer that points into the device.
    const QString link = device.makeLink(device.outside(u"shortcut"_s), device.root());
    // The link's path looks as if it lies off the device but resolves into it, so the check must
    // follow links. The refused copy must not appear on the device.
    EXPECT_EQ(tavoMessage([&] { Storage::backup(device.root(), link + u"/copy"_s); }), inside);
    EXPECT_FALSE(device.exists(u"copy"_s));

    // A sibling that merely begins with the same letters is fine.
    device.makeFolder(device.outside(u"IPOD2"_s));
    // IPOD2 begins with the device folder's name. A bare string-prefix test would refuse it
    // wrongly.
    Storage::backup(device.root(), device.outside(u"IPOD2/x"_s));
    EXPECT_TRUE(device.exists(device.outside(u"IPOD2/x/README.txt"_s)));
}

TEST_F(BackupTest, ExistingDestinationIsRefused)
{
    const QString taken = u"Folder kopii już istnieje."_s;
    // An empty folder, a file and a dangling link all count as taken. The dangling link matters
    // because an existence check that follows links sees nothing there.
    device.makeFolder(destination(u"empty"_s));
    device.writeFile(destination(u"file"_s), "x");
    device.makeLink(destination(u"dangling"_s), device.outside(u"nowhere"_s));
    for (const QString &name : {u"empty"_s, u"file"_s, u"dangling"_s})
        EXPECT_EQ(tavoMessage([&] { Storage::backup(device.root(), destination(name)); }), taken);
    // The refusal leaves the empty folder as it was and does not create the link's target.
    EXPECT_TRUE(QDir(destination(u"empty"_s)).isEmpty());
    EXPECT_FALSE(device.exists(device.outside(u"nowhere"_s)));
}

TEST_F(BackupTest, LinkInsideThemesFailsTheWholeBackupAndLeavesNothing)
{
    device.writeFile(u".rockbox/config.cfg"_s, "c");
    device.writeFile(u".rockbox/themes/a.cfg"_s, "a");
    // The link sits two folders below themes and points off the device, so the scan must reach
    // every depth and fail there rather than skip the link.
    device.makeLink(u".rockbox/themes/deep/er/evil.bmp"_s, u"/etc/passwd"_s);
    EXPECT_EQ(tavoMessage([&] { Storage::backup(device.root(), destination()); }),
              u"Paczka zawiera dowiązanie symboliczne."_s);
    // The config.cfg that was present goes too: a failure removes the whole partial folder.
    EXPECT_TRUE(leftovers().isEmpty());

    // An entry that is itself a link is refused the same way.
    DeviceFixture linked;
    // makeFolder returns the path of the folder it creates, which serves here as the link's
    // target.
    linked.makeLink(u".rockbox/fonts"_s, linked.makeFolder(linked.outside(u"fonts"_s)));
    EXPECT_EQ(tavoMessage([&] { Storage::backup(linked.root(), destination()); }),
              u"Paczka zawiera dowiązanie symboliczne."_s);
    EXPECT_TRUE(leftovers().isEmpty());
}

// Names that are not UTF-8, as a disk mounted with a legacy code page or
// files from another system give them, are copied under the same bytes.
TEST_F(BackupTest, NamesThatAreNotUtf8AreCopiedUnderTheSameBytes)
{
    device.writeFile(u".rockbox/config.cfg"_s, "c");
    device.writeFile(u".rockbox/themes/a.cfg"_s, "a");
    // The root is converted once with encodeName. The raw byte names are then appended and handled
    // with POSIX calls, so no QString conversion can change them.
    const QByteArray rockbox = QFile::encodeName(device.root()) + "/.rockbox";
    const auto writeRaw = [](const QByteArray &path, const QByteArray &bytes) {
        // O_EXCL fails on an existing name instead of overwriting it.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path.toStdString();
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(fd);
    };
    writeRaw(rockbox + "/themes/caf\xe9.cfg", "latin-1 name");
    ASSERT_EQ(::mkdir(QByteArray(rockbox + "/fonts").constData(), 0755), 0);
    ASSERT_EQ(::mkdir(QByteArray(rockbox + "/fonts/\xff\xfe").constData(), 0755), 0);
    writeRaw(rockbox + "/fonts/\xff\xfe/x.fnt", "font");

    Storage::backup(device.root(), destination());
    const QByteArray copy = QFile::encodeName(destination());
    const auto readRaw = [](const QByteArray &path) {
        // Reads at most 64 bytes, which is enough for these short contents. resize trims the
        // buffer to the count actually read.
        QByteArray bytes(64, 0);
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        // A missing copy yields a marker that matches no expected content, so the EXPECT reports a
        // readable value.
        if (fd < 0)
            return QByteArray("<missing>");
        bytes.resize(::read(fd, bytes.data(), size_t(bytes.size())));
        ::close(fd);
        return bytes;
    };
    EXPECT_EQ(readRaw(copy + "/themes/caf\xe9.cfg"), "latin-1 name");
    EXPECT_EQ(readRaw(copy + "/fonts/\xff\xfe/x.fnt"), "font");
    EXPECT_EQ(readRaw(copy + "/themes/a.cfg"), "a");
    EXPECT_EQ(readRaw(copy + "/config.cfg"), "c");

    // A backup that fails after copying such names leaves nothing behind.
    device.makeLink(u".rockbox/icons/evil.bmp"_s, u"/etc/passwd"_s);
    // Removing the failed backup's partial folder must also handle names that are not UTF-8, or
    // they would remain here.
    EXPECT_EQ(tavoMessage([&] { Storage::backup(device.root(), destination(u"second"_s)); }),
              u"Paczka zawiera dowiązanie symboliczne."_s);
    EXPECT_EQ(leftovers(), QStringList{u"2026-12-09_10-30-06_ABCDEF"_s});
}

TEST_F(BackupTest, OtherFailures)
{
    // The false argument gives a device without .rockbox, as the expected message naming that
    // folder shows.
    DeviceFixture notADevice(u"IPOD"_s, false);
    EXPECT_EQ(tavoMessage([&] { Storage::backup(notADevice.root(), destination()); }),
              u"Ten folder nie zawiera katalogu .rockbox."_s);
    // The destination's parent must exist.
    EXPECT_THROW(Storage::backup(device.root(), AppFolders::backups() + u"/missing/x"_s), PosixError);
    EXPECT_TRUE(leftovers().isEmpty());
}

// A run killed while it made a backup leaves the hidden folder it was
// building; the next start removes it. Only folders of exactly that name,
// never through a link, and nothing while a backup is being made there.
TEST_F(BackupTest, PartialFoldersKilledRunsLeftAreRemovedAndNothingElse)
{
    const QString backups = AppFolders::backups();
    // Each folder holds a 64 KiB file inside a hidden subfolder, so removal must be recursive and
    // must reach dot-names.
    const auto make = [&](const QString &name) {
        const QString folder = backups + u'/' + name;
        EXPECT_TRUE(QDir().mkpath(folder + u"/themes/.hidden"_s));
        QFile file(folder + u"/themes/.hidden/big.bmp"_s);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64 * 1024, 'b'));
        return folder;
    };
    // stale and live are real leftovers, and both go once the lock is released, giving the count
    // of two. linked is a link and plainFile a regular file; both carry a matching name and both
    // are kept.
    const QString stale = u".vontaro-backup-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.partial"_s;
    const QString live = u".vontaro-backup-11111111-2222-4333-8444-555555555555.partial"_s;
    const QString linked = u".vontaro-backup-AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE.partial"_s;
    const QString plainFile = u".vontaro-backup-99999999-8888-4777-8666-555555555555.partial"_s;
    make(stale);
    make(live);
    const QString done = make(u"2026-12-09_10-30-06_ABCDEF"_s);
    // Names with a lowercase UUID, an empty UUID, a wrong prefix or no leading dot must all
    // survive.
    const QStringList unlike{u".vontaro-backup-0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d.partial"_s,
                             u".vontaro-backup-.partial"_s, u".vontaro-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.partial"_s,
                             u"vontaro-backup-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.partial"_s};
    for (const QString &name : unlike)
        make(name);
    const QString elsewhere = device.outside(u"Elsewhere"_s);
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    {
        QFile keep(elsewhere + u"/keep.txt"_s);
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(elsewhere, backups + u'/' + linked));
    {
        QFile file(backups + u'/' + plainFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A backup being made holds the folder it is made in, shared: nothing
    // is removed meanwhile.
    posixfile::File making = posixfile::openForReading(backups);
    ASSERT_EQ(::flock(making.fd(), LOCK_SH), 0);
    EXPECT_EQ(Storage::removeStalePartialBackups(backups), 0);
    EXPECT_TRUE(QFileInfo::exists(backups + u'/' + stale + u"/themes/.hidden/big.bmp"_s));

    // Once it is done, what killed runs left goes, and nothing else.
    making.close();
    EXPECT_EQ(Storage::removeStalePartialBackups(backups), 2);
    // Besides the kept link and file, the link's target keeps its file, so removal never followed
    // the link.
    QStringList expected = QStringList{linked, plainFile, QFileInfo(done).fileName()} + unlike;
    expected.sort();
    QStringList left = leftovers();
    left.sort();
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(QFileInfo::exists(elsewhere + u"/keep.txt"_s));
}

// A backup holds its folder while it makes it: a removal meanwhile leaves it.
TEST_F(BackupTest, ABackupBeingMadeIsNoLeftover)
{
    device.writeFile(u".rockbox/config.cfg"_s, "volume: -20\n");
    // Two hundred 4 KiB fonts keep the copy running while the remover thread makes many passes.
    for (int i = 0; i < 200; ++i)
        device.writeFile(u".rockbox/fonts/font"_s + QString::number(i) + u".fnt"_s, QByteArray(4096, 'f'));
    QDir().mkpath(AppFolders::backups());
    std::atomic<bool> finished = false;
    int removed = 0;
    // Keeps removing until the backup returns, summing what each pass removed.
    std::thread remover([&] {
        while (!finished)
            removed += Storage::removeStalePartialBackups(AppFolders::backups());
    });
    EXPECT_NO_THROW(Storage::backup(device.root(), destination()));
    // finished is atomic so that the remover thread sees the store. Joining before the checks
    // makes removed final.
    finished = true;
    remover.join();
    // Zero means the in-progress partial folder was never taken for a leftover. The last font and
    // the README show that the backup completed.
    EXPECT_EQ(removed, 0);
    EXPECT_TRUE(QFileInfo::exists(destination() + u"/fonts/font199.fnt"_s));
    EXPECT_TRUE(QFileInfo::exists(destination() + u"/README.txt"_s));
}
