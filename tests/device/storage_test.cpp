/*
 * Tests of the storage helpers used to put files on a device: safeName for file names,
 * Storage::directory for making folders level by level, writeBytes, createWithBytes and
 * copyAudioBytes for writing, digest for SHA-256, rejectLinks, and the removal of leftover partial
 * files. writeBytes writes a new file and renames it over its target, so tests check both the
 * result and that no file matching *.partial is left behind. Failures are read back either as
 * POSIX codes through posixCode or as user messages through tavoMessage. Some tests lower the
 * process's file size limit with FileSizeLimit to force a write to fail.
 */
#include "device/device.h"
#include "device/storage.h"
#include "platform/errors.h"
#include "platform/posixfile.h"
#include "platform/sha256.h"
#include "support/devicefixture.h"
#include "support/errorcapture.h"
#include "support/scopedlimits.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <csignal>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Lists entries matching *.partial in a single folder, hidden ones included, since partial names
// start with a dot.
QStringList partialFiles(const QString &folder)
{
    return QDir(folder).entryList({u"*.partial"_s}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// FAT keeps no Unix modes: every file shows the mount's mode there.
bool keepsUnixModes(const QString &path)
{
    // When statfs fails, the path is taken to keep modes and the mode check still runs; only a
    // mount reported as MSDOS skips it.
    struct statfs fs {};
    return ::statfs(QFile::encodeName(path).constData(), &fs) != 0 || fs.f_type != MSDOS_SUPER_MAGIC;
}

struct stat lstatOf(const QString &path)
{
    // lstat describes a link itself rather than its target; if the call fails, the zeroed struct
    // is returned as it is.
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

QString repeated(const QString &piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Open descriptors of this process.
int openDescriptors()
{
    // Counting the entries of /proc/self/fd gives the number of descriptors this process has open;
    // tests compare two such counts.
    return int(QDir(u"/proc/self/fd"_s).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

} // namespace

TEST(SafeName, Table)
{
    // Two hundred characters, more than the 160 that are kept.
    const QString twoHundred = repeated(u"abcdefghij"_s, 20);
    // Each case is an input and the name that safeName must return for it.
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        {u"AC/DC"_s, u"AC-DC"_s},
        {u"a//b"_s, u"a--b"_s},
        {u"/x"_s, u"-x"_s},
        {u"x/"_s, u"x-"_s},
        {u"a\\b:c"_s, u"a-b-c"_s},
        {u"line\nbreak\rend"_s, u"line-break-end"_s},
        {u"nul"_s + QChar(u'\0') + u"x"_s, u"nul-x"_s},
        {u"   "_s, u"Bez nazwy"_s},
        {QString(), u"Bez nazwy"_s},
        {u".."_s, u"Bez nazwy"_s},
        {u"."_s, u"Bez nazwy"_s},
        {u" .. "_s, u"Bez nazwy"_s},
        // FAT refuses a name ending in a blank and drops trailing dots, so
        // neither survives: the name kept is the name on the disk.
        {u"..."_s, u"Bez nazwy"_s},
        {u". . ."_s, u"Bez nazwy"_s},
        {u"R.E.M."_s, u"R.E.M"_s},
        {u"Out of Time."_s, u"Out of Time"_s},
        {u"Wait... "_s, u"Wait"_s},
        {u"a.b"_s, u"a.b"_s},
        {u".hidden"_s, u".hidden"_s},
        // A cut at 160 characters that ends in a blank or a dot is trimmed again.
        {repeated(u"a"_s, 159) + u" b"_s, repeated(u"a"_s, 159)},
        {repeated(u"a"_s, 158) + u". b"_s, repeated(u"a"_s, 158)},
        {repeated(u"a"_s, 157) + u" .. tail"_s, repeated(u"a"_s, 157)},
        {u"\u00A0 Back in Black \u3000"_s, u"Back in Black"_s},
        {twoHundred, twoHundred.left(160)},
        {repeated(u"a"_s, 160), repeated(u"a"_s, 160)},
        // Characters a FAT32 device refuses become dashes as well.
        {u"Why? * <Live> | \"Best\""_s, u"Why- - -Live- - -Best-"_s},
        {u"tab\tbell\x07"_s, u"tab-bell-"_s},
        {u"Żółć — Łódź"_s, u"Żółć — Łódź"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(safeName(c.input), c.expected) << qPrintable(c.input);
}

TEST(SafeName, LongNamesFitFatAndExt4Limits)
{
    // 160 characters, but each emoji takes 4 UTF-8 bytes and 2 UTF-16 units:
    // 640 bytes would be refused by ext4 (255 bytes) and vfat (255 units).
    const QString emoji = u"\U0001F3B5"_s;
    // The cut keeps as many whole characters as fit in 255 UTF-8 bytes; for two-byte letters that
    // means 127, taking 254 bytes, since a 128th would need 256.
    const QString name = safeName(repeated(emoji, 160));
    EXPECT_EQ(name, repeated(emoji, 63)); // 252 bytes; a 64th would need 256
    EXPECT_LE(name.toUtf8().size(), 255);

    // Two-byte letters: 127 fit in 255 bytes.
    EXPECT_EQ(safeName(repeated(u"ł"_s, 160)), repeated(u"ł"_s, 127));

    // A cut never splits a user-perceived character (family emoji: 18 bytes each).
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
    // Each family takes 18 bytes, so 14 of them take 252 and a 15th would need 270; the cut falls
    // between whole clusters.
    EXPECT_EQ(safeName(repeated(family, 20)), repeated(family, 14));

    // The cut name really can be created on disk.
    DeviceFixture device;
    // A folder with the cut name can be made on the fixture's file system.
    EXPECT_TRUE(QDir().mkdir(device.path(name)));
}

TEST(Storage, PartialFileName)
{
    // partialName gives a hidden name of 53 characters: a prefix, groups of upper-case hex digits,
    // and the .partial ending.
    const QString name = Storage::partialName();
    EXPECT_EQ(name.size(), 53);
    EXPECT_TRUE(QRegularExpression(u"^\\.vontaro-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.partial$"_s)
                    .match(name).hasMatch()) << qPrintable(name);
    // Two calls give different names, so two writes never share a partial file.
    EXPECT_NE(name, Storage::partialName());
}

TEST(Storage, IsSymbolicLink)
{
    DeviceFixture device;
    const QString file = device.writeFile(u"file"_s, "x");
    // A missing path, a regular file and a folder are not links; a link counts whether or not its
    // target exists.
    EXPECT_FALSE(isSymbolicLink(device.path(u"nothing"_s)));
    EXPECT_FALSE(isSymbolicLink(file));
    EXPECT_FALSE(isSymbolicLink(device.root()));
    EXPECT_TRUE(isSymbolicLink(device.makeLink(u"link"_s, file)));
    EXPECT_TRUE(isSymbolicLink(device.makeLink(u"dangling"_s, device.path(u"gone"_s))));
}

TEST(StorageDirectory, EmptyPathsReturnRootAfterInspection)
{
    DeviceFixture device;
    // An empty path, and paths made only of slashes, give the root itself once the root has been
    // checked as a device.
    for (const QString &relative : {QString(), u"/"_s, u"//"_s})
        EXPECT_EQ(Storage::directory(relative, device.root()), device.root());
    DeviceFixture notADevice(u"IPOD"_s, false);
    EXPECT_EQ(tavoMessage([&] { Storage::directory(QString(), notADevice.root()); }),
              u"Ten folder nie zawiera katalogu .rockbox."_s);
}

TEST(StorageDirectory, CreatesLevelsOneByOne)
{
    DeviceFixture device;
    // The empty levels from doubled and trailing slashes are skipped, and the returned path has no
    // trailing slash.
    EXPECT_EQ(Storage::directory(u"Music//a/"_s, device.root()), device.path(u"Music/a"_s));
    // Only the requested level was made inside Music.
    EXPECT_EQ(device.entriesBelow(u"Music"_s), QStringList{u"a"_s});
    // Existing levels are used as they are.
    device.writeFile(u"Music/a/keep.flac"_s, "k");
    EXPECT_EQ(Storage::directory(u"Music/a/b"_s, device.root()), device.path(u"Music/a/b"_s));
    EXPECT_EQ(device.read(u"Music/a/keep.flac"_s), "k");
}

TEST(StorageDirectory, DotLevelsAreRefusedAfterEarlierLevelsWereMade)
{
    DeviceFixture device;
    // Levels are made in order and the .. is refused only when it is reached, so Music/a already
    // exists when the call fails, and nothing past it is made.
    EXPECT_EQ(tavoMessage([&] { Storage::directory(u"Music/a/../b"_s, device.root()); }), u"Nieprawidłowa ścieżka."_s);
    EXPECT_TRUE(device.exists(u"Music/a"_s));
    EXPECT_FALSE(device.exists(u"Music/b"_s));
    EXPECT_FALSE(device.exists(u"b"_s));
    // A leading dot level is refused before anything is made.
    EXPECT_EQ(tavoMessage([&] { Storage::directory(u"./x"_s, device.root()); }), u"Nieprawidłowa ścieżka."_s);
    EXPECT_FALSE(device.exists(u"x"_s));
}

TEST(StorageDirectory, LinksAndFilesInTheWay)
{
    DeviceFixture device;
    const QString elsewhere = device.makeFolder(device.outside(u"elsewhere"_s));
    device.makeLink(u"Music"_s, elsewhere);
    // A link in the path is refused with a message naming the linked level.
    EXPECT_EQ(tavoMessage([&] { Storage::directory(u"Music/A"_s, device.root()); }),
              u"Ścieżka zawiera dowiązanie: Music"_s);
    EXPECT_TRUE(QDir(elsewhere).isEmpty()); // nothing was made through the link

    DeviceFixture nested;
    nested.makeFolder(u"Music"_s);
    nested.makeLink(u"Music/Artist"_s, nested.path(u"gone"_s)); // dangling links are links too
    // Only the name of the offending level appears in the message, not the whole path.
    EXPECT_EQ(tavoMessage([&] { Storage::directory(u"Music/Artist/Album"_s, nested.root()); }),
              u"Ścieżka zawiera dowiązanie: Artist"_s);

    DeviceFixture file;
    file.writeFile(u"Music/a"_s, "file");
    // A file holding a level's name is refused with a message naming that level, and the file is
    // left as it was.
    EXPECT_EQ(tavoMessage([&] { Storage::directory(u"Music/a/b"_s, file.root()); }),
              u"Folder jest zajęty przez plik: a"_s);
    EXPECT_EQ(file.read(u"Music/a"_s), "file");
}

TEST(StorageWriteBytes, CreatesAndReplacesInOneStep)
{
    ::umask(022);
    // With umask 022 in place, the expected mode of 0644 does not depend on the umask the test
    // process started with.
    DeviceFixture device;
    const QString target = device.path(u"cover.jpeg"_s);
    Storage::writeBytes("first", target);
    EXPECT_EQ(device.read(u"cover.jpeg"_s), "first");
    // The mode is checked only where the file system keeps Unix modes.
    if (keepsUnixModes(target)) {
        EXPECT_EQ(lstatOf(target).st_mode & 0777, 0644u);
    }
    // The inode of the first file, compared after the second write.
    const ino_t before = lstatOf(target).st_ino;

    Storage::writeBytes("second, longer", target);
    EXPECT_EQ(device.read(u"cover.jpeg"_s), "second, longer");
    EXPECT_NE(lstatOf(target).st_ino, before); // a new file renamed over the old, not rewritten in place
    // No partial file remains after the rename.
    EXPECT_TRUE(partialFiles(device.root()).isEmpty());

    // An empty array writes an empty file instead of being skipped.
    Storage::writeBytes(QByteArray(), target);
    EXPECT_EQ(lstatOf(target).st_size, 0);
}

TEST(StorageWriteBytes, FailedWriteLeavesOldTargetAndNoPartialFile)
{
    DeviceFixture device;
    const QString target = device.writeFile(u"cover.jpeg"_s, "old bytes");
    {
        // FileSizeLimit lowers the process's file size limit to 1000 bytes for this block, so
        // writing 5000 bytes fails with EFBIG.
        FileSizeLimit limit(1000);
        EXPECT_EQ(posixCode([&] { Storage::writeBytes(DeviceFixture::bytes(5000), target); }), EFBIG);
    }
    // The old target is untouched, and the partial file was removed after the failure.
    EXPECT_EQ(device.read(u"cover.jpeg"_s), "old bytes");
    EXPECT_TRUE(partialFiles(device.root()).isEmpty());
}

TEST(StorageWriteBytes, FailedRenameOrOpenLeavesNoPartialFile)
{
    DeviceFixture device;
    device.writeFile(u"folder/inside"_s, "x"); // a non-empty folder can't be replaced by a file
    // The rename onto the folder fails with EISDIR, and the partial file written before it is
    // removed.
    EXPECT_EQ(posixCode([&] { Storage::writeBytes("data", device.path(u"folder"_s)); }), EISDIR);
    EXPECT_TRUE(partialFiles(device.root()).isEmpty());
    EXPECT_EQ(device.read(u"folder/inside"_s), "x");

    // Without the parent folder the write fails with ENOENT.
    EXPECT_EQ(posixCode([&] { Storage::writeBytes("data", device.path(u"missing/file"_s)); }), ENOENT);
}

TEST(StorageWriteBytes, ReplacesALinkItselfNotWhatItPointsTo)
{
    DeviceFixture device;
    const QString outside = device.writeFile(device.outside(u"outside.txt"_s), "outside");
    const QString link = device.makeLink(u"cover.jpeg"_s, outside);
    // A link at the target is replaced by a regular file, while the file it pointed to keeps its
    // bytes.
    Storage::writeBytes("new", link);
    EXPECT_FALSE(isSymbolicLink(link));
    EXPECT_EQ(device.read(u"cover.jpeg"_s), "new");
    EXPECT_EQ(device.read(outside), "outside");
}

TEST(StorageCreateWithBytes, NeverReplaces)
{
    DeviceFixture device;
    const QString target = device.path(u"list.m3u8"_s);
    Storage::createWithBytes("one", target);
    // A second create on the same name gives EEXIST and keeps the first contents.
    EXPECT_EQ(posixCode([&] { Storage::createWithBytes("two", target); }), EEXIST);
    EXPECT_EQ(device.read(u"list.m3u8"_s), "one");
    EXPECT_TRUE(partialFiles(device.root()).isEmpty());
}

TEST(StorageCopyAudioBytes, CopiesInChunksWithMode0644)
{
    ::umask(022);
    DeviceFixture device;
    // A size of two MiB plus an odd remainder checks that the chunked copy still ends with the
    // exact bytes.
    const QByteArray bytes = DeviceFixture::bytes(2 * 1048576 + 12345);
    const QString source = device.writeFile(device.outside(u"song.flac"_s), bytes);
    const QString destination = device.path(u"song.flac"_s);
    Storage::copyAudioBytes(source, destination);
    EXPECT_EQ(device.read(destination), bytes);
    if (keepsUnixModes(destination)) {
        EXPECT_EQ(lstatOf(destination).st_mode & 0777, 0644u);
    }

    const QString empty = device.writeFile(device.outside(u"empty.flac"_s), QByteArray());
    // An empty source still produces an empty destination file.
    Storage::copyAudioBytes(empty, device.path(u"empty.flac"_s));
    EXPECT_TRUE(device.exists(u"empty.flac"_s));
    EXPECT_EQ(lstatOf(device.path(u"empty.flac"_s)).st_size, 0);
}

TEST(StorageCopyAudioBytes, RefusesExistingDestinationsAndLinkedSources)
{
    DeviceFixture device;
    const QString source = device.writeFile(device.outside(u"song.flac"_s), "new bytes");
    const QString existing = device.writeFile(u"song.flac"_s, "old");
    // An existing destination gives EEXIST, and its old bytes stay.
    EXPECT_EQ(posixCode([&] { Storage::copyAudioBytes(source, existing); }), EEXIST);
    EXPECT_EQ(device.read(u"song.flac"_s), "old");

    // A dangling link at the destination is not followed to create its target.
    const QString dangling = device.makeLink(u"dangling.flac"_s, device.outside(u"created-through-link"_s));
    EXPECT_EQ(posixCode([&] { Storage::copyAudioBytes(source, dangling); }), EEXIST);
    EXPECT_FALSE(device.exists(device.outside(u"created-through-link"_s)));

    const QString linkedSource = device.makeLink(device.outside(u"link.flac"_s), source);
    // A source that is a link is refused with ELOOP.
    EXPECT_EQ(posixCode([&] { Storage::copyAudioBytes(linkedSource, device.path(u"x.flac"_s)); }), ELOOP);
    EXPECT_EQ(posixCode([&] { Storage::copyAudioBytes(device.outside(u"missing"_s), device.path(u"y.flac"_s)); }), ENOENT);
    EXPECT_FALSE(device.exists(u"y.flac"_s)); // the source is opened first
}

TEST(StorageCopyAudioBytes, WriteFailureIsThrown)
{
    DeviceFixture device;
    const QString source = device.writeFile(device.outside(u"song.flac"_s), DeviceFixture::bytes(5000));
    // With the limit at 1000 bytes, copying 5000 bytes fails and the caller sees EFBIG.
    FileSizeLimit limit(1000);
    EXPECT_EQ(posixCode([&] { Storage::copyAudioBytes(source, device.path(u"song.flac"_s)); }), EFBIG);
}

TEST(StorageDigest, RealSha256)
{
    DeviceFixture device;
    const QString empty = device.writeFile(u"empty"_s, QByteArray());
    // The known SHA-256 values of the empty input and of "abc" check that digest computes the real
    // algorithm.
    EXPECT_EQ(Storage::digest(empty).toHex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const QString abc = device.writeFile(u"abc"_s, "abc");
    EXPECT_EQ(Storage::digest(abc).toHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const QByteArray big = DeviceFixture::bytes(3 * 1048576 + 7);
    // A file of over 3 MiB must give the same digest as hashing its bytes in memory.
    EXPECT_EQ(Storage::digest(device.writeFile(u"big"_s, big)), sha256::of(big));
    // The digest is 32 raw bytes, not hex text.
    EXPECT_EQ(Storage::digest(abc).size(), 32);
    EXPECT_EQ(posixCode([&] { Storage::digest(device.path(u"missing"_s)); }), ENOENT);
}

TEST(StorageRejectLinks, FindsLinksAnywhereIncludingHiddenOnes)
{
    DeviceFixture device;
    device.writeFile(u"themes/a.cfg"_s, "x");
    device.writeFile(u"themes/.hidden/deep/b.bmp"_s, "y");
    // A tree holding only files and folders, a single file, and a missing path all pass.
    EXPECT_NO_THROW(Storage::rejectLinks(device.path(u"themes"_s)));
    EXPECT_NO_THROW(Storage::rejectLinks(device.path(u"themes/a.cfg"_s)));
    EXPECT_NO_THROW(Storage::rejectLinks(device.path(u"nothing-here"_s)));

    // A link two levels down inside a dot folder is found, so the walk includes hidden entries.
    device.makeLink(u"themes/.hidden/deep/c.bmp"_s, u"/etc/passwd"_s);
    EXPECT_EQ(tavoMessage([&] { Storage::rejectLinks(device.path(u"themes"_s)); }),
              u"Paczka zawiera dowiązanie symboliczne."_s);

    const QString linkedFolder = device.makeLink(u"linked"_s, device.path(u"themes"_s));
    // The path passed in is itself a link, and it is refused.
    EXPECT_EQ(tavoMessage([&] { Storage::rejectLinks(linkedFolder); }), u"Paczka zawiera dowiązanie symboliczne."_s);
}

TEST(Storage, FailuresLeaveNoDescriptorOpen)
{
    DeviceFixture device;
    const QString source = device.writeFile(device.outside(u"song.flac"_s), DeviceFixture::bytes(5000));
    const QString existing = device.writeFile(u"song.flac"_s, "old");
    // The descriptor count is taken before a series of failing and then succeeding calls, and must
    // be the same after all of them.
    const int before = openDescriptors();
    // The source is already open when the destination is refused.
    EXPECT_EQ(posixCode([&] { Storage::copyAudioBytes(source, existing); }), EEXIST);
    {
        FileSizeLimit limit(1000);
        EXPECT_EQ(posixCode([&] { Storage::copyAudioBytes(source, device.path(u"big.flac"_s)); }), EFBIG);
        EXPECT_EQ(posixCode([&] { Storage::writeBytes(DeviceFixture::bytes(5000), existing); }), EFBIG);
    }
    EXPECT_EQ(posixCode([&] { Storage::writeBytes("x", device.path(u"missing/file"_s)); }), ENOENT);
    EXPECT_EQ(posixCode([&] { Storage::digest(device.path(u"missing"_s)); }), ENOENT);
    // A folder is opened, seen to be no file, and closed again.
    EXPECT_EQ(tavoMessage([&] { Storage::digest(device.makeFolder(u"folder"_s)); }), u"To nie jest zwykły plik: folder"_s);
    // Successful calls follow, so the count covers the normal path as well.
    Storage::copyAudioBytes(source, device.path(u"copy.flac"_s));
    Storage::writeBytes("new", existing);
    Storage::digest(existing);
    EXPECT_EQ(openDescriptors(), before);
}

// What an interrupted transfer, playlist, cover or theme write left anywhere
// below the device's music, playlist and theme folders is removed in one go;
// files not of that pattern, outside those folders or still being written stay.
TEST(StorageRemoveStalePartialsOnDevice, RemovesEveryLeftOverPartialFileOfOurs)
{
    DeviceFixture device;
    // Builds a name of the partial pattern whose last hex digit is the given one, so each file
    // gets its own name.
    const auto stale = [](char last) -> QString {
        return u".vontaro-0A1B2C3D-0000-4000-8000-00000000000"_s + QChar::fromLatin1(last) + u".partial"_s;
    };
    // Leftover partial files in music folders at any depth, in Playlists, and in theme folders
    // under .rockbox; every one of them must go.
    const QStringList removed{
        u"Music/"_s + stale('1'),
        u"Music/Artist/Album/"_s + stale('2'),
        u"Music/Artist/Album/CD2/"_s + stale('3'),
        u"Playlists/"_s + stale('4'),
        u".rockbox/themes/"_s + stale('5'),
        u".rockbox/wps/Night/"_s + stale('6'),
        u".rockbox/backdrops/"_s + stale('7'),
    };
    for (const QString &path : removed)
        device.writeFile(path, DeviceFixture::bytes(70'000));
    const QStringList kept{
        u"Music/Artist/Album/song.partial"_s,              // not our pattern
        u"Music/Artist/Album/.vontaro-x.partial"_s,        // not our pattern
        u".rockbox/rocks/"_s + stale('8'),                 // a folder no write of ours uses
        stale('9'),                                        // the device's top level
        u"Music/"_s + stale('A') + u"/inside"_s,           // a folder with our name
    };
    for (const QString &path : kept)
        device.writeFile(path, "kept");
    // One still being written, by this process or another.
    const QString live = u"Music/Artist/"_s + stale('B');
    // The File returned here stays open through the removal below, and its file is expected to
    // survive it.
    posixfile::File writing = Storage::createPartial(device.path(live));

    // removeStalePartialsOnDevice takes a DeviceCheck of the root and reports how many files it
    // removed and how many bytes they held.
    const Storage::StaleRemoval result = Storage::removeStalePartialsOnDevice(DeviceCheck(device.root()));
    EXPECT_EQ(result.files, removed.size());
    // The byte count is checked only as a lower bound: seven files of 70000 bytes give at least
    // 490000.
    EXPECT_GE(result.bytes, qint64(removed.size()) * 70'000);
    for (const QString &path : removed)
        EXPECT_FALSE(device.exists(path)) << qPrintable(path);
    for (const QString &path : kept + QStringList{live})
        EXPECT_TRUE(device.exists(path)) << qPrintable(path);
    // The folder that held a removed file is left in place.
    EXPECT_TRUE(device.exists(u"Music/Artist/Album/CD2"_s));

    // Nothing left: nothing to say.
    writing.close();
    // Once closed and removed, the live file no longer counts, so the second pass finds nothing.
    posixfile::unlink(device.path(live));
    const Storage::StaleRemoval again = Storage::removeStalePartialsOnDevice(DeviceCheck(device.root()));
    // With nothing left, both counts are zero.
    EXPECT_EQ(again.files, 0);
    EXPECT_EQ(again.bytes, 0);
}
