#include "platform/filestream.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Bytes that tell every place apart from its neighbours, so that a piece read
// from the wrong place never matches.
QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + i / 251) % 256);
    return bytes;
}

class FileStream : public ::testing::Test
{
protected:
    QTemporaryDir dir;

    QByteArray written(const QString &name, const QByteArray &bytes)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return QFile::encodeName(file.fileName());
    }
};

} // namespace

TEST_F(FileStream, CopiesAnyStretchWithinTheFile)
{
    // Odd sizes around the places where pieces are read in blocks, read
    // straight, and where the file ends.
    const QByteArray bytes = patterned(100'007);
    CachedFileStream stream(written(QStringLiteral("a.bin"), bytes));
    ASSERT_TRUE(stream.isOpen());
    EXPECT_EQ(stream.size(), bytes.size());
    const struct {
        qint64 at;
        qint64 count;
        bool inside;
    } cases[] = {
        {0, 10, true},          {0, 0, true},           {4'090, 20, true},       {16'380, 10, true},
        {16'383, 1, true},      {16'384, 1, true},      {1, 32'767, true},       {5, 32'768, true},
        {7, 65'540, true},      {65'530, 20, true},     {40'000, 60'007, true},  {100'007 - 160, 160, true},
        {100'006, 1, true},     {100'007, 0, true},     {100'000, 8, false},     {100'007, 1, false},
        {-1, 1, false},         {0, 100'008, false},    {0, 100'007, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.at << ", " << c.count << " bytes");
        QByteArray out(qsizetype(std::max<qint64>(c.count, 1)), '\0');
        ASSERT_EQ(stream.copy(c.at, out.data(), c.count), c.inside);
        if (c.inside) {
            EXPECT_EQ(out.first(c.count), bytes.sliced(c.at, c.count));
        }
    }
    // The same stretches again, now from what was kept: the same bytes.
    QByteArray again(20, '\0');
    ASSERT_TRUE(stream.copy(16'380, again.data(), 10));
    EXPECT_EQ(again.first(10), bytes.sliced(16'380, 10));
}

TEST_F(FileStream, ReadsAsTagLibAsksFromEitherEnd)
{
    const QByteArray bytes = patterned(70'001);
    CachedFileStream stream(written(QStringLiteral("b.bin"), bytes));
    ASSERT_TRUE(stream.isOpen());
    EXPECT_EQ(stream.length(), 70'001);

    stream.seek(-128, TagLib::IOStream::End);
    EXPECT_EQ(stream.tell(), 70'001 - 128);
    TagLib::ByteVector tail = stream.readBlock(128);
    EXPECT_EQ(QByteArray(tail.data(), tail.size()), bytes.last(128));
    EXPECT_EQ(stream.tell(), 70'001);
    EXPECT_TRUE(stream.readBlock(10).isEmpty()); // at the end

    stream.seek(10, TagLib::IOStream::Beginning);
    TagLib::ByteVector head = stream.readBlock(30'000);
    EXPECT_EQ(QByteArray(head.data(), head.size()), bytes.sliced(10, 30'000));
    stream.seek(-5, TagLib::IOStream::Current);
    EXPECT_EQ(stream.tell(), 30'005);
    // A length worked out from a damaged field reads no more than the file holds.
    TagLib::ByteVector rest = stream.readBlock(~0UL - 2);
    EXPECT_EQ(QByteArray(rest.data(), rest.size()), bytes.sliced(30'005));
}

TEST_F(FileStream, AFileReadEndToEndStaysRight)
{
    // Longer than the stream keeps at once: what it let go of is read again.
    const QByteArray bytes = patterned(5 * 1024 * 1024 + 3);
    CachedFileStream stream(written(QStringLiteral("c.bin"), bytes));
    ASSERT_TRUE(stream.isOpen());
    QByteArray read;
    while (true) {
        const TagLib::ByteVector piece = stream.readBlock(10'000);
        if (piece.isEmpty())
            break;
        read.append(piece.data(), piece.size());
    }
    EXPECT_EQ(read, bytes);
    QByteArray first(100, '\0');
    ASSERT_TRUE(stream.copy(0, first.data(), 100));
    EXPECT_EQ(first, bytes.first(100));
}

TEST_F(FileStream, OnlyARegularFileIsOpened)
{
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("pipe.mp3")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    const QByteArray missing = QFile::encodeName(dir.filePath(QStringLiteral("missing.mp3")));
    for (const QByteArray &name : {fifo, missing, QFile::encodeName(dir.path())}) {
        SCOPED_TRACE(name.constData());
        CachedFileStream stream(name);
        EXPECT_FALSE(stream.isOpen());
        EXPECT_EQ(stream.size(), 0);
        EXPECT_TRUE(stream.readBlock(10).isEmpty());
        char out[4];
        EXPECT_FALSE(stream.copy(0, out, 4));
    }
}
