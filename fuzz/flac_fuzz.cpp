// The FLAC metadata reader: any bytes give an answer or "Nieprawidłowy
// nagłówek / Nieprawidłowe metadane FLAC.", never a crash, and a pipe that
// hands the bytes over gives the answer the same bytes in a file give.

#include "fuzzing.h"

#include "media/audioinfo.h"
#include "media/flacreader.h"
#include "platform/errors.h"
#include "platform/posixfile.h"

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The answer, or none when the reader refused the bytes.
std::optional<AudioInfo> readOrRefuse(const std::function<AudioInfo()> &read)
{
    try {
        return read();
    } catch (const TavoError &) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A reader that stops early closes the pipe under the writer.
    std::signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const QString path = fuzzing::put(u"track.flac"_s, bytes);
    const std::optional<AudioInfo> fromFile = readOrRefuse([&] { return AudioInfo::readFLAC(path); });
    if (fromFile && fromFile->picture)
        FUZZ_EXPECT(fromFile->picture->size() <= qsizetype(size));

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return 0;
    posixfile::File readEnd(ends[0]);
    std::thread writer([writeEnd = ends[1], &bytes] {
        posixfile::File out(writeEnd);
        try {
            out.writeAll(bytes.data(), bytes.size());
        } catch (const PosixError &) {
            // The reader had what it needed and closed its end.
        }
    });
    const std::optional<AudioInfo> fromPipe
        = readOrRefuse([&] { return flac::readFrom(std::move(readEnd)); });
    writer.join();
    FUZZ_EXPECT(fromFile == fromPipe);
    return 0;
}
