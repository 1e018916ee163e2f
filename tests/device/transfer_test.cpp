#include "device/device.h"
#include "device/storage.h"
#include "device/transfer.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/posixfile.h"
#include "support/devicefixture.h"
#include "support/errorcapture.h"
#include "support/qtprinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <condition_variable>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct FreeSpace {
    explicit FreeSpace(qint64 bytes)
    {
        DeviceCapacity::setProbe([bytes](const QString &) { return VolumeCapacity{bytes, 1'000'000'000}; });
    }
    ~FreeSpace() { DeviceCapacity::setProbe({}); }
};

struct Recorder {
    std::vector<std::pair<int, int>> calls;
    std::function<void(int, int)> callback()
    {
        return [this](int done, int total) { calls.emplace_back(done, total); };
    }
};

QStringList partialFilesBelow(const DeviceFixture &device)
{
    QStringList found;
    for (const QString &entry : device.entriesBelow())
        if (entry.endsWith(u".partial"_s))
            found.append(entry);
    return found;
}

TransferFile job(const QString &source, const QString &artist = u"Artist"_s, const QString &album = u"Album"_s,
                 std::optional<QString> disc = std::nullopt)
{
    return TransferFile{source, artist, album, std::move(disc)};
}

} // namespace

TEST(Transfer, FreeSpaceEdges)
{
    const struct {
        qint64 free;
        qint64 first;
        qint64 second;
        bool refused;
    } cases[] = {
        {1000, 600, 400, true},  // 1,000 is not below 1,000
        {1000, 600, 399, false},
        {1000, 1000, 0, true},
        {1001, 1000, 0, false},
    };
    for (const auto &c : cases) {
        DeviceFixture device;
        const QString a = device.writeFile(device.outside(u"a.flac"_s), DeviceFixture::bytes(c.first, 'a'));
        const QString b = device.writeFile(device.outside(u"b.flac"_s), DeviceFixture::bytes(c.second, 'b'));
        FreeSpace space(c.free);
        const QString message = tavoMessage([&] { Storage::transfer({job(a), job(b)}, device.root()); });
        if (c.refused) {
            EXPECT_EQ(message, u"Za mało wolnego miejsca na cały transfer."_s) << c.first << "+" << c.second;
            EXPECT_FALSE(device.exists(u"Music"_s)); // refused before anything is written
        } else {
            EXPECT_EQ(message, u"(no error)"_s);
            EXPECT_TRUE(device.exists(u"Music/Artist/Album/b.flac"_s));
        }
    }
}

// On FAT every file takes whole clusters (32 KiB on a large iPod), every new
// folder one of its own, and every folder grows by the entries of its new
// names: the check counts what the disk hands out, so a transfer that passes
// it does not stop half-way on a full disk. Here a cluster of 4 KiB or 32 KiB;
// each file name ("a.flac") and its partial file's name need 64 + 192 bytes of
// entries, a new folder 64 for "." and "..", and each folder's new entries
// are rounded up to whole clusters.
TEST(Transfer, FreeSpaceIsCountedInWholeClusters)
{
    const struct {
        const char *what;
        qint64 cluster;
        bool foldersThere;
        std::vector<qint64> sizes;
        qint64 free;
        bool refused;
    } cases[] = {
        // 1 byte of music takes a cluster; the root, Music, Artist and Album
        // grow by a cluster each.
        {"one byte, new folders, no room", 4096, false, {1}, 5 * 4096, true},
        {"one byte, new folders, room", 4096, false, {1}, 5 * 4096 + 1, false},
        {"two bytes in an album folder that is there, no room", 4096, true, {1, 1}, 3 * 4096, true},
        {"two bytes in an album folder that is there, room", 4096, true, {1, 1}, 3 * 4096 + 1, false},
        {"a file of one cluster and one of a cluster and a byte", 32768, true, {32768, 32769}, 4 * 32768, true},
        {"the same with a byte to spare", 32768, true, {32768, 32769}, 4 * 32768 + 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DeviceFixture device;
        if (c.foldersThere)
            device.makeFolder(u"Music/Artist/Album"_s);
        QList<TransferFile> jobs;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            const QString name = QString(QChar(u'a' + int(i))) + u".flac"_s;
            jobs.append(job(device.writeFile(device.outside(name), DeviceFixture::bytes(c.sizes[i], char('a' + i)))));
        }
        DeviceCapacity::setProbe(
            [&](const QString &) { return VolumeCapacity{c.free, 1'000'000'000, u"vfat"_s, c.cluster}; });
        const QString message = tavoMessage([&] { Storage::transfer(jobs, device.root()); });
        DeviceCapacity::setProbe({});
        if (c.refused) {
            EXPECT_EQ(message, u"Za mało wolnego miejsca na cały transfer."_s);
            const QStringList untouched =
                c.foldersThere ? QStringList{u"Artist"_s, u"Artist/Album"_s} : QStringList();
            EXPECT_EQ(device.entriesBelow(u"Music"_s), untouched);
        } else {
            EXPECT_EQ(message, u"(no error)"_s);
            EXPECT_TRUE(device.exists(u"Music/Artist/Album/a.flac"_s));
        }
    }
}

// A file of the same size but other bytes under the track's name (its tags
// were edited in place, which keeps the size) is not the track: the track is
// copied beside it and needs its room.
TEST(Transfer, AFileOfTheSameSizeWithOtherBytesIsNoCopyAndNeedsNoLessRoom)
{
    DeviceFixture device;
    device.writeFile(u"Music/Artist/Album/a.flac"_s, DeviceFixture::bytes(1000, 'x'));
    const QString source = device.writeFile(device.outside(u"a.flac"_s), DeviceFixture::bytes(1000, 'a'));
    {
        FreeSpace space(1000);
        EXPECT_EQ(tavoMessage([&] { Storage::transfer({job(source)}, device.root()); }),
                  u"Za mało wolnego miejsca na cały transfer."_s);
        EXPECT_FALSE(device.exists(u"Music/Artist/Album/a (2).flac"_s));
    }
    FreeSpace space(1001);
    const TransferResult result = Storage::transfer({job(source)}, device.root());
    EXPECT_EQ(result.copied, 1);
    EXPECT_EQ(device.read(u"Music/Artist/Album/a (2).flac"_s), DeviceFixture::bytes(1000, 'a'));
}

// An album already on the device under a name equal by case folding is the
// album's folder: its identical files are skipped there, so a retry on a
// nearly full device needs no room for them.
TEST(Transfer, FilesOnTheDeviceUnderNamesEqualByCaseFoldingNeedNoRoom)
{
    DeviceFixture device;
    const QString there = u"Music/ARTYSTA/ÖLGEMÄLDE/ŹRÓDŁO.flac"_s;
    device.writeFile(there, DeviceFixture::bytes(600, 'a'));
    const QString source = device.writeFile(device.outside(u"źródło.flac"_s), DeviceFixture::bytes(600, 'a'));
    FreeSpace space(500);
    const TransferResult result =
        Storage::transfer({job(source, u"Artysta"_s, u"Ölgemälde"_s)}, device.root());
    EXPECT_EQ(result, (TransferResult{0, 1, {device.path(there)}}));
    EXPECT_EQ(device.entriesBelow(u"Music"_s),
              (QStringList{u"ARTYSTA"_s, u"ARTYSTA/ÖLGEMÄLDE"_s, u"ARTYSTA/ÖLGEMÄLDE/ŹRÓDŁO.flac"_s}));
}

// FAT32 holds files of up to 4 GiB - 1 byte: larger ones are named and refused
// before anything is written, ahead of the space check; exFAT and the others
// take them (so they reach the space check, which stops them here with a
// small free space rather than a copy of gigabytes).
TEST(Transfer, FilesTooLargeForFat32AreRefusedBeforeAnyWrite)
{
    const qint64 fatLimit = (qint64(1) << 32) - 1;
    const QString tooLarge = u"System plików FAT32 iPoda nie przyjmuje plików o rozmiarze 4 GiB (4 294 967 296 "
                             u"bajtów) lub większym. Za duże pliki:\n"_s;
    const QString noRoom = u"Za mało wolnego miejsca na cały transfer."_s;
    const struct {
        QString fileSystem;
        std::vector<qint64> sizes;
        QString message;
    } cases[] = {
        {u"vfat"_s, {fatLimit + 1}, tooLarge + u"0.flac"_s},
        {u"vfat"_s, {100, qint64(5) << 30, 200, fatLimit + 1}, tooLarge + u"1.flac\n3.flac"_s},
        {u"vfat"_s, {fatLimit}, noRoom},
        {u"exfat"_s, {fatLimit + 1}, noRoom},
        {u"ext2/3/4"_s, {qint64(5) << 30}, noRoom},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fileSystem.toStdString() + " " + std::to_string(c.sizes.size()));
        DeviceFixture device;
        DeviceCapacity::setProbe(
            [fs = c.fileSystem](const QString &) { return VolumeCapacity{1'000'000, 2'000'000, fs}; });
        // A partial file of an earlier transfer in a folder this one would write to.
        const QString stale = u"Music/Artist/Album/.vontaro-00000000-0000-0000-0000-000000000000.partial"_s;
        device.writeFile(stale, "stale");
        QList<TransferFile> jobs;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            // Sparse: no gigabytes are written for them.
            QFile file(device.outside(QString::number(i) + u".flac"_s));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_TRUE(file.resize(c.sizes[i]));
            jobs.append(job(file.fileName()));
        }
        const Device inspected = Device::inspect(device.root());
        EXPECT_EQ(inspected.fileSystem, c.fileSystem);
        EXPECT_EQ(inspected.largestFile(), c.fileSystem == u"vfat"_s ? std::optional<qint64>(fatLimit) : std::nullopt);
        EXPECT_EQ(tavoMessage([&] { Storage::transfer(jobs, device.root()); }), c.message);
        if (c.message != noRoom) {
            // Nothing touched, not even the earlier partial file.
            EXPECT_EQ(device.entriesBelow(u"Music"_s),
                      (QStringList{u"Artist"_s, u"Artist/Album"_s, u"Artist/Album/" + paths::lastComponent(stale)}));
        }
        EXPECT_FALSE(device.exists(u"Music/Artist/Album/0.flac"_s));
        DeviceCapacity::setProbe({});
    }
}

TEST(Transfer, EmptyListNeedsSomeFreeSpaceAndReportsNoProgress)
{
    DeviceFixture device;
    Recorder progress;
    {
        FreeSpace space(10);
        EXPECT_EQ(Storage::transfer({}, device.root(), progress.callback()), TransferResult{});
    }
    EXPECT_TRUE(progress.calls.empty());
    FreeSpace none(0);
    EXPECT_EQ(tavoMessage([&] { Storage::transfer({}, device.root()); }), u"Za mało wolnego miejsca na cały transfer."_s);
}

TEST(Transfer, FilesAlreadyOnTheDeviceNeedNoRoomOnRetry)
{
    DeviceFixture device;
    const QString a = device.writeFile(device.outside(u"a.flac"_s), DeviceFixture::bytes(600, 'a'));
    const QString b = device.writeFile(device.outside(u"b.flac"_s), DeviceFixture::bytes(600, 'b'));
    {
        FreeSpace space(10'000);
        Storage::transfer({job(a)}, device.root());
    }
    // A nearly full device: a.flac is there already, only b.flac needs room.
    FreeSpace space(700);
    const TransferResult result = Storage::transfer({job(a), job(b)}, device.root());
    EXPECT_EQ(result.copied, 1);
    EXPECT_EQ(result.skipped, 1);
}

TEST(Transfer, SameFileTwiceIsCopiedThenSkipped)
{
    DeviceFixture device;
    const QByteArray bytes = DeviceFixture::bytes(3000);
    const QString source = device.writeFile(device.outside(u"in/song.flac"_s), bytes);
    Recorder progress;
    const TransferResult result = Storage::transfer({job(source), job(source)}, device.root(), progress.callback());
    const QString destination = device.path(u"Music/Artist/Album/song.flac"_s);
    EXPECT_EQ(result.copied, 1);
    EXPECT_EQ(result.skipped, 1);
    EXPECT_EQ(result.destinations, QStringList({destination, destination}));
    EXPECT_EQ(device.read(destination), bytes);
    EXPECT_EQ(progress.calls, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(device.entriesBelow(u"Music/Artist/Album"_s), QStringList{u"song.flac"_s});
}

TEST(Transfer, ClashesGetNumberedNamesAndIdenticalNumberedFilesAreSkipped)
{
    DeviceFixture device;
    const QByteArray mine = DeviceFixture::bytes(2000, 'm');
    const QString source = device.writeFile(device.outside(u"song.flac"_s), mine);
    device.writeFile(u"Music/Artist/Album/song.flac"_s, DeviceFixture::bytes(2000, 'x')); // same size, other bytes

    TransferResult result = Storage::transfer({job(source)}, device.root());
    EXPECT_EQ(result.destinations, QStringList{device.path(u"Music/Artist/Album/song (2).flac"_s)});
    EXPECT_EQ(device.read(u"Music/Artist/Album/song (2).flac"_s), mine);

    // The same file again: song.flac differs, song (2).flac is identical, so it is skipped.
    result = Storage::transfer({job(source)}, device.root());
    EXPECT_EQ(result.copied, 0);
    EXPECT_EQ(result.skipped, 1);
    EXPECT_EQ(result.destinations, QStringList{device.path(u"Music/Artist/Album/song (2).flac"_s)});

    // Another file of the same name: song.flac and song (2).flac both differ → song (3).flac.
    const QString other = device.writeFile(device.outside(u"other/song.flac"_s), "other bytes");
    result = Storage::transfer({job(other)}, device.root());
    EXPECT_EQ(result.destinations, QStringList{device.path(u"Music/Artist/Album/song (3).flac"_s)});
    EXPECT_EQ(device.read(u"Music/Artist/Album/song (3).flac"_s), "other bytes");
    EXPECT_EQ(device.entriesBelow(u"Music/Artist/Album"_s),
              QStringList({u"song (2).flac"_s, u"song (3).flac"_s, u"song.flac"_s}));
}

TEST(Transfer, AFolderWithTheFilesNameTakesTheNextNumber)
{
    DeviceFixture device;
    const QString source = device.writeFile(device.outside(u"song.flac"_s), "bytes");
    device.makeFolder(u"Music/Artist/Album/song.flac"_s);
    const TransferResult result = Storage::transfer({job(source)}, device.root());
    EXPECT_EQ(result.destinations, QStringList{device.path(u"Music/Artist/Album/song (2).flac"_s)});
}

TEST(Transfer, FolderNamesAreSafeNames)
{
    DeviceFixture device;
    const QString source = device.writeFile(device.outside(u"01 Hells Bells.flac"_s), "bells");
    const QString second = device.writeFile(device.outside(u"02 x.flac"_s), "x");
    const QString third = device.writeFile(device.outside(u"03 y.flac"_s), "y");
    const TransferResult result = Storage::transfer(
        {job(source, u"AC/DC"_s, u"Back in Black"_s), job(second, u"AC/DC"_s, u"   "_s),
         job(third, u"Pink Floyd"_s, u"The Wall"_s, u"CD2"_s)},
        device.root());
    EXPECT_EQ(result.destinations,
              QStringList({device.path(u"Music/AC-DC/Back in Black/01 Hells Bells.flac"_s),
                           device.path(u"Music/AC-DC/Bez nazwy/02 x.flac"_s),
                           device.path(u"Music/Pink Floyd/The Wall/CD2/03 y.flac"_s)}));
    EXPECT_EQ(device.entriesBelow(u"Music/Pink Floyd"_s),
              QStringList({u"The Wall"_s, u"The Wall/CD2"_s, u"The Wall/CD2/03 y.flac"_s}));
    EXPECT_EQ(device.entriesBelow(u"Music/AC-DC"_s),
              QStringList({u"Back in Black"_s, u"Back in Black/01 Hells Bells.flac"_s, u"Bez nazwy"_s,
                           u"Bez nazwy/02 x.flac"_s}));
}

// Rockbox's file browser hides names starting with "." (and so does the
// program's reading of the device): no folder made from tags starts with one.
TEST(Transfer, FolderNamesFromTagsNeverStartWithADot)
{
    const struct {
        QString artist;
        QString album;
        std::optional<QString> disc;
        QString folder;
    } cases[] = {
        {u".38 Special"_s, u"Wild-Eyed Southern Boys"_s, std::nullopt, u"Music/38 Special/Wild-Eyed Southern Boys"_s},
        {u"Metallica"_s, u"...And Justice for All"_s, std::nullopt, u"Music/Metallica/And Justice for All"_s},
        {u" . .hidden"_s, u"B"_s, u".CD 1"_s, u"Music/hidden/B/CD 1"_s},
        {u".a."_s, u". \u00a0.x"_s, std::nullopt, u"Music/a/x"_s},
        {u"..."_s, u". . ."_s, u"."_s, u"Music/Bez nazwy/Bez nazwy/Bez nazwy"_s},
        {u"./x"_s, u"C"_s, std::nullopt, u"Music/-x/C"_s},
        {u"Dots. In. The. Middle."_s, u"C"_s, std::nullopt, u"Music/Dots. In. The. Middle/C"_s},
    };
    DeviceFixture device;
    QList<TransferFile> jobs;
    QStringList expected;
    for (const auto &c : cases) {
        const QString name = QString::number(jobs.size()) + u".flac"_s;
        jobs.append(job(device.writeFile(device.outside(name), name.toUtf8()), c.artist, c.album, c.disc));
        expected.append(device.path(c.folder + u'/' + name));
    }
    EXPECT_EQ(Storage::transfer(jobs, device.root()).destinations, expected);
    for (const QString &entry : device.entriesBelow(u"Music"_s))
        for (const QString &piece : entry.split(u'/'))
            EXPECT_FALSE(piece.startsWith(u'.')) << entry.toStdString();
    // A retry finds every file where it was put: nothing needs room, all are skipped.
    FreeSpace space(1);
    const TransferResult retry = Storage::transfer(jobs, device.root());
    EXPECT_EQ(retry.skipped, jobs.size());
    EXPECT_EQ(retry.destinations, expected);
}

TEST(Transfer, LongFileNamesKeepTheirExtension)
{
    const auto repeated = [](const QString &piece, int times) {
        QString out;
        for (int i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    DeviceFixture device;
    const struct {
        QString source;
        QString copied;   // a name cut to 160 characters or 255 bytes, extension kept
        QString numbered; // the name after a clash with other bytes
    } cases[] = {
        {repeated(u"a"_s, 200) + u".flac"_s, repeated(u"a"_s, 155) + u".flac"_s,
         repeated(u"a"_s, 160) + u" (2).flac"_s},
        {repeated(u"ż"_s, 60) + repeated(u"c"_s, 130) + u".mp3"_s, repeated(u"ż"_s, 60) + repeated(u"c"_s, 96) + u".mp3"_s,
         repeated(u"ż"_s, 60) + repeated(u"c"_s, 100) + u" (2).mp3"_s},
        {repeated(u"d"_s, 155) + u".flac"_s, repeated(u"d"_s, 155) + u".flac"_s,
         repeated(u"d"_s, 155) + u" (2).flac"_s},
        // Names that fit are kept whole.
        {repeated(u"b"_s, 150) + u".flac"_s, repeated(u"b"_s, 150) + u".flac"_s,
         repeated(u"b"_s, 150) + u" (2).flac"_s},
    };
    int index = 0;
    for (const auto &c : cases) {
        const QString album = u"Album %1"_s.arg(++index);
        const QString first = device.writeFile(device.outside(u"one/"_s + c.source), "first");
        const QString second = device.writeFile(device.outside(u"two/"_s + c.source), "second");
        const TransferResult result = Storage::transfer({job(first, u"A"_s, album), job(second, u"A"_s, album),
                                                         job(first, u"A"_s, album)},
                                                        device.root());
        const QString folder = u"Music/A/"_s + album + u'/';
        EXPECT_EQ(result.destinations,
                  QStringList({device.path(folder + c.copied), device.path(folder + c.numbered),
                               device.path(folder + c.copied)}));
        EXPECT_EQ(result.copied, 2);
        EXPECT_EQ(result.skipped, 1);
        EXPECT_EQ(device.read(folder + c.copied), "first");
        EXPECT_EQ(device.read(folder + c.numbered), "second");
    }
}

// Rockbox holds a path from the disk's root in 260 bytes with its NUL: a
// track whose path is longer is listed but cannot be played. Names that would
// make a longer path lose characters from their ends, the longest name first,
// so that each path fits with a byte to spare for a track's own cover
// (".jpeg" for ".mp3"). Every track of an album still shares one folder, a
// clash's numbered name fits as well, and a retry finds the files.
TEST(Transfer, PathsLongerThanThePlayerHoldsAreShortened)
{
    const auto repeated = [](const QString &piece, int times) {
        QString out;
        for (int i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    const struct {
        QString artist;
        QString album;
        QStringList files; // the source files of one album
    } cases[] = {
        {u"Ludwig van Beethoven"_s,
         u"Symphony No. 9 in D minor, Op. 125 'Choral' - Berliner Philharmoniker, Herbert von Karajan, "_s
         u"Wiener Singverein, Gundula Janowitz, Hilde Rössel-Majdan (1963 Remaster)"_s,
         {u"04 Symphony No. 9 in D minor, Op. 125 'Choral' - IV. Presto - Allegro assai - Allegro assai vivace "_s
          u"(alla marcia) - Andante maestoso - Adagio ma non troppo, ma divoto.flac"_s,
          u"01 I. Allegro ma non troppo, un poco maestoso.flac"_s}},
        {repeated(u"坂"_s, 40), repeated(u"本"_s, 60),
         {repeated(u"龍"_s, 50) + u".mp3"_s, repeated(u"一"_s, 45) + u".mp3"_s}},
        // Only the track's own name is too long: the folders stay whole.
        {u"Artist"_s, u"Album"_s, {repeated(u"ż"_s, 120) + u".flac"_s}},
    };
    DeviceFixture device;
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.album.toStdString());
        QList<TransferFile> jobs;
        for (const QString &file : c.files)
            jobs.append(job(device.writeFile(device.outside(QString::number(++index) + u'/' + file), file.toUtf8()),
                            c.artist, c.album));
        // The first file again, with other bytes: it takes a numbered name.
        jobs.append(job(device.writeFile(device.outside(QString::number(++index) + u'/' + c.files.first()), "other"),
                        c.artist, c.album));
        const TransferResult result = Storage::transfer(jobs, device.root());
        ASSERT_EQ(result.destinations.size(), jobs.size());
        EXPECT_EQ(result.copied, jobs.size());
        QSet<QString> folders;
        for (qsizetype i = 0; i < jobs.size(); ++i) {
            const QString &destination = result.destinations.at(i);
            const QString onPlayer = destination.mid(device.root().size());
            SCOPED_TRACE(onPlayer.toStdString());
            ASSERT_TRUE(onPlayer.startsWith(u"/Music/"_s));
            EXPECT_LE(onPlayer.toUtf8().size(), 258);
            EXPECT_LE((paths::deletingExtension(onPlayer) + u".jpeg"_s).toUtf8().size(), 259);
            EXPECT_EQ(paths::extension(destination), paths::extension(jobs.at(i).source));
            EXPECT_EQ(device.read(destination.mid(device.root().size() + 1)),
                      i + 1 < jobs.size() ? c.files.at(i).toUtf8() : QByteArray("other"));
            // Each name is the start of the one it stands for.
            const QStringList pieces = onPlayer.split(u'/', Qt::SkipEmptyParts);
            ASSERT_EQ(pieces.size(), 4);
            EXPECT_TRUE(c.artist.startsWith(pieces.at(1)));
            EXPECT_TRUE(c.album.startsWith(pieces.at(2)));
            const QString stem = paths::deletingExtension(pieces.at(3));
            EXPECT_TRUE(paths::lastComponent(jobs.at(i).source).startsWith(i + 1 < jobs.size() ? stem : stem.section(u" ("_s, 0, 0)));
            folders.insert(paths::parent(destination));
        }
        EXPECT_EQ(folders.size(), 1);
        if (c.artist == u"Artist"_s) {
            EXPECT_TRUE(folders.contains(device.path(u"Music/Artist/Album"_s)));
        }
        // A retry finds every file where it was put.
        const TransferResult retry = Storage::transfer(jobs, device.root());
        EXPECT_EQ(retry.skipped, jobs.size());
        EXPECT_EQ(retry.destinations, result.destinations);
    }
}

TEST(Transfer, FailureInThirdOfFiveJobsKeepsEarlierCopiesAndNoPartialFile)
{
    DeviceFixture device;
    QList<TransferFile> jobs;
    for (int i = 1; i <= 5; ++i) {
        const QString name = u"%1.flac"_s.arg(i);
        const QString source = device.writeFile(device.outside(name), DeviceFixture::bytes(1500 + i, char('a' + i)));
        jobs.append(job(source, u"Artist"_s, u"Album %1"_s.arg(i)));
    }
    device.writeFile(u"Music/Artist/Album 3"_s, "a file where the third album folder must go");
    Recorder progress;
    EXPECT_EQ(tavoMessage([&] { Storage::transfer(jobs, device.root(), progress.callback()); }),
              u"Folder jest zajęty przez plik: Album 3"_s);
    EXPECT_EQ(progress.calls, (std::vector<std::pair<int, int>>{{1, 5}, {2, 5}}));
    EXPECT_TRUE(device.exists(u"Music/Artist/Album 1/1.flac"_s));
    EXPECT_TRUE(device.exists(u"Music/Artist/Album 2/2.flac"_s));
    EXPECT_FALSE(device.exists(u"Music/Artist/Album 4"_s));
    EXPECT_TRUE(partialFilesBelow(device).isEmpty());
}

TEST(Transfer, FailedCopyRemovesItsPartialFile)
{
    {
        DeviceFixture device;
        const QString good = device.writeFile(device.outside(u"good.flac"_s), "good");
        // A source that fails to be read half-way, its partial file already begun.
        const QString failing = device.writeFile(device.outside(u"failing.flac"_s), DeviceFixture::bytes(3 << 20));
        Storage::setCopyObserverForTesting([&](const QString &copying) {
            if (copying == failing)
                throw PosixError(EIO);
        });
        Recorder progress;
        EXPECT_EQ(posixCode([&] { Storage::transfer({job(good), job(failing)}, device.root(), progress.callback()); }),
                  EIO);
        Storage::setCopyObserverForTesting({});
        EXPECT_EQ(progress.calls.size(), 1u);
        EXPECT_EQ(device.entriesBelow(u"Music/Artist/Album"_s), QStringList{u"good.flac"_s});
    }
    {
        DeviceFixture device;
        const QString good = device.writeFile(device.outside(u"good.flac"_s), "good");
        // A folder passes the size sum and the link test, then is refused when it is opened.
        const QString folder = device.makeFolder(device.outside(u"folder.flac"_s));
        Recorder progress;
        EXPECT_EQ(tavoMessage([&] { Storage::transfer({job(good), job(folder)}, device.root(), progress.callback()); }),
                  u"To nie jest zwykły plik: folder.flac"_s);
        EXPECT_EQ(progress.calls.size(), 1u);
        EXPECT_EQ(device.entriesBelow(u"Music/Artist/Album"_s), QStringList{u"good.flac"_s});
    }
}

TEST(Transfer, RefusesLinks)
{
    DeviceFixture device;
    const QString real = device.writeFile(device.outside(u"real.flac"_s), "real");
    const QString linked = device.makeLink(device.outside(u"linked.flac"_s), real);
    EXPECT_EQ(tavoMessage([&] { Storage::transfer({job(linked)}, device.root()); }),
              u"Import dowiązań nie jest obsługiwany."_s);

    device.makeLink(u"Music/Artist/Album/real.flac"_s, real);
    EXPECT_EQ(tavoMessage([&] { Storage::transfer({job(real)}, device.root()); }),
              u"Plik docelowy jest dowiązaniem symbolicznym."_s);

    DeviceFixture linkedFolder;
    linkedFolder.makeLink(u"Music"_s, linkedFolder.makeFolder(linkedFolder.outside(u"elsewhere"_s)));
    EXPECT_EQ(tavoMessage([&] { Storage::transfer({job(real)}, linkedFolder.root()); }),
              u"Ścieżka zawiera dowiązanie: Music"_s);
}

TEST(Transfer, RefusesMissingDeviceAndMissingSource)
{
    DeviceFixture notADevice(u"IPOD"_s, false);
    const QString source = notADevice.writeFile(notADevice.outside(u"a.flac"_s), "a");
    EXPECT_EQ(tavoMessage([&] { Storage::transfer({job(source)}, notADevice.root()); }),
              u"Ten folder nie zawiera katalogu .rockbox."_s);

    DeviceFixture device;
    EXPECT_THROW(Storage::transfer({job(device.outside(u"missing.flac"_s))}, device.root()), PosixError);
}

// A named pipe or a device node where a track's file was is no file to
// copy: reading a pipe would wait for ever, with the transfer under way and
// every other operation shut out. It is named and refused before anything is
// written.
TEST(Transfer, SourcesThatArePipesOrDevicesAreRefusedBeforeAnyWrite)
{
    const struct {
        const char *kind;
        mode_t mode;
    } kinds[] = {{"pipe", S_IFIFO | 0644}, {"character device", S_IFCHR | 0644}};
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.kind);
        DeviceFixture device;
        const QString good = device.writeFile(device.outside(u"a/01.flac"_s), "kept");
        const QString odd = device.outside(u"a/02 Łza.flac"_s);
        // The character device is /dev/zero's, which never ends.
        if (::mknod(paths::encode(odd).constData(), kind.mode, makedev(1, 5)) != 0) {
            // Only the system's administrator may make a device node.
            ASSERT_TRUE(errno == EPERM && S_ISCHR(kind.mode)) << strerror(errno);
            continue;
        }
        EXPECT_EQ(tavoMessage([&] { Storage::transfer({job(good), job(odd)}, device.root()); }),
                  u"To nie jest zwykły plik: 02 Łza.flac"_s);
        EXPECT_FALSE(device.exists(u"Music"_s));
    }
}

TEST(Transfer, PipeOrDeviceSwappedInAfterTheFirstLookIsRefusedAtItsOpen)
{
    const struct {
        const char *kind;
        mode_t mode;
        // A file of the second track's name and size is on the device, so
        // the source is read to be compared with it before any copy.
        bool namesake;
    } kinds[] = {
        {"pipe", S_IFIFO | 0644, false},
        {"character device", S_IFCHR | 0644, false},
        {"pipe, compared with a namesake", S_IFIFO | 0644, true},
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.kind);
        DeviceFixture device;
        const QString first = device.writeFile(device.outside(u"a/01.flac"_s), "kept");
        const QString second = device.writeFile(device.outside(u"a/02 Łza.flac"_s), "a real track");
        if (kind.namesake)
            device.writeFile(u"Music/Artist/Album/02 Łza.flac"_s, "its old copy");
        const QString odd = device.outside(u"a/odd"_s);
        // The character device is /dev/zero's, which never ends.
        if (::mknod(paths::encode(odd).constData(), kind.mode, makedev(1, 5)) != 0) {
            // Only the system's administrator may make a device node.
            ASSERT_TRUE(errno == EPERM && S_ISCHR(kind.mode)) << strerror(errno);
            continue;
        }

        // Another program puts the node in the second track's place while
        // the first is copied: after every source was looked at, before the
        // second is opened.
        bool swapped = false;
        bool copiedOdd = false;
        Storage::setCopyObserverForTesting([&](const QString &copying) {
            if (copying == second && swapped) {
                // Copying what never ends would fill the disk: stop here.
                copiedOdd = true;
                throw PosixError(ECANCELED);
            }
            if (copying == first && !swapped)
                swapped = ::rename(paths::encode(odd).constData(), paths::encode(second).constData()) == 0;
        });

        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        QString message;
        std::thread transfer([&] {
            QString outcome;
            try {
                outcome = tavoMessage([&] { Storage::transfer({job(first), job(second)}, device.root()); });
            } catch (const std::exception &error) {
                outcome = QString::fromUtf8(error.what());
            }
            std::lock_guard lock(mutex);
            message = outcome;
            done = true;
            ended.notify_all();
        });
        bool hung = false;
        {
            std::unique_lock lock(mutex);
            hung = !ended.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
            // A transfer waiting in the open of the pipe for a writer is
            // given one, which closes at once, so the suite goes on.
            while (!done) {
                lock.unlock();
                const int writer = ::open(paths::encode(second).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer >= 0)
                    ::close(writer);
                lock.lock();
                ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; });
            }
        }
        transfer.join();
        Storage::setCopyObserverForTesting({});

        EXPECT_FALSE(hung) << "the transfer waited in the open of the pipe";
        EXPECT_TRUE(swapped);
        EXPECT_FALSE(copiedOdd);
        EXPECT_EQ(message, u"To nie jest zwykły plik: 02 Łza.flac"_s);
        EXPECT_EQ(device.read(u"Music/Artist/Album/01.flac"_s), QByteArray("kept"));
        if (kind.namesake) {
            EXPECT_EQ(device.read(u"Music/Artist/Album/02 Łza.flac"_s), QByteArray("its old copy"));
            EXPECT_EQ(device.entriesBelow(u"Music/Artist/Album"_s).size(), 2);
        } else {
            EXPECT_FALSE(device.exists(u"Music/Artist/Album/02 Łza.flac"_s));
        }
        EXPECT_TRUE(partialFilesBelow(device).isEmpty());
    }
}

TEST(Transfer, ProgressOncePerJobAndRealCopies)
{
    DeviceFixture device;
    QList<TransferFile> jobs;
    QList<QByteArray> contents;
    for (int i = 0; i < 4; ++i) {
        contents.append(DeviceFixture::bytes(1048576 + i * 333, char('a' + i)));
        jobs.append(job(device.writeFile(device.outside(u"t%1.flac"_s.arg(i)), contents.last())));
    }
    jobs.append(jobs.first()); // skipped, still reported
    Recorder progress;
    const TransferResult result = Storage::transfer(jobs, device.root(), progress.callback());
    EXPECT_EQ(progress.calls, (std::vector<std::pair<int, int>>{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
    EXPECT_EQ(result.copied, 4);
    EXPECT_EQ(result.skipped, 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(device.read(result.destinations.at(i)), contents.at(i));
    EXPECT_EQ(Storage::digest(result.destinations.at(0)), Storage::digest(jobs.at(0).source));
}

namespace {

// Makes the device vanish (its ".rockbox" folder moves away) at the n-th look
// at it, counting full inspections and cheap checks alike.
struct VanishAt {
    explicit VanishAt(const DeviceFixture &device, int n)
    {
        DeviceChecks::setObserverForTesting([this, &device, n] {
            if (++seen == n)
                QDir().rename(device.path(u".rockbox"_s), device.path(u".gone"_s));
        });
    }
    ~VanishAt() { DeviceChecks::setObserverForTesting({}); }
    int seen = 0;
};

QString staleName(char fill = 'A')
{
    return u".vontaro-"_s + QString(8, QChar::fromLatin1(fill)) + u"-0000-4000-8000-000000000000.partial"_s;
}

} // namespace

TEST(Transfer, DeviceThatVanishesAtAnyCheckStopsBeforeTheNextWrite)
{
    // Looks at the device in a transfer of two new files: the inspection, the
    // check before the space test, then per job the one before its folders
    // are made, and before each rename of a batch's commit. Files are reported
    // once their batch is on the disk.
    struct Case {
        int vanishAt;
        QStringList files; // what lies below Music afterwards
        int reported;
    };
    const struct {
        int batch;
        std::vector<Case> cases;
    } tables[] = {
        {1, // each file committed on its own
         {{1, {}, 0}, {2, {}, 0}, {3, {}, 0},
          {4, {}, 0}, // between copy and rename: the copy never gets its name
          {5, {u"A/one.flac"_s}, 1}, {6, {u"A/one.flac"_s}, 1},
          {7, {u"A/one.flac"_s, u"B/two.flac"_s}, 2}}}, // never reached
        {0, // both files in one batch
         {{1, {}, 0}, {2, {}, 0}, {3, {}, 0}, {4, {}, 0},
          {5, {}, 0}, // before the first rename
          {6, {u"A/one.flac"_s}, 1}, // before the second: the first is kept and reported
          {7, {u"A/one.flac"_s, u"B/two.flac"_s}, 2}}},
    };
    for (const auto &table : tables) {
        Storage::setTransferBatchForTesting(table.batch);
        for (const Case &c : table.cases) {
            SCOPED_TRACE(QString(u"batch %1, vanishing at %2"_s).arg(table.batch).arg(c.vanishAt).toStdString());
            DeviceFixture device;
            const QString one = device.writeFile(device.outside(u"one.flac"_s), DeviceFixture::bytes(3000, 'o'));
            const QString two = device.writeFile(device.outside(u"two.flac"_s), DeviceFixture::bytes(2000, 't'));
            QString message;
            Recorder progress;
            {
                VanishAt vanish(device, c.vanishAt);
                message = tavoMessage([&] {
                    Storage::transfer({job(one, u"A"_s, u"x"_s), job(two, u"B"_s, u"x"_s)}, device.root(),
                                      progress.callback());
                });
                // A failure still commits the jobs before it, which looks once more.
                if (c.reported == 2)
                    EXPECT_EQ(vanish.seen, 6);
                else
                    EXPECT_GE(vanish.seen, c.vanishAt);
            }
            EXPECT_EQ(message, c.reported == 2 ? u"(no error)"_s : u"Ten folder nie zawiera katalogu .rockbox."_s);
            QStringList files;
            for (const QString &entry : device.entriesBelow(u"Music"_s))
                if (entry.endsWith(u".flac"_s) || entry.endsWith(u".partial"_s))
                    files.append(entry.section(u'/', 0, 0) + u'/' + entry.section(u'/', -1));
            EXPECT_EQ(files, c.files);
            EXPECT_EQ(int(progress.calls.size()), c.reported);
        }
    }
    Storage::setTransferBatchForTesting(0);
}

TEST(Transfer, BatchesReportEveryJobInOrderAndKeepNamesApart)
{
    // Three files per batch: a copy, a skip of a file already there, a clash
    // with a copy still waiting in the batch, across batch boundaries.
    Storage::setTransferBatchForTesting(3);
    DeviceFixture device;
    QList<TransferFile> jobs;
    QStringList sources;
    for (int i = 0; i < 7; ++i) {
        const QString source = device.writeFile(device.outside(u"%1/song.flac"_s.arg(i)), DeviceFixture::bytes(100 + i % 2, char('a' + i % 2)));
        jobs.append(job(source));
        sources.append(source);
    }
    Recorder progress;
    const TransferResult result = Storage::transfer(jobs, device.root(), progress.callback());
    Storage::setTransferBatchForTesting(0);
    // Sources alternate between two contents: two copies, the rest identical to one of them.
    EXPECT_EQ(result.copied, 2);
    EXPECT_EQ(result.skipped, 5);
    const QString first = device.path(u"Music/Artist/Album/song.flac"_s);
    const QString second = device.path(u"Music/Artist/Album/song (2).flac"_s);
    EXPECT_EQ(result.destinations, (QStringList{first, second, first, second, first, second, first}));
    std::vector<std::pair<int, int>> expected;
    for (int i = 1; i <= 7; ++i)
        expected.emplace_back(i, 7);
    EXPECT_EQ(progress.calls, expected);
    EXPECT_TRUE(partialFilesBelow(device).isEmpty());
}

// A flush of a whole file system (syncfs) never reaches a FUSE driver (exFAT
// or NTFS in user space): there each copy is synced on its own, before its
// rename and after it, and so is each folder given a new name, all before
// the job is reported. The kernel's own file systems keep the one flush.
TEST(Transfer, ThroughFuseEveryCopyAndItsFolderAreSyncedBeforeItIsReported)
{
    const std::pair<QString, bool> cases[] = {
        {u"fuseblk"_s, true}, {u"vfat"_s, false}, {u"exfat"_s, false}, {u"ext2/3/4"_s, false}};
    for (const auto &[fileSystem, perFile] : cases) {
        SCOPED_TRACE(fileSystem.toStdString());
        DeviceFixture device;
        DeviceCapacity::setProbe(
            [fs = fileSystem](const QString &) { return VolumeCapacity{1'000'000, 2'000'000, fs}; });
        QList<TransferFile> jobs;
        for (int i = 0; i < 4; ++i) {
            const QString name = QString::number(i) + u".flac"_s;
            jobs.append(job(device.writeFile(device.outside(name), name.toUtf8()), u"A"_s,
                            i < 2 ? u"One"_s : u"Two"_s));
        }
        QStringList events;
        posixfile::setSyncObserverForTesting([&](const QString &path) { events.append(u"sync "_s + path); });
        const TransferResult result = Storage::transfer(
            jobs, device.root(), [&](int done, int) { events.append(u"done "_s + QString::number(done)); });
        posixfile::setSyncObserverForTesting({});
        DeviceCapacity::setProbe({});

        ASSERT_EQ(result.copied, 4);
        const QString music = QFileInfo(device.path(u"Music/A"_s)).canonicalFilePath();
        qsizetype syncs = 0;
        QSet<QString> partials; // a FAT disk's flush syncs one of them itself as well
        for (const QString &event : std::as_const(events)) {
            syncs += event.startsWith(u"sync "_s) ? 1 : 0;
            if (event.startsWith(u"sync "_s) && event.endsWith(u".partial"_s))
                partials.insert(event);
        }
        if (!perFile) {
            // At most the one file the file system's flush goes through.
            EXPECT_LE(syncs, 2) << events.join(u'\n').toStdString();
            continue;
        }
        EXPECT_EQ(partials.size(), 4) << events.join(u'\n').toStdString();
        const qsizetype reported = events.indexOf(u"done 1"_s);
        ASSERT_GE(reported, 0);
        for (int i = 0; i < 4; ++i) {
            const QString folder = music + (i < 2 ? u"/One"_s : u"/Two"_s);
            const qsizetype file = events.indexOf(u"sync "_s + folder + u'/' + QString::number(i) + u".flac"_s);
            const qsizetype name = events.indexOf(u"sync "_s + folder, file);
            EXPECT_GE(file, 0) << i;
            EXPECT_GT(name, file) << i;
            EXPECT_LT(name, reported) << i;
        }
    }
}

TEST(Transfer, SwappedOrLinkedDeviceIsRefusedBetweenFiles)
{
    // Every file its own batch, so progress comes between the two.
    Storage::setTransferBatchForTesting(1);
    DeviceFixture device;
    const QString one = device.writeFile(device.outside(u"one.flac"_s), "1");
    const QString two = device.writeFile(device.outside(u"two.flac"_s), "2");
    // Another device at the same place: a new ".rockbox" folder.
    const QString swapped = tavoMessage([&] {
        Storage::transfer({job(one), job(two)}, device.root(), [&](int done, int) {
            if (done == 1) {
                QDir().rename(device.path(u".rockbox"_s), device.outside(u"old-rockbox"_s));
                device.makeFolder(u".rockbox"_s);
            }
        });
    });
    EXPECT_EQ(swapped, u"Urządzenie zostało zamienione na inne."_s);
    EXPECT_FALSE(device.exists(u"Music/Artist/Album/two.flac"_s));

    DeviceFixture second;
    const QString three = second.writeFile(second.outside(u"three.flac"_s), "3");
    const QString four = second.writeFile(second.outside(u"four.flac"_s), "4");
    const QString linked = tavoMessage([&] {
        Storage::transfer({job(three), job(four)}, second.root(), [&](int done, int) {
            if (done == 1) {
                QDir().rename(second.path(u".rockbox"_s), second.outside(u"real-rockbox"_s));
                second.makeLink(u".rockbox"_s, second.outside(u"real-rockbox"_s));
            }
        });
    });
    EXPECT_EQ(linked, u"Folder urządzenia nie może być dowiązaniem symbolicznym."_s);
    Storage::setTransferBatchForTesting(0);
}

TEST(Transfer, EmptyFileLeftByAFailedDeviceGetsTheTrackUnderItsOwnName)
{
    // After a device failed right after a copy, FAT keeps the name with no
    // size: the retry puts the track there instead of beside it as "(2)".
    DeviceFixture device;
    const QString source = device.writeFile(device.outside(u"song.flac"_s), DeviceFixture::bytes(4000));
    device.writeFile(u"Music/Artist/Album/song.flac"_s, QByteArray());
    const TransferResult result = Storage::transfer({job(source)}, device.root());
    EXPECT_EQ(result.copied, 1);
    EXPECT_EQ(result.destinations, QStringList{device.path(u"Music/Artist/Album/song.flac"_s)});
    EXPECT_EQ(device.read(u"Music/Artist/Album/song.flac"_s), DeviceFixture::bytes(4000));
    EXPECT_EQ(device.entriesBelow(u"Music/Artist/Album"_s), QStringList{u"song.flac"_s});

    // An empty source and an empty file of its name are the same bytes.
    const QString empty = device.writeFile(device.outside(u"empty.flac"_s), QByteArray());
    device.writeFile(u"Music/Artist/Album/empty.flac"_s, QByteArray());
    EXPECT_EQ(Storage::transfer({job(empty)}, device.root()).skipped, 1);
}

TEST(Transfer, NamesAreWhatFatKeeps)
{
    // FAT drops trailing dots and refuses trailing blanks: the folders and the
    // recorded destination are the names the disk really holds.
    DeviceFixture device;
    const QString source = device.writeFile(device.outside(u"Losing My Religion.flac"_s), "x");
    const QString dots = device.writeFile(device.outside(u"....flac"_s), "y");
    const TransferResult result = Storage::transfer(
        {job(source, u"R.E.M."_s, u"Out of Time."_s, u"Disc 1 "_s), job(dots, u"..."_s, u"x"_s)}, device.root());
    EXPECT_EQ(result.destinations,
              (QStringList{device.path(u"Music/R.E.M/Out of Time/Disc 1/Losing My Religion.flac"_s),
                           device.path(u"Music/Bez nazwy/x/....flac"_s)}));
    for (const QString &path : result.destinations)
        EXPECT_TRUE(QFileInfo::exists(path)) << qPrintable(path);
}

// FAT and exFAT compare long names by Unicode case folding, Linux's vfat by
// ASCII case alone: a name equal to an existing one by case folding is that
// name, for folders and files alike. An identical file is skipped, another
// one takes the next number, and nothing lands beside its namesake.
TEST(Transfer, NamesEqualByCaseFoldingAreTheSameName)
{
    const struct {
        QString onDevice, sent, numbered;
    } pairs[] = {
        {u"ŁZA.mp3"_s, u"łza.mp3"_s, u"łza (2).mp3"_s},
        {u"STRAẞE.flac"_s, u"straße.flac"_s, u"straße (2).flac"_s},
        {u"ΚΌΣΜΟΣ.flac"_s, u"κόσμος.flac"_s, u"κόσμος (2).flac"_s},
    };
    DeviceFixture device;
    const QString album = u"Music/ŻUBR/ŁĄKA/"_s;
    QList<TransferFile> same;
    QList<TransferFile> other;
    QStringList expected;
    for (const auto &pair : pairs) {
        const QByteArray bytes = DeviceFixture::bytes(3000, char('a' + same.size()));
        device.writeFile(album + pair.onDevice, bytes);
        same.append(job(device.writeFile(device.outside(u"same/"_s + pair.sent), bytes), u"żubr"_s, u"łąka"_s));
        other.append(job(device.writeFile(device.outside(u"other/"_s + pair.sent), DeviceFixture::bytes(3000, 'z')),
                         u"Żubr"_s, u"łĄka"_s));
        expected << pair.onDevice << pair.numbered;
    }
    const TransferResult skipped = Storage::transfer(same, device.root());
    EXPECT_EQ(skipped.skipped, 3);
    EXPECT_EQ(skipped.copied, 0);
    for (qsizetype i = 0; i < skipped.destinations.size(); ++i)
        EXPECT_EQ(skipped.destinations.at(i), device.path(album + pairs[i].onDevice));

    const TransferResult copied = Storage::transfer(other, device.root());
    EXPECT_EQ(copied.copied, 3);
    for (qsizetype i = 0; i < copied.destinations.size(); ++i) {
        EXPECT_EQ(copied.destinations.at(i), device.path(album + pairs[i].numbered));
        EXPECT_EQ(device.read(album + pairs[i].numbered), DeviceFixture::bytes(3000, 'z'));
    }
    // Sent again, the numbered copies are found under their names and skipped.
    EXPECT_EQ(Storage::transfer(other, device.root()).skipped, 3);
    expected.sort();
    QStringList listed = QDir(device.path(album)).entryList(QDir::Files);
    listed.sort();
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(QDir(device.path(u"Music"_s)).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{u"ŻUBR"_s});
    EXPECT_EQ(QDir(device.path(u"Music/ŻUBR"_s)).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{u"ŁĄKA"_s});
}

// A name is the same name in either Unicode normal form: "Café" written with
// a combining accent (as a Mac writes names) is "Café" with an accented
// letter. The player shows both alike, so an album already on the device in
// one form is the album's folder for the other: an identical track is
// skipped, another one takes the next number, and two tracks sent together
// under the two forms of one name never land as two entries that look alike.
TEST(Transfer, NamesInAnotherUnicodeNormalFormAreTheSameName)
{
    const QString decomposedArtist = u"Beyonce\u0301"_s;
    const QString decomposedAlbum = u"De\u0301ja\u0300 Vu"_s;
    const QString decomposedFile = u"Cafe\u0301.mp3"_s;
    const QString composedArtist = decomposedArtist.normalized(QString::NormalizationForm_C);
    const QString composedAlbum = decomposedAlbum.normalized(QString::NormalizationForm_C);
    const QString composedFile = decomposedFile.normalized(QString::NormalizationForm_C);
    ASSERT_NE(composedFile, decomposedFile);

    DeviceFixture device;
    const QString album = u"Music/"_s + decomposedArtist + u'/' + decomposedAlbum + u'/';
    const QByteArray onDevice = DeviceFixture::bytes(3000, 'a');
    device.writeFile(album + decomposedFile, onDevice);

    const QString same = device.writeFile(device.outside(u"same/"_s + composedFile), onDevice);
    const QString other = device.writeFile(device.outside(u"other/"_s + composedFile), DeviceFixture::bytes(3000, 'b'));
    const QString third =
        device.writeFile(device.outside(u"third/"_s + decomposedFile), DeviceFixture::bytes(3000, 'c'));
    // One batch: the third track's name waits in it under the other form.
    const TransferResult result = Storage::transfer(
        {job(same, composedArtist, composedAlbum), job(other, composedArtist, composedAlbum),
         job(third, composedArtist, composedAlbum)},
        device.root());
    EXPECT_EQ(result.skipped, 1);
    EXPECT_EQ(result.copied, 2);
    const QString numbered2 = u"Cafe\u0301 (2).mp3"_s.normalized(QString::NormalizationForm_C);
    ASSERT_EQ(result.destinations.size(), 3);
    EXPECT_EQ(result.destinations.at(0), device.path(album + decomposedFile));
    EXPECT_EQ(result.destinations.at(1), device.path(album + numbered2));
    EXPECT_EQ(result.destinations.at(2), device.path(album + u"Cafe\u0301 (3).mp3"_s));
    EXPECT_EQ(device.read(album + numbered2), DeviceFixture::bytes(3000, 'b'));

    QStringList listed = QDir(device.path(album)).entryList(QDir::Files);
    listed.sort();
    QStringList expected{decomposedFile, numbered2, u"Cafe\u0301 (3).mp3"_s};
    expected.sort();
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(QDir(device.path(u"Music"_s)).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{decomposedArtist});
    EXPECT_EQ(QDir(device.path(u"Music/"_s + decomposedArtist)).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{decomposedAlbum});
}

// A source written to while it is copied (a tag editor saving in place, a
// download still going on) would leave the device a file of neither its old
// bytes nor its new ones, reported as copied: the transfer stops with the
// file's name instead, the tracks before it land, nothing is left under its
// name or as a partial file, and a retry copies the file as it now is.
TEST(Transfer, ASourceChangedDuringItsCopyIsNeverGivenItsName)
{
    constexpr qsizetype size = 3 * (1 << 20) + 17;
    const struct {
        const char *change;
        QByteArray after;
    } cases[] = {
        {"rewritten in place", DeviceFixture::bytes(size, 'z')},
        {"grown", DeviceFixture::bytes(size + 5000, 'y')},
        {"cut short", DeviceFixture::bytes(1 << 20, 'x')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        DeviceFixture device;
        const QString before = device.writeFile(device.outside(u"a/before.flac"_s), "kept");
        const QString source = device.writeFile(device.outside(u"a/song.flac"_s), DeviceFixture::bytes(size, 'a'));
        // A track of the library was saved long ago.
        const struct timeval old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
        ASSERT_EQ(::utimes(paths::encode(source).constData(), old), 0);

        bool changed = false;
        Storage::setCopyObserverForTesting([&](const QString &copying) {
            if (copying != source || changed)
                return;
            changed = true;
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.resize(c.after.size()));
            ASSERT_EQ(file.write(c.after), c.after.size());
        });
        const QString message = tavoMessage([&] { Storage::transfer({job(before), job(source)}, device.root()); });
        Storage::setCopyObserverForTesting({});
        EXPECT_TRUE(changed);
        EXPECT_EQ(message, u"Plik zmienił się podczas kopiowania: song.flac"_s);
        EXPECT_EQ(device.read(u"Music/Artist/Album/before.flac"_s), QByteArray("kept"));
        EXPECT_FALSE(device.exists(u"Music/Artist/Album/song.flac"_s));
        EXPECT_TRUE(partialFilesBelow(device).isEmpty());

        const TransferResult retry = Storage::transfer({job(before), job(source)}, device.root());
        EXPECT_EQ(retry.skipped, 1);
        EXPECT_EQ(retry.copied, 1);
        EXPECT_EQ(device.read(u"Music/Artist/Album/song.flac"_s), c.after);
    }
}

TEST(Transfer, StalePartialFilesOfThisApplicationAreRemovedAndTheirSpaceCounts)
{
    DeviceFixture device;
    const QString folder = u"Music/Artist/Album/"_s;
    device.writeFile(folder + staleName('A'), DeviceFixture::bytes(6000));
    // Not ours, or not a plain file: all stay.
    const QStringList kept{
        folder + staleName('G'),                                    // no hex digits: not our pattern
        folder + u".vontaro-x.partial"_s,
        folder + u"song.partial"_s,
        folder + staleName('C'),                                    // a link with our name
        folder + staleName('D') + u"/inside"_s,                     // a folder with our name
        folder + staleName('E'),                                    // still being written
        u"Music/Other/"_s + staleName('F'),                         // a folder this transfer does not write
    };
    device.writeFile(kept[0], "a");
    device.writeFile(kept[1], "b");
    device.writeFile(kept[2], "c");
    device.makeLink(kept[3], device.path(folder + u"song.partial"_s));
    device.writeFile(kept[4], "d");
    device.writeFile(kept[5], "e");
    device.writeFile(kept[6], "f");
    posixfile::File live = posixfile::openForReading(device.path(kept[5]));
    ASSERT_TRUE(live.tryLock());

    // Free space is what the files on the device leave of 10,000 bytes: the
    // 5,000-byte track fits only once the 6,000-byte leftover is gone.
    DeviceCapacity::setProbe([&](const QString &) {
        qint64 used = 0;
        for (const QString &entry : device.entriesBelow())
            if (paths::isRegularFile(device.path(entry)))
                used += paths::fileSize(device.path(entry)).value_or(0);
        return VolumeCapacity{10'000 - used, 10'000};
    });
    const QString source = device.writeFile(device.outside(u"song.flac"_s), DeviceFixture::bytes(5000));
    const QString message = tavoMessage([&] { Storage::transfer({job(source)}, device.root()); });
    DeviceCapacity::setProbe({});
    EXPECT_EQ(message, u"(no error)"_s);
    EXPECT_FALSE(device.exists(folder + staleName('A')));
    for (const QString &path : kept)
        EXPECT_TRUE(device.exists(path)) << qPrintable(path);
    EXPECT_TRUE(device.exists(folder + u"song.flac"_s));
}
