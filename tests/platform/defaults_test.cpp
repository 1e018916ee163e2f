#include "platform/defaults.h"
#include "platform/sha256.h"
#include "platform/statefile.h"
#include "support/qtprinters.h"
#include "support/specialfiles.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QChar nul(u'\0');

// Keys as the application builds them: fixed names, device paths, SHA-256 hex,
// and characters that settings files treat specially.
QStringList awkwardKeys()
{
    return {
        u"appLanguage"_s,
        u"deviceDescription-/media/root/IPOD"_s,
        u"appearance-/run/media/ja/Mój iPod"_s,
        u"theme-preview-9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"_s,
        u"back\\slash"_s,
        u"100%"_s,
        u"a=b;c#d"_s,
        u"[group]"_s,
        u"with space "_s,
        u"nul"_s + nul + u"inside"_s,
    };
}

class DefaultsTest : public ::testing::Test
{
protected:
    void SetUp() override { Defaults::clear(); }
    void TearDown() override { Defaults::clear(); }
};

} // namespace

TEST_F(DefaultsTest, StringsRoundTripAndPersistAcrossReload)
{
    const QStringList values{u"pl"_s, u""_s, u"Zażółć gęślą jaźń"_s, u"a, b"_s, u" padded "_s,
                             u"@Invalid()"_s, u"line\nbreak"_s, u"nul"_s + nul + u"value"_s, u"/a/b"_s, u"\"quoted\""_s};
    const QStringList keys = awkwardKeys();
    for (qsizetype i = 0; i < keys.size(); ++i)
        Defaults::setString(keys[i], values[i % values.size()]);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "in memory" : "after reload");
        for (qsizetype i = 0; i < keys.size(); ++i) {
            EXPECT_TRUE(Defaults::contains(keys[i])) << keys[i].toStdString();
            EXPECT_EQ(Defaults::string(keys[i]), values[i % values.size()]) << keys[i].toStdString();
        }
        Defaults::reload();
    }
    // Every value too, under one key.
    for (const QString &value : values) {
        Defaults::setString(u"appLanguage"_s, value);
        Defaults::reload();
        EXPECT_EQ(Defaults::string(u"appLanguage"_s), value);
    }
}

TEST_F(DefaultsTest, ListsRoundTripIncludingEmptyAndSingle)
{
    const QList<QStringList> lists{
        {},
        {u"/home/ja/Muzyka"_s},
        {u""_s},
        {u"/a, b"_s, u"/c"_s, u"Żółć"_s},
        {u"x"_s + nul + u"y"_s, u"@Invalid()"_s},
    };
    for (const QStringList &list : lists) {
        Defaults::setStringList(u"libraryPaths"_s, list);
        EXPECT_EQ(Defaults::stringList(u"libraryPaths"_s), list);
        Defaults::reload();
        EXPECT_EQ(Defaults::stringList(u"libraryPaths"_s), list);
    }
}

// A relative XDG_CONFIG_HOME is ignored: were it followed, the settings and
// the library's paths would be kept under the folder the program was started
// from, and a start from another folder would find none of them.
TEST_F(DefaultsTest, ARelativeConfigFolderIsIgnored)
{
    QTemporaryDir home, startedIn, laterIn;
    ASSERT_TRUE(home.isValid() && startedIn.isValid() && laterIn.isValid());
    const QString before = QDir::currentPath();
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", "config");
    ASSERT_TRUE(QDir::setCurrent(startedIn.path()));
    Defaults::reload();
    Defaults::setString(u"viewMode"_s, u"Utwory"_s);
    Defaults::setStringList(u"libraryPaths"_s, {u"/home/ja/Muzyka/a.flac"_s});
    Defaults::flush();

    ASSERT_TRUE(QDir::setCurrent(laterIn.path()));
    Defaults::reload();
    EXPECT_EQ(Defaults::string(u"viewMode"_s), u"Utwory"_s);
    EXPECT_EQ(Defaults::stringList(u"libraryPaths"_s), QStringList{u"/home/ja/Muzyka/a.flac"_s});
    EXPECT_TRUE(QFileInfo::exists(home.filePath(u".config/Vontaro/Vontaro.conf"_s)));
    EXPECT_FALSE(QFileInfo::exists(startedIn.filePath(u"config"_s)));

    Defaults::clear();
    QDir::setCurrent(before);
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
    Defaults::reload();
}

TEST_F(DefaultsTest, MapsKeepKeysWithNulAndSlash)
{
    const QMap<QString, QString> map{
        {u"Artist"_s + nul + u"Album"_s + nul + u"/music/Artist/Album"_s, u"/cache/Artwork/ab.jpg"_s},
        {u"release"_s + nul + u"/m/Release"_s, u"https://musicbrainz.org/release-group/x"_s},
        {u"żółć"_s, u""_s},
    };
    Defaults::setStringMap(u"artworkOverrides"_s, map);
    Defaults::setStringMap(u"coverSources"_s, {});
    EXPECT_EQ(Defaults::stringMap(u"artworkOverrides"_s), map);
    Defaults::reload();
    EXPECT_EQ(Defaults::stringMap(u"artworkOverrides"_s), map);
    EXPECT_EQ(Defaults::stringMap(u"coverSources"_s), (QMap<QString, QString>{}));
}

TEST_F(DefaultsTest, ABadMapValueDropsOnlyItsOwnEntry)
{
    struct Case {
        const char *stored;
        std::optional<QMap<QString, QString>> expected;
    };
    const Case cases[] = {
        {R"({"a":"1","b":2,"c":"3"})", QMap<QString, QString>{{u"a"_s, u"1"_s}, {u"c"_s, u"3"_s}}},
        {R"({"a":null,"b":["x"],"c":{"d":"e"},"f":true,"g":"ok"})", QMap<QString, QString>{{u"g"_s, u"ok"_s}}},
        {R"({"a":5})", QMap<QString, QString>{}},
        // Not a map at all: absent, as before.
        {R"(["a","b"])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case &c : cases) {
        Defaults::setString(u"artworkOverrides"_s, QString::fromUtf8(c.stored));
        EXPECT_EQ(Defaults::stringMap(u"artworkOverrides"_s), c.expected) << c.stored;
        Defaults::reload();
        EXPECT_EQ(Defaults::stringMap(u"artworkOverrides"_s), c.expected) << c.stored;
    }
}

TEST_F(DefaultsTest, NumbersAndBooleans)
{
    const qint64 integers[] = {0, -1, 180, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()};
    for (qint64 value : integers) {
        Defaults::setInteger(u"tileSize"_s, value);
        EXPECT_EQ(Defaults::integer(u"tileSize"_s), value);
        Defaults::reload();
        EXPECT_EQ(Defaults::integer(u"tileSize"_s), value);
    }
    const double numbers[] = {0.1, -2.5, 1e300, 0.6};
    for (double value : numbers) {
        Defaults::setNumber(u"volume"_s, value);
        EXPECT_EQ(Defaults::number(u"volume"_s), value);
        Defaults::reload();
        EXPECT_EQ(Defaults::number(u"volume"_s), value);
    }
    for (bool value : {true, false}) {
        Defaults::setBoolean(u"flag"_s, value);
        EXPECT_EQ(Defaults::boolean(u"flag"_s), value);
        Defaults::reload();
        EXPECT_EQ(Defaults::boolean(u"flag"_s), value);
    }
    Defaults::setString(u"flag"_s, u"maybe"_s);
    EXPECT_FALSE(Defaults::boolean(u"flag"_s).has_value());
    EXPECT_FALSE(Defaults::integer(u"flag"_s).has_value());
}

TEST_F(DefaultsTest, RemoveAndClear)
{
    const QString key = u"deviceDescription-/media/root/IPOD"_s;
    Defaults::setString(key, u"x"_s);
    Defaults::setString(u"appLanguage"_s, u"en"_s);
    Defaults::remove(key);
    EXPECT_FALSE(Defaults::contains(key));
    Defaults::reload();
    EXPECT_FALSE(Defaults::string(key).has_value());
    EXPECT_EQ(Defaults::string(u"appLanguage"_s), u"en"_s);

    Defaults::clear();
    EXPECT_FALSE(Defaults::contains(u"appLanguage"_s));
    Defaults::reload();
    EXPECT_FALSE(Defaults::contains(u"appLanguage"_s));
    EXPECT_FALSE(Defaults::stringList(u"libraryPaths"_s).has_value());
    EXPECT_FALSE(Defaults::stringMap(u"coverSources"_s).has_value());
}

TEST_F(DefaultsTest, RapidAssignmentsReachTheFileInOrder)
{
    // Assignments return before the file is written; the file must still end
    // with the last value of each key, and removals must not be overtaken.
    for (int i = 0; i < 500; ++i) {
        Defaults::setNumber(u"tileSize"_s, 100 + i);
        Defaults::setString(u"sortMode"_s, QString::number(i));
        if (i % 2)
            Defaults::remove(u"viewMode"_s);
        else
            Defaults::setString(u"viewMode"_s, u"Albumy"_s);
    }
    EXPECT_EQ(Defaults::number(u"tileSize"_s), 599.0); // the in-memory copy answers at once
    Defaults::reload();
    EXPECT_EQ(Defaults::number(u"tileSize"_s), 599.0);
    EXPECT_EQ(Defaults::string(u"sortMode"_s), u"499"_s);
    EXPECT_FALSE(Defaults::contains(u"viewMode"_s));
}

namespace {

QString configFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/Vontaro"_s;
}

QString settingsFile()
{
    return configFolder() + u"/Vontaro.conf"_s;
}

QString pathsFile()
{
    return configFolder() + u"/Library.paths"_s;
}

QStringList manyPaths(int count, const QString &prefix = u"/home/ja/Muzyka/"_s)
{
    QStringList paths;
    paths.reserve(count);
    for (int i = 0; i < count; ++i)
        paths.append(prefix + u"Wykonawca %1/Album/%2 Utwór.flac"_s.arg(i / 12).arg(i % 12));
    return paths;
}

// The outcome of every save, as the model hears them.
class SaveReports
{
public:
    SaveReports()
    {
        m_id = statefile::addListener([this](statefile::Kind kind, std::exception_ptr failure) {
            std::lock_guard lock(m_mutex);
            m_reports.push_back({kind, failure ? statefile::failureCause(failure) : QString()});
        });
    }
    ~SaveReports() { statefile::removeListener(m_id); }
    // The causes of the failures of one kind, in order (an empty string: a success).
    QStringList of(statefile::Kind kind)
    {
        std::lock_guard lock(m_mutex);
        QStringList causes;
        for (const auto &[k, cause] : m_reports) {
            if (k == kind)
                causes.append(cause);
        }
        return causes;
    }

private:
    int m_id = 0;
    std::mutex m_mutex;
    std::vector<std::pair<statefile::Kind, QString>> m_reports;
};

const QString refused = u"W miejscu pliku jest łącze lub plik specjalny, więc nie został zastąpiony."_s;

class DefaultsFilesTest : public DefaultsTest
{
protected:
    void TearDown() override
    {
        // Whatever stood in the settings file's place goes before the wipe.
        Defaults::flush();
        QFile::remove(settingsFile());
        QFile::remove(pathsFile());
        Defaults::reload();
        DefaultsTest::TearDown();
    }
};

} // namespace

// A FIFO or an endless device in the settings file's place reads as no
// settings, at once; saves are refused and told, and the FIFO stays a FIFO.
TEST_F(DefaultsFilesTest, ASettingsFileThatIsNoFileReadsAsEmptyAndIsNeverReplaced)
{
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "link to /dev/zero");
        Defaults::setString(u"viewMode"_s, u"Utwory"_s);
        Defaults::flush();
        ASSERT_TRUE(QFile::remove(settingsFile()));
        ASSERT_TRUE(fifo ? special::makeFifo(settingsFile()) : special::makeEndless(settingsFile()));
        Defaults::reload();
        EXPECT_FALSE(Defaults::string(u"viewMode"_s).has_value());

        SaveReports reports;
        Defaults::setString(u"sortMode"_s, u"Rok"_s);
        Defaults::flush();
        EXPECT_EQ(Defaults::string(u"sortMode"_s), u"Rok"_s) << "kept in memory";
        EXPECT_EQ(reports.of(statefile::Kind::settings), QStringList{refused});
        EXPECT_TRUE(fifo ? special::isFifo(settingsFile()) : QFileInfo(settingsFile()).isSymLink());
        QFile::remove(settingsFile());
        Defaults::reload();
    }
}

// Settings that could not be read because the temporary folder had no room
// for the copy QSettings reads are not taken as none: a save later in the
// run, once there is room, leaves every earlier setting in the file.
TEST_F(DefaultsFilesTest, SettingsNotReadForLackOfTemporarySpaceAreNeverReplaced)
{
    Defaults::setString(u"viewMode"_s, u"Utwory"_s);
    Defaults::setString(u"appLanguage"_s, u"en"_s);
    Defaults::flush();
    QTemporaryDir dir;
    const QString notAFolder = dir.filePath(u"file"_s);
    {
        QFile file(notAFolder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QByteArray oldTemporary = qgetenv("TMPDIR");
    const bool hadTemporary = qEnvironmentVariableIsSet("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(notAFolder));
    Defaults::reload();
    EXPECT_FALSE(Defaults::string(u"viewMode"_s).has_value());
    if (hadTemporary)
        qputenv("TMPDIR", oldTemporary);
    else
        qunsetenv("TMPDIR");

    SaveReports reports;
    Defaults::setString(u"sortMode"_s, u"Rok"_s);
    Defaults::flush();
    EXPECT_EQ(Defaults::string(u"sortMode"_s), u"Rok"_s) << "kept in memory";
    EXPECT_EQ(reports.of(statefile::Kind::settings),
              QStringList{u"Pliku ustawień nie dało się odczytać, więc nie został zastąpiony."_s});
    const QSettings file(settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(file.value(u"viewMode"_s).toString(), u"Utwory"_s);
    EXPECT_EQ(file.value(u"appLanguage"_s).toString(), u"en"_s);
}

// The settings file linked to a device node (a common way to stop a program
// saving): the save is refused and the node stays a device.
TEST_F(DefaultsFilesTest, ASettingsFileLinkedToADeviceIsNeverReplaced)
{
    QTemporaryDir dir;
    const QString node = dir.filePath(u"null"_s);
    if (!special::makeNullDevice(node))
        GTEST_SKIP() << "device nodes need root";
    Defaults::flush();
    QDir().mkpath(configFolder());
    QFile::remove(settingsFile());
    ASSERT_TRUE(QFile::link(node, settingsFile()));
    Defaults::reload();
    SaveReports reports;
    Defaults::setNumber(u"tileSize"_s, 200);
    Defaults::flush();
    EXPECT_EQ(reports.of(statefile::Kind::settings), QStringList{refused});
    EXPECT_TRUE(special::isCharDevice(node));
    EXPECT_TRUE(QFileInfo(settingsFile()).isSymLink());
}

// The library's paths live in a file of their own: a change of a small
// setting leaves them alone, the settings file stays small, and a damaged
// settings file does not shorten the library.
TEST_F(DefaultsFilesTest, LibraryPathsSurviveADamagedSettingsFile)
{
    const QStringList paths = manyPaths(20'000);
    Defaults::setStringList(u"libraryPaths"_s, paths);
    Defaults::setNumber(u"tileSize"_s, 200);
    Defaults::setString(u"sortMode"_s, u"Rok"_s);
    Defaults::flush();
    QFile file(settingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    EXPECT_LT(bytes.size(), 4096);
    EXPECT_FALSE(bytes.contains("Muzyka"));
    EXPECT_TRUE(QFileInfo(pathsFile()).isFile());

    const QByteArray damages[] = {QByteArray(), QByteArray("\xff\xfe[[[=\n", 8) + "garbage", bytes.left(bytes.size() / 2)};
    for (const QByteArray &damage : damages) {
        SCOPED_TRACE(damage.toStdString());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damage);
        file.close();
        Defaults::reload();
        EXPECT_EQ(Defaults::stringList(u"libraryPaths"_s), paths);
    }
    // A damaged paths file is not taken for a shorter library.
    QFile own(pathsFile());
    ASSERT_TRUE(own.open(QIODevice::ReadWrite));
    own.resize(own.size() / 2);
    own.close();
    Defaults::reload();
    EXPECT_FALSE(Defaults::stringList(u"libraryPaths"_s).has_value());
}

// A paths file whose digest matches but whose list claims more paths than
// its bytes can hold is refused, without first making room for all of them
// (a count of 2.6 billion asked for tens of gigabytes and ended the program).
TEST_F(DefaultsFilesTest, APathsFileCountingMorePathsThanItHoldsIsRefused)
{
    const QStringList paths = manyPaths(3);
    Defaults::setStringList(u"libraryPaths"_s, paths);
    Defaults::flush();
    const QByteArray saved = [] {
        QFile file(pathsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const qsizetype head = saved.indexOf('\n') + 1;
    ASSERT_GT(head, 0);
    QByteArray payload = saved.mid(head, saved.size() - head - 32);
    ASSERT_EQ(payload.left(4), QByteArray("\3\0\0\0", 4)) << "the count leads the list, little-endian";
    for (const quint32 count : {0x9c000000u, 0xFFFFFFFFu, quint32(payload.size() / 4 + 1), 4u, 2u}) {
        SCOPED_TRACE(count);
        for (int i = 0; i < 4; ++i)
            payload[i] = char(count >> (8 * i));
        QFile file(pathsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(saved.left(head) + payload + sha256::of(payload));
        file.close();
        Defaults::reload();
        EXPECT_FALSE(Defaults::stringList(u"libraryPaths"_s).has_value());
    }
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The library's paths (tens of thousands) are read only when first asked
// for, from the file as it is then, so that the first settings a start reads
// do not wait for them; paths assigned before that stand, and are saved.
TEST_F(DefaultsFilesTest, ThePathsAreReadWhenFirstAskedForAndAnAssignmentBeforeThatStands)
{
    const QStringList first = manyPaths(5000);
    const QStringList second = manyPaths(300, u"/media/ja/Dysk/"_s);
    Defaults::setStringList(u"libraryPaths"_s, second);
    Defaults::flush();
    const QByteArray secondFile = contentsOf(pathsFile());
    ASSERT_FALSE(secondFile.isEmpty());
    Defaults::setStringList(u"libraryPaths"_s, first);
    Defaults::setString(u"viewMode"_s, u"Utwory"_s);
    Defaults::flush();

    Defaults::reload();
    EXPECT_EQ(Defaults::string(u"viewMode"_s), u"Utwory"_s);
    EXPECT_TRUE(Defaults::mayContain(u"libraryPaths"_s));
    // Replaced after the settings were read: the paths come from the file as it is now.
    QFile replaced(pathsFile());
    ASSERT_TRUE(replaced.open(QIODevice::WriteOnly | QIODevice::Truncate));
    replaced.write(secondFile);
    replaced.close();
    EXPECT_EQ(Defaults::stringList(u"libraryPaths"_s), second);

    Defaults::reload();
    EXPECT_EQ(Defaults::string(u"viewMode"_s), u"Utwory"_s);
    Defaults::setStringList(u"libraryPaths"_s, first);
    EXPECT_EQ(Defaults::stringList(u"libraryPaths"_s), first);
    Defaults::flush();
    Defaults::reload();
    EXPECT_EQ(Defaults::stringList(u"libraryPaths"_s), first);
    EXPECT_EQ(Defaults::string(u"viewMode"_s), u"Utwory"_s);

    // Removed before they were read: gone, and no file is left for them.
    Defaults::reload();
    Defaults::remove(u"libraryPaths"_s);
    EXPECT_FALSE(Defaults::stringList(u"libraryPaths"_s).has_value());
    Defaults::flush();
    EXPECT_FALSE(QFileInfo::exists(pathsFile()));
    Defaults::reload();
    EXPECT_FALSE(Defaults::mayContain(u"libraryPaths"_s));
    EXPECT_FALSE(Defaults::stringList(u"libraryPaths"_s).has_value());
    EXPECT_EQ(Defaults::string(u"viewMode"_s), u"Utwory"_s);
}

// A start that finds its library as saved hands the settings the tracks' own
// paths: the list read from the file goes, nothing is written, and a list
// assigned meanwhile is never replaced by one that only matched its forerunner.
TEST_F(DefaultsFilesTest, AnEqualListIsSharedInPlaceOfTheOneReadAndNothingIsWritten)
{
    const QStringList saved = manyPaths(2000);
    Defaults::setStringList(u"libraryPaths"_s, saved);
    Defaults::flush();
    const QByteArray file = contentsOf(pathsFile());
    const QDateTime written = QFileInfo(pathsFile()).lastModified();
    Defaults::reload();

    const QStringList read = *Defaults::stringList(u"libraryPaths"_s);
    ASSERT_EQ(read, saved);
    QStringList own;
    for (const QString &path : read)
        own.append(QString(path.constData(), path.size())); // equal texts of their own
    ASSERT_FALSE(own.isSharedWith(read));
    Defaults::shareStringList(u"libraryPaths"_s, read, own);
    const QStringList held = *Defaults::stringList(u"libraryPaths"_s);
    EXPECT_TRUE(held.isSharedWith(own));
    EXPECT_EQ(held.constFirst().constData(), own.constFirst().constData());
    Defaults::flush();
    EXPECT_EQ(contentsOf(pathsFile()), file);
    EXPECT_EQ(QFileInfo(pathsFile()).lastModified(), written);

    // Assigned meanwhile: the assignment stands.
    const QStringList other = manyPaths(30, u"/media/ja/Dysk/"_s);
    Defaults::setStringList(u"libraryPaths"_s, other);
    Defaults::shareStringList(u"libraryPaths"_s, held, own);
    EXPECT_EQ(Defaults::stringList(u"libraryPaths"_s), other);
    Defaults::flush();
    Defaults::reload();
    EXPECT_EQ(Defaults::stringList(u"libraryPaths"_s), other);
}

// A start finds its saved paths among the library's records: each one the
// caller already holds is kept as the caller's text, not made again. A text
// that is not spelled as the path is never taken, and once the paths are
// read nobody is asked again.
TEST_F(DefaultsFilesTest, APathTheCallerHoldsIsKeptAsItsTextWhenTheFileIsRead)
{
    QStringList saved = manyPaths(600);
    saved.insert(3, QString()); // an empty path keeps its place and stays empty
    Defaults::setStringList(u"libraryPaths"_s, saved);
    Defaults::flush();
    Defaults::reload();

    QStringList held; // equal texts of the caller's own
    for (const QString &path : saved)
        held.append(QString(path.constData(), path.size()));
    QList<qsizetype> asked;
    const auto known = [&](qsizetype place, QStringView text) -> QString {
        asked.append(place);
        EXPECT_EQ(text, saved.at(place));
        if (place % 3 == 1)
            return u"/home/ja/Muzyka/inny.flac"_s; // not this path's text
        if (place % 3 == 2)
            return QString(); // not held
        return held.at(place);
    };
    const std::optional<QStringList> read = Defaults::libraryPaths(known);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, saved);
    ASSERT_EQ(asked.size(), saved.size());
    for (qsizetype i = 0; i < saved.size(); ++i) {
        EXPECT_EQ(asked.at(i), i);
        const bool shared = !held.at(i).isEmpty() && read->at(i).constData() == held.at(i).constData();
        EXPECT_EQ(shared, i % 3 == 0 && i != 3) << i;
    }

    // Read already: the same list, and nobody is asked.
    asked.clear();
    EXPECT_EQ(Defaults::libraryPaths(known), saved);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(Defaults::stringList(u"libraryPaths"_s), saved);
}

// A start reads the paths on a worker while the window reads and changes
// other settings: every thread gets the stored paths, whether they are being
// read, read already or reloaded meanwhile, and no setting is lost.
TEST_F(DefaultsFilesTest, PathsAreReadOnSeveralThreadsWhileOtherSettingsChange)
{
    const QStringList paths = manyPaths(20'000);
    Defaults::setStringList(u"libraryPaths"_s, paths);
    Defaults::setNumber(u"tileSize"_s, 100);
    Defaults::flush();
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        Defaults::reload();
        std::atomic<int> right{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 4; ++t) {
            readers.emplace_back([&] {
                if (Defaults::stringList(u"libraryPaths"_s) == paths)
                    ++right;
            });
        }
        for (int i = 0; i < 20; ++i) {
            const double size = 100 + round * 20 + i;
            Defaults::setNumber(u"tileSize"_s, size);
            EXPECT_EQ(Defaults::number(u"tileSize"_s), size);
            if (round % 2 == 1 && i == 10)
                Defaults::reload(); // the readers may be reading: they read again
        }
        for (std::thread &reader : readers)
            reader.join();
        EXPECT_EQ(right.load(), 4);
        EXPECT_EQ(Defaults::stringList(u"libraryPaths"_s), paths);
    }
    Defaults::flush();
    Defaults::reload();
    EXPECT_EQ(Defaults::number(u"tileSize"_s), 100 + 5 * 20 + 19);
    EXPECT_EQ(Defaults::stringList(u"libraryPaths"_s), paths);
}

// A library kept in the settings file by an earlier version is read from there
// once, moved to its own file, and the settings file then holds small settings only.
// A paths file of the earlier, streamed form is read, then written once in
// the compact one, which the next start reads as it is.
TEST_F(DefaultsFilesTest, PathsOfTheStreamedFormAreReadThenWrittenOnceInTheCompactOne)
{
    QStringList paths = manyPaths(3'000);
    paths.append(QString());               // kept as the list had it
    paths.append(u"/m/😀 Żółć.flac"_s);   // beyond the 16-bit range
    Defaults::flush();
    QDir().mkpath(configFolder());
    {
        QByteArray payload;
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << paths;
        QFile file(pathsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("VONTARO-PATHS\n" + payload + QCryptographicHash::hash(payload, QCryptographicHash::Sha256));
    }
    Defaults::reload();
    EXPECT_EQ(Defaults::stringList(u"libraryPaths"_s), paths);
    Defaults::flush();
    auto head = [] {
        QFile file(pathsFile());
        return file.open(QIODevice::ReadOnly) ? file.read(16) : QByteArray();
    };
    EXPECT_EQ(head(), "VONTARO-PATHS-2\n");
    const QDateTime written = QFileInfo(pathsFile()).lastModified();
    Defaults::reload();
    EXPECT_EQ(Defaults::stringList(u"libraryPaths"_s), paths);
    Defaults::flush();
    EXPECT_EQ(QFileInfo(pathsFile()).lastModified(), written);
}

// The compact form's reader refuses anything that is not what it says,
// before making anything for a count it claims.
TEST(DefaultsPaths, APayloadThatIsNotWhatItSaysIsRefused)
{
    auto payloadOf = [](std::initializer_list<quint32> counts, const QByteArray &rest = {}) -> QByteArray {
        QByteArray bytes;
        for (quint32 count : counts)
            for (int b = 0; b < 4; ++b)
                bytes.append(char((count >> (8 * b)) & 0xFF));
        return bytes + rest;
    };
    const QByteArray ab("a\0b\0", 4);
    EXPECT_EQ(Defaults::libraryPathsFromPayload(payloadOf({1, 2}, ab)), QStringList{u"ab"_s});
    EXPECT_EQ(Defaults::libraryPathsFromPayload(payloadOf({2, 0, 2}, ab)), (QStringList{u""_s, u"ab"_s}));
    EXPECT_EQ(Defaults::libraryPathsFromPayload(payloadOf({0})), QStringList());
    const QByteArray bad[] = {
        QByteArray(),
        QByteArray("\x01\x00", 2),
        payloadOf({2, 2}, ab),                 // fewer paths than it says
        payloadOf({0xFFFFFFFFu, 2}, ab),       // a count far beyond the bytes
        payloadOf({1, 3}, ab),                 // a path longer than the bytes
        payloadOf({1, 0x7FFFFFFFu}, ab),       // ... far longer
        payloadOf({1, 2}, ab + 'x'),           // a stray byte
        payloadOf({1, 2}, ab.left(3)),         // cut inside a path
    };
    for (const QByteArray &bytes : bad)
        EXPECT_FALSE(Defaults::libraryPathsFromPayload(bytes).has_value()) << bytes.toHex().constData();
}

TEST_F(DefaultsFilesTest, PathsInTheSettingsFileAreMovedToTheirOwn)
{
    const QStringList paths = manyPaths(3000);
    Defaults::flush();
    QFile::remove(pathsFile());
    QFile::remove(settingsFile());
    {
        QSettings old(settingsFile(), QSettings::IniFormat);
        old.setValue(u"libraryPaths"_s, paths);
        old.setValue(u"viewMode"_s, u"Foldery"_s);
    }
    Defaults::reload();
    EXPECT_EQ(Defaults::stringList(u"libraryPaths"_s), paths);
    EXPECT_EQ(Defaults::string(u"viewMode"_s), u"Foldery"_s);
    Defaults::flush();
    EXPECT_TRUE(QFileInfo(pathsFile()).isFile());
    {
        QSettings now(settingsFile(), QSettings::IniFormat);
        EXPECT_FALSE(now.contains(u"libraryPaths"_s));
        EXPECT_EQ(now.value(u"viewMode"_s).toString(), u"Foldery"_s);
    }
    Defaults::reload();
    EXPECT_EQ(Defaults::stringList(u"libraryPaths"_s), paths);
}

// A full disk: the save is told as such, and the files keep what they held.
TEST_F(DefaultsFilesTest, AFullDiskKeepsTheEarlierPathsAndSettings)
{
    special::SmallDisk disk(512 * 1024);
    if (!disk.available())
        GTEST_SKIP() << "mounting a small file system needs root";
    Defaults::flush();
    const QByteArray home = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(disk.path()));
    Defaults::reload();
    const QStringList before = manyPaths(1000);
    Defaults::setStringList(u"libraryPaths"_s, before);
    Defaults::setString(u"sortMode"_s, u"Rok"_s);
    Defaults::flush();
    disk.fill();

    SaveReports reports;
    Defaults::setStringList(u"libraryPaths"_s, manyPaths(4000));
    Defaults::setString(u"sortMode"_s, QString(200'000, u'x'));
    Defaults::flush();
    EXPECT_EQ(reports.of(statefile::Kind::libraryPaths), QStringList{u"Na dysku zabrakło miejsca."_s});
    EXPECT_EQ(reports.of(statefile::Kind::settings), QStringList{u"Na dysku zabrakło miejsca."_s});
    Defaults::reload();
    EXPECT_EQ(Defaults::stringList(u"libraryPaths"_s), before);
    EXPECT_EQ(Defaults::string(u"sortMode"_s), u"Rok"_s);

    QFile::remove(disk.path() + u"/filler"_s);
    QFile::remove(pathsFile());
    QFile::remove(settingsFile());
    qputenv("XDG_CONFIG_HOME", home);
    Defaults::reload();
}

// A process killed while moving an earlier version's list of paths out of the
// settings file leaves that list beside the new paths file. From then on the
// list never counts again: not while the file is whole, nor once it is
// damaged (the stale list would stand in for the records), and it leaves the
// settings file at the next start.
TEST_F(DefaultsFilesTest, AnOldListBesideAPathsFileNeverCountsAgain)
{
    const QStringList stale = manyPaths(2);
    const QStringList current = manyPaths(5, u"/home/ja/Nowe/"_s);
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "paths file damaged" : "paths file whole");
        Defaults::setStringList(u"libraryPaths"_s, current);
        Defaults::flush();
        {
            QSettings old(settingsFile(), QSettings::IniFormat);
            old.setValue(u"libraryPaths"_s, stale);
            old.setValue(u"viewMode"_s, u"Foldery"_s);
        }
        if (damaged) {
            QFile file(pathsFile());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.resize(file.size() - 3));
        }
        Defaults::reload();
        EXPECT_EQ(Defaults::stringList(u"libraryPaths"_s), damaged ? std::nullopt : std::optional(current));
        EXPECT_EQ(Defaults::libraryPathsDamaged(), damaged);
        EXPECT_EQ(Defaults::string(u"viewMode"_s), u"Foldery"_s);
        Defaults::flush();
        {
            QSettings now(settingsFile(), QSettings::IniFormat);
            EXPECT_FALSE(now.contains(u"libraryPaths"_s));
            EXPECT_EQ(now.value(u"viewMode"_s).toString(), u"Foldery"_s);
        }
        // The damaged file stays as it was until it is set aside.
        EXPECT_TRUE(QFileInfo(pathsFile()).isFile());
        if (damaged) {
            const std::optional<QString> aside = Defaults::setAsideLibraryPaths();
            ASSERT_TRUE(aside.has_value());
            EXPECT_EQ(*aside, pathsFile() + u".damaged"_s);
            EXPECT_FALSE(QFileInfo::exists(pathsFile()));
            EXPECT_FALSE(Defaults::libraryPathsDamaged());
            QFile::remove(*aside);
        }
    }
}
