#include "platform/mp4reader.h"

#include "support/mediareadings.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace mediareadings;

namespace {

// The places in an MP4 file its reading depends on: the size of every atom
// the reader walks, the name of every container, and the size of the first
// "data" atom of every item.
void atomSpots(const QByteArray &bytes, qsizetype begin, qsizetype end, bool items, std::vector<qsizetype> &spots)
{
    static const QByteArrayView containers[] = {"moov", "udta", "mdia", "meta", "ilst", "stbl",
                                                "minf", "moof", "traf", "trak", "stsd"};
    for (qsizetype pos = begin; pos + 8 <= end;) {
        const qsizetype length = qFromBigEndian<quint32>(bytes.constData() + pos);
        if (length < 8 || pos + length > end)
            return;
        const QByteArrayView name = QByteArrayView(bytes).sliced(pos + 4, 4);
        spots.push_back(pos + (items ? 11 : 3));
        if (std::find(std::begin(containers), std::end(containers), name) != std::end(containers)) {
            spots.push_back(pos + 4);
            atomSpots(bytes, pos + (name == "meta" ? 12 : name == "stsd" ? 16 : 8), pos + length, name == "ilst",
                      spots);
        }
        pos += length;
    }
}

} // namespace

// An MP4 file's duration, stream and the items an import reads are the same
// whichever way the asset reads it: for real files of several encoders, and
// for the same files cut short or with a damaged byte where the reading
// depends on it, which must come out as TagLib would have them (usually
// unreadable) rather than half-read. The reader's own entry points give the
// same reading from bytes in memory as from the file.
TEST(MP4Reader, AnswersAreThoseOfTheFullReading)
{
    QTemporaryDir dir;
    // The last with a cover longer than the pieces a file is read in.
    const QString files[] = {fixture("aac.m4a"),       fixture("alac.m4a"), corpus("alac.m4a"),
                             corpus("empty.alac.m4a"), corpus("empty.m4a"), corpus("full.alac.m4a"),
                             corpus("full.m4a"),       corpus("image.m4a"), corpus("min.m4a"),
                             corpus("partial.m4a"),    withLargeCover(dir, "aac.m4a", 300000)};
    int n = 0;
    for (const QString &path : files) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray bytes = readAll(path);
        ASSERT_FALSE(bytes.isEmpty());
        const Answers direct = answersOf(path);
        ASSERT_TRUE(direct.duration && direct.stream && direct.items);
        EXPECT_EQ(direct, answersOf(copyAs(dir, bytes, n++, ".media")));
        expectReadingGives(mp4::parse(bytes), direct);

        std::vector<qsizetype> spots = spreadSpots(bytes.size(), 6);
        atomSpots(bytes, 0, bytes.size(), false, spots);
        for (const QByteArray &variant : cutAndDamagedAt(bytes, spots)) {
            SCOPED_TRACE(n);
            const QString lean = copyAs(dir, variant, n, ".m4a");
            EXPECT_EQ(answersOf(lean), answersOf(copyAs(dir, variant, n, ".media")));
            EXPECT_EQ(mp4::parse(variant), mp4::readFile(lean));
            ++n;
        }
    }
    EXPECT_FALSE(mp4::readFile(dir.filePath(u"absent.m4a"_s)));
}
