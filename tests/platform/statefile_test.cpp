#include "platform/errors.h"
#include "platform/statefile.h"
#include "support/qtprinters.h"
#include "support/specialfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Everything in a folder, hidden names included: a failed save leaves no temporary file.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

using State = statefile::Contents::State;

} // namespace

// A FIFO or an endless device in the file's place is reported unusable at once;
// a regular file, also behind a link, is read whole up to the limit.
TEST(StateFile, ReadsOnlyRegularFilesUpToTheLimit)
{
    QTemporaryDir dir;
    const QString regular = dir.filePath(u"regular"_s);
    writeFile(regular, "0123456789");
    ASSERT_TRUE(special::makeFifo(dir.filePath(u"fifo"_s)));
    ASSERT_TRUE(special::makeEndless(dir.filePath(u"endless"_s)));
    ASSERT_TRUE(QFile::link(regular, dir.filePath(u"link"_s)));
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder"_s));
    writeFile(dir.filePath(u"empty"_s), QByteArray());

    struct Case {
        const char *name;
        qint64 limit;
        State state;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"regular", 100, State::read, "0123456789"},
        {"regular", 10, State::read, "0123456789"},
        {"regular", 9, State::unusable, {}},
        {"link", 100, State::read, "0123456789"},
        {"empty", 100, State::read, {}},
        {"missing", 100, State::absent, {}},
        {"fifo", 100, State::unusable, {}},
        {"endless", qint64(1) << 40, State::unusable, {}},
        {"folder", 100, State::unusable, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        const statefile::Contents contents = statefile::read(path, c.limit);
        EXPECT_EQ(contents.state, c.state);
        EXPECT_EQ(contents.bytes, c.bytes);
        // The same bytes in place, mapped.
        qint64 size = -1;
        const std::optional<posixfile::File> opened = statefile::openRegular(path, c.limit, &size);
        EXPECT_EQ(opened.has_value(), c.state == State::read);
        if (opened) {
            EXPECT_EQ(size, c.bytes.size());
            const statefile::FileBytes inPlace(*opened, size);
            EXPECT_EQ(inPlace.data() != nullptr, !c.bytes.isEmpty());
            EXPECT_EQ(inPlace.mapped(), !c.bytes.isEmpty());
            if (inPlace.data()) {
                EXPECT_EQ(QByteArray(inPlace.data(), size), c.bytes);
            }
        }
    }
    EXPECT_FALSE(statefile::openRegular(dir.filePath(u"fifo"_s), 100).has_value());
    EXPECT_TRUE(special::isFifo(dir.filePath(u"fifo"_s)));
}

namespace {

// Whether the system lists a lease on the file of inode `inode` as being
// broken: someone waits to write or truncate it.
bool leaseBreaking(ino_t inode)
{
    QFile locks(u"/proc/locks"_s);
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QByteArray tail = ':' + QByteArray::number(quint64(inode)) + ' ';
    for (const QByteArray &line : locks.readAll().split('\n')) {
        if (line.contains("LEASE") && line.contains("BREAKING") && line.contains(tail))
            return true;
    }
    return false;
}

} // namespace

// A truncation of a mapped file waits until the mapping is let go: every
// byte stays readable meanwhile, where a lost page would end the process.
TEST(StateFile, AMappedFileIsTruncatedOnlyOnceLetGo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"mapped"_s);
    QByteArray bytes(3 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 4096);
    writeFile(path, bytes);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);

    const std::optional<posixfile::File> opened = statefile::openRegular(path, bytes.size());
    ASSERT_TRUE(opened);
    auto mapping = std::make_unique<statefile::FileBytes>(*opened, bytes.size());
    ASSERT_TRUE(mapping->mapped());

    std::atomic<bool> truncated = false;
    std::thread truncating([&] {
        EXPECT_EQ(::truncate(QFile::encodeName(path).constData(), 0), 0);
        truncated = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!leaseBreaking(st.st_ino) && !truncated && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(leaseBreaking(st.st_ino));
    EXPECT_FALSE(truncated);
    EXPECT_EQ(QByteArray(mapping->data(), bytes.size()), bytes);
    // Pages given back are no longer read; the rest still are.
    mapping->releaseBefore(bytes.size() / 2);
    EXPECT_EQ(QByteArray(mapping->data() + bytes.size() / 2, bytes.size() / 2), bytes.mid(bytes.size() / 2));

    mapping.reset();
    truncating.join();
    EXPECT_TRUE(truncated);
    EXPECT_EQ(contentsOf(path), QByteArray());
}

// A file someone has open for writing, or one whose size is no longer the
// one its reader was told, cannot be held as it was: it is read instead,
// the bytes its reader was told of, whole or not at all.
TEST(StateFile, AFileThatMayChangeIsReadNotMapped)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"written"_s);
    writeFile(path, "some bytes");
    qint64 size = 0;
    const std::optional<posixfile::File> opened = statefile::openRegular(path, 100, &size);
    ASSERT_TRUE(opened);
    {
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        const statefile::FileBytes written(*opened, size);
        EXPECT_FALSE(written.mapped());
        ASSERT_TRUE(written.data());
        EXPECT_EQ(QByteArray(written.data(), size), QByteArray("some bytes"));
        ::close(writer);
    }
    const statefile::FileBytes shorter(*opened, size - 1);
    EXPECT_FALSE(shorter.mapped());
    ASSERT_TRUE(shorter.data());
    EXPECT_EQ(QByteArray(shorter.data(), size - 1), QByteArray("some byte"));
    const statefile::FileBytes longer(*opened, size + 1);
    EXPECT_FALSE(longer.mapped());
    EXPECT_FALSE(longer.data());
    EXPECT_TRUE(statefile::FileBytes(*opened, size).mapped());
}

// A file with pages the disk cannot give (a read error; here a full tmpfs
// that cannot make the pages of a file's hole) is never mapped, where reading
// such a page would end the process: it is read, and what read() gives of it
// is what its reader sees.
TEST(StateFile, AFileWithPagesTheDiskCannotGiveIsReadNotMapped)
{
    special::SmallDisk disk(256 * 1024);
    if (!disk.available())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString path = disk.path() + u"/records"_s;
    const QByteArray head(8192, 'r');
    constexpr qint64 size = 1024 * 1024;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(head), head.size());
        ASSERT_TRUE(file.resize(size)); // the rest a hole
    }
    disk.fill();
    const std::optional<posixfile::File> opened = statefile::openRegular(path, size);
    ASSERT_TRUE(opened);
    const statefile::FileBytes bytes(*opened, size);
    EXPECT_FALSE(bytes.mapped());
    ASSERT_TRUE(bytes.data());
    EXPECT_EQ(QByteArray(bytes.data(), head.size()), head);
    EXPECT_EQ(QByteArray(bytes.data() + head.size(), size - head.size()), QByteArray(size - head.size(), '\0'));
}

TEST(StateFile, ReplacesARegularFileOrItsLinkBesideIt)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"Library.paths"_s);
    statefile::replace(file, "first");
    EXPECT_EQ(contentsOf(file), "first");
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    statefile::replace(file, "second");
    EXPECT_EQ(contentsOf(file), "second");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "an existing file keeps its permissions";

    // A link to a file in the same folder: the file is replaced, the link stays.
    const QString link = dir.filePath(u"Vontaro.conf"_s);
    ASSERT_TRUE(QFile::link(file, link));
    statefile::replace(link, "third");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contentsOf(file), "third");
    EXPECT_EQ(namesIn(dir.path()), (QStringList{u"Library.paths"_s, u"Vontaro.conf"_s}));
}

// A save never follows a link out of its folder or to anything but a regular
// file, and never replaces a FIFO or device node standing in the file's place.
TEST(StateFile, RefusesLinksAndSpecialFilesInTheTargetsPlace)
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(u"outside"_s);
    writeFile(outside, "outside");
    ASSERT_TRUE(special::makeFifo(dir.filePath(u"fifo"_s)));
    ASSERT_TRUE(QFile::link(dir.filePath(u"fifo"_s), dir.filePath(u"to-fifo"_s)));
    ASSERT_TRUE(QFile::link(outside, dir.filePath(u"to-outside"_s)));
    ASSERT_TRUE(QFile::link(dir.filePath(u"nothing"_s), dir.filePath(u"dangling"_s)));
    ASSERT_TRUE(special::makeEndless(dir.filePath(u"to-zero"_s)));
    QStringList targets{u"fifo"_s, u"to-fifo"_s, u"to-outside"_s, u"dangling"_s, u"to-zero"_s};
    // A private null device behind a link, as one silences a program's saves.
    const bool root = special::makeNullDevice(dir.filePath(u"null"_s));
    if (root) {
        ASSERT_TRUE(QFile::link(dir.filePath(u"null"_s), dir.filePath(u"to-null"_s)));
        targets += {u"null"_s, u"to-null"_s};
    }
    const QStringList before = namesIn(dir.path());
    for (const QString &target : targets) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_THROW(statefile::replace(dir.filePath(target), "saved"), TavoError);
    }
    EXPECT_EQ(namesIn(dir.path()), before) << "nothing created, nothing replaced";
    EXPECT_TRUE(special::isFifo(dir.filePath(u"fifo"_s)));
    EXPECT_EQ(contentsOf(outside), "outside");
    if (root)
        EXPECT_TRUE(special::isCharDevice(dir.filePath(u"null"_s)));
    else
        GTEST_SKIP() << "device nodes need root";
}

// On a full disk the save fails with ENOSPC, the earlier file stays whole and
// no temporary file is left behind.
TEST(StateFile, AFullDiskKeepsTheEarlierFile)
{
    special::SmallDisk disk(256 * 1024);
    if (!disk.available())
        GTEST_SKIP() << "mounting a small file system needs root";
    const QString file = disk.path() + u"/Library.records"_s;
    statefile::replace(file, QByteArray(64 * 1024, 'a'));
    disk.fill();
    const QStringList before = namesIn(disk.path());
    try {
        statefile::replace(file, QByteArray(128 * 1024, 'b'));
        FAIL() << "a save that does not fit succeeded";
    } catch (const PosixError &error) {
        EXPECT_EQ(error.code(), ENOSPC);
        EXPECT_EQ(statefile::failureCause(std::make_exception_ptr(error)), u"Na dysku zabrakło miejsca."_s);
    }
    EXPECT_EQ(contentsOf(file), QByteArray(64 * 1024, 'a'));
    EXPECT_EQ(namesIn(disk.path()), before);
}

TEST(StateFile, AReadOnlyDiskIsToldAsSuch)
{
    special::SmallDisk disk(64 * 1024, true);
    if (!disk.available())
        GTEST_SKIP() << "mounting a small file system needs root";
    try {
        statefile::replace(disk.path() + u"/Vontaro.conf"_s, "x");
        FAIL() << "a save to a read-only disk succeeded";
    } catch (const PosixError &error) {
        EXPECT_EQ(error.code(), EROFS);
    }
}

TEST(StateFile, FailureTextsSayWhatAndWhy)
{
    struct Case {
        statefile::Kind kind;
        std::exception_ptr failure;
        QString text;
    };
    const Case cases[] = {
        {statefile::Kind::records, std::make_exception_ptr(PosixError(ENOSPC)),
         u"Nie udało się zapisać biblioteki na komputerze. Zostaje poprzedni zapis.\nNa dysku zabrakło miejsca."_s},
        {statefile::Kind::libraryPaths, std::make_exception_ptr(PosixError(EACCES)),
         u"Nie udało się zapisać biblioteki na komputerze. Zostaje poprzedni zapis.\n"
         u"Brak uprawnień do zapisu w folderze programu."_s},
        {statefile::Kind::settings, std::make_exception_ptr(PosixError(EROFS)),
         u"Nie udało się zapisać ustawień. Zostaje poprzedni zapis.\nDysk jest tylko do odczytu."_s},
        {statefile::Kind::settings, std::make_exception_ptr(TavoError(u"Powód."_s)),
         u"Nie udało się zapisać ustawień. Zostaje poprzedni zapis.\nPowód."_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(statefile::failureText(c.kind, c.failure), c.text);
}

// What saves killed midway left beside a file goes; a save under way, names
// of another pattern and other kinds of entries stay.
TEST(StateFile, LeftoversOfKilledSavesAreRemoved)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(u"Library.records"_s);
    statefile::replace(target, "saved");
    const QStringList leftovers{u".Library.records.1a2b3c.tmp"_s, u".Library.records.zzzzzzzzzz.tmp"_s,
                                u".Library.records.0.tmp"_s};
    for (const QString &name : leftovers)
        writeFile(dir.filePath(name), QByteArray(2000, 'r'));
    const QStringList kept{
        u".Library.records..tmp"_s,            // no digits
        u".Library.records.ABC.tmp"_s,         // not base 36 as written
        u".Library.records.12345678901.tmp"_s, // too many digits
        u".Library.paths.1a2b3c.tmp"_s,        // another file's
        u"Library.records.1a2b3c.tmp"_s,       // not hidden
        u".Library.records.1a2b3c.tmp.old"_s,
    };
    for (const QString &name : kept)
        writeFile(dir.filePath(name), QByteArray());
    ASSERT_TRUE(QDir(dir.path()).mkdir(u".Library.records.dir.tmp"_s)); // a folder of that pattern
    {
        // A save still being written keeps its temporary file.
        statefile::AtomicFile live(target);
        live.write(QByteArray("new"));
        EXPECT_EQ(statefile::removeLeftovers(target), leftovers.size());
        live.commit();
    }
    for (const QString &name : leftovers)
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(name))) << qPrintable(name);
    for (const QString &name : kept + QStringList{u".Library.records.dir.tmp"_s})
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(name))) << qPrintable(name);
    EXPECT_EQ(statefile::read(target, 100).bytes, "new");
    EXPECT_EQ(statefile::removeLeftovers(target), 0);
}

// A damaged file moved aside keeps its bytes under a name that says so, and
// never replaces one set aside before.
TEST(StateFile, ADamagedFileIsSetAsideUnderANameSayingSo)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(u"Library.paths"_s);
    EXPECT_EQ(statefile::setAside(target), std::nullopt);
    statefile::replace(target, "first");
    EXPECT_EQ(statefile::setAside(target), target + u".damaged"_s);
    statefile::replace(target, "second");
    EXPECT_EQ(statefile::setAside(target), target + u".damaged-2"_s);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(statefile::read(target + u".damaged"_s, 100).bytes, "first");
    EXPECT_EQ(statefile::read(target + u".damaged-2"_s, 100).bytes, "second");
}
