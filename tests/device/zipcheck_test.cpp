#include "device/zipcheck.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "support/zipwriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cerrno>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString invalid = u"Nieprawidłowa lub niebezpieczna paczka ZIP."_s;
const QString special = u"Paczka zawiera dowiązanie lub plik specjalny."_s;
const QString unsafePath = u"Paczka ZIP zawiera niebezpieczną ścieżkę."_s;
const QString tooLarge = u"Rozpakowany motyw przekracza 100 MB."_s;
const QString countRefused = u"Paczka jest pusta lub zawiera zbyt wiele plików."_s;
const QString windowsNames = u"Paczkę spakowano w systemie Windows, a nazwy jej plików mają litery spoza ASCII (np. polskie), "
                             u"których nie da się wiernie rozpakować. Zmień te nazwy albo spakuj motyw innym programem."_s;

// The message of the check on an archive in memory; empty when it passes.
QString verdict(const QByteArray &archive)
{
    try {
        Storage::inspectZipData(archive);
        return {};
    } catch (const TavoError &error) {
        return error.message();
    }
}

QString listingVerdict(const QString &listing)
{
    try {
        Storage::validateZipListing(listing);
        return {};
    } catch (const TavoError &error) {
        return error.message();
    }
}

ZipWriter theme()
{
    ZipWriter zip;
    zip.folder(".rockbox/").folder(".rockbox/themes/").file(".rockbox/themes/a.cfg", "wps: -\n");
    return zip;
}

} // namespace

TEST(ZipCheck, WellFormedThemePackagePasses)
{
    EXPECT_EQ(verdict(theme().build()), QString());
}

TEST(ZipCheck, ArchiveComment)
{
    ZipWriter withComment = theme();
    withComment.comment = QByteArray(100, 'c');
    EXPECT_EQ(verdict(withComment.build()), QString());

    ZipWriter pastEnd = theme();
    pastEnd.comment = QByteArray(100, 'c');
    pastEnd.declaredCommentLength = 101;
    EXPECT_EQ(verdict(pastEnd.build()), invalid);

    ZipWriter shortOfEnd = theme();
    shortOfEnd.comment = QByteArray(100, 'c');
    shortOfEnd.declaredCommentLength = 99;
    EXPECT_EQ(verdict(shortOfEnd.build()), invalid);
}

TEST(ZipCheck, OnlyTheLastEndRecordCounts)
{
    // The unzip tool takes the end record nearest the archive's end. An
    // archive with another one after its own (or a Zip64 locator before it,
    // which sends the tool to a directory of its own) would have the tool
    // unpack entries that this check never looked at.
    ZipWriter hidden;
    hidden.file("themes/B.cfg").file("themes/b.cfg").link("themes/c.cfg", "/etc/passwd");
    ZipWriter zip64Locator = theme();
    zip64Locator.entries.last().centralComment = QByteArray("PK\x06\x07", 4) + QByteArray(16, '\0');
    struct Case {
        const char *what;
        QByteArray comment;
        ZipWriter zip;
    } cases[] = {
        {"a record's signature in the comment", QByteArray("PK\x05\x06", 4) + QByteArray(30, '\0'), theme()},
        {"a whole second archive in the comment", hidden.build() + "xyz", theme()},
        {"a Zip64 locator before the record", QByteArray(), zip64Locator},
    };
    for (Case &c : cases) {
        c.zip.comment = c.comment;
        EXPECT_EQ(verdict(c.zip.build()), invalid) << c.what;
    }
    // The archive hidden in the comment is refused on its own too.
    EXPECT_EQ(verdict(hidden.build()), invalid);
    // An entry's comment of other bytes is no locator.
    ZipWriter commented = theme();
    commented.entries.last().centralComment = QByteArray(20, 'c');
    EXPECT_EQ(verdict(commented.build()), QString());
}

TEST(ZipCheck, NamesTheDeviceDiskCannotStoreAreRefusedBeforeAnyWrite)
{
    const QString unstorable = u"Paczka zawiera nazwę, której nie zapisze dysk iPoda: "_s;
    const QByteArray longest(255, 'n');
    struct Case {
        QByteArray name;
        bool refused;
    } cases[] = {
        {"themes/a:b.cfg", true},
        {"wps/Theme?/x.bmp", true},
        {"themes/x.cfg ", true},         // FAT refuses a trailing blank
        {"themes/a.cfg.", true},         // FAT drops a trailing dot: it would land on a.cfg
        {"wps/Theme./x.bmp", true},
        {"themes/a*b<c>d|e\"f.cfg", true},
        {"themes/a\x01b.cfg", true},
        {"themes/" + longest + "n", true}, // 256 units
        {"themes/" + longest, false},      // 255 units
        {"themes/\xC5\x81za \xC5\xBC\xC3\xB3\xC5\x82ta.cfg", false}, // Łza żółta
        {".rockbox/themes/b.cfg", false},
        {"themes/...a", false},
    };
    for (const Case &c : cases) {
        ZipWriter zip = theme();
        zip.file(c.name);
        const QString got = verdict(zip.build());
        if (c.refused)
            EXPECT_EQ(got, unstorable + QString::fromUtf8(c.name)) << c.name.constData();
        else
            EXPECT_EQ(got, QString()) << c.name.constData();
    }
    // Two names the disk folds into one are refused, beyond what lower case tells.
    ZipWriter folded;
    folded.file("themes/\xC5\xBF.cfg").file("themes/s.cfg"); // long s folds to s
    EXPECT_EQ(verdict(folded.build()), invalid);
}

TEST(ZipCheck, EntryCountLimits)
{
    EXPECT_EQ(verdict(ZipWriter().build()), invalid); // no entries at all

    ZipWriter many;
    for (int i = 0; i < 5000; ++i)
        many.file("f" + QByteArray::number(i), QByteArray());
    EXPECT_EQ(verdict(many.build()), QString());

    ZipWriter claimsMore = many;
    claimsMore.declaredCount = 5001;
    EXPECT_EQ(verdict(claimsMore.build()), invalid);

    ZipWriter claimsFewer = theme();
    claimsFewer.declaredCount = 2; // the walk would stop short of the end record
    EXPECT_EQ(verdict(claimsFewer.build()), invalid);
}

TEST(ZipCheck, EntryFlagsAndModes)
{
    struct Case {
        const char *what;
        quint16 flags;
        std::optional<quint32> mode;
        std::optional<quint32> external;
        QString expected;
    } cases[] = {
        {"encrypted", 0x0801, 0100644, {}, invalid},
        {"symbolic link", 0x0800, 0120777, {}, special},
        {"fifo", 0x0800, 010644, {}, special},
        {"block device", 0x0800, 060644, {}, special},
        {"directory", 0x0800, 040755, {}, QString()},
        {"regular file", 0x0800, 0100600, {}, QString()},
        {"no unix mode", 0x0800, {}, 0u, QString()},
        {"ms-dos attributes only", 0x0000, {}, 0x20u, QString()},
    };
    for (const Case &c : cases) {
        ZipWriter zip = theme();
        ZipWriter::Entry entry;
        entry.name = ".rockbox/themes/b.cfg";
        entry.data = "x";
        entry.flags = c.flags;
        if (c.mode)
            entry.mode = *c.mode;
        entry.externalAttributes = c.external;
        zip.add(entry);
        EXPECT_EQ(verdict(zip.build()), c.expected) << c.what;
    }
}

TEST(ZipCheck, NamesMustBeUniqueRegardlessOfCase)
{
    ZipWriter zip;
    zip.file("Themes/a.cfg").file("themes/A.CFG");
    EXPECT_EQ(verdict(zip.build()), invalid);

    ZipWriter composed;
    composed.file("themes/\xC3\xA9.cfg").file("themes/e\xCC\x81.cfg"); // é precomposed and decomposed
    EXPECT_EQ(verdict(composed.build()), invalid);
}

TEST(ZipCheck, UnsafeAndInvalidNames)
{
    struct Case {
        QByteArray name;
        QString expected;
    } cases[] = {
        {"../x", unsafePath},
        {"/etc/x", unsafePath},
        {"themes\\a.cfg", unsafePath},
        {".rockbox/themes/../../x", unsafePath},
        {"a/..", unsafePath},
        {"a\rb", unsafePath},
        {QByteArray("a\0b", 3), unsafePath},
        {"a\nb", invalid},
        {"bad\xFF\xFEutf8", invalid},
        {"a..b/c...d", QString()}, // dots inside a name are harmless
        {"./x", QString()},
    };
    for (const Case &c : cases) {
        ZipWriter zip = theme();
        zip.file(c.name);
        EXPECT_EQ(verdict(zip.build()), c.expected) << c.name.toStdString();
    }
    ZipWriter empty = theme();
    empty.file("");
    EXPECT_EQ(verdict(empty.build()), invalid);
}

TEST(ZipCheck, DeclaredUncompressedSizesAreLimitedTo100MB)
{
    // Only the central directory is read, so declared sizes need no data.
    auto withSizes = [](quint32 a, quint32 b) {
        ZipWriter zip;
        ZipWriter::Entry first;
        first.name = "a";
        first.declaredSize = a;
        ZipWriter::Entry second;
        second.name = "b";
        second.declaredSize = b;
        zip.add(first).add(second);
        return zip.build();
    };
    EXPECT_EQ(verdict(withSizes(52428800, 52428800)), QString());
    EXPECT_EQ(verdict(withSizes(52428800, 52428801)), tooLarge);
    EXPECT_EQ(verdict(withSizes(0xFFFFFFFF, 0xFFFFFFFF)), tooLarge); // ZIP64 markers
}

TEST(ZipCheck, LocalHeaderMustMatchTheCentralOne)
{
    ZipWriter zip = theme();
    ZipWriter::Entry entry;
    entry.name = ".rockbox/themes/b.cfg";
    entry.localName = ".rockbox/themes/c.cfg";
    zip.add(entry);
    EXPECT_EQ(verdict(zip.build()), invalid);

    ZipWriter longer = theme();
    entry.localName = ".rockbox/themes/b.cfgx";
    longer.add(entry);
    EXPECT_EQ(verdict(longer.build()), invalid);
}

TEST(ZipCheck, ShortOrGarbageInput)
{
    EXPECT_EQ(verdict(QByteArray()), invalid);
    EXPECT_EQ(verdict(QByteArray(21, '\0')), invalid);
    EXPECT_EQ(verdict(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')), invalid); // zero entries
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 7919 + 13) % 251));
    EXPECT_EQ(verdict(garbage), invalid);
}

TEST(ZipCheck, EveryTruncationAndCorruptionIsRefusedSafely)
{
    // Sizes and offsets come from the archive; none may send a read outside it
    // (the sanitizer build would stop on one). Every prefix and every byte set
    // to 0xFF or 0x00 must give a clean verdict.
    const QByteArray good = theme().build();
    for (qsizetype length = 0; length < good.size(); ++length)
        EXPECT_EQ(verdict(good.left(length)), invalid) << length;
    for (qsizetype i = 0; i < good.size(); ++i) {
        for (const char value : {'\xFF', '\0'}) {
            QByteArray bad = good;
            bad[i] = value;
            const QString result = verdict(bad);
            EXPECT_TRUE(result.isEmpty() || result == invalid || result == special || result == tooLarge
                        || result == unsafePath)
                << i << ' ' << result.toStdString();
        }
    }
}

TEST(ZipCheck, ReadsFromFiles)
{
    QTemporaryDir dir;
    const QString path = theme().write(dir.filePath(u"t.zip"_s));
    EXPECT_NO_THROW(Storage::inspectZip(path));

    try {
        Storage::inspectZip(dir.filePath(u"missing.zip"_s));
        FAIL() << "no error";
    } catch (const PosixError &error) {
        EXPECT_EQ(error.code(), ENOENT);
    }

    // An archive of 100 MiB or more is refused without being read whole (sparse file).
    const QString huge = dir.filePath(u"huge.zip"_s);
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(Storage::zipSizeLimit));
    file.close();
    try {
        Storage::inspectZip(huge);
        FAIL() << "no error";
    } catch (const TavoError &error) {
        EXPECT_EQ(error.message(), invalid);
    }
}

// The unzip tool names an entry after its Unicode Path extra field when the
// field's checksum matches the stored name: a name there that differs from the
// one checked would be unpacked without having been checked.
TEST(ZipCheck, UnicodePathFieldMustNameTheEntryItself)
{
    const QByteArray name = ".rockbox/themes/b.cfg";
    struct Case {
        const char *what;
        QByteArray centralExtra;
        QByteArray localExtra;
        QString verdict;
    } cases[] = {
        {"same name in the central header", ZipWriter::unicodePath(name, name), {}, QString()},
        {"same name in both headers", ZipWriter::unicodePath(name, name), ZipWriter::unicodePath(name, name), QString()},
        {"other extra fields only", QByteArray::fromHex("5455050001000000ff"), QByteArray::fromHex("5455050001000000ff"),
         QString()},
        {"a case twin in the central header", ZipWriter::unicodePath(name, ".rockbox/themes/A.cfg"), {}, invalid},
        {"a name the disk refuses", ZipWriter::unicodePath(name, ".rockbox/themes/b:c.cfg"), {}, invalid},
        {"after another field", QByteArray::fromHex("5455050001000000ff") + ZipWriter::unicodePath(name, "config.cfg"),
         {}, invalid},
        {"in the local header", {}, ZipWriter::unicodePath(name, ".rockbox/themes/A.cfg"), invalid},
        {"field shorter than its header", QByteArray::fromHex("7570030001000000"), {}, invalid},
    };
    for (const Case &c : cases) {
        ZipWriter zip = theme();
        ZipWriter::Entry entry;
        entry.name = name;
        entry.data = "x";
        entry.centralExtra = c.centralExtra;
        entry.localExtra = c.localExtra;
        zip.add(entry);
        EXPECT_EQ(verdict(zip.build()), c.verdict) << c.what;
    }
}

TEST(ZipCheck, RealThemePackagesPassBothChecks)
{
    const QString folder = QStringLiteral(VONTARO_TEST_DATA_DIR "/corpus/rockbox-themes/");
    for (const QString &name : {u"OptimalInfo_iPodVideo5G.zip"_s, u"sprocket.zip"_s}) {
        const QString path = folder + name;
        EXPECT_NO_THROW(Storage::inspectZip(path)) << name.toStdString();
        EXPECT_NO_THROW(Storage::validateZipListing(Process::run(u"/usr/bin/unzip"_s, {u"-Z1"_s, path})));
    }
}

TEST(ZipCheck, ToolListingOfOurOwnArchiveMatchesItsNames)
{
    QTemporaryDir dir;
    ZipWriter zip = theme();
    zip.file(".rockbox/fonts/24 iLike.fnt").file(".rockbox/wps/\xC5\xBC\xC3\xB3\xC5\x82w.wps");
    const QString path = zip.write(dir.filePath(u"t.zip"_s));
    EXPECT_EQ(Process::run(u"/usr/bin/unzip"_s, {u"-Z1"_s, path}),
              u".rockbox/\n.rockbox/themes/\n.rockbox/themes/a.cfg\n.rockbox/fonts/24 iLike.fnt\n"
              ".rockbox/wps/żółw.wps\n"_s);
}

TEST(ZipCheck, NonAsciiNamesFromWindowsAreRefusedAsTheToolWouldTranslateThem)
{
    // "żółw.cfg" as Windows Explorer or WinZip stores it (code page 852, no
    // UTF-8 flag), and as newer Windows programs do (UTF-8, flag set): the
    // unzip tool turns both into other bytes, so neither may pass.
    const QByteArray cp852 = ".rockbox/wps/\xBE\xA2\x88w.wps";
    const QByteArray utf8 = ".rockbox/wps/\xC5\xBC\xC3\xB3\xC5\x82w.wps";
    struct Case {
        const char *what;
        QByteArray name;
        quint16 flags;
        quint16 madeBy;
        QString verdict;
    } cases[] = {
        {"code page 852 from FAT", cp852, 0, (0 << 8) | 20, windowsNames},
        {"code page 852 from NTFS", cp852, 0, (11 << 8) | 50, windowsNames},
        {"UTF-8 flagged from FAT", utf8, 0x0800, (0 << 8) | 63, windowsNames},
        {"UTF-8 flagged from HPFS", utf8, 0x0800, (6 << 8) | 20, windowsNames},
        {"UTF-8 flagged from NTFS", utf8, 0x0800, (11 << 8) | 50, windowsNames},
        {"ASCII from FAT", ".rockbox/wps/zolw.wps", 0, (0 << 8) | 20, QString()},
        {"UTF-8 flagged from Unix", utf8, 0x0800, (3 << 8) | 30, QString()},
        {"code page 852 from Unix", cp852, 0, (3 << 8) | 30, invalid},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        ZipWriter zip = theme();
        ZipWriter::Entry entry;
        entry.name = c.name;
        entry.data = "x";
        entry.flags = c.flags;
        entry.madeBy = c.madeBy;
        entry.externalAttributes = (c.madeBy >> 8) == 3 ? 0100644u << 16 : 0x20u; // DOS: archive bit
        zip.add(entry);
        EXPECT_EQ(verdict(zip.build()), c.verdict) << c.what;
        if (c.verdict.isEmpty()) {
            // What passes is listed by the tool under the very name checked.
            const QString path = zip.write(dir.filePath(u"t.zip"_s));
            EXPECT_TRUE(Process::run(u"/usr/bin/unzip"_s, {u"-Z1"_s, path}).endsWith(QString::fromUtf8(c.name) + u'\n'))
                << c.what;
        }
    }
}

TEST(ZipListing, Cases)
{
    struct Case {
        QString listing;
        QString expected;
    } cases[] = {
        {u"a\nb/c\n"_s, QString()},
        {u"\n\na\n\n"_s, QString()},
        {QString(), countRefused},
        {u"\n\n"_s, countRefused},
        {u"ok\n../x\n"_s, unsafePath},
        {u"/etc/x"_s, unsafePath},
        {u"a\\b"_s, unsafePath},
        {u"a/../b"_s, unsafePath},
        {u"a/b/.."_s, unsafePath},
        {u"a\r\nb"_s, unsafePath},
        {u"a"_s + QChar(0) + u"b"_s, unsafePath},
        {u"a..b"_s, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(listingVerdict(c.listing), c.expected) << c.listing.toStdString();

    QStringList names;
    for (int i = 0; i < 5000; ++i)
        names.append(u"f"_s + QString::number(i));
    EXPECT_EQ(listingVerdict(names.join(u'\n')), QString());
    names.append(u"one-more"_s);
    EXPECT_EQ(listingVerdict(names.join(u'\n')), countRefused);
}
