#include "platform/adts.h"

#include "support/mediareadings.h"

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
