#include "platform/xiphcomment.h"

#include <QStringDecoder>
#include <QtEndian>

#include <array>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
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

// The picture in `body` at `span`, in the body's own buffer: removing bytes
// at the front of a buffer no one shares moves no byte.
Picture pictureIn(QByteArray &&body, const PictureSpan &span)
{
    body.truncate(span.offset + span.size);
    body.remove(0, span.offset);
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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Thirty-two bytes of the alphabet at a time into twenty-four, while the next
// thirty-two are all of the alphabet (W. Muła's method: each byte's range is
// told by its two halves, then shifted to its value); stops before the first
// group holding another byte and gives how many bytes it read. Writes up to
// eight bytes past what it gives.
__attribute__((target("avx2"))) qsizetype decodeWhole32(const uchar *in, qsizetype size, uchar *out)
{
    const __m256i highs = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                           0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                           0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i lows = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                          0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                          0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i shifts = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                            -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i slash = _mm256_set1_epi8(0x2F);
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                           10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1);
    qsizetype done = 0;
    while (size - done >= 32) {
        __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + done));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), slash);
        const __m256i low = _mm256_and_si256(text, slash);
        if (!_mm256_testz_si256(_mm256_shuffle_epi8(lows, low), _mm256_shuffle_epi8(highs, high)))
            break;
        const __m256i isSlash = _mm256_cmpeq_epi8(text, slash);
        text = _mm256_add_epi8(text, _mm256_shuffle_epi8(shifts, _mm256_add_epi8(isSlash, high)));
        const __m256i pairs = _mm256_maddubs_epi16(text, _mm256_set1_epi32(0x01400140));
        const __m256i quads = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(quads, order), lanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + done / 4 * 3), packed);
        done += 32;
    }
    return done;
}

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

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
    // An invalid text counts as empty, and so has no "=". In UTF-8 "=" is
    // one byte and never part of another character's, so the name and the
    // value are decoded apart, each straight into its own text: the whole
    // is valid exactly when both halves are.
    const qsizetype equals = text.indexOf('=');
    if (equals < 0)
        return std::nullopt;
    std::optional<QString> name = strictUtf8(text.first(equals));
    std::optional<QString> value = name ? strictUtf8(text.sliced(equals + 1)) : std::nullopt;
    if (!value)
        return std::nullopt;
    return Comment{std::move(*name).toUpper(), std::move(*value)};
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
    // wide stores of the fast paths to run past what they give.
    QByteArray out(text.size() / 4 * 3 + 16, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const uchar *>(text.data());
    const uchar *const end = in + text.size();
    auto *o = reinterpret_cast<uchar *>(out.data());
    quint32 bits = 0;
    int count = 0;
    while (in < end) {
        if (count == 0) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
            if (end - in >= 32 && hasAvx2()) {
                const qsizetype read = decodeWhole32(in, end - in, o);
                in += read;
                o += read / 4 * 3;
            }
#endif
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
