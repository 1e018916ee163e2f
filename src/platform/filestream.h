#pragma once

// A read-only file for TagLib and for our own media readers alike, read in
// 16 KB blocks with pread and kept for the life of the stream. TagLib seeks
// back and forth between the head and the tail of a file many times; through
// a plain FILE every one of those is a system call, here only the first read
// of each block is. A reader of a song of a few megabytes takes a few
// kilobytes from each end: blocks of 64 KB copied about 128 KB of each MP3,
// and took a fifth more of an import's processor time than these.

#include "platform/bytesource.h"
#include "platform/paths.h"

#include <QByteArray>

#include <cstddef>
#include <map>
#include <taglib/tiostream.h>

class CachedFileStream final : public TagLib::IOStream, public ByteSource
{
public:
    // Only a regular file is kept open: the descriptor's own stat says what
    // it is (a FIFO named like audio is opened without waiting for a writer
    // and then closed), so no stat of the path is needed beforehand.
    explicit CachedFileStream(const QByteArray &name);
    ~CachedFileStream() override;

    TagLib::FileName name() const override { return m_name.constData(); }
    bool isOpen() const override { return m_fd >= 0; }
    // The size and time the descriptor's own stat gave, when it is open.
    const paths::Stamp &stamp() const { return m_stamp; }
    bool readOnly() const override { return true; }
    long length() override { return long(m_length); }
    long tell() const override { return long(m_position); }
    void seek(long offset, Position from) override;
    void clear() override {}
    TagLib::ByteVector readBlock(unsigned long wanted) override;

    // Never written to: the import only reads.
    void writeBlock(const TagLib::ByteVector &) override {}
    void insert(const TagLib::ByteVector &, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    void truncate(long) override {}

    // ByteSource: copies without moving TagLib's position.
    qint64 size() const override { return m_length; }
    bool copy(qint64 at, char *out, qint64 count) override;

private:
    static constexpr qint64 blockSize = 16 * 1024;
    // A file read from end to end keeps at most 4 MB of it.
    static constexpr std::size_t mostBlocks = 4 * 1024 * 1024 / blockSize;

    const QByteArray *blockAt(qint64 index);
    // Copies up to `count` bytes at `at` through the blocks; gives how many
    // were there (fewer at the end of the file or when a read fails).
    qint64 copyCached(qint64 at, char *out, qint64 count);

    QByteArray m_name;
    int m_fd = -1;
    qint64 m_length = 0;
    paths::Stamp m_stamp;
    qint64 m_position = 0;
    std::map<qint64, QByteArray> m_blocks;
};
