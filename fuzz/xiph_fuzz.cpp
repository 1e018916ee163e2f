// The Vorbis comment list and the FLAC picture record, as FLAC and Ogg files
// hold them, and the Base64 picture blocks of Vorbis comments
// (METADATA_BLOCK_PICTURE): any body gives what it holds or nothing, never a
// crash, and the comments read, written out again, read the same.

#include "fuzzing.h"

#include "platform/xiphcomment.h"

#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {

void appendLittleEndian(QByteArray &out, quint32 value)
{
    char four[4];
    qToLittleEndian(value, four);
    out.append(four, 4);
}

// A comment body of these comments, after an empty vendor string.
QByteArray body(const QList<xiph::Comment> &comments)
{
    QByteArray out;
    appendLittleEndian(out, 0);
    appendLittleEndian(out, quint32(comments.size()));
    for (const xiph::Comment &comment : comments) {
        const QByteArray text = (comment.name + u'=' + comment.value).toUtf8();
        appendLittleEndian(out, quint32(text.size()));
        out.append(text);
    }
    return out;
}

void checkPicture(QByteArrayView bytes)
{
    if (const std::optional<xiph::Picture> picture = xiph::picture(bytes)) {
        FUZZ_EXPECT(picture->data.size() <= qsizetype(xiph::maxPictureBytes));
        FUZZ_EXPECT(picture->data.size() <= bytes.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));

    const QList<xiph::Comment> comments = xiph::comments(bytes);
    FUZZ_EXPECT(comments.size() <= qsizetype(xiph::maxComments));
    for (const xiph::Comment &comment : comments)
        FUZZ_EXPECT(!comment.name.contains(u'=') && comment.name == comment.name.toUpper());
    // Names are upper-cased once more, which changes nothing, and every
    // value is kept whole.
    if (!comments.isEmpty()) {
        const QList<xiph::Comment> again = xiph::comments(body(comments));
        FUZZ_EXPECT(again.size() == comments.size());
        for (qsizetype i = 0; i < comments.size() && i < again.size(); ++i)
            FUZZ_EXPECT(again[i].name == comments[i].name && again[i].value == comments[i].value);
    }

    checkPicture(bytes);
    // The same bytes as the text of a METADATA_BLOCK_PICTURE comment.
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(QByteArray(bytes.data(), bytes.size()));
    if (decoded)
        checkPicture(decoded.decoded);
    return 0;
}
