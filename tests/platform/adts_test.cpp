#include "platform/adts.h"

#include "support/mediareadings.h"
#include "support/specialfiles.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace mediareadings;

TEST(Adts, WalksEveryFrameAfterLeadingTags)
{
    const QByteArray bytes = readAll(fixture("adts.aac"));
    ASSERT_FALSE(bytes.isEmpty());
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const std::optional<adts::StreamInfo> info = adts::parse(data, bytes.size());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->sampleRate, 44100);
    EXPECT_EQ(info->channels, 1);
    EXPECT_EQ(info->frames, 45);
    EXPECT_DOUBLE_EQ(info->duration, 45 * 1024 / 44100.0);
    // A truncated last frame is not counted.
    EXPECT_EQ(adts::parse(data, bytes.size() - 1)->frames, 44);
    // Without a frame after the tag, or with garbage first: no stream.
    const qsizetype tag = bytes.indexOf("\xff\xf1");
    EXPECT_FALSE(adts::parse(data, tag + 3));
    const QByteArray garbage = "RIFF" + bytes.mid(tag);
    EXPECT_FALSE(adts::parse(reinterpret_cast<const uchar *>(garbage.constData()), garbage.size()));
    EXPECT_FALSE(adts::parse(data, 0));
    EXPECT_FALSE(adts::read(fixture("missing.aac")));
}

// A file whose bytes the disk cannot give while it is read (an I/O error, a
// file cut short by another program, or here the pages of a full tmpfs that
// were never written) ends the walk: it never brings the program down.
TEST(Adts, AFileTheDiskCannotGiveWhileItIsReadEndsTheWalk)
{
    special::SmallDisk disk(256 * 1024);
    if (!disk.available())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QByteArray bytes = readAll(fixture("adts.aac"));
    const qsizetype first = bytes.indexOf("\xff\xf1");
    ASSERT_GE(first, 0);
    // The frames behind an empty tag sized so that they end on a page's
    // edge, then a megabyte the disk holds no page of.
    const QByteArray frames = bytes.mid(first);
    constexpr qsizetype page = 8192;
    const qsizetype padding = page - 10 - frames.size();
    ASSERT_GT(padding, 0);
    QByteArray head = "ID3\x04\x00\x00"_ba;
    for (int shift : {21, 14, 7, 0})
        head.append(char((padding >> shift) & 0x7F));
    head.append(QByteArray(padding, '\0'));
    const QString path = disk.path() + u"/stream.aac"_s;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(head + frames), page);
        ASSERT_TRUE(file.resize(page + 1024 * 1024));
    }
    disk.fill();
    const std::optional<adts::StreamInfo> info = adts::read(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->sampleRate, 44100);
    EXPECT_EQ(info->frames, 45);
}
