/*
 * Answers questions about one audio file (length, first audio stream, tag items) from the cheapest
 * reader that can: a raw ADTS reader for .aac files, our own lean readers for MP4, MP3, Ogg Vorbis
 * and Opus, and TagLib for everything else or when more is asked for. opened() builds the shared
 * Opened state on the first query, choosing by lower-cased extension, and every query goes through
 * it. readItems() dispatches on TagLib's file type to appenders that turn each tag format into
 * MetadataItems named by ID3v2 frame identifiers. metadata() caches one full reading, failure
 * included; a reading for listed frames is not cached.
 */
#include "platform/mediaasset.h"

#include "platform/adts.h"
#include "platform/filestream.h"
#include "platform/leanreading.h"
#include "platform/metadataitems.h"
#include "platform/mp4reader.h"
#include "platform/mpegreader.h"
#include "platform/oggreader.h"
#include "platform/paths.h"

#include <QFile>
#include <QHash>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4atom.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/urllinkframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;
using namespace mediaitems;

namespace {

// TagLib gives the text as UTF-8 (the true argument), which is decoded here as UTF-8 again.
QString qt(const TagLib::String &s)
{
    return QString::fromUtf8(s.toCString(true));
}

// A field with several values becomes one text joined by slashes: {"A", "B"} gives "A/B", and an
// empty list gives an empty text.
QString joined(const TagLib::StringList &list)
{
    QStringList parts;
    parts.reserve(qsizetype(list.size()));
    for (const TagLib::String &s : list)
        parts.append(qt(s));
    return parts.join(u'/');
}

QByteArray bytes(const TagLib::ByteVector &v)
{
    return QByteArray(v.data(), qsizetype(v.size()));
}

// ---- ID3 ----------------------------------------------------------------------------

// `stored`: the file whose start holds the tag, when it does.
void appendID3v2(const TagLib::ID3v2::Tag &tag, QList<MetadataItem> &items, const Wanted &wanted,
                 ByteSource *stored = nullptr)
{
    // TagLib reads UTF-16 text without a byte order mark as empty; such a
    // frame takes its value from the stored bytes instead. The k-th text
    // frame of an identifier is the k-th one stored.
    std::vector<mpeg::StoredTextFrame> storedFrames;
    // The stored tag is parsed a second time only when some text frame is UTF-16, the only case
    // where TagLib may have read a value as empty.
    if (stored) {
        const TagLib::ID3v2::FrameList &frames = tag.frameList();
        if (std::any_of(frames.begin(), frames.end(), [](const TagLib::ID3v2::Frame *frame) {
                const auto *text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame *>(frame);
                return text && text->textEncoding() == TagLib::String::UTF16;
            }))
            storedFrames = mpeg::storedTextFrames(*stored);
    }
    // Counts how many text frames of each identifier have been looked up so far, so storedValue
    // pairs the k-th frame in TagLib's list with the k-th stored frame of that identifier.
    // Example: for the second TPE1 frame place is 1, so the loop passes over the first stored TPE1
    // and returns the value of the second.
    QHash<QByteArray, qsizetype> textFramesSeen;
    const auto storedValue = [&](const TagLib::ByteVector &id) -> std::optional<QString> {
        const QByteArray key(id.data(), qsizetype(id.size()));
        qsizetype place = textFramesSeen[key]++;
        for (const mpeg::StoredTextFrame &frame : storedFrames) {
            if (frame.id == key && place-- == 0)
                return frame.bomlessValue;
        }
        // No stored match, or no stored frames at all, leaves TagLib's value in place.
        return std::nullopt;
    };

    const bool wantsArtwork = wanted("APIC"_L1);
    // The one artwork item: the first front cover, else the first picture.
    const TagLib::ID3v2::Frame *chosen = nullptr;
    if (wantsArtwork) {
        for (const TagLib::ID3v2::Frame *frame : tag.frameList()) {
            const auto *picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(frame);
            if (!picture)
                continue;
            if (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) {
                chosen = picture;
                break;
            }
            // Only the first picture of another type is remembered; a front cover found later
            // still replaces it and ends the search.
            if (!chosen)
                chosen = picture;
        }
    }
    // Items follow TagLib's frame order. Pictures are handled before the wanted check: chosen is
    // null unless artwork is wanted, so every picture but the chosen one is dropped.
    for (const TagLib::ID3v2::Frame *frame : tag.frameList()) {
        const TagLib::ByteVector &frameID = frame->frameID();
        const QLatin1StringView id(frameID.data(), qsizetype(frameID.size()));
        if (const auto *picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(frame)) {
            if (picture == chosen)
                items.append(artworkItem(bytes(picture->picture())));
            continue;
        }
        if (!wanted(id))
            continue;
        std::optional<QString> value;
        // A user text frame is tested before the plain text frame type it derives from; its first
        // field is the description and is dropped, so fields {"MOOD", "calm"} give "calm".
        if (const auto *user = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame *>(frame)) {
            TagLib::StringList fields = user->fieldList();
            if (!fields.isEmpty())
                fields.erase(fields.begin()); // the description
            value = joined(fields);
        } else if (const auto *text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame *>(frame)) {
            value = joined(text->fieldList());
            // When the stored frame had a value without a byte order mark, that value replaces
            // TagLib's reading.
            if (std::optional<QString> bomless = storedValue(frameID))
                value = std::move(bomless);
        } else if (const auto *comment = dynamic_cast<const TagLib::ID3v2::CommentsFrame *>(frame)) {
            value = qt(comment->text());
        } else if (const auto *lyrics = dynamic_cast<const TagLib::ID3v2::UnsynchronizedLyricsFrame *>(frame)) {
            value = qt(lyrics->text());
        } else if (const auto *link = dynamic_cast<const TagLib::ID3v2::UrlLinkFrame *>(frame)) {
            value = qt(link->url());
        }
        // A frame of any other kind still gives an item, with no value.
        items.append(textItem(id, std::move(value)));
    }
}

// Whether a second tag of a file is to give `frame`, the items of its first
// tag being the first `before` of `items`: only a title, artist, album, year
// or track the first leaves without text, as TagLib reads two tags together.
bool fillsGap(const QList<MetadataItem> &items, qsizetype before, QLatin1StringView frame)
{
    // Frames an ID3v1 tag cannot hold are never filled.
    if (!mpeg::id3v1Fills(frame))
        return false;
    const QString identifier = identifierOf(frame);
    // Only the first `before` items, those of the first tag, are searched, and an item there with
    // no value or empty text does not block the fill. Example: an empty TIT2 lets the second tag's
    // title in, while a non-empty TPE1 keeps its artist out.
    for (qsizetype i = 0; i < before; ++i)
        if (items.at(i).identifier == identifier && !items.at(i).stringValue.value_or(QString()).isEmpty())
            return false;
    return true;
}

// With `onlyMissing`, only the values an ID3v2 tag's items (already in
// `items`) leave without text (see fillsGap()).
void appendID3v1(TagLib::ID3v1::Tag &tag, QList<MetadataItem> &items, const Wanted &wanted, bool onlyMissing = false)
{
    // Fixed before any append, so fillsGap never counts the items this call adds.
    const qsizetype before = items.size();
    // The value is made only after the wanted and gap checks pass, and an empty text adds no item.
    auto add = [&](QLatin1StringView frame, const auto &value) {
        if (!wanted(frame))
            return;
        if (onlyMissing && !fillsGap(items, before, frame))
            return;
        QString text = value();
        if (!text.isEmpty())
            items.append(textItem(frame, std::move(text)));
    };
    add("TIT2"_L1, [&] { return qt(tag.title()); });
    add("TPE1"_L1, [&] { return qt(tag.artist()); });
    add("TALB"_L1, [&] { return qt(tag.album()); });
    // A year or track of 0 gives no item rather than the text "0".
    if (tag.year() > 0)
        add("TDRC"_L1, [&] { return QString::number(tag.year()); });
    add("COMM"_L1, [&] { return qt(tag.comment()); });
    if (tag.track() > 0)
        add("TRCK"_L1, [&] { return QString::number(tag.track()); });
    add("TCON"_L1, [&] { return qt(tag.genre()); });
}

void appendXiphComment(TagLib::Ogg::XiphComment &tag, QList<MetadataItem> &items, PictureChoice &pictures,
                       const Wanted &wanted)
{
    // Names are upper-cased before appendComment, and a field with several values gives one call
    // for each value.
    for (const auto &[name, values] : tag.fieldListMap())
        for (const TagLib::String &value : values)
            appendComment(qt(name).toUpper(), qt(value), items, pictures, wanted);
    // Picture blocks go, with their stored picture type, to the same PictureChoice as any picture
    // the comments themselves carried.
    if (wanted("APIC"_L1))
        for (const TagLib::FLAC::Picture *picture : tag.pictureList())
            pictures.offer(items, quint32(picture->type()), bytes(picture->data()));
}

// ---- RIFF and IFF ------------------------------------------------------------------------

// A part of a file as a source of its own: the tag of a chunk, read from the
// chunk's start.
class PartSource final : public ByteSource
{
public:
    // Offsets are relative to the part: copying 8 bytes at 10 from a part that starts at 100 reads
    // bytes 110 to 117 of the whole source.
    PartSource(ByteSource &source, qint64 offset, qint64 size) : m_source(source), m_offset(offset), m_size(size) {}

    qint64 size() const override { return m_size; }
    bool copy(qint64 at, char *out, qint64 count) override
    {
        // A range reaching past the part fails; comparing count with m_size - at, rather than at +
        // count with m_size, forms no sum that could overflow.
        if (at < 0 || count < 0 || at > m_size || count > m_size - at)
            return false;
        return m_source.copy(m_offset + at, out, count);
    }

private:
    ByteSource &m_source;
    qint64 m_offset;
    qint64 m_size;
};

// The first ID3 chunk of a WAV (`bigEndian` false) or AIFF file, the one
// TagLib reads the tag of; none when the chunks lead to none.
std::optional<PartSource> id3Chunk(ByteSource &source, bool bigEndian)
{
    // Chunks begin after the 12-byte header of the RIFF or FORM container; each chunk has a 4-byte
    // identifier and a 4-byte size.
    qint64 pos = 12;
    while (pos + 8 <= source.size()) {
        uchar header[8];
        if (!source.copy(pos, reinterpret_cast<char *>(header), 8))
            return std::nullopt;
        // WAV stores chunk sizes little-endian, AIFF big-endian.
        const qint64 size = bigEndian ? qint64(lean::bigEndian32(header + 4))
                                      : qint64(header[4]) | qint64(header[5]) << 8 | qint64(header[6]) << 16
                                            | qint64(header[7]) << 24;
        // Both spellings of the identifier are accepted, and the first such chunk ends the search.
        if (std::memcmp(header, "ID3 ", 4) == 0 || std::memcmp(header, "id3 ", 4) == 0)
            return PartSource(source, pos + 8, std::min(size, source.size() - pos - 8));
        // Chunk bodies are padded to an even length: a 7-byte chunk at 12 moves pos to 12 + 8 + 7
        // + 1 = 28. A size reaching past the end ends the loop.
        pos += 8 + size + (size & 1);
    }
    return std::nullopt;
}

// ---- MP4 --------------------------------------------------------------------------------

void appendMP4Item(const QString &atom, const TagLib::MP4::Item &item, QList<MetadataItem> &items,
                   const Wanted &wanted)
{
    // How an atom's value becomes text: text values joined, number pairs as "n/total", integers as
    // digits, booleans as "1" or "0".
    enum Kind { text, pair, integer, boolean };
    struct Row {
        QLatin1StringView atom; // Latin-1, as TagLib names the atoms
        QLatin1StringView frame;
        Kind kind;
    };
    // Each row maps an atom name to the ID3v2 frame its value becomes and to the kind of
    // conversion it takes.
    static const Row rows[] = {
        {"\xa9nam"_L1, "TIT2"_L1, text}, {"\xa9" "ART"_L1, "TPE1"_L1, text}, {"\xa9" "alb"_L1, "TALB"_L1, text},
        {"aART"_L1, "TPE2"_L1, text},    {"trkn"_L1, "TRCK"_L1, pair},       {"disk"_L1, "TPOS"_L1, pair},
        {"\xa9" "day"_L1, "TDRC"_L1, text}, {"\xa9" "gen"_L1, "TCON"_L1, text}, {"\xa9wrt"_L1, "TCOM"_L1, text},
        {"\xa9" "cmt"_L1, "COMM"_L1, text}, {"\xa9lyr"_L1, "USLT"_L1, text},    {"\xa9too"_L1, "TSSE"_L1, text},
        {"cprt"_L1, "TCOP"_L1, text},    {"\xa9grp"_L1, "TIT1"_L1, text},    {"tmpo"_L1, "TBPM"_L1, integer},
        {"cpil"_L1, "TCMP"_L1, boolean}, {"sonm"_L1, "TSOT"_L1, text},       {"soar"_L1, "TSOP"_L1, text},
        {"soal"_L1, "TSOA"_L1, text},    {"soaa"_L1, "TSO2"_L1, text},       {"soco"_L1, "TSOC"_L1, text},
    };
    // The first row matching the atom decides; when its frame is not wanted, the atom gives
    // nothing.
    for (const Row &row : rows) {
        if (atom != row.atom)
            continue;
        if (!wanted(row.frame))
            return;
        QString value;
        switch (row.kind) {
        case text: value = joined(item.toStringList()); break;
        case pair: {
            const TagLib::MP4::Item::IntPair numbers = item.toIntPair();
            // Track 3 of 12 gives "3/12"; a total of 0 gives just "3".
            value = numbers.second > 0 ? QString::number(numbers.first) + u'/' + QString::number(numbers.second)
                                       : QString::number(numbers.first);
            break;
        }
        case integer: value = QString::number(item.toInt()); break;
        case boolean: value = item.toBool() ? u"1"_s : u"0"_s; break;
        }
        items.append(textItem(row.frame, value));
        return;
    }
    // A numeric genre stays a number, so 18 gives "18"; an atom matching no row and not named gnre
    // gives nothing.
    if (atom == u"gnre" && wanted("TCON"_L1)) // a numeric ID3v1 genre
        items.append(textItem("TCON"_L1, QString::number(item.toInt())));
}

void appendMP4(TagLib::MP4::File &file, QList<MetadataItem> &items, const Wanted &wanted)
{
    TagLib::MP4::Tag *tag = file.tag();
    // A file without an MP4 tag gives no items.
    if (!tag)
        return;
    // TagLib's item map is sorted by name; the atom tree gives the stored order.
    TagLib::MP4::Atoms atoms(&file);
    // The children of the item list atom give the stored order; without that path, the keys of the
    // sorted item map are used instead.
    TagLib::MP4::Atom *list = atoms.find("moov", "udta", "meta", "ilst");
    QStringList order;
    if (list)
        for (const TagLib::MP4::Atom *child : list->children)
            order.append(QString::fromLatin1(child->name.data(), qsizetype(child->name.size())));
    else
        for (const auto &[key, item] : tag->itemMap())
            order.append(qt(key));
    // All free-form items come out once, at the place of the first free-form atom, and later
    // free-form atoms are skipped.
    bool freeformDone = false;
    for (const QString &atom : order) {
        if (atom == u"----") {
            // Free-form items: TagLib names them "----:mean:name"; they are
            // listed together where the first of them is stored.
            if (freeformDone || !wanted("TXXX"_L1))
                continue;
            freeformDone = true;
            // They come in TagLib's map order, each one a TXXX item of its joined values.
            for (const auto &[key, item] : tag->itemMap())
                if (qt(key).startsWith(u"----:"_s))
                    items.append(textItem("TXXX"_L1, joined(item.toStringList())));
            continue;
        }
        // The stored name becomes TagLib's Latin-1 key again, and atoms TagLib kept no item for
        // are skipped.
        const TagLib::String key(atom.toLatin1().constData(), TagLib::String::Latin1);
        if (!tag->contains(key))
            continue;
        const TagLib::MP4::Item item = tag->item(key);
        if (atom == u"covr") {
            if (!wanted("APIC"_L1))
                continue;
            const TagLib::MP4::CoverArtList covers = item.toCoverArtList();
            if (!covers.isEmpty()) // MP4 covers carry no picture type: the first one
                items.append(artworkItem(bytes(covers.front().data())));
            continue;
        }
        appendMP4Item(atom, item, items, wanted);
    }
}

// ---- APE and RIFF INFO ------------------------------------------------------------------

void appendAPE(const TagLib::APE::Tag &tag, QList<MetadataItem> &items, const Wanted &wanted)
{
    // One choice per tag, so the covers of this tag compete only with each other.
    PictureChoice pictures;
    for (const auto &[key, item] : tag.itemListMap()) {
        const QString name = qt(key).toUpper();
        if (item.type() == TagLib::APE::Item::Binary) {
            if (!name.startsWith(u"COVER ART"_s) || !wanted("APIC"_L1))
                continue;
            QByteArray data = bytes(item.binaryData());
            // A binary cover starts with a file name ended by a zero byte, so "front.jpg\0"
            // followed by the image keeps only the image. Without a zero byte, indexOf gives -1
            // and the whole data is kept.
            data = data.mid(data.indexOf('\0') + 1); // after the file name
            if (!data.isEmpty())
                pictures.offer(items, name == u"COVER ART (FRONT)" ? 3 : 0, std::move(data));
            continue;
        }
        if (item.type() == TagLib::APE::Item::Text) {
            // The upper-cased key names the frame through frameForField; items of other types give
            // nothing.
            const QLatin1StringView frame = frameForField(name);
            if (wanted(frame))
                items.append(textItem(frame, joined(item.values())));
        }
    }
}

// With `onlyMissing`, only the values an ID3 chunk's items (already in
// `items`) leave without text (see fillsGap()).
void appendInfo(const TagLib::RIFF::Info::Tag &tag, QList<MetadataItem> &items, const Wanted &wanted,
                bool onlyMissing = false)
{
    const qsizetype before = items.size();
    struct Row {
        const char *chunk;
        QLatin1StringView frame;
    };
    // Maps INFO chunk identifiers to their frames; IPRT and ITRK both give TRCK.
    static const Row rows[] = {{"INAM", "TIT2"_L1}, {"IART", "TPE1"_L1}, {"IPRD", "TALB"_L1}, {"ICRD", "TDRC"_L1},
                               {"IPRT", "TRCK"_L1}, {"ITRK", "TRCK"_L1}, {"IGNR", "TCON"_L1}, {"ICMT", "COMM"_L1},
                               {"ICOP", "TCOP"_L1}, {"ISFT", "TSSE"_L1}, {"IENG", "TENC"_L1}};
    for (const auto &[chunk, value] : tag.fieldListMap()) {
        // A chunk that matches no row becomes a TXXX item.
        QLatin1StringView frame = "TXXX"_L1;
        // The loop does not stop at a match, but each identifier appears in only one row, so no
        // later row overrides it.
        for (const Row &row : rows)
            if (chunk == TagLib::ByteVector(row.chunk, 4))
                frame = row.frame;
        // With onlyMissing, the fill rule is the one an ID3v1 tag follows after an ID3v2 tag.
        if (wanted(frame) && (!onlyMissing || fillsGap(items, before, frame)))
            items.append(textItem(frame, qt(value)));
    }
}

} // namespace

// ---- the asset ----------------------------------------------------------------------------

namespace {

// The (lower-case) extensions TagLib reads as MP4 files.
bool isMP4Extension(const QString &extension)
{
    // The caller lower-cases the extension first, so "M4A" matches too.
    return extension == u"m4a" || extension == u"m4b" || extension == u"mp4" || extension == u"m4r"
           || extension == u"m4p" || extension == u"3g2" || extension == u"m4v";
}

} // namespace

// Holds everything read from the file; opened() builds it once and every query of the asset shares
// it.
struct MediaAsset::Opened {
    // isADTS means an .aac file: no stream and no TagLib reference are made for it, only adtsInfo,
    // which is none when the ADTS reader fails.
    bool isADTS = false;
    std::optional<adts::StreamInfo> adtsInfo;
    // Declared before the reference, which must go first.
    std::unique_ptr<CachedFileStream> stream;
    // What our own reader of an MP4, MP3, Ogg Vorbis or Opus file gave; TagLib then
    // reads the file only when asked for more than that.
    std::optional<LeanReading> lean;
    // Made when first asked for (even a null one is a block of TagLib's);
    // null when TagLib cannot read the file.
    std::optional<TagLib::FileRef> tagLibRef;
    // items, once itemsRead is set, is the cached full reading; none there means the reading
    // failed, and that failure is cached too.
    std::optional<QList<MetadataItem>> items;
    bool itemsRead = false;

    // The reference is made over the already open stream and reads accurate audio properties;
    // without an open stream it is an empty reference, whose isNull() is true.
    TagLib::FileRef &ref()
    {
        if (!tagLibRef) {
            if (stream && stream->isOpen())
                tagLibRef.emplace(stream.get(), true, TagLib::AudioProperties::Accurate);
            else
                tagLibRef.emplace();
        }
        return *tagLibRef;
    }
};

// Nothing is opened until a query asks for it.
MediaAsset::MediaAsset(QString path) : m_path(std::move(path)) {}

MediaAsset::~MediaAsset() = default;

MediaAsset::Opened &MediaAsset::opened()
{
    // Later calls reuse this state, even when opening failed.
    if (m_opened)
        return *m_opened;
    m_opened = std::make_unique<Opened>();
    const QByteArray name = QFile::encodeName(m_path);
    // Lower-cased so that ".MP3" and ".mp3" choose the same reader.
    const QString extension = paths::extensionView(m_path).toString().toLower();
    if (extension == u"aac") {
        // TagLib reads no ADTS stream: our own reader gives the technical data.
        m_opened->isADTS = true;
        // ADTS files get no CachedFileStream here; readItems opens one of its own.
        m_opened->adtsInfo = adts::read(m_path);
    } else {
        m_opened->stream = std::make_unique<CachedFileStream>(name);
        CachedFileStream &stream = *m_opened->stream;
        // A file that cannot be opened skips the lean readers; ref() then makes an empty
        // reference, so later queries answer none.
        if (stream.isOpen()) {
            if (isMP4Extension(extension))
                m_opened->lean = mp4::read(stream);
            else if (extension == u"mp3")
                m_opened->lean = mpeg::read(stream);
            else if (extension == u"ogg")
                m_opened->lean = ogg::readVorbis(stream);
            else if (extension == u"opus")
                m_opened->lean = ogg::readOpus(stream);
        }
        // TagLib is opened right away only when no lean reader claimed the file; otherwise ref()
        // waits for a query the lean reading cannot answer.
        if (!m_opened->lean)
            m_opened->ref();
    }
    return *m_opened;
}

std::optional<paths::Stamp> MediaAsset::openedStamp() const
{
    // Never opens the file: before the first query, for .aac files, or when opening failed, there
    // is no stamp.
    if (!m_opened || !m_opened->stream || !m_opened->stream->isOpen())
        return std::nullopt;
    return m_opened->stream->stamp();
}

std::optional<double> MediaAsset::duration()
{
    Opened &o = opened();
    // Answers come from the ADTS reader, then the lean reading, then TagLib, in that order.
    if (o.isADTS)
        return o.adtsInfo ? std::optional<double>(o.adtsInfo->duration) : std::nullopt;
    // A lengthMs of 215500 gives 215.5 seconds.
    if (o.lean)
        return o.lean->lengthMs / 1000.0;
    if (o.ref().isNull() || !o.ref().audioProperties())
        return std::nullopt;
    return o.ref().audioProperties()->lengthInMilliseconds() / 1000.0;
}

std::optional<AudioStreamDescription> MediaAsset::firstAudioStream()
{
    Opened &o = opened();
    if (o.isADTS) {
        if (!o.adtsInfo)
            return std::nullopt;
        // An ADTS stream is described as AAC at its sample rate.
        return AudioStreamDescription{double(o.adtsInfo->sampleRate), audioformat::aac, 0, 0};
    }
    if (o.lean)
        return o.lean->stream();
    if (o.ref().isNull())
        return std::nullopt;
    const TagLib::AudioProperties *properties = o.ref().audioProperties();
    // As in LeanReading::stream(), there is no stream only when neither the rate nor the channel
    // count is known.
    if (!properties || (properties->sampleRate() <= 0 && properties->channels() <= 0))
        return std::nullopt;
    AudioStreamDescription d;
    d.sampleRate = properties->sampleRate();
    // The first matching file type sets the format; a type that is not listed keeps only the
    // sample rate set above.
    TagLib::File *file = o.ref().file();
    // Lossless formats report their source depth, lossy ones none.
    if (dynamic_cast<TagLib::MPEG::File *>(file)) {
        d.formatID = audioformat::mp3;
    } else if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(file)) {
        const TagLib::MP4::Properties *p = mp4->audioProperties();
        // Any MP4 codec other than ALAC or AAC gets format 0; describedStream then builds the
        // description the way a lean MP4 reading does.
        const quint32 format = p->codec() == TagLib::MP4::Properties::ALAC ? audioformat::alac
                               : p->codec() == TagLib::MP4::Properties::AAC ? audioformat::aac
                                                                            : 0;
        d = describedStream(format, properties->sampleRate(), p->bitsPerSample());
    } else if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(file)) {
        d.formatID = audioformat::flac;
        d.bitsPerChannel = quint32(std::max(flac->audioProperties()->bitsPerSample(), 0));
    } else if (auto *oggFlac = dynamic_cast<TagLib::Ogg::FLAC::File *>(file)) {
        d.formatID = audioformat::flac;
        d.bitsPerChannel = quint32(std::max(oggFlac->audioProperties()->bitsPerSample(), 0));
    } else if (dynamic_cast<TagLib::Ogg::Vorbis::File *>(file)) {
        d.formatID = audioformat::vorbis;
    } else if (dynamic_cast<TagLib::Ogg::Opus::File *>(file)) {
        d.formatID = audioformat::opus;
    } else if (auto *wav = dynamic_cast<TagLib::RIFF::WAV::File *>(file)) {
        d.formatID = audioformat::linearPCM;
        const int format = wav->audioProperties()->format();
        // Integer PCM, IEEE float and the extensible header carry samples as they are.
        if (format == 1 || format == 3 || format == 0xFFFE)
            d.bitsPerChannel = quint32(std::max(wav->audioProperties()->bitsPerSample(), 0));
    } else if (auto *aiff = dynamic_cast<TagLib::RIFF::AIFF::File *>(file)) {
        d.formatID = audioformat::linearPCM;
        d.bitsPerChannel = quint32(std::max(aiff->audioProperties()->bitsPerSample(), 0));
    } else if (auto *wavpack = dynamic_cast<TagLib::WavPack::File *>(file)) {
        d.formatID = audioformat::wavpack;
        d.bitsPerChannel = quint32(std::max(wavpack->audioProperties()->bitsPerSample(), 0));
    } else if (auto *ape = dynamic_cast<TagLib::APE::File *>(file)) {
        d.formatID = audioformat::monkeysAudio;
        d.bitsPerChannel = quint32(std::max(ape->audioProperties()->bitsPerSample(), 0));
    } else if (dynamic_cast<TagLib::MPC::File *>(file)) {
        d.formatID = audioformat::musepack;
    }
    return d;
}

std::optional<QList<MetadataItem>> MediaAsset::metadata()
{
    Opened &o = opened();
    // The first call reads every item and keeps the answer, failure included; later calls return
    // the kept answer.
    if (o.itemsRead)
        return o.items;
    o.itemsRead = true;
    o.items = readItems(nullptr);
    return o.items;
}

namespace {

// The items of `frames` among those of a whole reading, in its order.
QList<MetadataItem> itemsOf(const QList<MetadataItem> &items, const QList<QLatin1StringView> &frames)
{
    // The identifier, past its first four characters, is compared with the listed frames; the
    // order and any repeats of the whole reading are kept.
    QList<MetadataItem> kept;
    kept.reserve(items.size());
    for (const MetadataItem &item : items)
        if (frames.contains(QStringView(item.identifier).sliced(4)))
            kept.append(item);
    return kept;
}

} // namespace

std::optional<QList<MetadataItem>> MediaAsset::metadata(const QList<QLatin1StringView> &frames)
{
    Opened &o = opened();
    // A full reading already made answers every later request by filtering, with no new read.
    if (o.itemsRead) {
        if (!o.items)
            return std::nullopt;
        return itemsOf(*o.items, frames);
    }
    // An Ogg lean reading kept its comment packet, parsed here for just the wanted frames; the
    // header the packet must start with depends on the codec. The result is not cached.
    if (o.lean && !o.lean->commentPacket.isEmpty()) {
        QList<MetadataItem> items;
        appendOggComments(o.lean->commentPacket, o.lean->formatID == audioformat::opus ? "OpusTags" : "\x03vorbis",
                          items, Wanted(frames));
        return items;
    }
    // When every frame asked for is one a lean reader reads, the lean items answer; an empty list
    // of frames passes this test and gives no items.
    if (o.lean && std::all_of(frames.cbegin(), frames.cend(), isLeanFrame))
        return itemsOf(o.lean->items, frames);
    // Anything else is read through TagLib with the filter, and this reading is not cached either.
    return readItems(&frames);
}

std::optional<QList<MetadataItem>> MediaAsset::readItems(const QList<QLatin1StringView> *frames)
{
    // No list of frames means the default filter, the one the full reading uses.
    const Wanted wanted = frames ? Wanted(*frames) : Wanted();
    Opened &o = opened();
    QList<MetadataItem> items;
    // ADTS files have no shared stream, so a fresh one is opened here.
    if (o.isADTS) {
        // An ADTS stream may start with an ID3v2 tag; TagLib's MPEG reader finds it.
        CachedFileStream stream(QFile::encodeName(m_path));
        if (!stream.isOpen())
            return std::nullopt;
        // The false argument makes TagLib skip the audio properties, since only the tags are read.
        TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (!file.isOpen())
            return std::nullopt;
        if (file.hasID3v2Tag())
            appendID3v2(*file.ID3v2Tag(), items, wanted, &stream);
        // The ID3v1 tag only fills gaps when an ID3v2 tag came first.
        if (file.hasID3v1Tag())
            appendID3v1(*file.ID3v1Tag(), items, wanted, file.hasID3v2Tag());
        return items;
    }
    // A file TagLib cannot read gives none.
    if (o.ref().isNull())
        return std::nullopt;
    TagLib::File *file = o.ref().file();
    // The comment packet: a reading for a few frames takes it from the bytes
    // already read rather than having TagLib gather its pages again.
    auto commentPacket = [&](TagLib::Ogg::File &ogg) {
        if (frames)
            if (std::optional<QByteArray> packet = ogg::secondPacket(*o.stream))
                return *packet;
        const TagLib::ByteVector packet = ogg.packet(1);
        return QByteArray(packet.data(), qsizetype(packet.size()));
    };
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file)) {
        if (mpeg->hasID3v2Tag())
            appendID3v2(*mpeg->ID3v2Tag(), items, wanted, o.stream.get());
        if (mpeg->hasID3v1Tag())
            appendID3v1(*mpeg->ID3v1Tag(), items, wanted, mpeg->hasID3v2Tag());
    } else if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(file)) {
        appendMP4(*mp4, items, wanted);
    } else if (auto *vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File *>(file)) {
        // When appendOggComments gives false, TagLib's Xiph comment is read instead.
        if (!appendOggComments(commentPacket(*vorbis), "\x03vorbis", items, wanted) && vorbis->tag()) {
            PictureChoice pictures;
            appendXiphComment(*vorbis->tag(), items, pictures, wanted);
        }
    } else if (auto *opus = dynamic_cast<TagLib::Ogg::Opus::File *>(file)) {
        if (!appendOggComments(commentPacket(*opus), "OpusTags", items, wanted) && opus->tag()) {
            PictureChoice pictures;
            appendXiphComment(*opus->tag(), items, pictures, wanted);
        }
    } else if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(file)) {
        // A Xiph comment wins over an ID3v2 tag, and the picture blocks are offered afterwards in
        // either case.
        PictureChoice pictures;
        if (flac->hasXiphComment())
            for (const auto &[name, values] : flac->xiphComment()->fieldListMap())
                for (const TagLib::String &value : values)
                    appendComment(qt(name).toUpper(), qt(value), items, pictures, wanted);
        else if (flac->hasID3v2Tag())
            appendID3v2(*flac->ID3v2Tag(), items, wanted, o.stream.get());
        if (wanted("APIC"_L1))
            for (const TagLib::FLAC::Picture *picture : flac->pictureList())
                pictures.offer(items, quint32(picture->type()), bytes(picture->data()));
    } else if (auto *oggFlac = dynamic_cast<TagLib::Ogg::FLAC::File *>(file)) {
        PictureChoice pictures;
        if (oggFlac->tag())
            appendXiphComment(*oggFlac->tag(), items, pictures, wanted);
    } else if (auto *wav = dynamic_cast<TagLib::RIFF::WAV::File *>(file)) {
        if (wav->hasID3v2Tag()) {
            // Its UTF-16 text without a byte order mark is read from the chunk, as an MP3's is.
            std::optional<PartSource> chunk = id3Chunk(*o.stream, false);
            appendID3v2(*wav->ID3v2Tag(), items, wanted, chunk ? &*chunk : nullptr);
        }
        if (wav->hasInfoTag())
            appendInfo(*wav->InfoTag(), items, wanted, wav->hasID3v2Tag());
    } else if (auto *aiff = dynamic_cast<TagLib::RIFF::AIFF::File *>(file)) {
        if (aiff->hasID3v2Tag()) {
            // AIFF takes the big-endian chunk walk, and its INFO fields are not read.
            std::optional<PartSource> chunk = id3Chunk(*o.stream, true);
            appendID3v2(*aiff->tag(), items, wanted, chunk ? &*chunk : nullptr);
        }
    } else if (auto *wavpack = dynamic_cast<TagLib::WavPack::File *>(file)) {
        // An APE tag wins; an ID3v1 tag is read only when there is no APE tag, and then in full.
        if (wavpack->hasAPETag())
            appendAPE(*wavpack->APETag(), items, wanted);
        else if (wavpack->hasID3v1Tag())
            appendID3v1(*wavpack->ID3v1Tag(), items, wanted);
    } else if (auto *ape = dynamic_cast<TagLib::APE::File *>(file)) {
        // Same rule as for WavPack.
        if (ape->hasAPETag())
            appendAPE(*ape->APETag(), items, wanted);
        else if (ape->hasID3v1Tag())
            appendID3v1(*ape->ID3v1Tag(), items, wanted);
    } else if (auto *mpc = dynamic_cast<TagLib::MPC::File *>(file)) {
        if (mpc->hasAPETag())
            appendAPE(*mpc->APETag(), items, wanted);
        else if (mpc->hasID3v1Tag())
            appendID3v1(*mpc->ID3v1Tag(), items, wanted);
    }
    // A file of any other TagLib type gives an empty list, not none.
    return items;
}
