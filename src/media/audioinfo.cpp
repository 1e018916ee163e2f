/*
 * Reads an audio file's technical data into AudioInfo, derives its quality and duration labels,
 * and converts the record to and from JSON. Decoding refuses any missing or mistyped key with
 * TavoError. A ".flac" path first goes through readFLAC; any other file, or one readFLAC refuses,
 * is read from the MediaAsset's duration and first audio stream. Tags keeps a file's tags as one
 * QString block of length-prefixed name and value texts, sorted by name, and its const_iterator
 * walks that block by raw pointer. Because insert and remove rebuild or edit m_block, iterators
 * and pointers taken before them can no longer be relied on.
 */
#include "media/audioinfo.h"

#include "platform/errors.h"
#include "platform/mediaasset.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QDataStream>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

// 2^63: the first double that no longer fits a signed 64-bit integer.
constexpr double int64Limit = 9223372036854775808.0;

// Truncation toward zero for values that fit; 0 for the rest (NaN, infinities,
// values at or beyond ±2^63), so no out-of-range conversion ever happens.
qint64 truncatedOrZero(double value)
{
    // Both bounds are compared as doubles so that the cast below stays defined: -2^63 is
    // representable and kept, while 2^63 is not and gives 0.
    if (!std::isfinite(value) || value >= int64Limit || value < -int64Limit)
        return 0;
    return qint64(value);
}

// Flag values 1 to 4 each name a depth; any other value keeps the stream's bitsPerChannel, so
// flags 0 with 16 bits per channel gives 16.
qint64 alacSourceDepth(quint32 flags, qint64 bitsPerChannel)
{
    switch (flags) {
    case 1: return 16;
    case 2: return 20;
    case 3: return 24;
    case 4: return 32;
    default: return bitsPerChannel;
    }
}

QString rateText(qint64 sampleRate)
{
    // A rate of 0, as read() leaves it when no audio stream is found, gives the unknown-parameters
    // text rather than "0 kHz".
    if (sampleRate < 1)
        return u"Parametry nieznane"_s;
    // 44100 Hz becomes formatG(44.1), which the header shows as "44.1 kHz".
    return text::formatG(double(sampleRate) / 1000.0) + u" kHz"_s;
}

// Every decoding check reports through here with the failing key, so fromJson and decode throw
// rather than return a partly filled record.
[[noreturn]] void decodingFailed(const QString &key)
{
    throw TavoError(u"Nieprawidłowe dane techniczne utworu: "_s + key);
}

QJsonValue required(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // An explicit null is refused like a missing key, so null cannot stand in for a field.
    if (value.isUndefined() || value.isNull())
        decodingFailed(key);
    return value;
}

QString requiredString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = required(object, key);
    if (!value.isString())
        decodingFailed(key);
    return value.toString();
}

qint64 requiredInteger(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = required(object, key);
    // An integral number in range: the two defaults differ only when it is not one.
    if (!value.isDouble() || value.toInteger(0) != value.toInteger(1))
        decodingFailed(key);
    // Only integers get here: 3.0 passes because both defaults give 3, while 3.5 gives 0 against 1
    // and is refused above.
    return value.toInteger();
}

double requiredDouble(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = required(object, key);
    // A non-finite double is refused, matching toJson, which never writes one.
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        decodingFailed(key);
    return value.toDouble();
}

// One JSON value as compact text (Qt writes doubles in their shortest exact form).
QByteArray jsonText(const QJsonValue &value)
{
    // QJsonDocument takes only arrays and objects, so the value goes in a one-element array. The
    // compact form is "[value]", and mid drops the brackets: ["codec"] gives "codec" with its
    // quotes.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

AudioInfo AudioInfo::read(const QString &path, MediaAsset &asset, std::optional<paths::Stamp> *opened)
{
    const QStringView extension = paths::extensionView(path);
    // Only the extension picks the FLAC path, in any case ("x.FLAC" too); whether the content
    // really is FLAC is decided inside readFLAC.
    if (extension.compare(u"flac", Qt::CaseInsensitive) == 0) {
        try {
            paths::Stamp stamp;
            AudioInfo info = readFLAC(path, &stamp);
            // The stamp is published only on success; after a failed FLAC attempt, `opened` is
            // filled from the asset further down.
            if (opened)
                *opened = stamp;
            return info;
        } catch (const std::exception &) {
            // Not a FLAC stream after all: read it like any other file.
        }
    }

    // The fallback path gives technical data only; tags stay empty and picture stays nullopt.
    AudioInfo info;
    // For example "m4a" becomes "M4A", which is replaced below only for ALAC and AAC streams.
    info.codec = extension.toString().toUpper();

    const std::optional<double> duration = asset.duration();
    // A missing or non-finite duration becomes 0, and that also leaves bitrate at 0.
    info.duration = duration && std::isfinite(*duration) ? *duration : 0;

    if (const std::optional<AudioStreamDescription> stream = asset.firstAudioStream()) {
        // A rate of 44100.0 gives 44100; NaN gives 0, which parameters() shows as unknown.
        info.sampleRate = truncatedOrZero(stream->sampleRate);
        info.bitDepth = stream->bitsPerChannel;
        if (stream->formatID == audioformat::alac) {
            info.codec = u"ALAC"_s;
            info.bitDepth = alacSourceDepth(stream->formatFlags, info.bitDepth);
        } else if (stream->formatID == audioformat::aac) {
            info.codec = u"AAC"_s;
        }
    }

    const std::optional<paths::Stamp> stamp = asset.openedStamp();
    if (opened)
        *opened = stamp;
    // The size prefers the stamp from the asset's opening and falls back to paths::fileSize; with
    // neither, bitrate stays 0. Bitrate in kb/s is bytes*8/seconds/1000: a file of 40,000,000
    // bytes lasting 250 s gives 1280.
    if (info.duration > 0)
        if (const std::optional<qint64> size = stamp ? std::optional(stamp->size) : paths::fileSize(path))
            info.bitrate = truncatedOrZero(double(*size) * 8.0 / info.duration / 1000.0);
    return info;
}

QString AudioInfo::parameters() const
{
    const QString rate = rateText(sampleRate);
    // A known depth wins over bitrate, which read() also fills for any file with a duration. So a
    // lossless file reads "16-bit / 44.1 kHz".
    if (bitDepth >= 1)
        return QString::number(bitDepth) + u"-bit / "_s + rate;
    if (bitrate >= 1)
        return u"≈ "_s + QString::number(bitrate) + u" kb/s · "_s + rate;
    return rate;
}

QString durationLabel(double seconds)
{
    // 2^63 is excluded because qint64 cannot hold it.
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= int64Limit)
        return u"—"_s;
    // Fractions are truncated: 59.9 s shows "0:59".
    const qint64 s = qint64(seconds);
    const auto two = [](qint64 n) { return QString::number(n).rightJustified(2, u'0'); };
    if (s < 3600)
        return QString::number(s / 60) + u':' + two(s % 60);
    // 3725 s gives 1:02:05, since 3725/3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5.
    return QString::number(s / 3600) + u':' + two((s / 60) % 60) + u':' + two(s % 60);
}

QJsonObject AudioInfo::toJson() const
{
    QJsonObject object;
    object.insert(u"codec"_s, codec);
    object.insert(u"sampleRate"_s, sampleRate);
    object.insert(u"bitDepth"_s, bitDepth);
    // JSON has no NaN or infinity; such a duration is written as 0.
    object.insert(u"duration"_s, std::isfinite(duration) ? duration : 0.0);
    object.insert(u"bitrate"_s, bitrate);
    object.insert(u"trackNumber"_s, trackNumber);
    object.insert(u"discNumber"_s, discNumber);
    object.insert(u"year"_s, year);
    QJsonObject tagObject;
    for (auto it = tags.cbegin(); it != tags.cend(); ++it)
        tagObject.insert(it.key(), it.value());
    object.insert(u"tags"_s, tagObject);
    if (picture)
        object.insert(u"picture"_s, QString::fromLatin1(picture->toBase64()));
    return object;
}

AudioInfo AudioInfo::fromJson(const QJsonObject &object)
{
    AudioInfo info;
    info.codec = requiredString(object, u"codec"_s);
    info.sampleRate = requiredInteger(object, u"sampleRate"_s);
    info.bitDepth = requiredInteger(object, u"bitDepth"_s);
    info.duration = requiredDouble(object, u"duration"_s);
    info.bitrate = requiredInteger(object, u"bitrate"_s);
    info.trackNumber = requiredInteger(object, u"trackNumber"_s);
    info.discNumber = requiredInteger(object, u"discNumber"_s);
    info.year = requiredString(object, u"year"_s);
    const QJsonValue tagValue = required(object, u"tags"_s);
    if (!tagValue.isObject())
        decodingFailed(u"tags"_s);
    const QJsonObject tagObject = tagValue.toObject();
    // The tags go into a QMap first, and the assignment at 202 builds the block once in name
    // order.
    QMap<QString, QString> tags;
    for (auto it = tagObject.begin(); it != tagObject.end(); ++it) {
        // One non-string value refuses the whole record rather than dropping just that tag.
        if (!it.value().isString())
            decodingFailed(u"tags"_s);
        tags.insert(it.key(), it.value().toString());
    }
    info.tags = tags;
    const QJsonValue pictureValue = object.value(u"picture"_s);
    // "picture" is the only optional key. Absent or null leaves nullopt, matching toJson, which
    // omits it then.
    if (!pictureValue.isUndefined() && !pictureValue.isNull()) {
        if (!pictureValue.isString())
            decodingFailed(u"picture"_s);
        const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
            pictureValue.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            decodingFailed(u"picture"_s);
        info.picture = *decoded;
    }
    return info;
}

QByteArray AudioInfo::encode() const
{
    // QJsonObject sorts its keys; the record's form lists them in field order.
    const QJsonObject object = toJson();
    static const char16_t *const order[] = {u"codec",       u"sampleRate", u"bitDepth", u"duration", u"bitrate",
                                            u"trackNumber", u"discNumber", u"year",     u"tags",     u"picture"};
    QByteArray out = "{";
    for (const char16_t *key : order) {
        const QString name = QString::fromUtf16(key);
        // Only "picture" can be missing from toJson's object; skipping it here writes no comma for
        // it.
        if (!object.contains(name))
            continue;
        // `out` holds only "{" until the first pair, so every later pair is preceded by a comma.
        if (out.size() > 1)
            out += ',';
        out += jsonText(name) + ':' + jsonText(object.value(name));
    }
    return out + '}';
}

AudioInfo AudioInfo::decode(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Malformed text, or a top-level array, is refused under the key "JSON".
    if (error.error != QJsonParseError::NoError || !document.isObject())
        decodingFailed(u"JSON"_s);
    return fromJson(document.object());
}

// Each tag in the block: the name's length in UTF-16 units as two units (the
// low half first), the name, then the value's length and the value.
namespace {

// Two units allow lengths up to 2^32-1. "YEAR" is stored as units 4, 0, then Y, E, A, R.
constexpr qsizetype lengthUnits = 2;

quint32 lengthAt(const char16_t *at)
{
    return quint32(at[0]) | (quint32(at[1]) << 16);
}

void appendText(QString &block, QStringView text)
{
    const quint32 size = quint32(text.size());
    block.append(QChar(char16_t(size & 0xFFFF)));
    block.append(QChar(char16_t(size >> 16)));
    block.append(text);
}

// Where the text starting at `at` ends, or null when it runs past `end`.
const char16_t *pastText(const char16_t *at, const char16_t *end)
{
    // Checks that both length units exist before reading them. The comparison is done as unsigned
    // 64-bit so that a length near 2^32 forms no pointer beyond `end`. With 5 units left after the
    // length and a length of 6, it returns null.
    if (end - at < lengthUnits)
        return nullptr;
    const quint32 size = lengthAt(at);
    if (quint64(end - at - lengthUnits) < size)
        return nullptr;
    return at + lengthUnits + size;
}

QStringView textAt(const char16_t *at)
{
    // Does no bounds check. It relies on m_block having been built by appendText or accepted by
    // isBlock.
    return QStringView(at + lengthUnits, qsizetype(lengthAt(at)));
}

// Where the text after the one starting at `at` starts (a name's value).
const char16_t *nextText(const char16_t *at)
{
    return at + lengthUnits + lengthAt(at);
}

} // namespace

qsizetype Tags::unitsFor(QStringView name, QStringView value)
{
    // "ARTIST" with "Abba" needs 2*2 + 6 + 4 = 14 units.
    return 2 * lengthUnits + name.size() + value.size();
}

QString Tags::const_iterator::key() const
{
    return textAt(m_at).toString();
}

QString Tags::const_iterator::value() const
{
    return valueView().toString();
}

QStringView Tags::const_iterator::valueView() const
{
    return textAt(nextText(m_at));
}

Tags::const_iterator &Tags::const_iterator::operator++()
{
    // Steps over the name and then its value, landing on the next name or exactly on cend().
    m_at = nextText(nextText(m_at));
    return *this;
}

Tags::Tags(std::initializer_list<std::pair<QString, QString>> tags)
{
    QMap<QString, QString> map;
    for (const auto &[name, value] : tags)
        map.insert(name, value);
    *this = Tags(map);
}

Tags::Tags(const QMap<QString, QString> &tags)
{
    // The exact final size is summed first so that the block is allocated only once.
    qsizetype units = 0;
    for (auto it = tags.cbegin(); it != tags.cend(); ++it)
        units += 2 * lengthUnits + it.key().size() + it.value().size();
    m_block.reserve(units);
    for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
        appendText(m_block, it.key());
        appendText(m_block, it.value());
    }
}

bool Tags::isBlock(const char16_t *units, qsizetype size)
{
    const char16_t *at = units;
    const char16_t *const end = units + size;
    QStringView previous;
    bool first = true;
    // The loop ends only when a pair finishes exactly at `end`. A trailing partial length or text
    // makes pastText return null, and the block is refused.
    while (at != end) {
        const char16_t *value = pastText(at, end);
        const char16_t *next = value ? pastText(value, end) : nullptr;
        if (!next)
            return false;
        const QStringView name = textAt(at);
        // In QMap's order (UTF-16 units compared), each name once.
        if (!first && !(previous < name))
            return false;
        previous = name;
        first = false;
        at = next;
    }
    return true;
}

std::optional<Tags> Tags::fromBlock(const QString &block)
{
    // The string's UTF-16 data is checked in place; when accepted, the block shares the caller's
    // string rather than being rebuilt.
    if (!isBlock(reinterpret_cast<const char16_t *>(block.utf16()), block.size()))
        return std::nullopt;
    Tags tags;
    tags.m_block = block;
    return tags;
}

void Tags::insert(const QString &name, const QString &value)
{
    // A name after every one held (as when the tags are given in their
    // order) is appended where the block ends, not copied into a new one.
    QStringView last;
    // Finding the last name walks the whole block, so even an append costs one pass.
    for (auto it = cbegin(); it != cend(); ++it)
        last = textAt(it.m_at);
    // An empty block, or a name above every held one, is appended in place: inserting "ALBUM" and
    // then "ARTIST" copies nothing.
    if (isEmpty() || last < QStringView(name)) {
        appendText(m_block, name);
        appendText(m_block, value);
        return;
    }
    QString block;
    block.reserve(m_block.size() + 2 * lengthUnits + name.size() + value.size());
    bool placed = false;
    for (auto it = cbegin(); it != cend(); ++it) {
        const QStringView known = textAt(it.m_at);
        // The new pair goes before the first held name that is not below it. If that name is
        // equal, the old pair is skipped so the new value replaces it: inserting DATE into ALBUM,
        // DATE, TITLE gives ALBUM, the new DATE, TITLE.
        if (!placed && !(known < QStringView(name))) {
            appendText(block, name);
            appendText(block, value);
            placed = true;
            if (known == QStringView(name))
                continue; // replaced
        }
        appendText(block, known);
        appendText(block, textAt(nextText(it.m_at)));
    }
    if (!placed) {
        appendText(block, name);
        appendText(block, value);
    }
    m_block = block;
}

void Tags::remove(const QString &name)
{
    const const_iterator gone = constFind(name);
    if (gone == cend())
        return;
    // The pair runs from its name's first unit to the next name's first unit, so a single remove
    // drops the name and its value together.
    const char16_t *units = reinterpret_cast<const char16_t *>(m_block.utf16());
    const_iterator next = gone;
    ++next;
    m_block.remove(gone.m_at - units, next.m_at - gone.m_at);
}

Tags::const_iterator Tags::constFind(const QString &name) const
{
    for (auto it = cbegin(); it != cend(); ++it) {
        // Stops at the first match but does not use the sorted order to stop early; a missing name
        // scans the whole block.
        if (textAt(it.m_at) == QStringView(name))
            return it;
    }
    return cend();
}

QString Tags::value(const QString &name, const QString &otherwise) const
{
    const const_iterator it = constFind(name);
    return it == cend() ? otherwise : it.value();
}

qsizetype Tags::size() const
{
    // There is no stored count; each call walks the block.
    qsizetype count = 0;
    for (auto it = cbegin(); it != cend(); ++it)
        ++count;
    return count;
}

QStringList Tags::keys() const
{
    QStringList names;
    for (auto it = cbegin(); it != cend(); ++it)
        names.append(it.key());
    return names;
}

QMap<QString, QString> Tags::toMap() const
{
    QMap<QString, QString> map;
    for (auto it = cbegin(); it != cend(); ++it)
        map.insert(map.cend(), it.key(), it.value());
    return map;
}

Tags::const_iterator Tags::cbegin() const
{
    return const_iterator(reinterpret_cast<const char16_t *>(m_block.utf16()));
}

Tags::const_iterator Tags::cend() const
{
    // An empty block gives cbegin() == cend(), so every loop over it runs zero times.
    return const_iterator(reinterpret_cast<const char16_t *>(m_block.utf16()) + m_block.size());
}

QDataStream &operator<<(QDataStream &out, const Tags &tags)
{
    // Streams as a plain QMap<QString, QString>. Reading rebuilds the block through the QMap
    // constructor, so streamed data always yields sorted names, each once.
    return out << tags.toMap();
}

QDataStream &operator>>(QDataStream &in, Tags &tags)
{
    QMap<QString, QString> map;
    in >> map;
    tags = Tags(map);
    return in;
}
