#include "media/coverpicture.h"

#include "media/audioinfo.h"
#include "media/jpegmarkers.h"
#include "platform/mediaasset.h"
#include "platform/paths.h"
#include "platform/scaledimage.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QHash>
#include <QImageWriter>
#include <QMutex>
#include <QPainter>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int previewQuality = 85;
constexpr qint64 wholeLimit = 10'000'000; // as an import takes image files

// A JPEG of the picture fitting previewSide; empty when it does not decode.
QByteArray makePreview(const QByteArray &bytes)
{
    const QImage image = ScaledImage::decode(bytes, QSize(Cover::previewSide, Cover::previewSide));
    if (image.isNull())
        return QByteArray();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(previewQuality);
    // Pictures with transparency are laid on white, as the player shows them.
    QImage opaque = image;
    if (image.hasAlphaChannel()) {
        opaque = QImage(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        opaque.setColorSpace(image.colorSpace());
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    if (!writer.write(opaque))
        return QByteArray();
    return out;
}

std::optional<QByteArray> readWhole(const QString &path)
{
    const int fd = ::open(paths::encode(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> result;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < wholeLimit) {
        QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
        qsizetype done = 0;
        bool failed = false;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failed = n < 0;
                break;
            }
            done += n;
        }
        if (!failed) {
            bytes.truncate(done);
            result = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
}

} // namespace

CoverFacts CoverFacts::of(const QByteArray &picture)
{
    CoverFacts facts;
    facts.bytes = picture.size();
    if (picture.isEmpty())
        return facts;
    // Only the reader the picture's own marks name is asked (which also spares
    // an import asking every image plugin in turn), and only of the formats
    // read from outside: an SVG "cover" would load the files it names.
    const ScaledImage::Header header = ScaledImage::header(picture);
    if (!header.readable)
        return facts;
    facts.readable = true;
    facts.format = header.format;
    facts.size = header.size;
    if (facts.format == "jpeg" || facts.format == "jpg")
        facts.progressive = JpegMarkers::isProgressive(picture);
    return facts;
}

size_t PreviewFile::checkOf(QByteArrayView bytes)
{
    return qHash(bytes, size_t(0x9E3779B97F4A7C15ULL));
}

QByteArray PreviewFile::read(qint64 offset, qsizetype size, size_t check) const
{
    try {
        QByteArray bytes(size, Qt::Uninitialized);
        if (m_file.readAt(bytes.data(), size, offset) == size && checkOf(bytes) == check)
            return bytes;
    } catch (...) {
        // An unreadable preview is no preview, as one that does not decode.
    }
    return QByteArray();
}

struct Cover::Data {
    QByteArray identity;
    CoverFacts facts;
    bool previewIsWhole = false;
    QString file;
    std::optional<QByteArray> held;

    // Where the preview is: held, or left in its file. It moves to a file
    // once one holds it (leaveIn), while other threads may be reading it.
    struct Place {
        QByteArray preview; // when held
        StoredPreview stored; // when left in its file
    };
    mutable QMutex placeLock;
    mutable Place place;

    Place where() const
    {
        QMutexLocker lock(&placeLock);
        return place;
    }
    // The preview, from memory or from its file; `lost` tells one that its
    // file no longer gives as it was.
    QByteArray readPreview(bool *lost = nullptr) const
    {
        const Place now = where();
        if (!now.stored.file)
            return now.preview;
        QByteArray bytes = now.stored.file->read(now.stored.offset, now.stored.size, now.stored.check);
        if (lost)
            *lost = bytes.isEmpty();
        return bytes;
    }
};

std::shared_ptr<PreviewSpill> PreviewSpill::in(const QString &folder)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return nullptr;
    // Unnamed: no other process finds it, and nothing is left behind when
    // this one ends however it ends.
    const int fd = ::open(paths::encode(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    return std::shared_ptr<PreviewSpill>(new PreviewSpill(std::make_shared<const PreviewFile>(posixfile::File(fd))));
}

void PreviewSpill::take(const Cover &cover)
{
    if (cover.isHeld())
        return;
    const QByteArray preview = cover.preview();
    if (preview.isEmpty())
        return;
    // Each preview has a place of its own, so that several threads write at once.
    const qint64 offset = m_end.fetch_add(preview.size());
    try {
        m_file->write(offset, preview);
    } catch (...) {
        return; // a full disk, say: the preview stays where it is
    }
    cover.leaveIn(StoredPreview::of(m_file, offset, preview));
}

Cover::Cover(std::shared_ptr<const Data> data) : m_data(std::move(data)) {}

Cover::Cover(const QByteArray &bytes)
{
    auto data = std::make_shared<Data>();
    data->identity = identityOf(bytes);
    data->facts = CoverFacts::of(bytes);
    data->place.preview = bytes; // the same buffer: held bytes cost nothing twice
    data->previewIsWhole = true;
    data->held = bytes;
    m_data = std::move(data);
}

Cover Cover::read(const QByteArray &bytes, const QString &file, const QByteArray &identity)
{
    auto data = std::make_shared<Data>();
    data->identity = identity;
    data->facts = CoverFacts::of(bytes);
    data->file = file;
    const QSize size = data->facts.size;
    const bool small = bytes.size() <= wholePreviewBytes
                       || (size.isValid() && std::max(size.width(), size.height()) <= previewSide
                           && bytes.size() <= 4 * wholePreviewBytes);
    if (small || !data->facts.readable) {
        // A small picture is its own preview; one that does not decode keeps
        // what it has when that is small, so that the views fail on it as on
        // the picture itself.
        if (small)
            data->place.preview = bytes;
        data->previewIsWhole = small;
    } else {
        data->place.preview = makePreview(bytes);
        // A detached copy: the preview must not keep a larger buffer alive.
        data->place.preview.squeeze();
    }
    return Cover(std::move(data));
}

Cover Cover::inFile(const QString &path)
{
    auto data = std::make_shared<Data>();
    data->file = path;
    return Cover(std::move(data));
}

Cover Cover::stored(const QByteArray &identity, const CoverFacts &facts, const QByteArray &preview,
                    bool previewIsWhole, const QString &file)
{
    return storedAt(identity, facts, preview, StoredPreview(), previewIsWhole, file);
}

Cover Cover::stored(const QByteArray &identity, const CoverFacts &facts, StoredPreview preview, bool previewIsWhole,
                    const QString &file)
{
    return storedAt(identity, facts, QByteArray(), std::move(preview), previewIsWhole, file);
}

Cover Cover::storedAt(const QByteArray &identity, const CoverFacts &facts, const QByteArray &held,
                      StoredPreview stored, bool previewIsWhole, const QString &file)
{
    auto data = std::make_shared<Data>();
    data->identity = identity;
    data->facts = facts;
    data->place = Data::Place{held, std::move(stored)};
    data->previewIsWhole = previewIsWhole;
    data->file = file;
    return Cover(std::move(data));
}

QByteArray Cover::identityOf(const QByteArray &bytes)
{
    // Two seeded 64-bit hashes and the size: fast enough to run over every
    // embedded picture of an import (a cryptographic digest costs ten times as
    // much), and wide enough that two different covers never meet by chance.
    QByteArray identity(24, Qt::Uninitialized);
    qToLittleEndian<quint64>(quint64(bytes.size()), identity.data());
    qToLittleEndian<quint64>(quint64(qHash(QByteArrayView(bytes), size_t(0x9E3779B97F4A7C15ULL))), identity.data() + 8);
    qToLittleEndian<quint64>(quint64(qHash(QByteArrayView(bytes), size_t(0xC2B2AE3D27D4EB4FULL))), identity.data() + 16);
    return identity;
}

const QByteArray &Cover::identity() const { return m_data->identity; }
const CoverFacts &Cover::facts() const { return m_data->facts; }
QByteArray Cover::preview() const { return m_data->readPreview(); }

bool Cover::samePreview(const Cover &other) const
{
    const Data::Place mine = m_data->where();
    const Data::Place theirs = other.m_data->where();
    if (mine.stored.file && mine.stored.file == theirs.stored.file)
        return mine.stored.offset == theirs.stored.offset && mine.stored.size == theirs.stored.size;
    if (!mine.stored.file && !theirs.stored.file)
        return mine.preview == theirs.preview;
    return preview() == other.preview();
}

qsizetype Cover::leaveIn(const StoredPreview &place) const
{
    if (m_data->held || !place.file)
        return 0;
    Data::Place left{QByteArray(), place};
    {
        QMutexLocker lock(&m_data->placeLock);
        std::swap(m_data->place, left);
    }
    // The held bytes are freed here, outside the lock, unless a reader still has them.
    return left.preview.size();
}
bool Cover::previewIsWhole() const { return m_data->previewIsWhole; }
const QString &Cover::file() const { return m_data->file; }
bool Cover::isHeld() const { return m_data->held.has_value(); }
bool Cover::isEmbedded() const { return !isHeld() && m_data->file.isEmpty(); }

bool Cover::operator==(const Cover &other) const
{
    if (m_data == other.m_data)
        return true;
    // A file known only by its path is the same picture only as the same file.
    if (m_data->identity.isEmpty() || other.m_data->identity.isEmpty())
        return m_data->identity.isEmpty() && other.m_data->identity.isEmpty() && m_data->file == other.m_data->file;
    return m_data->identity == other.m_data->identity;
}

std::optional<QByteArray> Cover::bytes(const QString &trackPath) const
{
    if (m_data->held)
        return m_data->held;
    if (m_data->previewIsWhole) {
        // A preview left in its file and changed there since is read from
        // where the picture came from, as a larger one is.
        bool lost = false;
        QByteArray preview = m_data->readPreview(&lost);
        if (!lost)
            return preview;
    }
    if (!m_data->file.isEmpty())
        return readWhole(m_data->file);
    return CoverPictures::embedded(trackPath);
}

QByteArray Cover::bytesFor(int pixels, const QString &trackPath) const
{
    if (m_data->held)
        return *m_data->held;
    bool lost = false;
    QByteArray preview = m_data->readPreview(&lost);
    if (m_data->previewIsWhole && !lost)
        return preview;
    const QSize size = m_data->facts.size;
    if (size.isValid() && !size.isEmpty() && !lost) {
        const int longer = std::max(size.width(), size.height());
        const int shorter = std::min(size.width(), size.height());
        // The preview's shorter side, as fitting previewSide made it.
        const double scale = std::min(1.0, double(previewSide) / double(longer));
        if (longer <= previewSide || pixels <= int(shorter * scale))
            return preview;
    }
    if (std::optional<QByteArray> whole = bytes(trackPath))
        return *whole;
    return preview;
}

namespace CoverPictures {

std::optional<QByteArray> embedded(const QString &audioPath)
{
    try {
        MediaAsset asset(audioPath);
        const AudioInfo info = AudioInfo::read(audioPath, asset);
        if (info.picture)
            return info.picture;
        // FLAC pictures come from our own reader only.
        if (paths::extension(audioPath).toLower() == u"flac"_s)
            return std::nullopt;
        std::optional<QByteArray> artwork;
        for (const MetadataItem &item : asset.metadata().value_or(QList<MetadataItem>())) {
            if (item.commonKey == MetadataCommonKey::artwork)
                artwork = item.dataValue;
        }
        return artwork;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace CoverPictures
