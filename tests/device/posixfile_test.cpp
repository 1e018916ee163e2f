/*
 * Tests of the posixfile wrappers over POSIX calls: creating, opening, reading, copying, renaming,
 * locking, syncing and closing files, with failures raised as errors whose code posixCode reads
 * back. Each test works inside a DeviceFixture folder and checks both the values returned and the
 * state left on disk. The rename tests run twice through a test parameter that switches between
 * the kernel's no-replace rename and a fallback. The copy tests lower the sendfile limit through a
 * testing hook, and each case sets that hook back to -1 afterwards.
 */
#include "platform/errors.h"
#include "platform/posixfile.h"
#include "support/devicefixture.h"
#include "support/errorcapture.h"

#include <QDir>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Runs each test of the rename group with the kernel's RENAME_NOREPLACE and
// with the fallback used on file systems that refuse the flag.
class RenameNoReplace : public ::testing::TestWithParam<bool>
{
protected:
    // Before each test, the parameter decides whether the kernel flag is treated as unsupported;
    // TearDown sets it back to false, so tests outside this group use the kernel path.
    void SetUp() override { posixfile::setNoReplaceUnsupportedForTesting(GetParam()); }
    void TearDown() override { posixfile::setNoReplaceUnsupportedForTesting(false); }
    // Each test gets a fresh device folder, made when the fixture is constructed.
    DeviceFixture device;
};

} // namespace

TEST_P(RenameNoReplace, MovesIntoAFreeName)
{
    const QString from = device.writeFile(u"a"_s, "a");
    // After the rename the source name is gone and its bytes appear under the new name.
    posixfile::renameNoReplace(from, device.path(u"b"_s));
    EXPECT_FALSE(device.exists(u"a"_s));
    EXPECT_EQ(device.read(u"b"_s), "a");
}

TEST_P(RenameNoReplace, NeverReplacesFilesFoldersOrLinks)
{
    const QString from = device.writeFile(u"a"_s, "new");
    device.writeFile(u"file"_s, "old");
    device.makeFolder(u"emptyFolder"_s);
    device.makeLink(u"dangling"_s, device.path(u"nowhere"_s));
    // A regular file, an empty folder and a dangling link each already hold the target name, and
    // each of them gives EEXIST.
    for (const QString &target : {u"file"_s, u"emptyFolder"_s, u"dangling"_s})
        EXPECT_EQ(posixCode([&] { posixfile::renameNoReplace(from, device.path(target)); }), EEXIST) << qPrintable(target);
    // The source and the file it was aimed at both keep their contents, so a refused rename moves
    // nothing.
    EXPECT_EQ(device.read(u"a"_s), "new");
    EXPECT_EQ(device.read(u"file"_s), "old");

    // A folder onto an empty folder, which plain rename(2) would silently replace.
    const QString folder = device.makeFolder(u"partialFolder"_s);
    device.writeFile(u"partialFolder/inside"_s, "x");
    EXPECT_EQ(posixCode([&] { posixfile::renameNoReplace(folder, device.path(u"emptyFolder"_s)); }), EEXIST);
    // The empty folder is still empty, so partialFolder was not put in its place.
    EXPECT_TRUE(QDir(device.path(u"emptyFolder"_s)).isEmpty());
}

TEST_P(RenameNoReplace, MissingSourceIsENOENT)
{
    // A missing source gives ENOENT rather than EEXIST, in both modes.
    EXPECT_EQ(posixCode([&] { posixfile::renameNoReplace(device.path(u"missing"_s), device.path(u"b"_s)); }), ENOENT);
}

// Bool gives the parameter false and then true, so every rename test runs once with the kernel
// flag and once with the fallback.
INSTANTIATE_TEST_SUITE_P(KernelAndFallback, RenameNoReplace, ::testing::Bool());

TEST(PosixFile, CreateExclusiveRefusesAnythingExisting)
{
    DeviceFixture device;
    {
        // createExclusive returns an open File, and writeAll, sync and close are called on it in
        // that order before the contents are read back.
        posixfile::File file = posixfile::createExclusive(device.path(u"new"_s));
        file.writeAll("abc", 3);
        file.sync();
        file.close();
        EXPECT_FALSE(file.isOpen());
        file.close(); // a second close is a no-op, never a close of someone else's descriptor
    }
    EXPECT_EQ(device.read(u"new"_s), "abc");
    // A second create on the same name fails with EEXIST.
    EXPECT_EQ(posixCode([&] { posixfile::createExclusive(device.path(u"new"_s)); }), EEXIST);
    device.makeLink(u"link"_s, device.path(u"target"_s));
    // A link counts as existing even when its target is missing, and the target is not created
    // through it.
    EXPECT_EQ(posixCode([&] { posixfile::createExclusive(device.path(u"link"_s)); }), EEXIST);
    EXPECT_FALSE(device.exists(u"target"_s));
    // A missing parent folder gives ENOENT.
    EXPECT_EQ(posixCode([&] { posixfile::createExclusive(device.path(u"no/folder"_s)); }), ENOENT);
}

TEST(PosixFile, OpenForReadingDoesNotFollowLinks)
{
    DeviceFixture device;
    const QString file = device.writeFile(u"file"_s, "x");
    device.makeLink(u"link"_s, file);
    EXPECT_NO_THROW(posixfile::openForReading(file));
    // Opening the link fails with ELOOP instead of reaching the file behind it.
    EXPECT_EQ(posixCode([&] { posixfile::openForReading(device.path(u"link"_s)); }), ELOOP);
}

TEST(PosixFile, ReadCollectsShortReadsUntilTheSizeOrEnd)
{
    // A pipe lets the writer hand over its bytes in pieces, so the reader's system calls return
    // short counts.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    posixfile::File reader(fds[0]);
    // The writer thread owns the write end and closes it after three pieces sent 20 ms apart,
    // which ends the reader's stream.
    std::thread writer([fd = fds[1]] {
        posixfile::File out(fd);
        for (const char *piece : {"one ", "two ", "three"}) {
            out.writeAll(piece, qint64(strlen(piece)));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        out.close();
    });
    char buffer[64] = {};
    // Asking for 6 bytes returns 6 even though the first piece holds only 4, so read keeps calling
    // until the size is reached.
    const qint64 first = reader.read(buffer, 6);
    EXPECT_EQ(first, 6);
    EXPECT_EQ(QByteArray(buffer, 6), "one tw");
    // The rest is read until the end of the stream, not just up to the next short read, and it
    // arrives once the writer has closed.
    const qint64 rest = reader.read(buffer, sizeof buffer);
    writer.join();
    EXPECT_EQ(QByteArray(buffer, int(rest)), "o three");
    // At the end of the stream, read returns 0.
    EXPECT_EQ(reader.read(buffer, sizeof buffer), 0);
}

TEST(PosixFile, FailuresCarryErrno)
{
    DeviceFixture device;
    const QString folder = device.makeFolder(u"folder"_s);
    // A folder can be opened for reading, but reading from it fails with EISDIR.
    posixfile::File dir = posixfile::openForReading(folder);
    char byte;
    EXPECT_EQ(posixCode([&] { dir.read(&byte, 1); }), EISDIR);
    EXPECT_EQ(posixCode([&] { posixfile::unlink(device.path(u"missing"_s)); }), ENOENT);
    EXPECT_EQ(posixCode([&] { posixfile::makeDirectory(folder); }), EEXIST);
    // A PosixError built from code 0 reports EIO, so an error never carries a zero code.
    EXPECT_EQ(PosixError(0).code(), EIO);
}

TEST(PosixFile, ReadRegularReadsOnlyRegularFilesAndNeverWaits)
{
    DeviceFixture device;
    // A large file comes back whole, and an empty file gives an empty array rather than nullopt.
    const QString file = device.writeFile(u"a.cfg"_s, DeviceFixture::bytes(200'000));
    EXPECT_EQ(posixfile::readRegular(file), DeviceFixture::bytes(200'000));
    EXPECT_EQ(posixfile::readRegular(device.writeFile(u"empty"_s, QByteArray())), QByteArray());
    const QString fifo = device.path(u"fifo.cfg"_s);
    ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0644), 0);
    EXPECT_EQ(posixfile::readRegular(fifo), std::nullopt); // returns at once: nobody writes to it
    // A folder and a missing path both give nullopt instead of raising an error.
    EXPECT_EQ(posixfile::readRegular(device.root()), std::nullopt);
    EXPECT_EQ(posixfile::readRegular(device.path(u"missing"_s)), std::nullopt);
    // Unlike openForReading, readRegular follows a link and reads the file behind it.
    EXPECT_EQ(posixfile::readRegular(device.makeLink(u"link.cfg"_s, file)), DeviceFixture::bytes(200'000));
}

TEST(PosixFile, OpenRegularNoFollowOpensOnlyARegularFileAndNeverWaits)
{
    DeviceFixture device;
    const QString file = device.writeFile(u"song.flac"_s, "track");
    const QString fifo = device.path(u"fifo.flac"_s);
    ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0644), 0);
    // Each case is a path and the POSIX code that openRegularNoFollow must raise for it, with 0
    // meaning the path opens.
    const struct {
        const char *what;
        QString path;
        int code; // 0: opened
    } cases[] = {
        {"regular file", file, 0},
        {"link to the file", device.makeLink(u"link.flac"_s, file), ELOOP},
        {"pipe nobody writes to", fifo, EINVAL}, // returns at once
        {"link to the pipe", device.makeLink(u"fifolink.flac"_s, fifo), ELOOP},
        {"folder", device.makeFolder(u"folder"_s), EINVAL},
        {"nothing", device.path(u"missing.flac"_s), ENOENT},
    };
    for (const auto &c : cases) {
        // SCOPED_TRACE adds the case's description to any failure reported inside the loop.
        SCOPED_TRACE(c.what);
        // Links fail with ELOOP whatever they point to, a pipe and a folder fail with EINVAL, and
        // a missing path fails with ENOENT.
        EXPECT_EQ(posixCode([&] { posixfile::openRegularNoFollow(c.path); }), c.code);
    }

    paths::Stamp stamp;
    // The optional Stamp pointer is filled from the opened file, and its size is the 5 bytes of
    // "track".
    posixfile::File opened = posixfile::openRegularNoFollow(file, &stamp);
    EXPECT_EQ(stamp.size, 5);
    // The file is read as any other: the flag that kept a pipe from waiting is gone.
    EXPECT_EQ(::fcntl(opened.fd(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(posixfile::readRest(opened), "track");
    // The following variant still goes through the link.
    posixfile::File followed = posixfile::openRegular(device.path(u"link.flac"_s));
    EXPECT_EQ(posixfile::readRest(followed), "track");
}

TEST(PosixFile, CopyDataCopiesTheRestInStepsAndReportsEach)
{
    DeviceFixture device;
    // The sizes cover an empty file, a single byte, one page, and a size that needs three 1 MiB
    // steps, the last of them partial.
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(4096), qsizetype(2'500'001)}) {
        SCOPED_TRACE(size);
        const QString source = device.writeFile(u"source"_s, DeviceFixture::bytes(size));
        // The target is removed before each case, because createExclusive refuses a name that
        // already exists.
        const QString target = device.path(u"target"_s);
        ::unlink(target.toUtf8().constData());
        posixfile::File input = posixfile::openForReading(source);
        posixfile::File output = posixfile::createExclusive(target);
        qint64 reported = 0;
        int steps = 0;
        // copyData copies the rest of input in steps of at most the given size and calls the
        // callback after each step with that step's offset and length.
        const qint64 copied = posixfile::copyData(input, output, 1 << 20, [&](qint64 offset, qint64 length) {
            // The offsets must follow on from each other: each step starts where the earlier steps
            // ended.
            EXPECT_EQ(offset, reported);
            EXPECT_LE(length, 1 << 20);
            reported += length;
            ++steps;
        });
        output.close();
        EXPECT_EQ(copied, size);
        EXPECT_EQ(reported, size);
        // The number of steps is the size rounded up to whole MiB, for example 3 for 2500001 bytes
        // and 0 for an empty file, so no callback is made when there is nothing to copy.
        EXPECT_EQ(steps, (size + (1 << 20) - 1) / (1 << 20));
        EXPECT_EQ(device.read(u"target"_s), DeviceFixture::bytes(size));
    }
}

// sendfile stops at the largest file either file system holds (FAT32's
// 4 GiB - 1 byte) with EOVERFLOW, also when the source ends exactly there:
// the copy goes on through a buffer from where it stopped, and a file of
// exactly that size is complete.
TEST(PosixFile, CopyDataGoesOnWhereSendfileStops)
{
    DeviceFixture device;
    const qint64 mib = 1 << 20;
    const struct {
        qint64 size, limit;
    } cases[] = {
        {2 * mib, 2 * mib},          // the source ends where sendfile stops
        {2 * mib + 5, 2 * mib},      // a few bytes beyond
        {3 * mib + 7, mib + 3 * 4096}, // stopped inside the copy, not at a step's end
        {5000, 0},                   // refused at once
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        const QString source = device.writeFile(u"source"_s, DeviceFixture::bytes(c.size));
        const QString target = device.path(u"target"_s);
        ::unlink(target.toUtf8().constData());
        posixfile::File input = posixfile::openForReading(source);
        posixfile::File output = posixfile::createExclusive(target);
        // The hook makes sendfile stop at c.limit bytes; the -1 below restores normal behaviour.
        posixfile::setSendfileLimitForTesting(c.limit);
        qint64 reported = 0;
        qint64 copied = -1;
        // The copy runs inside posixCode, so a raised error shows up as a code instead of ending
        // the test; 0 means no error was raised.
        const int code = posixCode([&] {
            copied = posixfile::copyData(input, output, mib, [&](qint64 offset, qint64 length) {
                EXPECT_EQ(offset, reported);
                reported += length;
            });
        });
        // The limit is reset right after the copy, before the next case or any later test uses
        // sendfile.
        posixfile::setSendfileLimitForTesting(-1);
        output.close();
        EXPECT_EQ(code, 0);
        // In every case, even when sendfile is refused from the start, the full size is copied and
        // reported.
        EXPECT_EQ(copied, c.size);
        EXPECT_EQ(reported, c.size);
        EXPECT_EQ(device.read(u"target"_s), DeviceFixture::bytes(c.size));
    }
}

TEST(PosixFile, SyncFolderAndLocks)
{
    DeviceFixture device;
    // syncFolder on an existing folder raises nothing, a missing path gives ENOENT, and a file
    // gives ENOTDIR.
    EXPECT_EQ(posixCode([&] { posixfile::syncFolder(device.root()); }), 0);
    EXPECT_EQ(posixCode([&] { posixfile::syncFolder(device.path(u"missing"_s)); }), ENOENT);
    EXPECT_EQ(posixCode([&] { posixfile::syncFolder(device.writeFile(u"file"_s, "x")); }), ENOTDIR);

    // An advisory lock is held by one open file at a time and ends with it.
    const QString path = device.writeFile(u"locked"_s, "x");
    // Two separate opens of the same file, so the lock is tested between open files within a
    // single process.
    posixfile::File first = posixfile::openForReading(path);
    posixfile::File second = posixfile::openForReading(path);
    EXPECT_TRUE(first.tryLock());
    // The second open file cannot take the lock while the first one holds it.
    EXPECT_FALSE(second.tryLock());
    first.close();
    // Closing the first file releases its lock, so the second can now take it.
    EXPECT_TRUE(second.tryLock());
}

TEST(PosixFile, CloseTogetherClosesEveryFileAndReportsTheFirstFailureAfterwards)
{
    DeviceFixture device;
    // The loop runs once with the flag starting false and once with it starting true.
    for (bool waits : {false, true}) {
        SCOPED_TRACE(waits);
        std::vector<posixfile::File> files;
        // Forty files make up the batch, and one of them is closed beforehand.
        for (int i = 0; i < 40; ++i)
            files.push_back(posixfile::openForReading(device.writeFile(u"f%1-%2"_s.arg(waits).arg(i), "x")));
        files[3].close(); // already closed: passed over
        std::vector<int> descriptors;
        std::vector<posixfile::File *> list;
        for (posixfile::File &file : files) {
            // Descriptor numbers are saved before closing so that each can be checked afterwards;
            // the file already closed is expected to hold a negative one, which the loop below
            // skips.
            descriptors.push_back(file.fd());
            list.push_back(&file);
        }
        bool flag = waits;
        // closeTogether takes pointers to the files and to the flag, and raises nothing when every
        // close succeeds.
        EXPECT_EQ(posixCode([&] { posixfile::closeTogether(list, &flag); }), 0);
        // Closing takes no time here, so nothing is learnt; an earlier wait is kept.
        EXPECT_EQ(flag, waits);
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_FALSE(files[i].isOpen());
            if (descriptors[i] >= 0) {
                // F_GETFD failing shows that the descriptor number really was closed.
                EXPECT_EQ(::fcntl(descriptors[i], F_GETFD), -1) << i;
            }
        }
    }

    // A descriptor someone else closed fails; the others are closed all the same.
    posixfile::File first = posixfile::openForReading(device.writeFile(u"a"_s, "x"));
    posixfile::File broken = posixfile::openForReading(device.writeFile(u"b"_s, "x"));
    posixfile::File last = posixfile::openForReading(device.writeFile(u"c"_s, "x"));
    // The last file's number is saved; broken's descriptor is then closed behind its File's back,
    // so closing that File fails with EBADF.
    const int lastDescriptor = last.fd();
    ::close(broken.fd());
    bool flag = true;
    // The EBADF from the middle file is raised only after the last file has been closed as well.
    EXPECT_EQ(posixCode([&] { posixfile::closeTogether({&first, &broken, &last}, &flag); }), EBADF);
    EXPECT_FALSE(last.isOpen());
    EXPECT_EQ(::fcntl(lastDescriptor, F_GETFD), -1);
}
