// Drills on a real FAT32 file system: a disk that fills up, a disk that fails
// and a disk that vanishes in the middle of a transfer, and the names and
// case-insensitive lookups FAT brings. They run only where the FAT32 stage of
// the test command has mounted a FAT32 file system for them (inside a
// user-mode Linux kernel) and say so by the environment:
//   VONTARO_FAT_MOUNT    the mount point, mounted
//   VONTARO_FAT_DEVICE   the device-mapper device mounted there (a linear map)
//   VONTARO_FAT_DISK     the disk below it, VONTARO_FAT_SECTORS its size in sectors
//   VONTARO_FAT_OPTIONS  the mount options in use
//   VONTARO_FAT_LARGE_DISK  a disk of a little over 4 GiB for a file of
//                        FAT32's largest size, formatted and mounted by that
//                        test alone (given in one pass of the stage only)
// Elsewhere every test is skipped.

#include "device/device.h"
#include "device/storage.h"
#include "device/themes.h"
#include "device/transfer.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/posixfile.h"
#include "platform/sha256.h"
#include "support/errorcapture.h"
#include "support/zipwriter.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/sendfile.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(120'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QByteArray bytes(qsizetype size, char seed)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char(seed + i * 7 + i / 4093);
    return out;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList partialsBelow(const QString &folder)
{
    QStringList found;
    paths::walk(folder, false, [&](const paths::WalkEntry &entry) {
        if (entry.path.endsWith(u".partial"_s))
            found.append(entry.path);
        return true;
    });
    return found;
}

// SHA-256 of `length` bytes of a file from `offset`.
QByteArray rangeDigest(const QString &path, qint64 offset, qint64 length)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return "<unreadable>";
    const QByteArray bytes = file.read(length);
    return bytes.size() == length ? sha256::of(bytes) : QByteArray("<short>");
}

// A sparse file of `size` bytes, zeros but for 1 MiB of data at each offset given.
QString sparseFile(const QString &path, qint64 size, const QList<qint64> &marks)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(file.resize(size));
    for (qsizetype i = 0; i < marks.size(); ++i) {
        EXPECT_TRUE(file.seek(marks[i]));
        file.write(bytes(std::min<qint64>(1 << 20, size - marks[i]), char('k' + i)));
    }
    return path;
}

class Fat32 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mount = env("VONTARO_FAT_MOUNT");
        if (mount.isEmpty())
            GTEST_SKIP() << "no FAT32 file system mounted for the drills";
        // Every file committed on its own, so a failure can fall between two.
        Storage::setTransferBatchForTesting(1);
        root = mount + u"/IPOD-"_s + QString::number(++counter);
        ASSERT_TRUE(QDir().mkpath(root + u"/.rockbox"_s));
        for (int i = 0; i < 3; ++i) {
            const QString path = computer.filePath(QString::asprintf("%d Track.flac", i + 1));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes(700'000 + i * 1000, char('a' + i)));
            sources.append(path);
        }
    }

    void TearDown() override { Storage::setTransferBatchForTesting(0); }

    QList<TransferFile> jobs() const
    {
        QList<TransferFile> out;
        for (const QString &source : sources)
            out.append(TransferFile{source, u"R.E.M."_s, u"Out of Time."_s, std::nullopt});
        return out;
    }
    QString album() const { return root + u"/Music/R.E.M/Out of Time"_s; }

    // Unplugs the disk (a lazy unmount, as when a cable comes out) and plugs
    // it back after the kernel's checker has repaired what it finds.
    static bool replug(bool failed)
    {
        const QString device = env("VONTARO_FAT_DEVICE");
        const QString name = paths::lastComponent(device);
        // Gone already when the disk vanished.
        run(u"umount"_s, {u"-l"_s, env("VONTARO_FAT_MOUNT")});
        bool ok = true;
        if (failed) {
            const QString table = u"0 "_s + env("VONTARO_FAT_SECTORS") + u" linear "_s + env("VONTARO_FAT_DISK") + u" 0"_s;
            ok = run(u"dmsetup"_s, {u"load"_s, name, u"--table"_s, table}) && ok;
            ok = run(u"dmsetup"_s, {u"resume"_s, name}) && ok;
        }
        // Nothing the old mount left in memory may stand in for the disk.
        run(u"blockdev"_s, {u"--flushbufs"_s, device});
        run(u"sh"_s, {u"-c"_s, u"echo 3 > /proc/sys/vm/drop_caches"_s});
        run(u"fsck.fat"_s, {u"-a"_s, u"-w"_s, device}); // exit 1 when it repaired something
        QStringList arguments{u"-t"_s, u"vfat"_s};
        if (!env("VONTARO_FAT_OPTIONS").isEmpty())
            arguments << u"-o"_s << env("VONTARO_FAT_OPTIONS");
        return run(u"mount"_s, arguments << device << env("VONTARO_FAT_MOUNT")) && ok;
    }

    // The device fails: every read and write from now on is an I/O error.
    static bool fail()
    {
        const QString name = paths::lastComponent(env("VONTARO_FAT_DEVICE"));
        return run(u"dmsetup"_s, {u"suspend"_s, u"--nolockfs"_s, u"--noflush"_s, name})
            && run(u"dmsetup"_s, {u"load"_s, name, u"--table"_s, u"0 "_s + env("VONTARO_FAT_SECTORS") + u" error"_s})
            && run(u"dmsetup"_s, {u"resume"_s, name});
    }

    static inline int counter = 0;
    QString mount;
    QString root;
    QTemporaryDir computer;
    QStringList sources;
};

} // namespace

TEST_F(Fat32, NamesAreTheNamesOnTheDisk)
{
    const TransferResult result = Storage::transfer(jobs(), root);
    ASSERT_EQ(result.copied, 3);
    const QStringList listed = QDir(album()).entryList(QDir::Files);
    for (const QString &destination : result.destinations) {
        EXPECT_TRUE(listed.contains(paths::lastComponent(destination))) << qPrintable(destination);
        EXPECT_EQ(readAll(destination), readAll(sources.at(result.destinations.indexOf(destination))));
    }
    EXPECT_EQ(QDir(root + u"/Music"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{u"R.E.M"_s});
    // Once more: every file is found again under its recorded name and skipped.
    EXPECT_EQ(Storage::transfer(jobs(), root).skipped, 3);
}

TEST_F(Fat32, FullDiskLeavesNoPartialFileAndTheRetryFinishes)
{
    const QString filler = mount + u"/filler.bin"_s;
    const QString message = tavoMessage([&] {
        try {
            Storage::transfer(jobs(), root, [&](int done, int) {
                if (done != 1)
                    return;
                QFile file(filler);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                const QByteArray block(1 << 20, 'f');
                while (file.write(block) == block.size()) {
                }
                file.close();
            });
        } catch (const PosixError &error) {
            throw TavoError(u"POSIX "_s + QString::number(error.code()));
        }
    });
    EXPECT_EQ(message, u"POSIX 28"_s); // ENOSPC
    EXPECT_TRUE(partialsBelow(root).isEmpty()) << qPrintable(partialsBelow(root).join(u", "_s));
    EXPECT_EQ(readAll(album() + u"/1 Track.flac"_s), readAll(sources.at(0)));
    ASSERT_TRUE(QFile::remove(filler));
    const TransferResult retry = Storage::transfer(jobs(), root);
    EXPECT_EQ(retry.skipped, 1);
    EXPECT_EQ(retry.copied, 2);
}

TEST_F(Fat32, FailingDeviceKeepsEveryTrackReportedAsCopied)
{
    int reported = 0;
    EXPECT_THROW(Storage::transfer(jobs(), root,
                                   [&](int done, int) {
                                       reported = done;
                                       if (done == 1) {
                                           ASSERT_TRUE(fail());
                                       }
                                   }),
                 std::exception);
    EXPECT_EQ(reported, 1);
    ASSERT_TRUE(replug(true));
    // What the transfer reported as copied survived with its bytes.
    EXPECT_EQ(readAll(album() + u"/1 Track.flac"_s), readAll(sources.at(0)));
    const TransferResult retry = Storage::transfer(jobs(), root);
    EXPECT_EQ(retry.skipped, 1);
    EXPECT_EQ(retry.copied, 2);
    EXPECT_EQ(QDir(album()).entryList(QDir::Files),
              (QStringList{u"1 Track.flac"_s, u"2 Track.flac"_s, u"3 Track.flac"_s}));
    EXPECT_TRUE(partialsBelow(root).isEmpty());
}

TEST_F(Fat32, VanishingDeviceLeavesAPartialFileThatTheNextTransferRemoves)
{
    // The disk goes away between the second copy and its rename: the partial
    // file stays on the disk, out of reach, until the next transfer.
    int checks = 0;
    DeviceChecks::setObserverForTesting([&] {
        // Inspection, space check, then two checks per job (before its folders
        // and before its rename): the sixth look is the second job's check
        // before its rename.
        if (++checks == 6)
            run(u"umount"_s, {u"-l"_s, mount});
    });
    const QString message = tavoMessage([&] { Storage::transfer(jobs(), root); });
    DeviceChecks::setObserverForTesting({});
    EXPECT_EQ(message, u"Ten folder nie zawiera katalogu .rockbox."_s);
    ASSERT_TRUE(replug(false));
    EXPECT_EQ(readAll(album() + u"/1 Track.flac"_s), readAll(sources.at(0)));
    EXPECT_EQ(partialsBelow(root).size(), 1);
    const TransferResult retry = Storage::transfer(jobs(), root);
    EXPECT_EQ(retry.copied, 2);
    EXPECT_TRUE(partialsBelow(root).isEmpty());
}

TEST_F(Fat32, FailedThemeInstallationRestoresTheFileUnderItsOwnSpelling)
{
    // Writes go in code-point order: cabbie.cfg, then d.cfg, whose place a folder takes.
    QDir().mkpath(root + u"/.rockbox/themes/d.cfg"_s);
    {
        QFile own(root + u"/.rockbox/themes/Cabbie.cfg"_s);
        ASSERT_TRUE(own.open(QIODevice::WriteOnly));
        own.write("the user's own");
    }
    QFile(root + u"/.rockbox/themes/d.cfg/keep"_s).open(QIODevice::WriteOnly);
    ZipWriter package;
    package.file(".rockbox/themes/cabbie.cfg", "from the package").file(".rockbox/themes/d.cfg", "blocked");
    const QString zip = computer.filePath(u"theme.zip"_s);
    EXPECT_THROW(Storage::installTheme(package.write(zip), root, computer.filePath(u"backup"_s)), std::exception);
    EXPECT_EQ(readAll(root + u"/.rockbox/themes/Cabbie.cfg"_s), "the user's own");
    EXPECT_TRUE(QDir(root + u"/.rockbox/themes"_s).entryList(QDir::Files).contains(u"Cabbie.cfg"_s));
}

TEST_F(Fat32, DeviceIsSeenAsFat32AndAFileOf4GiBIsRefusedBeforeAnyWrite)
{
    EXPECT_EQ(Device::inspect(root).fileSystem, u"vfat"_s);
    EXPECT_EQ(Device::inspect(root).largestFile(), Device::largestFatFile);
    const QString big = sparseFile(computer.filePath(u"Koncert.flac"_s), qint64(1) << 32, {0});
    QList<TransferFile> list = jobs();
    list.insert(1, TransferFile{big, u"R.E.M."_s, u"Out of Time."_s, std::nullopt});
    EXPECT_EQ(tavoMessage([&] { Storage::transfer(list, root); }),
              u"System plików FAT32 iPoda nie przyjmuje plików o rozmiarze 4 GiB (4 294 967 296 bajtów) lub "
              u"większym. Za duże pliki:\nKoncert.flac"_s);
    EXPECT_FALSE(QFileInfo::exists(root + u"/Music"_s));
}

// Tiny files take a whole cluster each on FAT, and their folders grow by
// their names: with room for 64 clusters, 100 files of 10 bytes (1,000 bytes
// in all) do not fit and are refused before any write, where a check of their
// bytes alone let the copy start and stop on a full disk half-way; 20 of them
// fit and are copied whole.
TEST_F(Fat32, SpaceIsCheckedInClustersAsTheDiskHandsItOut)
{
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(QFile::encodeName(root).constData(), &fs), 0);
    const qint64 cluster = qint64(fs.f_frsize);
    EXPECT_EQ(DeviceCapacity::of(root).allocationUnit, cluster);

    // Leaves 64 clusters free, or a little less.
    const QString filler = mount + u"/filler-clusters.bin"_s;
    {
        QFile file(filler);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        qint64 left = DeviceCapacity::of(root).available - 64 * cluster;
        const QByteArray block(1 << 20, 'f');
        while (left > 0) {
            const qint64 step = std::min<qint64>(left, block.size());
            ASSERT_EQ(file.write(block.constData(), step), step);
            left -= step;
        }
        ASSERT_TRUE(file.flush());
    }
    // The filler's own name may have taken a cluster of the folder holding it.
    ASSERT_LE(DeviceCapacity::of(root).available, 64 * cluster);
    ASSERT_GE(DeviceCapacity::of(root).available, 62 * cluster);

    QList<TransferFile> tiny;
    for (int i = 0; i < 100; ++i) {
        const QString path = computer.filePath(QString::asprintf("%02d Drobny.mp3", i));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes(10, char('a' + i)));
        tiny.append(TransferFile{path, u"Drobne"_s, u"Setka"_s, std::nullopt});
    }
    QString message = tavoMessage([&] {
        try {
            Storage::transfer(tiny, root);
        } catch (const PosixError &error) {
            throw TavoError(u"POSIX "_s + QString::number(error.code()));
        }
    });
    EXPECT_EQ(message, u"Za mało wolnego miejsca na cały transfer."_s);
    EXPECT_FALSE(QFileInfo::exists(root + u"/Music"_s));

    message = tavoMessage([&] { EXPECT_EQ(Storage::transfer(tiny.mid(0, 20), root).copied, 20); });
    EXPECT_EQ(message, u"(no error)"_s);
    EXPECT_EQ(QDir(root + u"/Music/Drobne/Setka"_s).entryList(QDir::Files).size(), 20);
    EXPECT_TRUE(QFile::remove(filler));
}

TEST_F(Fat32, PartialFilesLeftAnywhereAreGoneAfterTheNextLook)
{
    // One left by a disk that vanished between a copy and its rename…
    int checks = 0;
    DeviceChecks::setObserverForTesting([&] {
        if (++checks == 6)
            run(u"umount"_s, {u"-l"_s, mount});
    });
    EXPECT_THROW(Storage::transfer(jobs(), root), TavoError);
    DeviceChecks::setObserverForTesting({});
    ASSERT_TRUE(replug(false));
    ASSERT_EQ(partialsBelow(root).size(), 1);
    // …and others planted in the other folders a write of ours uses.
    const QString stale = u".vontaro-0A1B2C3D-0000-4000-8000-00000000000F.partial"_s;
    for (const QString &folder : {u"Music"_s, u"Playlists"_s, u".rockbox/themes"_s, u".rockbox/wps/Night"_s}) {
        ASSERT_TRUE(QDir().mkpath(root + u'/' + folder));
        QFile file(root + u'/' + folder + u'/' + stale);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes(200'000, 'p'));
    }
    ASSERT_EQ(partialsBelow(root).size(), 5);
    const Storage::StaleRemoval removed = Storage::removeStalePartialsOnDevice(DeviceCheck(root));
    EXPECT_EQ(removed.files, 5);
    EXPECT_GE(removed.bytes, 4 * 200'000 + 700'000);
    EXPECT_TRUE(partialsBelow(root).isEmpty());
    EXPECT_EQ(readAll(album() + u"/1 Track.flac"_s), readAll(sources.at(0)));
}

// A file of FAT32's largest size, 4 GiB - 1 byte, from a sparse source: it
// copies whole (its marked ranges and its end read back alike), although the
// kernel's in-kernel copy stops there with EOVERFLOW; one byte more is refused.
TEST_F(Fat32, AFileOfFat32sLargestSizeCopiesWhole)
{
    const QString disk = env("VONTARO_FAT_LARGE_DISK");
    if (disk.isEmpty())
        GTEST_SKIP() << "no large disk in this pass";
    const QString largeMount = computer.filePath(u"large"_s);
    ASSERT_TRUE(QDir().mkpath(largeMount));
    ASSERT_TRUE(run(u"mkfs.fat"_s, {u"-F"_s, u"32"_s, u"-n"_s, u"BIG"_s, disk}));
    QStringList arguments{u"-t"_s, u"vfat"_s};
    if (!env("VONTARO_FAT_OPTIONS").isEmpty())
        arguments << u"-o"_s << env("VONTARO_FAT_OPTIONS");
    ASSERT_TRUE(run(u"mount"_s, arguments << disk << largeMount));
    // Unmounted on every way out, before the temporary folder holding the mount point goes.
    struct Unmount {
        QString point;
        ~Unmount() { run(u"umount"_s, {point}); }
    } unmount{largeMount};
    const QString device = largeMount + u"/IPOD"_s;
    ASSERT_TRUE(QDir().mkpath(device + u"/.rockbox"_s));

    const qint64 size = Device::largestFatFile;
    const qint64 mib = 1 << 20;
    const QList<qint64> marks{0, (qint64(1) << 31) - mib / 2, size - 3 * mib - 12345, size - mib + 1};
    const QString source = sparseFile(computer.filePath(u"Largest.flac"_s), size, marks);
    const TransferResult result =
        Storage::transfer({TransferFile{source, u"Artist"_s, u"Album"_s, std::nullopt}}, device);
    ASSERT_EQ(result.copied, 1);
    const QString copy = result.destinations.value(0);
    EXPECT_EQ(QFileInfo(copy).size(), size);
    for (const qint64 mark : marks) {
        const qint64 length = std::min(mib, size - mark);
        EXPECT_EQ(rangeDigest(copy, mark, length), rangeDigest(source, mark, length)) << mark;
    }
    EXPECT_EQ(rangeDigest(copy, qint64(3) << 30, mib), sha256::of(QByteArray(mib, '\0')));

    // What the copy had to get past: the kernel's in-kernel copy between
    // these file systems ends at the limit with EOVERFLOW, not with 0.
    {
        posixfile::File input = posixfile::openForReading(source);
        posixfile::File output(::open(QFile::encodeName(copy).constData(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(output.isOpen());
        ASSERT_EQ(::lseek(input.fd(), size - mib, SEEK_SET), size - mib);
        ASSERT_EQ(::lseek(output.fd(), size - mib, SEEK_SET), size - mib);
        EXPECT_EQ(::sendfile(output.fd(), input.fd(), nullptr, size_t(mib)), mib);
        errno = 0;
        EXPECT_EQ(::sendfile(output.fd(), input.fd(), nullptr, size_t(mib)), -1);
        EXPECT_EQ(errno, EOVERFLOW);
    }

    // One byte more is refused before anything is written.
    QFile(source).resize(size + 1);
    const QString before = QDir(paths::parent(copy)).entryList(QDir::Files | QDir::Hidden).join(u',');
    EXPECT_TRUE(tavoMessage([&] {
                    Storage::transfer({TransferFile{source, u"Artist"_s, u"Album"_s, std::nullopt}}, device);
                }).startsWith(u"System plików FAT32"_s));
    EXPECT_EQ(QDir(paths::parent(copy)).entryList(QDir::Files | QDir::Hidden).join(u','), before);
}
