#pragma once

// Generated music for the benchmarks: real audio files (MP3, FLAC, M4A and
// Ogg copied from the test data, each given tags of its own) in album folders
// of `perFolder` tracks, one cover file per folder, and the pictures used as
// covers. Shared so that every benchmark measures the same kind of library.

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdlib>
#include <algorithm>
#include <fileref.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <tag.h>

namespace generated {

// Noise, so the encoder cannot make it small.
inline QByteArray noiseJPEG(int side, int quality)
{
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = random.generate() | 0xFF000000u;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// A photograph-like picture (gradients and noise, so JPEG sizes are those of
// real covers), encoded at quality 90.
inline QByteArray photoJPEG(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor::fromHsv(int(seed * 37 % 360), 160, 220));
    gradient.setColorAt(1, QColor::fromHsv(int(seed * 91 % 360), 200, 90));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 60; ++i) {
        painter.setBrush(QColor::fromHsv(random.bounded(360), 120 + random.bounded(120), random.bounded(256), 140));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(random.bounded(width), random.bounded(height)), random.bounded(width / 3) + 5,
                            random.bounded(height / 3) + 5);
    }
    painter.end();
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = int(random.bounded(24)) - 12;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255),
                           std::clamp(qBlue(p) + n, 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// Makes a file copied from the test data (a few kilobytes) as long as a song
// of a few minutes is in its format, by a hole where its audio lies: the
// readers that look at a file's head and tail then find what they would in a
// real one (a FLAC's or an MP3's audio before its end, an M4A's before its
// "moov" at the end, an Ogg stream's last page at the end), and none of them
// reads the audio between. The hole takes no room on the disk.
inline void growToTypicalSize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return;
    QByteArray bytes = file.readAll();
    const QString suffix = QFileInfo(path).suffix().toLower();
    qint64 split = bytes.size(); // where the hole goes
    qint64 length = 6 << 20;
    if (suffix == QStringLiteral("flac")) {
        length = 25 << 20;
    } else if (suffix == QStringLiteral("ogg")) {
        length = 5 << 20;
        split = bytes.lastIndexOf("OggS");
    } else if (suffix == QStringLiteral("m4a")) {
        // The hole goes at the end of "mdat", whose length grows by it.
        for (qint64 at = 0; at + 8 <= bytes.size();) {
            const qint64 size = qFromBigEndian<quint32>(bytes.constData() + at);
            if (size < 8)
                break;
            if (bytes.mid(at + 4, 4) == "mdat") {
                split = at + size;
                qToBigEndian<quint32>(quint32(size + length - bytes.size()), bytes.data() + at);
                break;
            }
            at += size;
        }
    }
    if (split < 0 || length <= bytes.size())
        return;
    file.resize(0);
    file.seek(0);
    file.write(bytes.constData(), split);
    file.seek(split + length - bytes.size());
    file.write(bytes.constData() + split, bytes.size() - split);
    if (file.size() < length)
        file.resize(length);
}

// `count` audio files under a temporary folder, as
// "<root>/Artist <album / 10>/Album <album>/<nn> Track <i>.<ext>", every
// folder with "cover.jpg" holding cover(album). With `typicalSizes`, each
// file is as long as a song is (growToTypicalSize).
struct AudioLibrary {
    QTemporaryDir dir;
    QStringList files;
    int albums = 0;

    AudioLibrary(int count, int perFolder, const std::function<QByteArray(int album)> &cover,
                 bool typicalSizes = false)
    {
        const QStringList sources = {QStringLiteral("tagged.mp3"), QStringLiteral("tagged.flac"),
                                     QStringLiteral("aac.m4a"), QStringLiteral("vorbis.ogg")};
        // A kept benchmark folder (see isolatedmain.h) keeps its files too.
        if (const char *kept = std::getenv("VONTARO_BENCH_HOME"); kept && *kept)
            dir.setAutoRemove(false);
        files.reserve(count);
        for (int i = 0; i < count; ++i) {
            const int album = i / perFolder;
            const QString source = QStringLiteral(VONTARO_TEST_DATA_DIR "/audio/") + sources.at(album % sources.size());
            const QString folder = dir.path() + QString::asprintf("/Artist %d/Album %d", album / 10, album);
            if (i % perFolder == 0) {
                QDir().mkpath(folder);
                QFile file(folder + QStringLiteral("/cover.jpg"));
                file.open(QIODevice::WriteOnly);
                file.write(cover(album));
                albums = album + 1;
            }
            const QString target = folder + QString::asprintf("/%02d Track %d.", i % perFolder + 1, i)
                                   + QFileInfo(source).suffix();
            QFile::copy(source, target);
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
            TagLib::FileRef ref(QFile::encodeName(target).constData(), false);
            if (ref.tag()) {
                ref.tag()->setTitle(TagLib::String(QString::asprintf("Title %d", i).toStdString()));
                ref.tag()->setArtist(TagLib::String(QString::asprintf("Artist %d", album / 10).toStdString()));
                ref.tag()->setAlbum(TagLib::String(QString::asprintf("Album %d", album).toStdString()));
                ref.tag()->setTrack(uint(i % perFolder + 1));
                ref.save();
            }
            if (typicalSizes)
                growToTypicalSize(target);
            files.append(target);
        }
    }

    // Gives every file and folder a time of change `seconds` ago, as a
    // person's library has: one changed just now is read again at the next
    // start (its listing could predate a change made in the same tick), which
    // a library of a day ago never is.
    void backdate(qint64 seconds) const
    {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const timespec then{now.tv_sec - seconds, 0};
        const timespec times[2] = {then, then};
        QDirIterator it(dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        QStringList paths;
        while (it.hasNext())
            paths.append(it.next());
        paths.append(dir.path());
        // Deepest first, though setting a time never changes the folder's own.
        for (auto p = paths.crbegin(); p != paths.crend(); ++p)
            ::utimensat(AT_FDCWD, QFile::encodeName(*p).constData(), times, AT_SYMLINK_NOFOLLOW);
    }
};

} // namespace generated
