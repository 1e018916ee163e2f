/*
 * Works out an album's key, its cover and its tracks split by disc, maps the sidebar sections to
 * and from their Polish titles, and tells audio files by extension. An album's cover comes from
 * its first track that has artwork; that track's Cover then gives the bytes, whole or sized.
 * audioExtensions() and hasAudioExtension() both read the one fixed extension list below, so a
 * change there reaches both.
 */
#include "media/records.h"

#include "media/albumgrouping.h"
#include "platform/paths.h"
#include "platform/scaledimage.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <string_view>

using namespace Qt::StringLiterals;

QString Album::id() const
{
    if (groupID)
        return *groupID;
    // The folder keeps apart albums with the same artist and title in different folders. The NUL
    // separators make "A" + "BC" and "AB" + "C" give different ids.
    const QString folder = tracks.isEmpty() ? QString() : paths::parent(tracks.first().url);
    return artist + QChar(u'\0') + title + QChar(u'\0') + folder;
}

QImage Album::artwork() const
{
    // Only the first track that carries bytes counts: a broken image there is
    // not replaced by a later track's picture.
    const CoverSource source = coverSource();
    if (!source.cover)
        return QImage();
    // A cover whose bytes can't be read is decoded from an empty array, which gives a null image.
    return ScaledImage::decodeWhole(source.bytes().value_or(QByteArray()));
}

CoverSource Album::coverSource() const
{
    for (const Track &track : tracks) {
        if (track.artwork)
            return CoverSource::of(track);
    }
    return CoverSource();
}

std::optional<QByteArray> CoverSource::bytes() const
{
    if (!cover)
        return std::nullopt;
    return cover->bytes(track);
}

QByteArray CoverSource::bytesFor(int pixels) const
{
    if (!cover)
        return QByteArray();
    return cover->bytesFor(pixels, track);
}

QList<AlbumDisc> Album::discs() const
{
    QList<AlbumDisc> result;
    for (const Track &track : tracks) {
        const qint64 number = AlbumGrouping::describe(track).disc;
        // Discs are appended in the order they are first met, and each disc keeps its tracks in
        // album order.
        auto it = std::find_if(result.begin(), result.end(), [&](const AlbumDisc &d) { return d.number == number; });
        if (it == result.end())
            result.append(AlbumDisc{number, {track}});
        else
            it->tracks.append(track);
    }
    // Tracks on discs 2, 1, 2 give disc 1 and then disc 2, which holds both of its tracks in their
    // album order.
    std::stable_sort(result.begin(), result.end(),
                     [](const AlbumDisc &a, const AlbumDisc &b) { return a.number < b.number; });
    return result;
}

namespace sections {

QString rawValue(Section section)
{
    switch (section) {
    case Section::device:
        return u"Twój iPod"_s;
    case Section::music:
        return u"Muzyka"_s;
    case Section::playlists:
        return u"Playlisty"_s;
    case Section::themes:
        return u"Motywy"_s;
    case Section::backups:
        return u"Kopie zapasowe"_s;
    case Section::quality:
        return u"Porządek"_s;
    case Section::guide:
        return u"Poradnik"_s;
    }
    // Reached only for a value outside the enum's seven cases.
    return QString();
}

std::optional<Section> fromRawValue(const QString &raw)
{
    // Canonically equivalent spellings (a decomposed "ó") name the same page.
    for (Section section : all) {
        if (text::equivalent(rawValue(section), raw))
            return section;
    }
    return std::nullopt;
}

} // namespace sections

namespace {

// hasAudioExtension() matches only entries of two to four ASCII characters, so a longer entry
// would never match a path.
constexpr std::array<std::u16string_view, 13> audioExtensionList = {
    u"mp3", u"flac", u"m4a", u"aac", u"ogg", u"opus", u"wav", u"aiff", u"aif", u"alac", u"ape", u"wv", u"mpc",
};

} // namespace

const QSet<QString> &audioExtensions()
{
    // Built on the first call; C++ makes a function-local static's initialisation thread-safe.
    static const QSet<QString> extensions = [] {
        QSet<QString> all;
        for (std::u16string_view extension : audioExtensionList)
            all.insert(QString::fromUtf16(extension.data(), qsizetype(extension.size())));
        return all;
    }();
    return extensions;
}

bool hasAudioExtension(const QString &path)
{
    // Asked for every file of a library at each start: the extension is
    // looked at and lowered in place. Every audio extension is two to four
    // ASCII letters or digits, and no other character lowers to one of those.
    const QStringView found = paths::extensionView(path);
    const qsizetype length = found.size();
    // For example, "FLAC" passes and is lowered to "flac". "jpeg" passes this length check but is
    // not in the list.
    if (length < 2 || length > 4)
        return false;
    char16_t lowered[4];
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = found[i].unicode();
        if (c >= 0x80)
            return false;
        lowered[i] = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
    }
    const std::u16string_view extension(lowered, size_t(length));
    return std::find(audioExtensionList.cbegin(), audioExtensionList.cend(), extension) != audioExtensionList.cend();
}
