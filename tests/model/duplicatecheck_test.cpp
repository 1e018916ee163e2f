/*
 * Tests the model's duplicate check. writeLibrary builds WAV libraries whose files share one size
 * and differ in one byte unless grouped, and import loads them. Each test calls checkDuplicates,
 * waits for the model to go idle, and compares the recorded progress and status history with what
 * is expected: a fraction after every twentieth candidate read and after the last, SHA-256 groups
 * reported as "Duplikaty" issues, an interrupted result when a file has vanished, and findings
 * dropped when the shown side or the device's music changes. Refused calls must emit no change at
 * all.
 */
#include "caretesting.h"

#include "support/qtprinters.h"

#include <QDir>
#include <QFile>
#include <algorithm>

namespace {

// The model's exact wording is compared literally, so any change to these texts in the model has
// to be copied here.
const QString notChecked = u"Duplikaty nie zostały jeszcze sprawdzone."_s;
const QString running = u"Sprawdzam zawartość plików…"_s;
const QString comparing = u"Porównuję zawartość plików…"_s;
const QString interrupted = u"Sprawdzanie przerwane — wynik nie jest kompletny."_s;

// For example, found(2) gives the text ending in "2. Sprawdzone przez SHA-256."; both parts are
// joined around the number.
QString found(int groups)
{
    return u"Znaleziono grup identycznych plików: "_s + QString::number(groups) + u". Sprawdzone przez SHA-256."_s;
}

class DuplicateCheck : public OperationsTest
{
protected:
    // `count` WAV files of one size in `folder`, named 01.wav, 02.wav…; each
    // differs from the others in one sample byte, except that the members of
    // every group (0-based positions) share the content of the group's first.
    QString writeLibrary(const QString &folder, int count, const QList<QList<int>> &groups)
    {
        QFile source(testAudioFile(u"wav24.wav"_s));
        EXPECT_TRUE(source.open(QIODevice::ReadOnly));
        const QByteArray original = source.readAll();
        QDir().mkpath(folder);
        for (int i = 0; i < count; ++i) {
            // A file starts as its own variant and takes its group's first position when listed.
            // With {{0, 1, 2}, {10, 30}}, i = 30 becomes variant 10 and gets the same content as
            // 11.wav. If a position is in two groups, the last one wins.
            int variant = i;
            for (const QList<int> &group : groups) {
                if (group.contains(i))
                    variant = group.first();
            }
            QByteArray bytes = original;
            // Only one byte in the middle changes and the length never does, so every file is a
            // same-size candidate. Variant 0 writes 1 and variant 10 writes 11.
            bytes[bytes.size() / 2] = char(variant + 1);
            // The index is padded to two digits: i = 0 gives 01.wav and i = 30 gives 31.wav. This
            // makes library order match name order.
            QFile file(folder + u"/%1.wav"_s.arg(i + 1, 2, 10, QChar(u'0')));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        return folder;
    }

    void import(const QString &folder)
    {
        model->importURLs({folder}, false, false);
        // ASSERT_TRUE in a void helper returns only from the helper, so the calling test goes on
        // even if the import never became idle.
        ASSERT_TRUE(waitUntilIdle(*model));
    }
};

TEST_F(DuplicateCheck, FindsTheGroupsAndPostsProgressForEveryTwentiethFileAndTheLast)
{
    import(writeLibrary(library(u"Many"_s), 45, {{0, 1, 2}, {10, 30}}));
    ASSERT_EQ(model->tracks().size(), 45);

    History history(*model);
    model->checkDuplicates();
    // The call only starts the work.
    EXPECT_TRUE(model->busy());
    EXPECT_EQ(model->duplicateStatus(), running);
    EXPECT_EQ(model->status(), comparing);
    EXPECT_TRUE(model->duplicateIssues().isEmpty());

    ASSERT_TRUE(waitUntilIdle(*model));
    // With 45 candidates, fractions are posted after files 20 and 40 (20/45 and 40/45), then 1
    // after the 45th, because 45 is not a multiple of twenty. The initial 0 comes when the check
    // starts.
    EXPECT_EQ(history.progress, (QList<double>{0, 20.0 / 45, 40.0 / 45, 1}));
    // The running status is shown once, and found(2) follows once both groups are hashed.
    EXPECT_EQ(history.duplicateStatuses, (QStringList{running, found(2)}));
    EXPECT_EQ(history.statuses, (QStringList{comparing, u"Sprawdzanie duplikatów zakończone"_s}));
    EXPECT_EQ(model->duplicateStatus(), found(2));
    EXPECT_FALSE(model->alert().has_value());

    QList<QStringList> groups;
    for (const QualityIssue &issue : model->duplicateIssues()) {
        EXPECT_EQ(issue.kind, u"Duplikaty"_s);
        QStringList names;
        for (const Track &track : issue.tracks)
            names.append(QFileInfo(track.url).fileName());
        names.sort();
        groups.append(names);
    }
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, (QList<QStringList>{{u"01.wav"_s, u"02.wav"_s, u"03.wav"_s}, {u"11.wav"_s, u"31.wav"_s}}));
}

TEST_F(DuplicateCheck, FortyCandidatesPublishTheLastFractionOnce)
{
    import(writeLibrary(library(u"Forty"_s), 40, {}));
    History history(*model);
    model->checkDuplicates();
    ASSERT_TRUE(waitUntilIdle(*model));
    // The 20th file gives 20/40 = 0.5. The 40th is both a twentieth and the last, yet 1 is
    // recorded only once.
    EXPECT_EQ(history.progress, (QList<double>{0, 0.5, 1}));
    EXPECT_EQ(model->duplicateStatus(), found(0));
    EXPECT_TRUE(model->duplicateIssues().isEmpty());
}

TEST_F(DuplicateCheck, FilesOfDistinctSizesAreNotRead)
{
    model->setTracks({
        libraryTrack(library(u"Mixed/a.mp3"_s), u"A"_s, u"X"_s, 0, 1, std::nullopt, u"tagged.mp3"_s),
        libraryTrack(library(u"Mixed/b.flac"_s), u"A"_s, u"X"_s, 0, 2, std::nullopt, u"tagged.flac"_s),
        libraryTrack(library(u"Mixed/c.ogg"_s), u"A"_s, u"X"_s, 0, 3, std::nullopt, u"vorbis.ogg"_s),
    });
    History history(*model);
    model->checkDuplicates();
    ASSERT_TRUE(waitUntilIdle(*model));
    // The three tracks have different sizes, so there is no candidate to read. Only the starting 0
    // is posted and progress never reaches 1.
    EXPECT_EQ(history.progress, (QList<double>{0}));
    EXPECT_EQ(model->progress(), 0);
    EXPECT_EQ(model->duplicateStatus(), found(0));
    EXPECT_EQ(model->status(), u"Sprawdzanie duplikatów zakończone"_s);
}

TEST_F(DuplicateCheck, AFileGoneAfterTheImportInterruptsTheCheck)
{
    import(writeLibrary(library(u"Gone"_s), 25, {{0, 1}}));
    ASSERT_EQ(model->tracks().size(), 25);
    // All candidates share one size, so they are read in library order: the
    // 24th fails after the progress for the 20th was published.
    ASSERT_TRUE(QFile::remove(model->tracks()[23].url));

    History history(*model);
    model->checkDuplicates();
    ASSERT_TRUE(waitUntilIdle(*model));
    ASSERT_TRUE(model->alert().has_value());
    EXPECT_FALSE(model->alert()->isEmpty());
    EXPECT_EQ(model->duplicateStatus(), interrupted);
    EXPECT_TRUE(model->duplicateIssues().isEmpty());
    EXPECT_EQ(model->status(), comparing);
    EXPECT_EQ(history.statuses, (QStringList{comparing}));
    // After the 20th file, 20/25 = 0.8 is published. The 24th file is gone, so no further fraction
    // follows, the general status stays at comparing, and no finished status is added.
    EXPECT_EQ(history.progress, (QList<double>{0, 0.8}));
    EXPECT_EQ(model->progress(), 0.8);
}

TEST_F(DuplicateCheck, TheFindingsBelongToTheSideTheyWereMadeOn)
{
    import(writeLibrary(library(u"Side"_s), 3, {{0, 2}}));
    model->checkDuplicates();
    ASSERT_TRUE(waitUntilIdle(*model));
    ASSERT_EQ(model->duplicateIssues().size(), 1);

    // Showing the same side again keeps them; the other side forgets them.
    model->setLibraryOnDevice(false);
    // Setting the side that is already shown counts as no switch, so the findings and their status
    // stay.
    EXPECT_EQ(model->duplicateIssues().size(), 1);
    EXPECT_EQ(model->duplicateStatus(), found(1));
    model->setLibraryOnDevice(true);
    EXPECT_TRUE(model->duplicateIssues().isEmpty());
    EXPECT_EQ(model->duplicateStatus(), notChecked);
}

TEST_F(DuplicateCheck, TheDeviceSideIsCheckedWhenShown)
{
    connectDevice();
    const Track a = libraryTrack(device.path(u"Music/A/X/01.mp3"_s), u"A"_s, u"X"_s);
    const Track b = libraryTrack(device.path(u"Music/A/Y/01.mp3"_s), u"A"_s, u"Y"_s);
    // The single library track sits on the other side from a and b. Only the two device tracks
    // form the group of two below.
    model->setTracks({libraryTrack(library(u"Other/01.flac"_s), u"B"_s, u"Z"_s, 0, 1, std::nullopt,
                                   u"tagged.flac"_s)});
    model->setDeviceTracks({a, b});
    model->setLibraryOnDevice(true);
    model->checkDuplicates();
    ASSERT_TRUE(waitUntilIdle(*model));
    ASSERT_EQ(model->duplicateIssues().size(), 1);
    EXPECT_EQ(model->duplicateIssues().first().tracks.size(), 2);
}

TEST_F(DuplicateCheck, ASideSwitchedDuringTheCheckGetsNoForeignFindings)
{
    import(writeLibrary(library(u"Switch"_s), 3, {{0, 1}}));
    model->checkDuplicates();
    // The result can only arrive through the event loop, so this switch comes first.
    model->setLibraryOnDevice(true);
    ASSERT_TRUE(waitUntilIdle(*model));
    // The switch happens before the result is delivered, so the result is dropped. Only the
    // general finished status still arrives.
    EXPECT_TRUE(model->duplicateIssues().isEmpty());
    EXPECT_EQ(model->duplicateStatus(), notChecked);
    EXPECT_EQ(model->status(), u"Sprawdzanie duplikatów zakończone"_s);
}

TEST_F(DuplicateCheck, RefusedCallsChangeNothing)
{
    import(writeLibrary(library(u"Guard"_s), 3, {{0, 1}}));
    // Each case's arrange step puts the model into one refused state before the check is called.
    struct Case {
        const char *name;
        std::function<void()> arrange;
    };
    const QList<Case> cases = {
        {"another operation runs", [&] { model->setBusy(true); }},
        {"the device side is empty", [&] { model->setLibraryOnDevice(true); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const QString status = model->status();
        const QString duplicateStatus = model->duplicateStatus();
        // It counts the model's change notifications. Zero proves a refused call emits nothing,
        // not even a transient busy flag.
        ChangeCounter changes(*model);
        model->checkDuplicates();
        EXPECT_EQ(changes.count(), 0);
        EXPECT_EQ(model->status(), status);
        EXPECT_EQ(model->duplicateStatus(), duplicateStatus);
        // This resets both states so the next case starts on the library side with the model not
        // busy.
        model->setBusy(false);
        model->setLibraryOnDevice(false);
    }
}

} // namespace

// Findings about the device's files go with the files read: once another
// device is chosen, or its music is read again, they describe files that
// are not the ones shown, also when the check was still running then.
TEST_F(DuplicateCheck, TheDeviceFindingsGoWithTheDeviceMusic)
{
    // This is a second device, so selecting it replaces the connected one.
    DeviceFixture other(u"OTHER"_s);
    const struct {
        const char *what;
        bool whileRunning;
        std::function<void()> change;
    } cases[] = {
        {"another device chosen", false, [&] { model->select(Device::inspect(other.root())); }},
        {"another device chosen during the check", true, [&] { model->select(Device::inspect(other.root())); }},
        {"the device's music read again", false, [&] { model->scanDeviceMusic(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture device is reconnected on every pass, since an earlier case may have selected
        // the other device.
        connectDevice();
        const Track a = libraryTrack(device.path(u"Music/A/X/01.mp3"_s), u"A"_s, u"X"_s);
        const Track b = libraryTrack(device.path(u"Music/A/Y/01.mp3"_s), u"A"_s, u"Y"_s);
        model->setDeviceTracks({a, b});
        model->setLibraryOnDevice(true);
        model->checkDuplicates();
        // When whileRunning is set, the test skips the wait, so the change happens before the
        // result can be delivered.
        if (!c.whileRunning) {
            ASSERT_TRUE(waitUntilIdle(*model));
            ASSERT_EQ(model->duplicateIssues().size(), 1);
        }
        // The result can only arrive through the event loop, so a change
        // during the check comes first.
        c.change();
        ASSERT_TRUE(waitUntilIdle(*model));
        EXPECT_TRUE(model->duplicateIssues().isEmpty());
        EXPECT_EQ(model->duplicateStatus(), notChecked);
    }
}
