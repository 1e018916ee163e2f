#include "platform/metadataitems.h"
#include "platform/xiphcomment.h"

#include "support/mediareadings.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray littleEndian32(quint32 value)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char(value >> (8 * i) & 0xFF);
    return out;
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char(value >> (8 * (3 - i)) & 0xFF);
    return out;
}

// A Vorbis comment body: the vendor string, then the texts.
QByteArray commentBody(const QList<QByteArray> &texts)
{
    QByteArray body = littleEndian32(6) + "vendor" + littleEndian32(quint32(texts.size()));
    for (const QByteArray &text : texts)
        body += littleEndian32(quint32(text.size())) + text;
    return body;
}

// A FLAC PICTURE body holding `data` as a picture of `type`.
QByteArray pictureBody(quint32 type, const QByteArray &data)
{
    return bigEndian32(type) + bigEndian32(10) + "image/jpeg" + bigEndian32(0) + bigEndian32(1) + bigEndian32(1)
           + bigEndian32(24) + bigEndian32(0) + bigEndian32(quint32(data.size())) + data;
}

} // namespace

// Base64 decoded from the stored bytes is what Qt decodes from the text: the
// characters outside the alphabet skipped wherever they are, padding or not,
// the bits of an unfinished group dropped; a byte that is not ASCII leaves the
// text to Qt.
TEST(XiphComment, Base64AsQtDecodesIt)
{
    QByteArray random(3001, Qt::Uninitialized);
    for (char &c : random)
        c = char(QRandomGenerator::global()->bounded(256));
    const QByteArray encoded = random.toBase64();
    QByteArray broken = encoded;
    for (qsizetype at = 5; at < broken.size(); at += 77)
        broken.insert(at, "\r\n");
    const QByteArray cases[] = {"",     "QQ==", "QUJD", "QU=JD", "Q Q\nQ=", "A",   "AB",       "ABC",
                                "====", "-_-_", "QU!JD", "Q",    "QUJDRA",  "@@@", encoded,    broken,
                                encoded.left(encoded.size() - 1),  encoded.left(encoded.size() - 2)};
    for (const QByteArray &text : cases) {
        SCOPED_TRACE(text.left(40).toStdString());
        const std::optional<QByteArray> decoded = xiph::fromBase64(text);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, QByteArray::fromBase64Encoding(text).decoded);
    }
    EXPECT_EQ(xiph::fromBase64(random.toBase64()), random);
    EXPECT_FALSE(xiph::fromBase64("QUJD\xc3\xa9QUJD"));
    EXPECT_FALSE(xiph::fromBase64("\x80"));

    // Every byte at every place of a run long enough for the widest steps:
    // taken as Qt takes it when ASCII, refused otherwise.
    const QByteArray run = random.left(72).toBase64();
    for (int byte = 0; byte < 256; ++byte) {
        for (qsizetype at = 0; at < run.size(); at += 3) {
            QByteArray text = run;
            text[at] = char(byte);
            const std::optional<QByteArray> decoded = xiph::fromBase64(text);
            if (byte >= 0x80) {
                EXPECT_FALSE(decoded) << byte << " at " << at;
            } else {
                ASSERT_TRUE(decoded) << byte << " at " << at;
                EXPECT_EQ(*decoded, QByteArray::fromBase64Encoding(text).decoded) << byte << " at " << at;
            }
        }
    }
}

// A picture taken from its own body is the one read from a copy, and a
// malformed body gives none either way.
TEST(XiphComment, PictureTakenInPlace)
{
    const QByteArray data = "\xff\xd8 the picture \xff\xd9"_ba;
    const QByteArray body = pictureBody(3, data);
    const std::optional<xiph::Picture> taken = xiph::takePicture(body);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->type, 3u);
    EXPECT_EQ(taken->data, data);
    EXPECT_EQ(taken->data, xiph::picture(body)->data);
    for (qsizetype cut = 0; cut < body.size(); cut += 3)
        EXPECT_FALSE(xiph::takePicture(body.left(cut))) << cut;
}

// The items of a comment packet read from its stored bytes are those of the
// converted comments: names in any case, values in UTF-8 with a byte order
// mark or broken, names that only full Unicode upper-casing makes known,
// pictures in Base64 with line breaks or a letter that is not ASCII, a picture
// comment that is not a picture, long names, texts without "=".
TEST(XiphComment, StoredCommentsGiveTheItemsOfTheConvertedOnes)
{
    const QByteArray jpeg = "\xff\xd8 front cover \xff\xd9"_ba;
    const QByteArray back = "\xff\xd8 back cover \xff\xd9"_ba;
    const QByteArray front64 = pictureBody(3, jpeg).toBase64();
    QByteArray wrapped = pictureBody(4, back).toBase64();
    wrapped.insert(8, "\n");
    QByteArray accented = front64;
    accented.insert(4, "\xc3\xa9");
    const QList<QByteArray> texts = {
        "title=Tytu\xc5\x82"_ba,
        "Artist=\xef\xbb\xbfWith a mark"_ba,
        "ALBUM=broken \xc3\x28 text"_ba,
        "date=2011-03-04"_ba,
        "metadata_block_picture="_ba + wrapped,
        "METADATA_BLOCK_PICTURE="_ba + front64,
        "METADATA_BLOCK_P\xc4\xb1" "CTURE="_ba + front64,
        "metadata_block_picture="_ba + accented,
        "METADATA_BLOCK_PICTURE=bm90IGEgcGljdHVyZQ=="_ba,
        "COVERART="_ba + jpeg.toBase64(),
        "COVERART="_ba,
        "TRACKNUMBER=4/10"_ba,
        "no equals sign"_ba,
        "=empty name"_ba,
        "A_NAME_LONGER_THAN_THIRTY_TWO_CHARACTERS=x"_ba,
        "\xef\xbb\xbftitle=after a mark"_ba,
        "t\xc3\xaftle=non-ASCII name"_ba,
        "albumartist="_ba,
    };
    const QList<QLatin1StringView> fewer = {"TIT2"_L1, "APIC"_L1};
    for (const QList<QLatin1StringView> *frames : {static_cast<const QList<QLatin1StringView> *>(nullptr), &fewer}) {
        const mediaitems::Wanted wanted = frames ? mediaitems::Wanted(*frames) : mediaitems::Wanted();
        for (qsizetype first = 0; first < texts.size(); ++first) {
            // Every text first once, so that each picture is met before and after the others.
            QList<QByteArray> order = texts.mid(first) + texts.first(first);
            const QByteArray packet = "\x03vorbis"_ba + commentBody(order) + "\x01"_ba;
            QList<MetadataItem> stored;
            ASSERT_TRUE(mediaitems::appendOggComments(packet, "\x03vorbis", stored, wanted));
            QList<MetadataItem> converted;
            mediaitems::PictureChoice pictures;
            for (const xiph::Comment &comment : xiph::comments(QByteArrayView(packet).sliced(7)))
                mediaitems::appendComment(comment.name, comment.value, converted, pictures, wanted);
            EXPECT_EQ(stored, converted) << first;
            EXPECT_FALSE(stored.isEmpty());
        }
    }
}

// A comment is its name (upper-cased) and its value, split at the first "=",
// from valid UTF-8 only: a character cut by the "=" spoils the whole text,
// and a byte order mark stays a character wherever it is.
TEST(XiphComment, ACommentIsItsNameAndValueFromValidUtf8)
{
    struct Case {
        QByteArray text;
        std::optional<std::pair<QString, QString>> expected;
    };
    const Case cases[] = {
        {"title=Tytu\xc5\x82"_ba, std::pair(u"TITLE"_s, u"Tytuł"_s)},
        {"a=b=c"_ba, std::pair(u"A"_s, u"b=c"_s)},
        {"=value"_ba, std::pair(QString(), u"value"_s)},
        {"name="_ba, std::pair(u"NAME"_s, QString())},
        {"t\xc3\xaftle=x"_ba, std::pair(u"TÏTLE"_s, u"x"_s)},
        {"\xef\xbb\xbftitle=x"_ba, std::pair(u"\uFEFFTITLE"_s, u"x"_s)},
        {"title=\xef\xbb\xbfx"_ba, std::pair(u"TITLE"_s, u"\uFEFFx"_s)},
        {"no equals sign"_ba, std::nullopt},
        {"name\xc3=x"_ba, std::nullopt},
        {"name=\xc3"_ba, std::nullopt},
        {"na\xffme=x"_ba, std::nullopt},
        {"name=x\xed\xa0\x80"_ba, std::nullopt},
        {"name=x\xc0\xaf"_ba, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toHex().toStdString());
        const std::optional<xiph::Comment> comment = xiph::comment(c.text);
        ASSERT_EQ(comment.has_value(), c.expected.has_value());
        if (comment) {
            EXPECT_EQ(comment->name, c.expected->first);
            EXPECT_EQ(comment->value, c.expected->second);
        }
    }
}
