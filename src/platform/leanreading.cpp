/*
 * Runs a LeanReader over bytes in memory or over a file opened through CachedFileStream, and
 * builds the stream description a reading stands for, which TagLib's MP4 files also use.
 */
#include "platform/leanreading.h"

#include "platform/filestream.h"

#include <QFile>

#include <algorithm>

std::optional<LeanReading> leanParse(LeanReader reader, QByteArrayView bytes)
{
    MemorySource source(bytes);
    return reader(source);
}

std::optional<LeanReading> leanReadFile(LeanReader reader, const QString &path)
{
    CachedFileStream stream(QFile::encodeName(path));
    if (!stream.isOpen())
        return std::nullopt;
    return reader(stream);
}

std::optional<AudioStreamDescription> LeanReading::stream() const
{
    // There is no stream only when neither a rate nor a channel count is known; either one alone
    // still gives a description.
    if (sampleRate <= 0 && channels <= 0)
        return std::nullopt;
    return describedStream(formatID, sampleRate, bitsPerSample);
}

AudioStreamDescription describedStream(quint32 formatID, int sampleRate, int bitsPerSample)
{
    AudioStreamDescription d;
    d.sampleRate = sampleRate;
    d.formatID = formatID;
    if (formatID == audioformat::alac) {
        d.bitsPerChannel = quint32(std::max(bitsPerSample, 0));
        // 24 bits give flags 3 and depth 24; a depth not listed, such as 18, keeps its depth and
        // the default flags, and a negative depth becomes 0.
        switch (bitsPerSample) {
        case 16: d.formatFlags = 1; break;
        case 20: d.formatFlags = 2; break;
        case 24: d.formatFlags = 3; break;
        case 32: d.formatFlags = 4; break;
        default: break;
        }
    }
    return d;
}
