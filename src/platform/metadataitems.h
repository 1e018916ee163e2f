#pragma once

// The pieces every reader of tags shares, TagLib's adapters and our own
// readers alike: the "id3/" identifiers and common keys of items, the field
// names of key=value tags mapped to frames, which frames one reading lists,
// the choice of one artwork item, and Vorbis comment packets read in stored
// order.

#include "platform/mediaasset.h"

#include <QByteArrayView>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <optional>

namespace mediaitems {

MetadataCommonKey commonKeyOf(QLatin1StringView frame);
// "id3/" + the frame's name; the names met most often share one text each.
QString identifierOf(QLatin1StringView frame);
MetadataItem textItem(QLatin1StringView frame, std::optional<QString> value);
MetadataItem artworkItem(QByteArray data);

// The frame of a field name of Vorbis comments, APE tags and similar
// key=value formats (upper case); "TXXX" for any other name.
QLatin1StringView frameForField(const QString &name);

// The frames our own readers answer for without TagLib: those an import
// reads. An MP4 file never has "TYER".
bool isLeanFrame(QLatin1StringView frame);

// The frames one reading lists: every one, or only those the caller names.
// A frame left out costs no conversion of its value.
class Wanted
{
public:
    Wanted() = default;
    explicit Wanted(const QList<QLatin1StringView> &frames) : m_frames(&frames) {}
    bool operator()(QLatin1StringView frame) const { return !m_frames || m_frames->contains(frame); }

private:
    const QList<QLatin1StringView> *m_frames = nullptr;
};

// Appends pictures so that at most one artwork item survives: the last front
// cover, or without one the first picture, at the position it is stored.
class PictureChoice
{
public:
    void offer(QList<MetadataItem> &items, quint32 type, QByteArray data);

private:
    qsizetype m_index = -1;
};

// One Vorbis comment (name upper-cased) as an item: pictures go through
// `pictures`, text fields become the item of their frame.
void appendComment(const QString &name, const QString &value, QList<MetadataItem> &items, PictureChoice &pictures,
                   const Wanted &wanted);

// The items of a whole comment packet in stored order (TagLib keeps Vorbis
// comments in a map sorted by name); false when the packet does not start
// with `prefix` ("\x03vorbis", "OpusTags").
bool appendOggComments(QByteArrayView packet, QByteArrayView prefix, QList<MetadataItem> &items,
                       const Wanted &wanted);

} // namespace mediaitems
