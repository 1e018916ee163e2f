#include "localization/applocalizer.h"
#include "model/importscan.h"
#include "model/librarystore.h"
#include "model/tavomodel.h"
#include "modeltesting.h"

#include "media/audioinfo.h"
#include "platform/adts.h"
#include "platform/appfolders.h"
#include "platform/defaults.h"
#include "platform/errors.h"
#include "platform/mediaasset.h"
#include "support/qtprinters.h"
#include "support/specialfiles.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The library's own files drilled from outside: FIFOs and endless devices in
// their places, links to device nodes, full and read-only disks, and names
// that are not UTF-8.

namespace {

const QString libraryNotSaved = u"Nie udało się zapisać biblioteki na komputerze. Zostaje poprzedni zapis."_s;

class StateFilesTest : public ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        useSupportFolder(dir.path() + u"/Support"_s);
    }
    void TearDown() override
    {
        AppFolders::setApplicationSupportOverride(QString());
        ModelTest::TearDown();
    }

    void useSupportFolder(const QString &folder)
    {
        AppFolders::setApplicationSupportOverride(folder);
        QDir().mkpath(folder);
    }

    QString copy(const QString &fixture, const QString &relative)
    {
        const QString target = dir.path() + u"/Music/"_s + relative;
        QDir().mkpath(QFileInfo(target).path());
        EXPECT_TRUE(QFile::copy(QStringLiteral(VONTARO_TEST_DATA_DIR "/audio/") + fixture, target));
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        return target;
    }

    // Four tracks imported and saved (the model gone, so every save has ended).
    void importLibrary()
    {
        copy(u"tagged.mp3"_s, u"A/One/01 a.mp3"_s);
        copy(u"tagged.flac"_s, u"A/One/02 b.flac"_s);
        copy(u"vorbis.ogg"_s, u"B/Two/01 c.ogg"_s);
        copy(u"aac.m4a"_s, u"B/Two/02 d.m4a"_s);
        auto model = makeModel();
        model->importURLs({dir.path() + u"/Music"_s}, false, false);
        ASSERT_TRUE(waitUntilIdle(*model));
        ASSERT_EQ(model->tracks().size(), 4);
        model.reset();
        Defaults::flush();
    }

    // The alert shown while `model` finishes an import of `urls` and its saves.
    static void importAndSave(TavoModel &model, const QStringList &urls)
    {
        model.importURLs(urls, false, false);
        ASSERT_TRUE(waitUntilIdle(model));
    }

    QTemporaryDir dir;
};

// A FIFO or a link to an endless device in place of the records: the start
// neither hangs nor eats memory; every file is read again instead.
TEST_F(StateFilesTest, ARecordsFileThatIsNoFileGivesAFullRead)
{
    importLibrary();
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "link to /dev/zero");
        const QString records = LibraryStore::defaultFile();
        QFile::remove(records);
        ASSERT_TRUE(fifo ? special::makeFifo(records) : special::makeEndless(records));
        EXPECT_FALSE(LibraryStore::load(records).has_value());

        Defaults::reload();
        auto model = makeModel(true);
        ASSERT_TRUE(waitUntilIdle(*model));
        EXPECT_EQ(model->tracks().size(), 4);
        model.reset();
        EXPECT_TRUE(fifo ? special::isFifo(records) : QFileInfo(records).isSymLink())
            << "never replaced by a save";
    }
}

// The saved paths lost (their file damaged or gone) while the records are
// whole: the library comes back from the records, and the next save holds it all.
TEST_F(StateFilesTest, LostPathsAreTakenFromTheRecords)
{
    importLibrary();
    const QString pathsFile =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/Vontaro/Library.paths"_s;
    for (const bool damaged : {true, false}) {
        SCOPED_TRACE(damaged ? "damaged" : "removed");
        if (damaged) {
            QFile file(pathsFile);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.resize(file.size() - 1));
        } else {
            ASSERT_TRUE(QFile::remove(pathsFile));
        }
        Defaults::reload();
        ASSERT_FALSE(Defaults::stringList(u"libraryPaths"_s).has_value());
        auto model = makeModel(true);
        ASSERT_TRUE(waitUntilIdle(*model));
        EXPECT_EQ(model->tracks().size(), 4);
        model.reset();
        Defaults::reload();
        EXPECT_EQ(Defaults::stringList(u"libraryPaths"_s).value_or(QStringList()).size(), 4);
    }
}

// A FIFO in place of the settings file: the model (whose constructor reads the
// interface language) is made at once, with the settings' first values.
TEST_F(StateFilesTest, ASettingsFileThatIsAFifoDoesNotHoldUpTheStart)
{
    Defaults::setString(u"viewMode"_s, u"Utwory"_s);
    Defaults::flush();
    const QString settings =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/Vontaro/Vontaro.conf"_s;
    ASSERT_TRUE(QFile::remove(settings));
    ASSERT_TRUE(special::makeFifo(settings));
    Defaults::reload();
    auto model = makeModel(true);
    EXPECT_EQ(model->viewMode(), u"Albumy"_s);
    EXPECT_FALSE(model->busy());
    model.reset();
    QFile::remove(settings);
    Defaults::reload();
}

// A full disk: the records are not saved, the earlier ones stay whole, and an
// alert says so once, not at every later save that fails the same way.
TEST_F(StateFilesTest, AFullDiskIsToldOnceAndKeepsTheEarlierRecords)
{
    special::SmallDisk disk(1024 * 1024);
    if (!disk.available())
        GTEST_SKIP() << "mounting a small file system needs root";
    useSupportFolder(disk.path() + u"/Support"_s);
    importLibrary();
    const auto before = LibraryStore::load(LibraryStore::defaultFile());
    ASSERT_TRUE(before.has_value());
    ASSERT_EQ(before->size(), 4);
    disk.fill();

    auto model = makeModel(true);
    ASSERT_TRUE(waitUntilIdle(*model));
    copy(u"tagged.aiff"_s, u"C/Three/01 e.aiff"_s);
    importAndSave(*model, {dir.path() + u"/Music/C"_s});
    EXPECT_EQ(model->status(), u"Odczytano utwory: 1"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->alert().has_value(); }));
    EXPECT_EQ(*model->alert(), libraryNotSaved + u"\nNa dysku zabrakło miejsca."_s);
    EXPECT_EQ(AppLocalizer::translateEnglish(*model->alert()),
              u"The library could not be saved on this computer. The previous save is kept.\nThe disk is full."_s);

    // The same cause again: no second alert.
    model->setAlert(std::nullopt);
    QSignalSpy alerts(model.get(), &TavoModel::alertChanged);
    copy(u"wav24.wav"_s, u"D/Four/01 f.wav"_s);
    importAndSave(*model, {dir.path() + u"/Music/D"_s});
    model.reset(); // every save has ended
    EXPECT_EQ(alerts.count(), 0);

    const auto after = LibraryStore::load(LibraryStore::defaultFile());
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->keys(), before->keys());
}

// A read-only disk under the records, or the records linked to a device node:
// told in the alert, and nothing on the disk is replaced.
TEST_F(StateFilesTest, ARecordsSaveThatCannotBeDoneIsTold)
{
    special::SmallDisk readOnly(64 * 1024, true);
    const QString node = dir.path() + u"/null"_s;
    struct Case {
        const char *name;
        bool available;
        std::function<void()> prepare;
        QString cause;
    };
    const Case cases[] = {
        {"read-only disk", readOnly.available(), [&] { useSupportFolder(readOnly.path()); },
         u"Dysk jest tylko do odczytu."_s},
        {"link to a device node", special::makeNullDevice(node),
         [&] {
             useSupportFolder(dir.path() + u"/Linked"_s);
             QFile::link(node, LibraryStore::defaultFile());
         },
         u"W miejscu pliku jest łącze lub plik specjalny, więc nie został zastąpiony."_s},
    };
    copy(u"tagged.mp3"_s, u"A/One/01 a.mp3"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.available) {
            ADD_FAILURE() << "needs root";
            continue;
        }
        c.prepare();
        auto model = makeModel();
        importAndSave(*model, {dir.path() + u"/Music"_s});
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->alert().has_value(); }));
        EXPECT_EQ(*model->alert(), libraryNotSaved + u'\n' + c.cause);
    }
    EXPECT_TRUE(special::isCharDevice(node));
}

// Two files whose names differ only in bytes that are not UTF-8: neither is
// merged into a track at a path that does not exist; both are left out and
// the summary says so.
TEST_F(StateFilesTest, NamesThatAreNotUtf8AreLeftOutAndCounted)
{
    copy(u"tagged.mp3"_s, u"Album/good.mp3"_s);
    const QByteArray folder = QFile::encodeName(dir.path() + u"/Music/Album/"_s);
    const QByteArray names[] = {QByteArray("bad\xff\xfe.mp3"), QByteArray("bad\xfe\xff.mp3")};
    // Names Qt cannot spell are beyond the temporary folder's own removal.
    const auto removeBadNames = qScopeGuard([&] {
        for (const QByteArray &name : names)
            ::unlink(QByteArray(folder + name).constData());
    });
    for (const QByteArray &name : names) {
        const QByteArray target = folder + name;
        ASSERT_TRUE(QFile::copy(QStringLiteral(VONTARO_TEST_DATA_DIR "/audio/tagged.mp3"), dir.path() + u"/tmp.mp3"_s));
        ASSERT_EQ(::rename(QFile::encodeName(dir.path() + u"/tmp.mp3"_s).constData(), target.constData()), 0);
    }
    auto model = makeModel();
    importAndSave(*model, {dir.path() + u"/Music"_s});
    ASSERT_EQ(model->tracks().size(), 1);
    EXPECT_EQ(model->tracks().constFirst().url, dir.path() + u"/Music/Album/good.mp3"_s);
    EXPECT_EQ(model->status(), u"Odczytano utwory: 1. Pominięto pliki i foldery o nieczytelnych nazwach: 2"_s);
    EXPECT_EQ(AppLocalizer::translateEnglish(model->status()),
              u"Tracks read: 1. Files and folders with unreadable names were skipped: 2"_s);
}

// A file or folder whose name is not UTF-8, chosen itself (the file dialog
// and a drop give it with U+FFFD in place of its bytes), is not there under
// that path: the summary counts it rather than saying only that nothing was
// found. A missing item whose name is readable is no such name.
TEST_F(StateFilesTest, ChosenItemsWhoseNamesAreNotUtf8AreCounted)
{
    const QByteArray music = QFile::encodeName(dir.path() + u"/Music/"_s);
    ASSERT_TRUE(QDir().mkpath(dir.path() + u"/Music"_s));
    const QByteArray file = music + "Za\xef" "e.mp3";
    const QByteArray folder = music + "Fold\xe9r";
    const auto removeBadNames = qScopeGuard([&] {
        ::unlink(QByteArray(folder + "/01.mp3").constData());
        ::rmdir(folder.constData());
        ::unlink(file.constData());
    });
    ASSERT_TRUE(QFile::copy(QStringLiteral(VONTARO_TEST_DATA_DIR "/audio/tagged.mp3"), dir.path() + u"/tmp.mp3"_s));
    ASSERT_EQ(::rename(QFile::encodeName(dir.path() + u"/tmp.mp3"_s).constData(), file.constData()), 0);
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    ASSERT_TRUE(QFile::copy(QStringLiteral(VONTARO_TEST_DATA_DIR "/audio/tagged.mp3"), dir.path() + u"/tmp.mp3"_s));
    ASSERT_EQ(::rename(QFile::encodeName(dir.path() + u"/tmp.mp3"_s).constData(), QByteArray(folder + "/01.mp3").constData()), 0);
    const QStringList chosen = {QFile::decodeName(file), QFile::decodeName(folder),
                                dir.path() + u"/Music/Gone.mp3"_s};
    ASSERT_TRUE(chosen.at(0).contains(QChar::ReplacementCharacter));

    auto model = makeModel();
    model->importURLs(chosen, false, true);
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_TRUE(model->tracks().isEmpty());
    EXPECT_EQ(model->status(), u"Nie znaleziono nowych plików audio. Pominięto pliki i foldery o nieczytelnych nazwach: 2"_s);
    EXPECT_EQ(AppLocalizer::translateEnglish(model->status()),
              u"No new audio files found. Files and folders with unreadable names were skipped: 2"_s);
}

// A name that turns into a FIFO between the listing and the read makes every
// reader fail at once instead of waiting for a writer.
TEST_F(StateFilesTest, AFifoNamedLikeMusicNeverHoldsUpAReader)
{
    for (const QString &name : {u"a.flac"_s, u"b.mp3"_s, u"c.aac"_s, u"d.m4a"_s, u"e.ogg"_s}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = dir.path() + u'/' + name;
        ASSERT_TRUE(special::makeFifo(path));
        const Track track = ImportScan::readFile(path, {});
        EXPECT_EQ(track.url, path);
        EXPECT_EQ(track.info.duration, 0);
        EXPECT_FALSE(adts::read(path).has_value());
        EXPECT_THROW(AudioInfo::readFLAC(path), PosixError);
        MediaAsset asset(path);
        EXPECT_FALSE(asset.metadata().has_value());
    }
}

} // namespace

namespace {

QString configFile(const QString &name)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/Vontaro/"_s + name;
}

void cutShort(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(file.size() - 5));
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// Both the records and the paths damaged: the library starts empty, says so
// once, and keeps the damaged files beside their places under names saying so.
TEST_F(StateFilesTest, ADamagedPairIsToldOnceAndKeptAside)
{
    importLibrary();
    const QString records = LibraryStore::defaultFile();
    const QString paths = configFile(u"Library.paths"_s);
    cutShort(records);
    cutShort(paths);
    const QByteArray damagedRecords = contents(records);
    const QByteArray damagedPaths = contents(paths);

    Defaults::reload();
    auto model = makeModel(true);
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_TRUE(model->tracks().isEmpty());
    ASSERT_TRUE(model->alert().has_value());
    const QString told = u"Zapisanej biblioteki nie dało się odczytać, więc zaczyna się od nowa. Jej uszkodzone "
                         u"pliki odłożono obok pod nazwami:\n"_s
                         + paths + u".damaged\n"_s + records + u".damaged"_s;
    EXPECT_EQ(*model->alert(), told);
    EXPECT_EQ(AppLocalizer::translateEnglish(told),
              u"The saved library could not be read, so it starts afresh. Its damaged files were set aside next to "
              u"it under the names:\n"_s
                  + paths + u".damaged\n"_s + records + u".damaged"_s);
    EXPECT_EQ(contents(records + u".damaged"_s), damagedRecords);
    EXPECT_EQ(contents(paths + u".damaged"_s), damagedPaths);
    EXPECT_FALSE(QFileInfo::exists(records));
    EXPECT_FALSE(QFileInfo::exists(paths));
    model.reset();

    // Once: the next start is a first start.
    Defaults::reload();
    model = makeModel(true);
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_FALSE(model->alert().has_value());
    EXPECT_TRUE(QFileInfo::exists(records + u".damaged"_s));
}

// An earlier version's list of paths left in the settings file by a move cut
// short never stands in for the records once the paths file was written,
// damaged or not.
TEST_F(StateFilesTest, AnOldListLeftBesideADamagedPathsFileLosesToTheRecords)
{
    importLibrary();
    {
        QSettings old(configFile(u"Vontaro.conf"_s), QSettings::IniFormat);
        old.setValue(u"libraryPaths"_s, QStringList{dir.path() + u"/Music/A/One/01 a.mp3"_s});
    }
    cutShort(configFile(u"Library.paths"_s));
    Defaults::reload();
    auto model = makeModel(true);
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_EQ(model->tracks().size(), 4);
    EXPECT_FALSE(model->alert().has_value());
}

// Temporary files of saves killed midway (of the records, the paths and the
// settings) are removed by the next start; the saved library is whole.
TEST_F(StateFilesTest, AStartRemovesWhatKilledSavesLeft)
{
    importLibrary();
    const QStringList leftovers{
        QFileInfo(LibraryStore::defaultFile()).path() + u"/.Library.records.k3x9q0.tmp"_s,
        configFile(u".Library.paths.a1b2.tmp"_s),
        configFile(u".Vontaro.conf.zz9.tmp"_s),
    };
    for (const QString &path : leftovers) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(100'000, 't'));
    }
    Defaults::reload();
    auto model = makeModel(true);
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_EQ(model->tracks().size(), 4);
    for (const QString &path : leftovers)
        EXPECT_FALSE(QFileInfo::exists(path)) << qPrintable(path);
}

// A backup cut short by the program being killed (a theme installation's
// among them) leaves its hidden folder among the backups, holding copies of
// the device's themes and fonts: the next start removes it and keeps every
// finished backup.
TEST_F(StateFilesTest, AStartRemovesTheBackupAKilledRunWasMaking)
{
    importLibrary();
    const QString backups = AppFolders::backups();
    const QString cut = backups + u"/.vontaro-backup-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.partial"_s;
    const QString finished = backups + u"/2026-12-09_10-30-06_ABCDEF"_s;
    for (const QString &folder : {cut, finished}) {
        ASSERT_TRUE(QDir().mkpath(folder + u"/fonts"_s));
        QFile file(folder + u"/fonts/big.fnt"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(100'000, 'f'));
    }
    Defaults::reload();
    auto model = makeModel(true);
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_EQ(model->tracks().size(), 4);
    EXPECT_FALSE(QFileInfo::exists(cut));
    EXPECT_TRUE(QFileInfo::exists(finished + u"/fonts/big.fnt"_s));
}
