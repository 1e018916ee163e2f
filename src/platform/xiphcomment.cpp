#include "platform/xiphcomment.h"

#include <QStringDecoder>
#include <QtEndian>

#include <array>
#include <cstring>

namespace xiph {
namespace {

// A cursor over one body; reads give nothing (and stay put) when fewer than
// four bytes remain.
class Cursor
{
public:
    explicit Cursor(QByteArrayView body) : m_body(body) {}

    qsizetype position() const { return m_position; }
    qsizetype remaining() const { return m_body.size() - m_position; }
    void skip(qsizetype n) { m_position += n; }
    QByteArrayView take(qsizetype n)
    {
        const QByteArrayView part = m_body.sliced(m_position, n);
        m_position += n;
        return part;
    }

    std::optional<quint32> littleEndian() { return integer(false); }
    std::optional<quint32> bigEndian() { return integer(true); }

private:
    std::optional<quint32> integer(bool big)
    {
        if (remaining() < 4)
            return std::nullopt;
        const auto *p = reinterpret_cast<const uchar *>(m_body.data() + m_position);
        m_position += 4;
        if (big)
            return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
        return quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | quint32(p[0]);
    }

    QByteArrayView m_body;
    qsizetype m_position = 0;
};

// Where a PICTURE body's data lies.
struct PictureSpan {
    quint32 type = 0;
    qsizetype offset = 0;
    qsizetype size = 0;
};

std::optional<PictureSpan> pictureSpan(QByteArrayView body)
{
    Cursor cursor(body);
    const std::optional<quint32> type = cursor.bigEndian();
    if (!type)
        return std::nullopt;
    for (int skipped = 0; skipped < 2; ++skipped) { // MIME type, description
        const std::optional<quint32> size = cursor.bigEndian();
        if (!size || qint64(*size) > cursor.remaining())
            return std::nullopt;
        cursor.skip(qsizetype(*size));
    }
    for (int field = 0; field < 4; ++field) // width, height, colour depth, colours
        (void)cursor.bigEndian();
    const std::optional<quint32> size = cursor.bigEndian();
    if (!size || *size > maxPictureBytes || qint64(*size) > cursor.remaining())
        return std::nullopt;
    return PictureSpan{*type, cursor.position(), qsizetype(*size)};
}

// The picture in `body` at `span`, the body's buffer moved down to hold it.
Picture pictureIn(QByteArray &&body, const PictureSpan &span)
{
    if (span.offset > 0 && span.size > 0)
        std::memmove(body.data(), body.constData() + span.offset, size_t(span.size));
    body.truncate(span.size);
    return Picture{span.type, std::move(body)};
}

// The Base64 alphabet's values; 64 for an ASCII byte outside it, 65 for a
// byte that is not ASCII.
constexpr std::array<uchar, 256> base64Values = [] {
    std::array<uchar, 256> values{};
    for (int c = 0; c < 256; ++c)
        values[size_t(c)] = c < 0x80 ? 64 : 65;
    for (int c = 'A'; c <= 'Z'; ++c)
        values[size_t(c)] = uchar(c - 'A');
    for (int c = 'a'; c <= 'z'; ++c)
        values[size_t(c)] = uchar(c - 'a' + 26);
    for (int c = '0'; c <= '9'; ++c)
        values[size_t(c)] = uchar(c - '0' + 52);
    values[size_t('+')] = 62;
    values[size_t('/')] = 63;
    return values;
}();

// The same values already in place for each of the four characters of a
// group, so that a group is four look-ups joined; a byte outside the alphabet
// sets the top byte.
using GroupTable = std::array<std::array<quint32, 256>, 4>;
constexpr GroupTable groupValues = [] {
    GroupTable tables{};
    for (int place = 0; place < 4; ++place)
        for (int c = 0; c < 256; ++c)
            tables[size_t(place)][size_t(c)] = base64Values[size_t(c)] < 64
                                                    ? quint32(base64Values[size_t(c)]) << (6 * (3 - place))
                                                    : 0xFF000000u;
    return tables;
}();

quint32 group(const uchar *in)
{
    return groupValues[0][in[0]] | groupValues[1][in[1]] | groupValues[2][in[2]] | groupValues[3][in[3]];
}

} // namespace

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString result = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return result;
}

QList<QByteArrayView> commentTexts(QByteArrayView body)
{
    QList<QByteArrayView> result;
    const qint64 length = body.size();
    if (length <= 3)
        return result;
    Cursor cursor(body);
    const qint64 vendor = *cursor.littleEndian();
    if (vendor > length - 4)
        return result;
    if (length < vendor + 8)
        return result;
    cursor.skip(vendor);
    const quint32 count = *cursor.littleEndian();
    if (count < 1 || count > maxComments)
        return result;
    for (quint32 i = 0; i < count; ++i) {
        const std::optional<quint32> size = cursor.littleEndian();
        if (!size || qint64(*size) > cursor.remaining())
            break;
        result.append(cursor.take(qsizetype(*size)));
    }
    return result;
}

std::optional<Comment> comment(QByteArrayView text)
{
    // An invalid text counts as empty, and so has no "=".
    const std::optional<QString> decoded = strictUtf8(text);
    const qsizetype equals = decoded ? decoded->indexOf(u'=') : -1;
    if (equals < 0)
        return std::nullopt;
    return Comment{decoded->left(equals).toUpper(), decoded->mid(equals + 1)};
}

QList<Comment> comments(QByteArrayView body)
{
    QList<Comment> result;
    for (QByteArrayView text : commentTexts(body))
        if (std::optional<Comment> one = comment(text))
            result.append(std::move(*one));
    return result;
}

std::optional<Picture> picture(QByteArrayView body)
{
    const std::optional<PictureSpan> span = pictureSpan(body);
    if (!span)
        return std::nullopt;
    return Picture{span->type, body.sliced(span->offset, span->size).toByteArray()};
}

std::optional<Picture> takePicture(QByteArray body)
{
    const std::optional<PictureSpan> span = pictureSpan(body);
    if (!span)
        return std::nullopt;
    return pictureIn(std::move(body), *span);
}

std::optional<QByteArray> fromBase64(QByteArrayView text)
{
    // Every four bytes of the alphabet give three bytes; anything else is
    // skipped, the bits gathered so far kept, as Qt does. The room allows the
    // eight-byte stores of the fast path to run two bytes past what they give.
    QByteArray out(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const uchar *>(text.data());
    const uchar *const end = in + text.size();
    auto *o = reinterpret_cast<uchar *>(out.data());
    quint32 bits = 0;
    int count = 0;
    while (in < end) {
        if (count == 0) {
            // Two groups at a time while both are whole, one when one is.
            while (end - in >= 8) {
                const quint32 first = group(in);
                const quint32 second = group(in + 4);
                if ((first | second) & 0xFF000000u)
                    break;
                const quint64 both = quint64(first) << 40 | quint64(second) << 16;
                qToBigEndian(both, o);
                o += 6;
                in += 8;
            }
            if (end - in >= 4) {
                const quint32 one = group(in);
                if (!(one & 0xFF000000u)) {
                    o[0] = uchar(one >> 16);
                    o[1] = uchar(one >> 8);
                    o[2] = uchar(one);
                    o += 3;
                    in += 4;
                    continue;
                }
            }
            if (in == end)
                break;
        }
        const quint32 v = base64Values[*in++];
        if (v == 65)
            return std::nullopt;
        if (v == 64)
            continue;
        bits = bits << 6 | v;
        count += 6;
        if (count >= 8) {
            count -= 8;
            *o++ = uchar(bits >> count);
            bits &= (1u << count) - 1;
        }
    }
    out.truncate(qsizetype(o - reinterpret_cast<uchar *>(out.data())));
    return out;
}

} // namespace xiph
