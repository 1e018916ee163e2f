#pragma once

// The bytes a hand-written media reader walks: a file read through a block
// cache, or bytes already in memory (a fuzzer's input, a test's made file).
// A reader asks for the size once and then for pieces at any offset; it never
// needs the whole file.

#include <QByteArrayView>
#include <QtGlobal>

#include <cstring>

class ByteSource
{
public:
    virtual ~ByteSource() = default;

    // The number of bytes.
    virtual qint64 size() const = 0;
    // Copies `count` bytes at `at` into `out`; false when they are not all
    // there (past the end, or the file could not be read).
    virtual bool copy(qint64 at, char *out, qint64 count) = 0;
};

// Bytes in memory, which must outlive the source.
class MemorySource final : public ByteSource
{
public:
    explicit MemorySource(QByteArrayView bytes) : m_bytes(bytes) {}

    qint64 size() const override { return m_bytes.size(); }
    bool copy(qint64 at, char *out, qint64 count) override
    {
        if (at < 0 || count < 0 || at > m_bytes.size() || count > m_bytes.size() - at)
            return false;
        if (count > 0)
            std::memcpy(out, m_bytes.data() + at, size_t(count));
        return true;
    }

private:
    QByteArrayView m_bytes;
};
