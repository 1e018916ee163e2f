/*
 * Tests the clean-up of companion files whose names start with "._" on a device fixture: finding
 * them in the music folders, copying each into a new backup folder with a JSON manifest, and only
 * then removing them. CleanupTest points the application support folder outside the device in
 * SetUp, so AppFolders::backups() lies beside the fixture, and its helpers turn results into
 * device-relative paths or list that backup folder. Several tests hook in through posixfile's sync
 * observer or DeviceChecks' observer, count the calls, and change the device at a chosen call.
 * Each of those tests clears its hook with an empty function before checking results, so no hook
 * outlives its test.
 */
#include "device/cleanup.h"
#include "device/device.h"
#include "platform/appfolders.h"
#include "platform/errors.h"
#include "platform/posixfile.h"
#include "platform/text.h"
#include "support/devicefixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The leading bytes every companion the tests expect to be taken starts with; the explicit length
// 4 keeps the leading zero byte, which the plain char-pointer constructor would stop at.
const QByteArray magic("\x00\x05\x16\x07", 4);

// Builds a file body that counts as a companion: the leading bytes, four more, then a tail;
// distinct tails such as "first" and "second" give distinct bodies, so a restored copy can be
// matched to its source.
QByteArray appleDouble(const char *tail = "Mac OS X        ATTR")
{
    // Length 4 again, because these bytes hold zeros too; the tail, a C string, is taken up to its
    // terminator.
    return magic + QByteArray("\x00\x02\x00\x00", 4) + QByteArray(tail);
}

class CleanupTest : public ::testing::Test
{
protected:
    // Each test's backups then land in a folder outside the device, beside the fixture, not inside
    // the device tree being cleaned.
    void SetUp() override { AppFolders::setApplicationSupportOverride(device.outside(u"Support/Vontaro"_s)); }
    void TearDown() override { AppFolders::setApplicationSupportOverride(QString()); }

    // Maps absolute results to paths relative to the device root, e.g. <root>/Music/A/B/._song.mp3
    // becomes Music/A/B/._song.mp3, so expectations can be written without the temporary root.
    QStringList relative(const QStringList &paths) const
    {
        QStringList out;
        for (const QString &path : paths)
            out.append(QDir(device.root()).relativeFilePath(path));
        return out;
    }
    // Lists hidden entries too and drops . and .., so a stray hidden file in the backups folder
    // would break the tests' one-folder expectations.
    QStringList backupFolders() const
    {
        return QDir(AppFolders::backups()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    DeviceFixture device;
};

} // namespace

TEST_F(CleanupTest, SearchFindsOnlyRealCompanionsInMusicFolders)
{
    device.writeFile(u"Music/A/B/song.mp3"_s, "audio");
    device.writeFile(u"Music/A/B/._song.mp3"_s, appleDouble());
    // The companion test cases below are each left out of the expected list unless marked fine;
    // only real companions beside an existing counterpart are found.
    device.writeFile(u"Music/A/B/._orphan.mp3"_s, appleDouble());       // no counterpart
    device.writeFile(u"Music/A/B/notes.txt"_s, "n");
    device.writeFile(u"Music/A/B/._notes.txt"_s, "plain text, no magic"); // not AppleDouble
    device.writeFile(u"Music/A/B/a"_s, "a");
    device.writeFile(u"Music/A/B/._a"_s, magic.left(3));                  // too short
    device.writeFile(u"Music/A/B/target.flac"_s, "t");
    // A link named like a companion is skipped even though its target is a real companion, which
    // is itself found.
    device.makeLink(u"Music/A/B/._linked"_s, device.path(u"Music/A/B/._song.mp3"_s)); // companion is a link
    device.writeFile(u"Music/A/B/._x"_s, appleDouble());
    // The companion is real but its counterpart is a link, so it is not taken either.
    device.makeLink(u"Music/A/B/x"_s, device.path(u"Music/A/B/target.flac"_s)); // counterpart is a link
    device.writeFile(u"Music/A/._B"_s, appleDouble());                   // counterpart is a folder: fine
    // A hidden folder below Music is still searched, as the expected list shows.
    device.writeFile(u"Music/.hidden/cover.jpg"_s, "c");
    device.writeFile(u"Music/.hidden/._cover.jpg"_s, appleDouble());
    // Podcasts is not searched, while music2 and MUSIC VIDEOS are: the expected list holds top
    // folders whose names begin with music in any case.
    device.writeFile(u"Podcasts/ep.mp3"_s, "p");
    device.writeFile(u"Podcasts/._ep.mp3"_s, appleDouble());
    device.writeFile(u"music2/t.mp3"_s, "t");
    device.writeFile(u"music2/._t.mp3"_s, appleDouble());
    device.writeFile(u"MUSIC VIDEOS/v.mp4"_s, "v");
    device.writeFile(u"MUSIC VIDEOS/._v.mp4"_s, appleDouble());
    const QString elsewhere = device.makeFolder(device.outside(u"linked-music"_s));
    device.writeFile(elsewhere + u"/s.mp3"_s, "s");
    device.writeFile(elsewhere + u"/._s.mp3"_s, appleDouble());
    // This top folder's name begins with Music too, but it is a link, so its companion lies
    // outside the result.
    device.makeLink(u"Music Linked"_s, elsewhere); // a linked top folder is not searched

    // Sorted because the test fixes no search order; QString's sort is case-sensitive, so MUSIC
    // VIDEOS ('U') comes before Music/ ('u'), which comes before music2, and Music/.hidden comes
    // first within Music since '.' sorts below 'A'.
    QStringList found = relative(Storage::macMetadataFiles(device.root()));
    found.sort();
    EXPECT_EQ(found, QStringList({u"MUSIC VIDEOS/._v.mp4"_s, u"Music/.hidden/._cover.jpg"_s, u"Music/A/._B"_s,
                                  u"Music/A/B/._song.mp3"_s, u"music2/._t.mp3"_s}));
}

TEST_F(CleanupTest, RemovesCompanionsAfterBackingThemUpWithManifest)
{
    const QByteArray first = appleDouble("first");
    const QByteArray second = appleDouble("second");
    device.writeFile(u"Music/A/B/song.mp3"_s, "audio");
    const QString one = device.writeFile(u"Music/A/B/._song.mp3"_s, first);
    device.writeFile(u"Music/A/B/cover.jpeg"_s, "jpeg");
    const QString two = device.writeFile(u"Music/A/B/._cover.jpeg"_s, second);
    // No leading bytes, so this companion stays although notes.txt exists.
    device.writeFile(u"Music/A/B/._notes.txt"_s, "no magic");
    device.writeFile(u"Music/A/B/notes.txt"_s, "n");

    // Two removed: only the companions holding the leading bytes.
    EXPECT_EQ(Storage::cleanupMacMetadata(device.root(), AppFolders::backups()), 2);
    EXPECT_FALSE(device.exists(one));
    EXPECT_FALSE(device.exists(two));
    EXPECT_EQ(device.read(u"Music/A/B/song.mp3"_s), "audio");
    EXPECT_EQ(device.read(u"Music/A/B/._notes.txt"_s), "no magic");

    const QStringList folders = backupFolders();
    ASSERT_EQ(folders.size(), 1);
    // The folder name is the 12-character prefix MacMetadata- followed by a UUID, which mid(12)
    // cuts out.
    ASSERT_TRUE(folders.first().startsWith(u"MacMetadata-"_s));
    EXPECT_TRUE(text::isUuid(folders.first().mid(12)));
    const QString folder = AppFolders::backups() + u'/' + folders.first();
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    // Three files: one copy per removed companion plus the manifest.
    ASSERT_EQ(files.size(), 3);
    EXPECT_TRUE(files.contains(u"manifest.json"_s));

    const QByteArray manifestBytes = device.read(folder + u"/manifest.json"_s);
    // The manifest is compact (no newline) and escapes each slash as \/, as encodeManifest does
    // below.
    EXPECT_FALSE(manifestBytes.contains('\n'));
    EXPECT_TRUE(manifestBytes.contains(R"(\/Music\/A\/B\/._song.mp3")"));
    const QJsonObject manifest = QJsonDocument::fromJson(manifestBytes).object();
    // One entry per copy: the key is a UUID plus the 12-character .appledouble suffix, the value
    // the companion's former absolute path.
    ASSERT_EQ(manifest.size(), 2);
    QMap<QString, QByteArray> restored;
    for (auto it = manifest.begin(); it != manifest.end(); ++it) {
        EXPECT_TRUE(it.key().endsWith(u".appledouble"_s));
        EXPECT_TRUE(text::isUuid(it.key().chopped(12)));
        restored.insert(it.value().toString(), device.read(folder + u'/' + it.key()));
    }
    // Rebuilding path to bytes from the manifest proves each copy holds exactly what its companion
    // held.
    EXPECT_EQ(restored, (QMap<QString, QByteArray>{{one, first}, {two, second}}));
}

// The companions are removed from the device only once their copies are on
// the disk for good: the copies, the backup folder's entries and the names
// of the folders made for it, down from the first that did not exist.
TEST_F(CleanupTest, TheBackupOutlastsAPowerLossBeforeTheDeviceChanges)
{
    const QString companion = device.writeFile(u"Music/A/B/._song.mp3"_s, appleDouble());
    device.writeFile(u"Music/A/B/song.mp3"_s, "audio");
    const QString support = device.outside(u"Support"_s);
    // Support does not exist yet, so the clean-up makes every folder from Support down to the
    // backup folder, and each new name must be synced.
    ASSERT_FALSE(QFileInfo::exists(support)); // made by the clean-up, with the folders below it
    QStringList synced;
    bool companionThereAtEverySync = true;
    // Canonical paths are recorded so they compare equal to the canonical paths the loop below
    // builds, even if part of the temporary path is a link.
    posixfile::setSyncObserverForTesting([&](const QString &path) {
        synced.append(QFileInfo(path).canonicalFilePath());
        // Stays true only if every sync happened while the companion was still on the device, i.e.
        // all syncs precede the removal.
        companionThereAtEverySync = companionThereAtEverySync && QFileInfo::exists(companion);
    });
    const int removed = Storage::cleanupMacMetadata(device.root(), AppFolders::backups());
    posixfile::setSyncObserverForTesting({});
    ASSERT_EQ(removed, 1);
    EXPECT_FALSE(device.exists(companion));
    EXPECT_TRUE(companionThereAtEverySync);

    const QStringList folders = backupFolders();
    ASSERT_EQ(folders.size(), 1);
    const QString backup = QFileInfo(AppFolders::backups() + u'/' + folders.first()).canonicalFilePath();
    // Every folder from the backup up to the one above Support holds a new
    // name, synced; the backup folder itself holds the copies' names.
    for (QString folder = backup; folder != QFileInfo(support).canonicalPath(); folder = QFileInfo(folder).path()) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_TRUE(synced.contains(folder));
        EXPECT_TRUE(synced.contains(QFileInfo(folder).path()));
    }
}

TEST_F(CleanupTest, GivenFilesYieldTheirCompanionsInsideTheDeviceOnly)
{
    const QString cover = device.path(u"Music/A/B/cover.jpeg"_s); // need not exist
    const QString companion = device.writeFile(u"Music/A/B/._cover.jpeg"_s, appleDouble());
    const QString plain = device.writeFile(u"Music/A/B/._plain.jpeg"_s, "not apple double");
    const QString linkedCompanion = device.makeLink(u"Music/A/B/._linked.jpeg"_s, companion);
    // Outside the device, also when reached through a link on the device.
    DeviceFixture other(u"IPOD2"_s);
    other.writeFile(u"Music/._t.flac"_s, appleDouble());
    device.makeLink(u"Music/escape"_s, other.path(u"Music"_s));
    // Of these, only cover.jpeg has a companion that counts: plain's lacks the leading bytes,
    // linked's is a link, both t.flac paths resolve outside the device root, missing.jpeg has
    // none.
    const QStringList given{cover,
                            device.path(u"Music/A/B/plain.jpeg"_s),
                            device.path(u"Music/A/B/linked.jpeg"_s),
                            other.path(u"Music/t.flac"_s),
                            device.path(u"Music/escape/t.flac"_s),
                            device.path(u"Music/A/B/missing.jpeg"_s),
                            cover};
    // The result keeps one entry per given file, in order, so cover given twice yields its
    // companion twice.
    EXPECT_EQ(Storage::macMetadataCompanions(given, device.root()), QStringList({companion, companion}));

    // A file given twice is removed once.
    EXPECT_EQ(Storage::cleanupMacMetadata(device.root(), AppFolders::backups(), given), 1);
    EXPECT_FALSE(device.exists(companion));
    EXPECT_TRUE(device.exists(plain));
    EXPECT_TRUE(other.exists(u"Music/._t.flac"_s));
    // The link is left in place as a link.
    EXPECT_TRUE(QFileInfo(linkedCompanion).isSymLink());
}

TEST_F(CleanupTest, NothingFoundCreatesNothing)
{
    device.writeFile(u"Music/A/song.mp3"_s, "audio");
    EXPECT_EQ(Storage::cleanupMacMetadata(device.root(), AppFolders::backups()), 0);
    EXPECT_EQ(Storage::cleanupMacMetadata(device.root(), AppFolders::backups(), QStringList{}), 0);
    // With nothing to remove, not even the backups folder is made.
    EXPECT_FALSE(QDir(AppFolders::backups()).exists());
}

TEST_F(CleanupTest, FailedBackupLeavesTheDeviceUntouched)
{
    device.writeFile(u"Music/A/song.mp3"_s, "audio");
    const QString companion = device.writeFile(u"Music/A/._song.mp3"_s, appleDouble());
    // A regular file where the backups folder should be makes the backup fail with PosixError;
    // since the backup comes first, the companion stays.
    const QString blocked = device.writeFile(device.outside(u"not-a-folder"_s), "file");
    EXPECT_THROW(Storage::cleanupMacMetadata(device.root(), blocked), PosixError);
    EXPECT_TRUE(device.exists(companion));

    // A fixture built with false as its second argument is refused with TavoError before any
    // backup.
    DeviceFixture notADevice(u"IPOD"_s, false);
    EXPECT_THROW(Storage::cleanupMacMetadata(notADevice.root(), AppFolders::backups()), TavoError);
}

TEST(Manifest, CompactWithEscapedSlashes)
{
    EXPECT_EQ(Storage::encodeManifest({{u"A.appledouble"_s, u"/Volumes/IPOD/Music/._a b.mp3"_s}}),
              R"({"A.appledouble":"\/Volumes\/IPOD\/Music\/._a b.mp3"})");
    // An empty map encodes as {}; the quote and the non-ASCII letter round-trip through
    // QJsonDocument.
    EXPECT_EQ(Storage::encodeManifest({}), "{}");
    const QByteArray quoted = Storage::encodeManifest({{u"k"_s, u"/a\"b/ł"_s}});
    EXPECT_EQ(QJsonDocument::fromJson(quoted).object().value(u"k"_s).toString(), u"/a\"b/ł"_s);
}

// The first check is the inspection, then one before each delete: renaming .rockbox at check n
// makes that check fail.
TEST(CleanupChecks, DeviceThatVanishesBeforeADeleteKeepsTheRest)
{
    // The device is inspected once, then checked before each of the three deletes.
    const struct {
        int vanishAt;
        int removed;
    } cases[] = {{1, 0}, {2, 0}, {3, 1}, {4, 2}, {5, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.vanishAt);
        DeviceFixture device;
        for (const QString &name : {u"a"_s, u"b"_s, u"c"_s}) {
            device.writeFile(u"Music/X/"_s + name + u".mp3"_s, "audio");
            device.writeFile(u"Music/X/._"_s + name + u".mp3"_s, appleDouble());
        }
        int seen = 0;
        DeviceChecks::setObserverForTesting([&] {
            if (++seen == c.vanishAt)
                QDir().rename(device.path(u".rockbox"_s), device.path(u".gone"_s));
        });
        const QString message = [&] {
            try {
                Storage::cleanupMacMetadata(device.root(), device.outside(u"backups"_s));
            } catch (const TavoError &error) {
                return error.message();
            }
            return u"(no error)"_s;
        }();
        DeviceChecks::setObserverForTesting({});
        // The message expected once .rockbox is gone; when some deletes already happened, a blank
        // line and the count of removed files out of 3 follow it.
        const QString gone = u"Ten folder nie zawiera katalogu .rockbox."_s;
        // Once some are gone, the message says how many, beside the cause.
        EXPECT_EQ(message, c.removed == 3   ? u"(no error)"_s
                           : c.removed == 0 ? gone
                                            : gone + u"\n\nUsunięto "_s + QString::number(c.removed)
                                                  + u" z 3 plików metadanych macOS; pozostałe zostały na iPodzie. "
                                                    u"Kopia każdego z nich jest na komputerze."_s);
        int left = 0;
        for (const QString &entry : device.entriesBelow(u"Music/X"_s))
            left += entry.startsWith(u"._"_s) ? 1 : 0;
        EXPECT_EQ(3 - left, c.removed);
        // No check follows a failing one, and a full run makes only four, hence min(vanishAt, 4).
        EXPECT_EQ(seen, std::min(c.vanishAt, 4));
    }
}

TEST_F(CleanupTest, StalePartialFilesAreRemovedFromTheMusicFoldersAndTheCandidatesFolders)
{
    // A stale partial name: dot prefix, a UUID in hex digits, .partial suffix.
    const QString stale = u".vontaro-0A1B2C3D-0000-4000-8000-00000000000F.partial"_s;
    device.writeFile(u"Music/A/B/"_s + stale, "left behind");
    device.writeFile(u"Music/A/B/.vontaro-0A1B2C3D-0000-4000-8000-00000000000G.partial"_s, "not ours: G is no hex digit");
    device.writeFile(u"Playlists/"_s + stale, "not a folder the clean-up touches");
    // Zero, because removed partials are not counted among removed companions.
    EXPECT_EQ(Storage::cleanupMacMetadata(device.root(), device.outside(u"backups"_s)), 0);
    EXPECT_FALSE(device.exists(u"Music/A/B/"_s + stale));
    EXPECT_TRUE(device.exists(u"Music/A/B/.vontaro-0A1B2C3D-0000-4000-8000-00000000000G.partial"_s));
    // Playlists is outside the folders this clean-up looks into, so its partial stays.
    EXPECT_TRUE(device.exists(u"Playlists/"_s + stale));

    // Given files: their folders are cleaned, wherever they lie on the device.
    const QString cover = device.writeFile(u"Covers/x/cover.jpg"_s, "jpg");
    device.writeFile(u"Covers/x/"_s + stale, "left behind");
    // With given files, each one's folder is cleaned of partials, here Covers/x outside Music.
    EXPECT_EQ(Storage::cleanupMacMetadata(device.root(), device.outside(u"backups"_s), QStringList{cover}), 0);
    EXPECT_FALSE(device.exists(u"Covers/x/"_s + stale));
    EXPECT_TRUE(device.exists(u"Playlists/"_s + stale));
}

// Only the file that was backed up is removed: what stands at a companion's
// path by the time it is removed (or read) may be something else, put there
// by a program writing the device meanwhile, and that has no copy.
TEST(CleanupChecks, APathHoldingSomethingElseByThenIsLeftAsItIs)
{
    // Rewrites the same file in place, so its bytes change but not its identity.
    const auto writeOver = [](const QString &path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("real lyrics, not AppleDouble");
    };
    const auto renameIn = [](const QString &path) {
        QFile file(path + u".new"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(appleDouble("another one"));
        file.close();
        // Swaps in a new file by rename, which replaces the existing one; QFile::rename refuses to
        // overwrite an existing file, so POSIX rename is used.
        ASSERT_TRUE(::rename(QFile::encodeName(path + u".new"_s).constData(), QFile::encodeName(path).constData()) == 0);
    };
    // Removes the companion and puts a folder at its path.
    const auto folder = [](const QString &path) {
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QDir().mkdir(path));
    };
    const struct {
        const char *what;
        // With given files the second check is the look into their folder before companions are
        // read; with the search it is the check before the first removal.
        bool given; // the companions of given files (changed before they are read), else the search (before the removal)
        std::function<void(const QString &)> change;
    } cases[] = {
        {"written over in place before the removal", false, writeOver},
        {"another AppleDouble file renamed in before the removal", false, renameIn},
        {"a folder in its place before the removal", false, folder},
        {"written over in place before it was read", true, writeOver},
        {"a folder in its place before it was read", true, folder},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DeviceFixture device;
        const QString song = device.writeFile(u"Music/X/a.mp3"_s, "audio");
        const QString other = device.writeFile(u"Music/X/b.mp3"_s, "audio");
        const QString changed = device.writeFile(u"Music/X/._a.mp3"_s, appleDouble());
        const QString untouched = device.writeFile(u"Music/X/._b.mp3"_s, appleDouble());
        // The inspection first; then, with given files, the look into their
        // folder before the companions are read, or else the check before the
        // first removal.
        int seen = 0;
        QByteArray after;
        DeviceChecks::setObserverForTesting([&] {
            if (++seen == 2) {
                c.change(changed);
                // Records what stands there after the change, empty for a folder, to compare after
                // the clean-up.
                after = QFileInfo(changed).isFile() ? device.read(u"Music/X/._a.mp3"_s) : QByteArray();
            }
        });
        const int removed = c.given ? Storage::cleanupMacMetadata(device.root(), device.outside(u"backups"_s),
                                                                  QStringList{song, other})
                                    : Storage::cleanupMacMetadata(device.root(), device.outside(u"backups"_s));
        DeviceChecks::setObserverForTesting({});
        // Guards that the change really happened before judging the outcome.
        ASSERT_GE(seen, 2);
        // Only b's companion is removed and counted, whatever happened to a's.
        EXPECT_EQ(removed, 1);
        EXPECT_FALSE(device.exists(untouched));
        ASSERT_TRUE(device.exists(changed));
        if (QFileInfo(changed).isFile())
            EXPECT_EQ(device.read(u"Music/X/._a.mp3"_s), after);
        else
            EXPECT_TRUE(QFileInfo(changed).isDir());
    }
}

// A removal that fails once some companions are gone tells how many went and
// that every one has its copy; a companion that another program removed
// meanwhile is no failure, and is not counted as removed.
TEST(CleanupChecks, ARemovalFailingHalfwayTellsWhatWasDone)
{
    // Three folders, each with one counterpart and one companion.
    const QString names[] = {u"X"_s, u"Y"_s, u"Z"_s};
    const struct {
        const char *what;
        // The two cases differ only in this flag and the expected message.
        bool blockFolder; // the folder's name taken by a file, else the companion removed
        QString message;
    } cases[] = {
        {"the rest removed by someone else", false, u"(no error)"_s},
        {"the rest unreachable", true,
         u"Część ścieżki nie jest folderem.\n\nUsunięto 1 z 3 plików metadanych macOS; pozostałe zostały na iPodzie. "
         u"Kopia każdego z nich jest na komputerze."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DeviceFixture device;
        for (const QString &name : names) {
            device.writeFile(u"Music/"_s + name + u"/a.mp3"_s, "audio");
            device.writeFile(u"Music/"_s + name + u"/._a.mp3"_s, appleDouble());
        }
        // The inspection, the check before the first removal, then the one
        // before the second.
        int seen = 0;
        QStringList changed;
        DeviceChecks::setObserverForTesting([&] {
            // The third check comes before the second removal, when X's companion is gone and Y's
            // and Z's remain, so two names are changed.
            if (++seen != 3)
                return;
            for (const QString &name : names) {
                const QString folder = u"Music/"_s + name;
                if (!device.exists(folder + u"/._a.mp3"_s))
                    continue;
                changed.append(name);
                if (c.blockFolder) {
                    ASSERT_TRUE(QDir().rename(device.path(folder), device.path(folder + u".aside"_s)));
                    // A file now takes the folder's name, so the remaining removals cannot reach
                    // their companions and fail, after one was removed.
                    device.writeFile(folder, "a file where the folder was");
                } else {
                    // Removed by someone else: no error, and not counted, so removed stays 1.
                    ASSERT_TRUE(QFile::remove(device.path(folder + u"/._a.mp3"_s)));
                }
            }
        });
        const QString backups = device.outside(u"backups"_s);
        QString message = u"(no error)"_s;
        int removed = -1;
        try {
            removed = Storage::cleanupMacMetadata(device.root(), backups);
        } catch (const std::exception &error) {
            message = describe(error);
        }
        DeviceChecks::setObserverForTesting({});

        EXPECT_EQ(message, c.message);
        ASSERT_EQ(changed.size(), 2);
        if (!c.blockFolder) {
            EXPECT_EQ(removed, 1);
        }
        // Every companion has its copy, whatever became of it.
        const QStringList folders = QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(folders.size(), 1);
        // Three copies in every case: all were backed up before the first removal.
        EXPECT_EQ(QDir(backups + u'/' + folders[0]).entryList({u"*.appledouble"_s}, QDir::Files).size(), 3);
        for (const QString &name : std::as_const(changed)) {
            if (c.blockFolder) {
                // The unreachable companions are intact, moved aside with their folder.
                EXPECT_TRUE(device.exists(u"Music/"_s + name + u".aside/._a.mp3"_s));
            }
        }
    }
}
