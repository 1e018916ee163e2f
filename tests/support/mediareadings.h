#pragma once

// What the tests of MediaAsset and of our own format readers share: the
// audio fixtures, the answers an import asks an asset for, and damaged copies
// of a file to compare readings on.

#include "platform/leanreading.h"
#include "platform/mediaasset.h"
#include "platform/metadataitems.h"
#include "support/embedpicture.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace mediareadings {

using namespace Qt::StringLiterals;

inline QString fixture(const char *name)
{
    return QString::fromUtf8(VONTARO_TEST_DATA_DIR "/audio/") + QString::fromUtf8(name);
}

inline QString corpus(const char *name)
{
    return QString::fromUtf8(VONTARO_TEST_DATA_DIR "/corpus/audio/") + QString::fromUtf8(name);
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The frames an import asks an asset for.
inline const QList<QLatin1StringView> importFrames = {"TIT2"_L1, "TPE1"_L1, "TALB"_L1, "APIC"_L1, "TDRC"_L1,
                                                       "TYER"_L1, "TPOS"_L1, "TRCK"_L1, "TPE2"_L1};

struct Answers {
    std::optional<double> duration;
    std::optional<AudioStreamDescription> stream;
    std::optional<QList<MetadataItem>> items;
    std::optional<QList<MetadataItem>> titleOnly;
    bool operator==(const Answers &) const = default;
};

inline void printItems(const std::optional<QList<MetadataItem>> &items, std::ostream *out)
{
    *out << "; items:";
    if (!items) {
        *out << " none";
        return;
    }
    for (const MetadataItem &item : *items)
        *out << " " << item.identifier.toStdString() << "="
             << (item.stringValue ? item.stringValue->toStdString()
                                  : std::to_string(item.dataValue ? item.dataValue->size() : -1) + " bytes");
}

inline void PrintTo(const Answers &a, std::ostream *out)
{
    *out << "duration " << (a.duration ? std::to_string(*a.duration) : "none");
    if (a.stream)
        *out << ", stream " << a.stream->sampleRate << " Hz " << a.stream->formatID << " " << a.stream->bitsPerChannel
             << " bits";
    else
        *out << ", no stream";
    printItems(a.items, out);
    printItems(a.titleOnly, out);
}

inline Answers answersOf(const QString &path)
{
    MediaAsset asset(path);
    Answers a;
    a.duration = asset.duration();
    a.stream = asset.firstAudioStream();
    a.items = asset.metadata(importFrames);
    a.titleOnly = asset.metadata(QList<QLatin1StringView>{"TIT2"_L1});
    return a;
}

// A reader's own reading, from its entry point, gives the asset's answers
// (an Ogg reading the items of its comment packet).
inline void expectReadingGives(const std::optional<LeanReading> &reading, const Answers &answers)
{
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->lengthMs / 1000.0, answers.duration);
    EXPECT_EQ(reading->stream(), answers.stream);
    QList<MetadataItem> items = reading->items;
    if (!reading->commentPacket.isEmpty())
        mediaitems::appendOggComments(reading->commentPacket,
                                      reading->formatID == audioformat::opus ? "OpusTags" : "\x03vorbis", items,
                                      mediaitems::Wanted(importFrames));
    EXPECT_EQ(items, answers.items);
}

// The bytes cut short at each of `spots`, and with the byte there changed:
// the places a reader must take apart without reading astray. Spots past the
// end are left out.
inline std::vector<QByteArray> cutAndDamagedAt(const QByteArray &bytes, const std::vector<qsizetype> &spots)
{
    std::vector<QByteArray> variants;
    for (qsizetype at : spots) {
        if (at < 0 || at >= bytes.size())
            continue;
        variants.push_back(bytes.left(at));
        QByteArray damaged = bytes;
        damaged[at] = char(uchar(damaged[at]) ^ (at % 2 ? 0xFF : 0x01));
        variants.push_back(damaged);
    }
    return variants;
}

// `count` spots spread evenly over `size` bytes past the first eight, where
// a file names its format: the places between those the format's structure
// points at.
inline std::vector<qsizetype> spreadSpots(qsizetype size, int count)
{
    std::vector<qsizetype> spots;
    for (int i = 0; i < count && size > 8; ++i)
        spots.push_back(8 + (size - 8) * i / count);
    return spots;
}

// A copy of the bytes under the given ending: one the asset reads with our own
// reader (".m4a", ".mp3"), or ".media", a name TagLib does not know, so that it
// finds the format from the content and reads the file all by itself.
inline QString copyAs(const QTemporaryDir &dir, const QByteArray &bytes, int n, const char *ending)
{
    const QString path = dir.filePath(QString::asprintf("copy%d%s", n, ending));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// A copy of the fixture `name` in `dir` carrying a front cover of `bytes`
// bytes (a JPEG start, then bytes of no pattern): larger than the pieces a
// file is read in, so that a reader takes it in one long read.
inline QString withLargeCover(const QTemporaryDir &dir, const char *name, qsizetype bytes)
{
    QByteArray picture = "\xff\xd8\xff\xe0"_ba;
    quint32 state = 12345;
    while (picture.size() < bytes) {
        state = state * 1103515245u + 12345u;
        picture.append(char(state >> 24));
    }
    const QString path = dir.filePath(u"large-"_s + QString::fromUtf8(name));
    QFile::remove(path);
    if (!QFile::copy(fixture(name), path) || !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner)
        || !fixtures::embedPicture(path, picture))
        return QString();
    return path;
}

} // namespace mediareadings

inline void PrintTo(const MetadataItem &item, std::ostream *out)
{
    *out << item.identifier.toStdString() << "="
         << (item.stringValue ? "\"" + item.stringValue->toStdString() + "\""
                              : std::to_string(item.dataValue ? item.dataValue->size() : -1) + " bytes");
}

inline void PrintTo(const LeanReading &r, std::ostream *out)
{
    *out << "length " << r.lengthMs << " ms, " << r.sampleRate << " Hz, " << r.channels << " channels, "
         << r.bitsPerSample << " bits, format " << r.formatID << ", comment packet " << r.commentPacket.size()
         << " bytes";
    mediareadings::printItems(r.items, out);
}
