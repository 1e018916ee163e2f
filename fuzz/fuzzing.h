#pragma once

// What every fuzz target shares: a scratch folder in memory for the readers
// that take a path, and a check that stops the run with the input that broke
// a property (as a crash, so that the fuzzer keeps the input).

#include "platform/sha256.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <memory>

namespace fuzzing {

[[noreturn]] inline void fail(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
    std::abort();
}

// A folder of this process's own, in memory where the system has /dev/shm:
// every input is written to a file and read back, and a disk would make the
// runs slow and wear it.
inline const QString &scratch()
{
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        const QString memory = QStringLiteral("/dev/shm");
        auto made = std::make_unique<QTemporaryDir>(
            (QFileInfo(memory).isDir() && QFileInfo(memory).isWritable() ? memory : QDir::tempPath())
            + QStringLiteral("/vontaro-fuzz-XXXXXX"));
        if (!made->isValid())
            fail("no scratch folder", __FILE__, __LINE__);
        return made;
    }();
    static const QString path = dir->path();
    return path;
}

// Writes the bytes to `name` under the scratch folder (its folders made as
// needed) and gives the file's path.
inline QString put(const QString &name, QByteArrayView bytes)
{
    const QString path = scratch() + u'/' + name;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(bytes.data(), bytes.size()) != bytes.size())
        fail("the scratch file could not be written", __FILE__, __LINE__);
    return path;
}

// The targets of the state files the application writes and checks (the
// records and the paths): such a file is whole only with the SHA-256 of its
// contents at its end, which a fuzzer never guesses. Each input goes to
// `read` as it is and, where it differs, with that digest made right: the
// digest of what lies between its first line (its kind and version) and its
// last 32 bytes.
inline void stateFile(const uint8_t *data, size_t size, const std::function<void(const QByteArray &)> &read)
{
    constexpr qsizetype digestSize = 32;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    read(bytes);
    const qsizetype line = bytes.indexOf('\n');
    if (line < 0 || line > 64 || bytes.size() < line + 1 + digestSize)
        return;
    const QByteArray payload = bytes.mid(line + 1, bytes.size() - line - 1 - digestSize);
    const QByteArray fixed = bytes.left(line + 1) + payload + sha256::of(payload);
    if (fixed != bytes)
        read(fixed);
}

// The folder VONTARO_FUZZ_SEEDS names, where a target that makes its own
// seeds writes them; empty when it is not set.
inline QString seedFolder()
{
    return QString::fromLocal8Bit(qgetenv("VONTARO_FUZZ_SEEDS"));
}

} // namespace fuzzing

#define FUZZ_EXPECT(condition)                                                                                    \
    do {                                                                                                           \
        if (!(condition))                                                                                          \
            fuzzing::fail(#condition, __FILE__, __LINE__);                                                         \
    } while (false)
