/*
 * Turns tag fields into metadata items with "id3/" identifiers: field names of key=value tags map
 * to frame names through a fixed table, and frames map to identifiers and common keys. Vorbis
 * comment packets are walked one comment at a time, each first read straight from its bytes and
 * passed to the full conversion only when that reading returns false. Pictures go through one
 * PictureChoice per packet, so at most one artwork item joins the list. A Wanted filter is asked
 * before any value is converted or decoded, so a frame left out costs nothing.
 */
#include "platform/metadataitems.h"

#include "platform/xiphcomment.h"

#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;

namespace mediaitems {

// Both "TDRC" and "TYER" count as the creation date; every other frame, "TPE2" and "TRCK"
// included, gets none.
MetadataCommonKey commonKeyOf(QLatin1StringView frame)
{
    if (frame == u"TIT2")
        return MetadataCommonKey::title;
    if (frame == u"TPE1")
        return MetadataCommonKey::artist;
    if (frame == u"TALB")
        return MetadataCommonKey::albumName;
    if (frame == u"APIC")
        return MetadataCommonKey::artwork;
    if (frame == u"TDRC" || frame == u"TYER")
        return MetadataCommonKey::creationDate;
    return MetadataCommonKey::none;
}

// Each of the ten frames in the table returns its one static string, which QString copies share;
// any other frame builds a new string on each call, so "TCOM" gives "id3/TCOM".
QString identifierOf(QLatin1StringView frame)
{
    static const QLatin1StringView known[] = {"TIT2"_L1, "TPE1"_L1, "TALB"_L1, "TPE2"_L1, "TRCK"_L1,
                                              "TPOS"_L1, "TDRC"_L1, "TYER"_L1, "TCON"_L1, "COMM"_L1};
    static const QString identifiers[] = {u"id3/TIT2"_s, u"id3/TPE1"_s, u"id3/TALB"_s, u"id3/TPE2"_s,
                                          u"id3/TRCK"_s, u"id3/TPOS"_s, u"id3/TDRC"_s, u"id3/TYER"_s,
                                          u"id3/TCON"_s, u"id3/COMM"_s};
    for (size_t i = 0; i < std::size(known); ++i)
        if (frame == known[i])
            return identifiers[i];
    return u"id3/"_s + frame;
}

// A none value is kept as none, so the item then has neither a text nor a data value.
MetadataItem textItem(QLatin1StringView frame, std::optional<QString> value)
{
    return {identifierOf(frame), commonKeyOf(frame), std::move(value), std::nullopt};
}

MetadataItem artworkItem(QByteArray data)
{
    return {u"id3/APIC"_s, MetadataCommonKey::artwork, std::nullopt, std::move(data)};
}

namespace {

// Templated so that a QString name and a QLatin1StringView name both compare with the table
// without conversion; the match is exact and case-sensitive, so callers pass the name upper-cased.
template <typename Name>
QLatin1StringView frameForName(const Name &name)
{
    struct Row {
        QLatin1StringView field;
        QLatin1StringView frame;
    };
    // Several field names share a frame: "DATE" and "YEAR" both give "TDRC", and "ALBUMARTIST",
    // "ALBUM ARTIST" and "ALBUM_ARTIST" all give "TPE2".
    static const Row rows[] = {
        {"TITLE"_L1, "TIT2"_L1},        {"ARTIST"_L1, "TPE1"_L1},        {"ALBUM"_L1, "TALB"_L1},
        {"ALBUMARTIST"_L1, "TPE2"_L1},  {"ALBUM ARTIST"_L1, "TPE2"_L1},  {"ALBUM_ARTIST"_L1, "TPE2"_L1},
        {"TRACKNUMBER"_L1, "TRCK"_L1},  {"TRACK"_L1, "TRCK"_L1},         {"DISCNUMBER"_L1, "TPOS"_L1},
        {"DISC"_L1, "TPOS"_L1},         {"DATE"_L1, "TDRC"_L1},          {"YEAR"_L1, "TDRC"_L1},
        {"GENRE"_L1, "TCON"_L1},        {"COMPOSER"_L1, "TCOM"_L1},      {"COMMENT"_L1, "COMM"_L1},
        {"DESCRIPTION"_L1, "COMM"_L1},  {"LYRICS"_L1, "USLT"_L1},        {"UNSYNCEDLYRICS"_L1, "USLT"_L1},
        {"COPYRIGHT"_L1, "TCOP"_L1},    {"ENCODER"_L1, "TSSE"_L1},       {"ENCODEDBY"_L1, "TENC"_L1},
        {"ORGANIZATION"_L1, "TPUB"_L1}, {"LABEL"_L1, "TPUB"_L1},         {"PUBLISHER"_L1, "TPUB"_L1},
        {"BPM"_L1, "TBPM"_L1},          {"COMPILATION"_L1, "TCMP"_L1},   {"ISRC"_L1, "TSRC"_L1},
        {"CONDUCTOR"_L1, "TPE3"_L1},    {"LYRICIST"_L1, "TEXT"_L1},      {"GROUPING"_L1, "TIT1"_L1},
        {"LANGUAGE"_L1, "TLAN"_L1},     {"MOOD"_L1, "TMOO"_L1},          {"TITLESORT"_L1, "TSOT"_L1},
        {"ARTISTSORT"_L1, "TSOP"_L1},   {"ALBUMSORT"_L1, "TSOA"_L1},     {"ALBUMARTISTSORT"_L1, "TSO2"_L1},
        {"COMPOSERSORT"_L1, "TSOC"_L1}, {"ORIGINALDATE"_L1, "TDOR"_L1},  {"SUBTITLE"_L1, "TIT3"_L1},
    };
    for (const Row &row : rows)
        if (name == row.field)
            return row.frame;
    return "TXXX"_L1;
}

// A picture comment's value once decoded from Base64: the picture of a
// METADATA_BLOCK_PICTURE body with its type, or a COVERART's bytes as they are.
void offerPicture(bool block, QByteArray decoded, QList<MetadataItem> &items, PictureChoice &pictures)
{
    // A COVERART that decodes to no bytes adds nothing; otherwise it is offered as type 0, so a
    // later front cover still replaces it. A block that takePicture rejects adds nothing.
    if (!block) {
        if (!decoded.isEmpty())
            pictures.offer(items, 0, std::move(decoded));
    } else if (std::optional<xiph::Picture> picture = xiph::takePicture(std::move(decoded))) {
        pictures.offer(items, picture->type, std::move(picture->data));
    }
}

} // namespace

QLatin1StringView frameForField(const QString &name)
{
    return frameForName(name);
}

void PictureChoice::offer(QList<MetadataItem> &items, quint32 type, QByteArray data)
{
    // The first picture is taken whatever its type; after that, only a front cover (type 3)
    // replaces it, so offers of types 0, 3, 3 keep the last one.
    if (m_index >= 0 && type != 3)
        return;
    // The replaced item is removed and the new one appended at the end, so m_index stays correct
    // only while nothing else removes items from the list.
    if (m_index >= 0)
        items.removeAt(m_index);
    m_index = items.size();
    items.append(artworkItem(std::move(data)));
}

void appendComment(const QString &name, const QString &value, QList<MetadataItem> &items, PictureChoice &pictures,
                   const Wanted &wanted)
{
    const bool block = name == u"METADATA_BLOCK_PICTURE";
    if (block || name == u"COVERART") {
        // Checked before decoding, so an unwanted picture costs no Base64 work.
        if (!wanted("APIC"_L1))
            return;
        QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(value.toLatin1());
        if (decoded)
            offerPicture(block, std::move(decoded.decoded), items, pictures);
        return;
    }
    const QLatin1StringView frame = frameForField(name);
    if (wanted(frame))
        items.append(textItem(frame, value));
}

namespace {

// One comment read from its stored bytes as appendComment() reads its
// conversion: a name in ASCII is upper-cased in place, a value is converted
// only for a frame wanted, and a picture is decoded from Base64 straight from
// the bytes. False when the text needs the full conversion (a name that is not
// ASCII, a Base64 value that is not), which then reads it.
bool appendStoredComment(QByteArrayView text, QList<MetadataItem> &items, PictureChoice &pictures,
                         const Wanted &wanted)
{
    const qsizetype equals = text.indexOf('=');
    if (equals < 0)
        return true; // skipped however it converts
    char upper[32];
    // Names longer than the 32-byte buffer go to the full conversion; a name of exactly 32 bytes
    // still fits.
    if (equals > qsizetype(sizeof upper))
        return false;
    for (qsizetype i = 0; i < equals; ++i) {
        const char c = text[i];
        if (uchar(c) >= 0x80)
            return false;
        // Only ASCII letters are upper-cased, so "Title=Song" gives the name "TITLE" and the frame
        // "TIT2".
        upper[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    const QLatin1StringView name(upper, equals);
    const QByteArrayView value = text.sliced(equals + 1);
    if (name == "METADATA_BLOCK_PICTURE"_L1 || name == "COVERART"_L1) {
        if (!wanted("APIC"_L1))
            return true;
        // Base64 is ASCII: a value that is not needs checking as UTF-8 first.
        std::optional<QByteArray> decoded = xiph::fromBase64(value);
        if (!decoded)
            return false;
        offerPicture(name == "METADATA_BLOCK_PICTURE"_L1, std::move(*decoded), items, pictures);
        return true;
    }
    const QLatin1StringView frame = frameForName(name);
    if (!wanted(frame))
        return true;
    // The name is ASCII: the whole text is valid exactly when its value is.
    if (std::optional<QString> converted = xiph::strictUtf8(value))
        items.append(textItem(frame, std::move(*converted)));
    return true;
}

} // namespace

bool appendOggComments(QByteArrayView packet, QByteArrayView prefix, QList<MetadataItem> &items,
                       const Wanted &wanted)
{
    // The prefix is checked before anything is appended, so a false answer leaves `items`
    // unchanged.
    if (!packet.startsWith(prefix))
        return false;
    // A new choice for each packet: this packet's pictures compete only with each other.
    PictureChoice pictures;
    for (QByteArrayView text : xiph::commentTexts(packet.sliced(prefix.size()))) {
        if (appendStoredComment(text, items, pictures, wanted))
            continue;
        // Reached only when the byte reading returned false; a comment that xiph::comment cannot
        // read is skipped.
        if (const std::optional<xiph::Comment> comment = xiph::comment(text))
            appendComment(comment->name, comment->value, items, pictures, wanted);
    }
    return true;
}


bool isLeanFrame(QLatin1StringView frame)
{
    // The nine frames listed here; any other frame, such as "TCON", gives false.
    static const QLatin1StringView frames[] = {"TIT2"_L1, "TPE1"_L1, "TALB"_L1, "TPE2"_L1, "TRCK"_L1,
                                               "TPOS"_L1, "TDRC"_L1, "TYER"_L1, "APIC"_L1};
    return std::find(std::begin(frames), std::end(frames), frame) != std::end(frames);
}

} // namespace mediaitems
