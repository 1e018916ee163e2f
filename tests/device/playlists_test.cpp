/*
 * Tests of Storage::playlist, which takes a name, a list of track paths and a device root, writes
 * a playlist file under Playlists on that root and returns the file's path. Each test builds a
 * throwaway device folder with DeviceFixture, calls playlist, and then checks the returned path,
 * the exact bytes written, or the message captured through tavoMessage when a call is refused.
 * Together the tests pin down the file's format, how names are made safe and short enough, which
 * tracks are refused, and that an existing name is never overwritten.
 */
#include "device/playlists.h"
#include "platform/errors.h"
#include "support/devicefixture.h"
#include "support/errorcapture.h"
#include "support/qtprinters.h"

#include <QDir>
#include <gtest/gtest.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {
} // namespace

TEST(Playlist, ExactBytesOfTheFile)
{
    DeviceFixture device;
    // writeFile returns the absolute path of the file it makes below the root, and playlist turns
    // these absolute paths into root-relative entries.
    const QString first = device.writeFile(u"Music/A/B/01 x.flac"_s, "1");
    const QString second = device.writeFile(u"Music/Zażółć/Gęślą/02 jaźń.mp3"_s, "2");
    // The two tracks are passed in this order, and the file lists them in the same order.
    const QString file = Storage::playlist(u"Road trip"_s, {first, second}, device.root());
    EXPECT_EQ(file, device.path(u"Playlists/Road trip.m3u8"_s));
    // The file is a header line followed by one line per track, each path relative to the root and
    // starting with a slash, each line ending in a newline; non-ASCII letters are compared as raw
    // bytes, with no escaping in the file.
    EXPECT_EQ(device.read(file),
              QByteArray("#EXTM3U\n/Music/A/B/01 x.flac\n/Music/Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87/"
                         "G\xc4\x99\xc5\x9bl\xc4\x85/02 ja\xc5\xba\xc5\x84.mp3\n"));
    EXPECT_EQ(device.entriesBelow(u"Playlists"_s), QStringList{u"Road trip.m3u8"_s}); // no partial file left
}

TEST(Playlist, PathsAreStandardisedAgainstTheRoot)
{
    DeviceFixture device;
    // The dot level, the doubled slash and a .. that returns to the same folder are all resolved
    // before the root is cut off; the root is passed with a trailing slash to show that this is
    // accepted too.
    const QString track = device.root() + u"/Music/./A//B/../B/song.flac"_s;
    const QString file = Storage::playlist(u"x"_s, {track}, device.root() + u"/"_s);
    EXPECT_EQ(device.read(file), "#EXTM3U\n/Music/A/B/song.flac\n");
}

TEST(Playlist, NamesAreSafeNames)
{
    DeviceFixture device;
    const QString track = device.path(u"Music/a.flac"_s);
    // A slash in the name becomes a dash, and an empty name gets the fallback name, just as
    // safeName does in storage_test.
    EXPECT_EQ(Storage::playlist(u"AC/DC"_s, {track}, device.root()), device.path(u"Playlists/AC-DC.m3u8"_s));
    EXPECT_EQ(Storage::playlist(QString(), {track}, device.root()), device.path(u"Playlists/Bez nazwy.m3u8"_s));
}

// A playlist file starting with "." is hidden in Rockbox's file browser.
TEST(Playlist, NamesNeverStartWithADot)
{
    // Each pair is a requested name and the file name expected below Playlists: leading dots and
    // blanks are stripped, a name made only of dots and blanks falls back to the default name, and
    // a dot inside a name stays.
    const std::pair<QString, QString> cases[] = {
        {u".chill"_s, u"chill.m3u8"_s},
        {u"...And Justice for All"_s, u"And Justice for All.m3u8"_s},
        {u" . .x"_s, u"x.m3u8"_s},
        {u". . ."_s, u"Bez nazwy.m3u8"_s},
        {u"a.b"_s, u"a.b.m3u8"_s},
    };
    DeviceFixture device;
    const QString track = device.path(u"Music/a.flac"_s);
    // The requested name is printed on failure, so a failing case can be told apart from the
    // others.
    for (const auto &[name, file] : cases)
        EXPECT_EQ(Storage::playlist(name, {track}, device.root()), device.path(u"Playlists/"_s + file))
            << name.toStdString();
}

TEST(Playlist, LongNamesStillFitTheFileSystemWithTheExtension)
{
    // Builds a string of piece repeated the given number of times, used to make names longer than
    // the limit.
    const auto repeated = [](const QString &piece, int times) {
        QString out;
        for (int i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    DeviceFixture device;
    const QString track = device.path(u"Music/a.flac"_s);
    // Each case pairs a requested name with the file name expected once the name has been cut so
    // that it and the .m3u8 extension fit together in 255 bytes.
    const struct {
        QString name;
        QString fileName;
    } cases[] = {
        // 160 two-byte letters: 125 of them and ".m3u8" make 255 bytes.
        {repeated(u"ł"_s, 160), repeated(u"ł"_s, 125) + u".m3u8"_s},
        // 63 four-byte emoji would leave no room for ".m3u8": 62 remain.
        {repeated(u"\U0001F3B5"_s, 160), repeated(u"\U0001F3B5"_s, 62) + u".m3u8"_s},
        // Short enough names keep all of their 160 characters.
        {repeated(u"a"_s, 200), repeated(u"a"_s, 160) + u".m3u8"_s},
    };
    for (const auto &c : cases) {
        const QString file = Storage::playlist(c.name, {track}, device.root());
        EXPECT_EQ(file, device.path(u"Playlists/"_s + c.fileName));
        // Each cut name still gets a complete file holding the single track.
        EXPECT_EQ(device.read(file), "#EXTM3U\n/Music/a.flac\n");
    }
}

TEST(Playlist, Refusals)
{
    // The two fixtures have names where one is a textual prefix of the other, which the sibling
    // case below relies on.
    DeviceFixture device(u"IPOD"_s);
    DeviceFixture other(u"IPOD2"_s);
    // An empty track list is refused with its own message.
    EXPECT_EQ(tavoMessage([&] { Storage::playlist(u"x"_s, {}, device.root()); }), u"Najpierw wgraj utwory na iPoda."_s);

    const QString outsideMessage = u"Playlista może zawierać wyłącznie utwory z wybranego iPoda."_s;
    // A sibling whose path merely starts with the root's letters is another device.
    const QString sibling = device.outside(u"IPOD2/Music/a.flac"_s);
    const QString elsewhere = other.path(u"Music/a.flac"_s);
    // This path starts inside the root, but its .. levels lead out of it, so it can only be
    // refused once the path has been resolved.
    const QString escaping = device.path(u"Music/../../IPOD2/a.flac"_s);
    // A line break or a carriage return inside a path would split it across two lines of the file,
    // so such a track is refused as well.
    const QString lineBreak = device.path(u"Music/a\nb.flac"_s);
    const QString carriageReturn = device.path(u"Music/a\rb.flac"_s);
    // Each bad track comes second, after a valid one, so the check must look at every entry and
    // not just the first; the root itself is refused as a track too.
    for (const QString &track : {sibling, elsewhere, escaping, lineBreak, carriageReturn, device.root()})
        EXPECT_EQ(tavoMessage([&] { Storage::playlist(u"x"_s, {device.path(u"Music/ok.flac"_s), track}, device.root()); }),
                  outsideMessage) << qPrintable(track);
    EXPECT_FALSE(device.exists(u"Playlists"_s)); // the checks come before anything is made

    // The false argument makes a fixture without the .rockbox folder, and playlist refuses such a
    // root with its own message.
    DeviceFixture notADevice(u"IPOD"_s, false);
    EXPECT_EQ(tavoMessage([&] { Storage::playlist(u"x"_s, {notADevice.path(u"a.flac"_s)}, notADevice.root()); }),
              u"Ten folder nie zawiera katalogu .rockbox."_s);

    DeviceFixture linked;
    // Playlists is made a symbolic link to a folder outside the root, and playlist refuses to go
    // through it, naming the linked level in its message.
    linked.makeLink(u"Playlists"_s, linked.makeFolder(linked.outside(u"elsewhere"_s)));
    EXPECT_EQ(tavoMessage([&] { Storage::playlist(u"x"_s, {linked.path(u"a.flac"_s)}, linked.root()); }),
              u"Ścieżka zawiera dowiązanie: Playlists"_s);
}

TEST(Playlist, NeverReplacesAnExistingPlaylist)
{
    DeviceFixture device;
    const QString a = device.path(u"Music/a.flac"_s);
    const QString b = device.path(u"Music/b.flac"_s);
    // The first playlist of this name is written, and its bytes are kept for comparison.
    const QString file = Storage::playlist(u"Mix"_s, {a}, device.root());
    const QByteArray before = device.read(file);
    // A second request for the same name is refused, and the first file's bytes stay unchanged.
    EXPECT_EQ(tavoMessage([&] { Storage::playlist(u"Mix"_s, {b}, device.root()); }),
              u"Playlista o tej nazwie już istnieje. Wybierz inną nazwę."_s);
    EXPECT_EQ(device.read(file), before);

    // A dangling link of that name counts as taken, and is not written through.
    device.makeLink(u"Playlists/Linked.m3u8"_s, device.outside(u"target.m3u8"_s));
    EXPECT_EQ(tavoMessage([&] { Storage::playlist(u"Linked"_s, {a}, device.root()); }),
              u"Playlista o tej nazwie już istnieje. Wybierz inną nazwę."_s);
    EXPECT_FALSE(device.exists(device.outside(u"target.m3u8"_s)));
}

// A playlist whose name equals the new one's by Unicode case folding has that
// name on FAT and exFAT (Linux's vfat would write a second entry beside it).
TEST(Playlist, ANameEqualByCaseFoldingIsTaken)
{
    DeviceFixture device;
    const QString track = device.path(u"Music/a.flac"_s);
    // Each pair is a name written first and a name that differs from it only by case; the second
    // must be refused. The Greek pair also differs in its final sigma, and the German pair in the
    // capital sharp s.
    for (const auto &[existing, asked] : {std::pair(u"ŻÓŁW"_s, u"żółw"_s), std::pair(u"Straße"_s, u"STRAẞE"_s),
                                          std::pair(u"ΚΌΣΜΟΣ"_s, u"κόσμος"_s)}) {
        // The first name of each pair gets its own file; its result is not checked here.
        Storage::playlist(existing, {track}, device.root());
        EXPECT_EQ(tavoMessage([&] { Storage::playlist(asked, {track}, device.root()); }),
                  u"Playlista o tej nazwie już istnieje. Wybierz inną nazwę."_s)
            << asked.toStdString();
    }
    // Exactly one file was written per pair, so none of the refused names added a second entry.
    EXPECT_EQ(QDir(device.path(u"Playlists"_s)).entryList(QDir::Files).size(), 3);
}
