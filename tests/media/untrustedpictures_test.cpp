// Pictures from outside (covers embedded in audio files of any origin, covers
// the cover search downloads) are bytes anyone may have made: they are read
// only as raster pictures, never as something that loads other files, and a
// size they merely claim costs nothing.

#include "media/artwork.h"
#include "media/coverpicture.h"
#include "platform/errors.h"
#include "platform/scaledimage.h"
#include "support/imagefixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// An SVG "cover" that draws the file at `path` over the whole of it.
QByteArray svgShowing(const QString &path)
{
    return R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
           R"(width="800" height="800"><image x="0" y="0" width="800" height="800" xlink:href=")"_ba
           + path.toUtf8() + R"("/></svg>)"_ba;
}

} // namespace

// Qt's SVG reader loads the files an <image> names: a picture of the user's
// own would become the cover (and could go to the player), and a FIFO would
// block the reading thread for ever, even when only the size is asked. Were
// the SVG reader ever asked again, the FIFO case would hang here until the
// test's time-out ends it.
TEST(UntrustedPictures, AnSvgNamingLocalFilesIsNoPicture)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath(u"private.png"_s);
    {
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(fixtures::png(800, 800, QColor(20, 200, 20)));
    }
    const QString fifo = dir.filePath(u"fifo"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    for (const QString &target : {picture, fifo}) {
        SCOPED_TRACE(target.toStdString());
        for (const QString &href : {target, QUrl::fromLocalFile(target).toString()}) {
            const QByteArray svg = svgShowing(href);
            const CoverFacts facts = CoverFacts::of(svg);
            EXPECT_FALSE(facts.readable);
            EXPECT_TRUE(facts.format.isEmpty());
            EXPECT_FALSE(facts.size.isValid());
            EXPECT_EQ(Artwork::compatibilityIssue(svg), u"Obraz jest nieczytelny — wybierz nową okładkę."_s);
            EXPECT_TRUE(ScaledImage::decode(svg, QSize(500, 500)).isNull());
            EXPECT_TRUE(ScaledImage::decodeWhole(svg).isNull());
            EXPECT_THROW(Artwork::baselineJPEG(svg), TavoError);
            // As the import reads an embedded picture of a real size.
            const QByteArray padded = svg + QByteArray(100'000, ' ');
            const Cover cover = Cover::read(padded, QString(), Cover::identityOf(padded));
            EXPECT_FALSE(cover.facts().readable);
            EXPECT_TRUE(ScaledImage::decode(cover.preview(), QSize(400, 400)).isNull());
        }
    }
}

// A TIFF of 187 KB whose strips all share one block claims 10^12 pixels;
// reading them took hours. The import, the preparation of a cover and the
// views refuse it before reading any: its facts say what it claims, and it
// has no preview.
TEST(UntrustedPictures, ATiffClaimingMorePixelsThanAnyCoverIsRefusedUnread)
{
    const QByteArray huge = fixtures::sharedStripTiff(1'000'000, 1'000'000, 64);
    const Cover cover = Cover::read(huge, QString(), Cover::identityOf(huge));
    EXPECT_TRUE(cover.facts().readable);
    EXPECT_EQ(cover.facts().format, QByteArray("tiff"));
    EXPECT_EQ(cover.facts().size, QSize(1'000'000, 1'000'000));
    EXPECT_FALSE(cover.previewIsWhole());
    EXPECT_TRUE(cover.preview().isEmpty());
    EXPECT_THROW(Artwork::baselineJPEG(huge), TavoError);
    EXPECT_TRUE(ScaledImage::decode(huge, QSize(400, 400)).isNull());
}
