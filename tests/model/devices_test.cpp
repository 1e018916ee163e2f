/*
 * Tests how the model finds, adopts, drops and reads devices. The model is built with a discovery
 * function; here it calls a FakeDiscovery whose result a test sets and which it can hold to
 * simulate a scan that hangs. A MountMonitor fed made-up mount tables drives the reactions to
 * mounts and unmounts. Each device is a copy of a corpus device tree with its firmware's
 * config.cfg, in a temporary home that also holds the support folder. waitFor, spin and settle run
 * the event loop until the model has nothing left under way, so results from background work can
 * be checked.
 */
#include "model/devicecontent.h"
#include "model/tavomodel.h"
#include "modeltesting.h"

#include "platform/appfolders.h"
#include "platform/defaults.h"
#include "platform/http.h"
#include "platform/mountmonitor.h"
#include "platform/paths.h"
#include "support/devicefixture.h"
#include "support/qtprinters.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <condition_variable>
#include <gmock/gmock.h>
#include <mutex>

namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

// A device tree copied for each test; makeDevice swaps in the firmware config below.
const QString kCorpusDevice = QStringLiteral(VONTARO_TEST_DATA_DIR "/corpus/rockbox-device/ipodvideo-budm-rockb0x");
const QString kFirmwareConfig = QStringLiteral(VONTARO_TEST_DATA_DIR "/corpus/rockbox-device/rockbox-repo-sample/config.cfg");
// The status the model shows after losing its current device.
const QString kDisconnected = u"iPod został odłączony"_s;
// The status the watchdog shows when a discovery does not answer within its delay.
const QString kWatchdog = u"Urządzenie nie odpowiada. Możesz nadal korzystać z biblioteki i poradnika."_s;

// A discovery the test steers: the devices it reports, and a gate that can
// hold it for as long as the test wants.
class FakeDiscovery
{
public:
    // Sets what later discover() calls return; taken under the mutex because discover() may run on
    // another thread.
    void report(const QList<Device> &devices)
    {
        std::lock_guard lock(m_mutex);
        m_devices = devices;
    }
    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    // The flag is cleared under the lock and waiters are woken after it is dropped, so a held
    // discover() wakes and sees m_held false.
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_wake.notify_all();
    }
    // Counts started calls, including one still held, so a test can tell a discovery has begun.
    int calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // The call is counted before waiting, and m_devices is read only after the release, so a held
    // discovery returns what was reported last, not what stood when it began.
    QList<Device> discover()
    {
        std::unique_lock lock(m_mutex);
        ++m_calls;
        m_wake.wait(lock, [this] { return !m_held; });
        return m_devices;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    QList<Device> m_devices;
    bool m_held = false;
    int m_calls = 0;
};

// Runs the event loop until the predicate holds; false after the timeout.
template <typename Predicate>
bool waitFor(Predicate predicate, int timeoutMs = 20'000)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    while (!predicate()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // A 5 ms timer ends each nested loop, so the predicate is polled about every 5 ms while
        // queued events and signals are still processed.
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Runs the event loop for a fixed time, letting queued work happen without waiting for any
// condition.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Nothing under way any more: no discovery, no device reading, no import, no gallery fetch.
bool settle(TavoModel &model)
{
    return waitFor([&] {
        // Also waits out the preview fetch that follows a device reading, which is tracked only by
        // its status text.
        return !model.refreshing() && !model.busy() && model.findChildren<QFutureWatcherBase *>().isEmpty()
               && model.themePreviewStatus() != u"Pobieram podglądy z Rockbox…"_s;
    });
}

QString audio(const QString &name)
{
    return QStringLiteral(VONTARO_TEST_DATA_DIR "/audio/") + name;
}

// Copies a fixture file, creating the target's folders first; a failed copy fails the test.
void put(const QString &source, const QString &target)
{
    QDir().mkpath(QFileInfo(target).path());
    ASSERT_TRUE(QFile::copy(source, target)) << target.toStdString();
}

// Creates the folders and the file; with no bytes given, the file is empty.
void writeFile(const QString &path, const QByteArray &bytes = QByteArray())
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class DevicesTest : public ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        ASSERT_TRUE(m_home.isValid());
        // Points the support folder into the temporary home, so backups, artwork and other state
        // stay inside the test.
        AppFolders::setApplicationSupportOverride(m_home.filePath(u"Support"_s));
        // The gallery fetch that follows a device reading must never reach the
        // internet: a loopback port nobody listens on answers at once.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        ServiceBase::setThemeGallery(QUrl(u"http://127.0.0.1:%1/"_s.arg(port)));
    }
    void TearDown() override
    {
        // Lifts any hold a failed test left, so a discover() still waiting can return.
        m_fake->release();
        // Puts back the service addresses replaced in SetUp.
        ServiceBase::reset();
        AppFolders::setApplicationSupportOverride(QString());
        ModelTest::TearDown();
    }

    // A copy of a real iPod Video's Rockbox folder with the firmware's own config.cfg.
    QString makeDevice(const QString &name)
    {
        const QString root = m_home.filePath(name);
        DeviceFixture::copyTree(kCorpusDevice, root);
        // Removes the copied config first, since QFile::copy does not overwrite an existing file.
        QFile::remove(root + u"/.rockbox/config.cfg"_s);
        EXPECT_TRUE(QFile::copy(kFirmwareConfig, root + u"/.rockbox/config.cfg"_s));
        return root;
    }

    // The record the discovery gives for a mounted disk.
    static Device volume(const QString &root)
    {
        Device device = Device::inspect(root);
        device.isVolume = true;
        return device;
    }

    std::unique_ptr<TavoModel> makeSteeredModel()
    {
        // The lambda keeps its own shared_ptr copy, so the fake outlives the fixture member if a
        // discovery is still running.
        std::shared_ptr<FakeDiscovery> fake = m_fake;
        return std::make_unique<TavoModel>([fake] { return fake->discover(); }, false);
    }

    // A model steered by the discovery, which finds `mounted`, and following
    // the mount table `monitor` reads.
    std::unique_ptr<TavoModel> makeMountedModel(const QList<Device> &mounted, MountMonitor &monitor)
    {
        m_fake->report(mounted);
        auto model = makeSteeredModel();
        model->observeMounts(&monitor);
        return model;
    }

    // The discovery and the mount table alike now find `mounted`.
    void remount(MountMonitor &monitor, const QList<Device> &mounted)
    {
        m_fake->report(mounted);
        // The discovery's answer is set before the mount table changes, so the refresh that change
        // triggers finds the new list.
        monitor.update(mountTable(mounted));
    }

    // Builds mountinfo-style lines: a root ext4 entry, then one vfat entry per device at its root
    // with ids from 50 up, so two devices get 50 and 51; the trailing rw is what the read-only
    // test swaps for ro.
    static QByteArray mountTable(const QList<Device> &devices)
    {
        QByteArray table = "28 1 8:2 / / rw - ext4 /dev/sda2 rw\n";
        int id = 50;
        for (const Device &d : devices)
            table += QByteArray::number(id++) + " 28 8:17 / " + QFile::encodeName(d.root) + " rw - vfat /dev/sdb1 rw\n";
        return table;
    }

    QTemporaryDir m_home;
    std::shared_ptr<FakeDiscovery> m_fake = std::make_shared<FakeDiscovery>();
};

// --- discovery ---

TEST_F(DevicesTest, TwoDevicesChooseNoneAndTheOneLeftIsAdoptedAfterAnUnmount)
{
    const Device one = volume(makeDevice(u"ONE"_s));
    const Device two = volume(makeDevice(u"TWO"_s));
    MountMonitor monitor(mountTable({one, two}));
    auto model = makeMountedModel({one, two}, monitor);
    ASSERT_TRUE(settle(*model));
    // Two volumes found: both are listed but neither is adopted, and no themes are read.
    EXPECT_EQ(model->devices(), (QList<Device>{one, two}));
    EXPECT_FALSE(model->device().has_value());
    EXPECT_TRUE(model->themes().isEmpty());

    remount(monitor, {two});
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->devices(), QList<Device>{two});
    // Once only one volume is left, it is adopted and its four corpus themes are read.
    EXPECT_EQ(model->device(), two);
    EXPECT_EQ(model->themes().size(), 4);
}

TEST_F(DevicesTest, AVanishedVolumeIsDisconnectedAndAnotherAdoptedOnlyAtTheNextRefresh)
{
    const Device one = volume(makeDevice(u"ONE"_s));
    const Device two = volume(makeDevice(u"TWO"_s));
    m_fake->report({one});
    auto model = makeSteeredModel();
    ASSERT_TRUE(settle(*model));
    ASSERT_EQ(model->device(), one);

    // The same root found again: the device is the fresh record.
    Device fuller = one;
    // Same root, another free-space figure: a record unequal to the first, so the check below
    // shows the model keeps the fresh one.
    fuller.available = one.available / 2;
    m_fake->report({fuller});
    model->refresh();
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->device(), fuller);

    m_fake->report({two});
    model->refresh();
    ASSERT_TRUE(settle(*model));
    // The current volume is gone: the model disconnects and lists the other volume but does not
    // adopt it in the same refresh.
    EXPECT_FALSE(model->device().has_value());
    EXPECT_EQ(model->status(), kDisconnected);
    EXPECT_EQ(model->devices(), QList<Device>{two});
    EXPECT_TRUE(model->themes().isEmpty());

    model->refresh();
    ASSERT_TRUE(settle(*model));
    // The next refresh adopts the only volume left.
    EXPECT_EQ(model->device(), two);
}

TEST_F(DevicesTest, UnmountingTheCurrentDeviceDisconnectsItAndClearsItsLists)
{
    const QString root = makeDevice(u"IPOD"_s);
    // An empty playlist file, so the playlist list is non-empty before the unmount.
    writeFile(root + u"/Playlists/lista.m3u"_s);
    const Device ipod = volume(root);
    MountMonitor monitor(mountTable({ipod}));
    auto model = makeMountedModel({ipod}, monitor);
    ASSERT_TRUE(settle(*model));
    ASSERT_EQ(model->device(), ipod);
    ASSERT_FALSE(model->themes().isEmpty());
    ASSERT_FALSE(model->playlists().isEmpty());
    ASSERT_FALSE(model->deviceInfo().isEmpty());

    // A device track, with its selection and transfer record, all of which the unmount must clear.
    const Track onDevice{QUuid::createUuid(), root + u"/Music/a.mp3"_s, u"a"_s, u"b"_s, u"c"_s};
    model->setDeviceTracks({onDevice});
    model->setSelectedOnDevice({onDevice.id});
    model->setTransferred({onDevice.url});
    model->setLibraryOnDevice(true);
    const TavoModel::ThemePreviewMap previews = model->themePreviews();
    const QString previewStatus = model->themePreviewStatus();
    const QStringList backups = model->backups();

    remount(monitor, {});
    // The disconnect comes first, before any rediscovery.
    EXPECT_FALSE(model->device().has_value());
    EXPECT_EQ(model->status(), kDisconnected);
    // The rediscovery that follows must not bring anything back.
    ASSERT_TRUE(settle(*model));

    EXPECT_FALSE(model->device().has_value());
    EXPECT_EQ(model->status(), kDisconnected);
    EXPECT_TRUE(model->devices().isEmpty());
    EXPECT_TRUE(model->deviceTracks().isEmpty());
    EXPECT_TRUE(model->selectedOnDevice().isEmpty());
    EXPECT_TRUE(model->transferred().isEmpty());
    EXPECT_TRUE(model->themes().isEmpty());
    EXPECT_TRUE(model->playlists().isEmpty());
    EXPECT_TRUE(model->deviceInfo().isEmpty());
    EXPECT_TRUE(model->deviceConfig().isEmpty());
    EXPECT_TRUE(model->themeSettings().isEmpty());
    // Kept: the previews, their status, the side shown and the backups.
    EXPECT_EQ(model->themePreviews(), previews);
    EXPECT_EQ(model->themePreviewStatus(), previewStatus);
    EXPECT_TRUE(model->libraryOnDevice());
    EXPECT_EQ(model->backups(), backups);
    EXPECT_FALSE(model->playback()->playing());
}

TEST_F(DevicesTest, UnmountingAnotherVolumeKeepsTheCurrentOne)
{
    const Device ipod = volume(makeDevice(u"IPOD"_s));
    m_fake->report({ipod});
    auto model = makeSteeredModel();
    ASSERT_TRUE(settle(*model));
    ASSERT_EQ(model->device(), ipod);

    Device other = ipod;
    // A second mount with another root; its removal must not touch the current device.
    other.root = m_home.filePath(u"PENDRIVE"_s);
    MountMonitor monitor(mountTable({ipod, other}));
    model->observeMounts(&monitor);
    // A sentinel status proving the unrelated unmount reports nothing.
    model->setStatus(u"bez zmian"_s);
    monitor.update(mountTable({ipod}));
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->device(), ipod);
    EXPECT_EQ(model->status(), u"bez zmian"_s);
    EXPECT_EQ(model->themes().size(), 4);
}

TEST_F(DevicesTest, AChosenTestFolderStaysCurrentWhateverIsFound)
{
    const QString folder = makeDevice(u"Folder testowy"_s);
    const Device ipod = volume(makeDevice(u"IPOD"_s));
    auto model = makeSteeredModel();
    ASSERT_TRUE(settle(*model));
    model->setFolderChooser([&](const QString &, const QString &) { return std::optional<QString>(folder); });
    model->chooseDevice();
    ASSERT_TRUE(settle(*model));
    ASSERT_TRUE(model->device().has_value());
    EXPECT_EQ(model->device()->root, folder);
    EXPECT_FALSE(model->device()->isVolume);

    // Found lists with one volume, none, and a duplicate; devices() mirrors each exactly,
    // duplicate included, while the chosen folder stays current.
    for (const QList<Device> &found : {QList<Device>{ipod}, QList<Device>{}, QList<Device>{ipod, ipod}}) {
        m_fake->report(found);
        model->refresh();
        ASSERT_TRUE(settle(*model));
        EXPECT_EQ(model->devices(), found);
        ASSERT_TRUE(model->device().has_value());
        EXPECT_EQ(model->device()->root, folder);
        EXPECT_EQ(model->themes().size(), 4);
    }
}

// A test folder is looked at again at every refresh: one still there stays
// current; one renamed, deleted or no longer Rockbox since it was chosen is let go.
TEST_F(DevicesTest, ARefreshLetsGoOfATestFolderThatVanished)
{
    struct Case {
        const char *what;
        std::function<void(const QString &)> vanish;
    };
    const QList<Case> cases = {
        {"renamed", [](const QString &folder) { ASSERT_TRUE(QDir().rename(folder, folder + u" (stary)"_s)); }},
        {"deleted", [](const QString &folder) { ASSERT_TRUE(QDir(folder).removeRecursively()); }},
        {"no longer Rockbox",
         [](const QString &folder) { ASSERT_TRUE(QDir(folder + u"/.rockbox"_s).removeRecursively()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = makeDevice(u"Folder "_s + QString::fromUtf8(c.what));
        auto model = makeSteeredModel();
        ASSERT_TRUE(settle(*model));
        // Captures `folder` by reference; the chooser is used only inside this loop body, where it
        // lives.
        model->setFolderChooser([&](const QString &, const QString &) { return std::optional<QString>(folder); });
        model->chooseDevice();
        ASSERT_TRUE(settle(*model));
        ASSERT_TRUE(model->device().has_value());

        // Still there: the same folder stays.
        model->refresh();
        ASSERT_TRUE(settle(*model));
        ASSERT_TRUE(model->device().has_value());
        EXPECT_EQ(model->device()->root, folder);
        EXPECT_FALSE(model->device()->isVolume);
        EXPECT_EQ(model->themes().size(), 4);

        c.vanish(folder);
        model->refresh();
        ASSERT_TRUE(settle(*model));
        EXPECT_FALSE(model->device().has_value());
        EXPECT_EQ(model->status(), kDisconnected);
        EXPECT_TRUE(model->themes().isEmpty());
        EXPECT_TRUE(model->deviceInfo().isEmpty());
    }
}

TEST_F(DevicesTest, RefreshDuringADiscoveryChangesNothing)
{
    auto model = makeSteeredModel();
    ASSERT_TRUE(settle(*model));
    const QString backups = AppFolders::backups();
    // A backup folder that exists before the refresh, so the list shown during the discovery has
    // exactly one entry.
    QDir().mkpath(backups + u"/2024-05-01_10-00-00_AAAAAA"_s);

    m_fake->hold();
    model->refresh();
    EXPECT_TRUE(model->refreshing());
    // The backup list is read when the refresh starts, not when the discovery ends.
    EXPECT_EQ(model->backups(), QStringList{backups + u"/2024-05-01_10-00-00_AAAAAA"_s});
    // Two calls: one from the model's construction and one from this refresh, now held.
    ASSERT_TRUE(waitFor([&] { return m_fake->calls() == 2; }));

    QDir().mkpath(backups + u"/2024-06-01_10-00-00_BBBBBB"_s);
    // A refresh while one is running is ignored: no new discovery call, and the new backup folder
    // is not listed.
    model->refresh();
    spin(100);
    EXPECT_EQ(m_fake->calls(), 2);
    EXPECT_TRUE(model->refreshing());
    EXPECT_EQ(model->backups(), QStringList{backups + u"/2024-05-01_10-00-00_AAAAAA"_s});

    m_fake->release();
    ASSERT_TRUE(settle(*model));
    EXPECT_FALSE(model->refreshing());
    model->refresh();
    // Once idle, a refresh re-reads the backups straight away, listing both folders before the
    // discovery returns.
    EXPECT_EQ(model->backups().size(), 2);
    ASSERT_TRUE(settle(*model));
}

TEST_F(DevicesTest, ADiskMountedWhileADiscoveryRunsIsFoundAfterIt)
{
    // A discovery reads the mount table first and then looks at each disk, which
    // takes seconds while an iPod's hard disk spins up. A second disk mounted in
    // that time is not in what it found, and the refresh its mount asks for
    // must still come.
    const Device one = volume(makeDevice(u"ONE"_s));
    const Device two = volume(makeDevice(u"TWO"_s));
    struct Table {
        std::mutex mutex;
        std::condition_variable wake;
        QList<Device> mounted;
        bool held = false;
        int calls = 0;
    };
    auto table = std::make_shared<Table>();
    MountMonitor monitor(mountTable({}));
    // Unlike FakeDiscovery, this discovery copies the mounted list before waiting, so a mount that
    // lands during the hold is missing from its result.
    TavoModel model([table] {
        std::unique_lock lock(table->mutex);
        ++table->calls;
        const QList<Device> found = table->mounted; // the mount table as it stood
        table->wake.wait(lock, [&] { return !table->held; });
        return found;
    }, false);
    model.observeMounts(&monitor);
    ASSERT_TRUE(settle(model));

    {
        std::lock_guard lock(table->mutex);
        table->mounted = {one};
        table->held = true;
    }
    // The first mount starts discovery number two, which takes the one-disk list and then waits.
    monitor.update(mountTable({one}));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(table->mutex);
        return table->calls == 2;
    }));
    {
        std::lock_guard lock(table->mutex);
        table->mounted = {one, two};
    }
    // The second mount comes while that discovery is held; the model must queue another refresh
    // instead of dropping the request.
    monitor.update(mountTable({one, two}));
    {
        std::lock_guard lock(table->mutex);
        table->held = false;
    }
    table->wake.notify_all();

    ASSERT_TRUE(settle(model));
    EXPECT_EQ(model.devices(), (QList<Device>{one, two}));
    // Both volumes are listed, and the first, adopted while it was alone, stays current.
    EXPECT_EQ(model.device(), one);
}

TEST_F(DevicesTest, ADeviceMadeReadOnlyWhereItStandsHasItsFactsReadAgain)
{
    // The kernel remounts a FAT disk with errors read-only: the device stays,
    // but what the device page says of it ("Dostęp") must follow.
    const Device ipod = volume(makeDevice(u"IPOD"_s));
    MountMonitor monitor(mountTable({ipod}));
    auto model = makeMountedModel({ipod}, monitor);
    ASSERT_TRUE(settle(*model));
    ASSERT_EQ(model->device(), ipod);
    // The volume facts are read after adoption in the background, so the test waits for them
    // before changing the mount.
    ASSERT_TRUE(waitFor([&] { return model->deviceVolume().has_value(); }));

    QSignalSpy facts(model.get(), &TavoModel::deviceVolumeChanged);
    QByteArray readOnly = mountTable({ipod});
    // Only the mount option changes, from rw to ro; the device itself stays the same.
    readOnly.replace("vfat /dev/sdb1 rw\n", "vfat /dev/sdb1 ro\n");
    monitor.update(readOnly);
    // The facts are read again, shown by at least one deviceVolumeChanged signal.
    EXPECT_TRUE(waitFor([&] { return facts.size() >= 1; }));
    EXPECT_EQ(model->device(), ipod);
    ASSERT_TRUE(settle(*model));
}

TEST_F(DevicesTest, TheWatchdogSpeaksOnlyAfterItsDelay)
{
    auto model = makeSteeredModel();
    ASSERT_TRUE(settle(*model));
    model->setWatchdogDelay(300);

    // A discovery that comes back in time never shows it.
    model->setStatus(u"na początku"_s);
    model->refresh();
    ASSERT_TRUE(settle(*model));
    // Waits twice the 300 ms delay after a prompt discovery, proving its watchdog never speaks
    // late.
    spin(600);
    EXPECT_EQ(model->status(), u"na początku"_s);

    // One that hangs shows it once the delay has passed, and it stays. The
    // delay is longer here, so that a busy machine's late turn of the event
    // loop cannot pass it before the look below.
    model->setWatchdogDelay(1'500);
    m_fake->hold();
    model->refresh();
    spin(50);
    EXPECT_EQ(model->status(), u"na początku"_s);
    // The hung discovery's message appears within 5 s, well after the 1.5 s delay.
    ASSERT_TRUE(waitFor([&] { return model->status() == kWatchdog; }, 5'000));
    m_fake->release();
    ASSERT_TRUE(settle(*model));
    // The watchdog's message stays after the discovery finally returns.
    EXPECT_EQ(model->status(), kWatchdog);
}

TEST_F(DevicesTest, TheWatchdogOfAnEarlierDiscoveryStaysSilent)
{
    auto model = makeSteeredModel();
    ASSERT_TRUE(settle(*model));
    model->setWatchdogDelay(1'000);
    model->setStatus(u"na początku"_s);

    // A discovery that answers at once; a second one starts half a delay later and hangs.
    QElapsedTimer clock;
    clock.start();
    model->refresh();
    ASSERT_TRUE(settle(*model));
    // The second refresh starts at least 500 ms in, so its own watchdog can fire no sooner than
    // 1500 ms.
    ASSERT_TRUE(waitFor([&] { return clock.elapsed() >= 500; }));
    m_fake->hold();
    model->refresh();

    // When the first one's delay is over, the second has run only half of its own:
    // the first discovery answered in time, and the second may still do so.
    ASSERT_TRUE(waitFor([&] { return clock.elapsed() >= 1'250; }));
    // At 1250 ms the first refresh's 1000 ms timer would already have spoken had it not been
    // dropped when that discovery answered.
    EXPECT_EQ(model->status(), u"na początku"_s);
    ASSERT_TRUE(waitFor([&] { return model->status() == kWatchdog; }, 5'000));
    // The message comes from the second refresh's own timer, about 1500 ms in; 1450 leaves room
    // for timer jitter.
    EXPECT_GE(clock.elapsed(), 1'450);
    m_fake->release();
    ASSERT_TRUE(settle(*model));
}

TEST_F(DevicesTest, AFailingDiscoveryFindsNothingAndEndsTheRefresh)
{
    // A discovery that throws ends the refresh with nothing found instead of leaving it running.
    TavoModel model([]() -> QList<Device> { throw std::runtime_error("no mount table"); }, false);
    ASSERT_TRUE(settle(model));
    EXPECT_FALSE(model.refreshing());
    EXPECT_TRUE(model.devices().isEmpty());
}

// --- choosing a device ---

TEST_F(DevicesTest, ChoosingAFolderSelectsItOrShowsTheRefusal)
{
    const QString folder = makeDevice(u"IPOD"_s);
    const QString plain = m_home.filePath(u"Zwykły folder"_s);
    QDir().mkpath(plain);
    auto model = makeSteeredModel();
    ASSERT_TRUE(settle(*model));

    QStringList asked;
    std::optional<QString> answer;
    // Records the prompt and message the chooser was opened with and returns the current answer.
    model->setFolderChooser([&](const QString &prompt, const QString &message) {
        asked = {prompt, message};
        return answer;
    });

    // Cancelled: nothing happens.
    model->chooseDevice();
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(asked, (QStringList{u"Wybierz"_s, u"Wybierz dysk iPoda lub folder testowy zawierający .rockbox."_s}));
    EXPECT_FALSE(model->device().has_value());
    // A cancelled chooser leaves no device and the model's starting status.
    EXPECT_EQ(model->status(), u"Gotowy na Twoją muzykę"_s);

    answer = folder;
    model->chooseDevice();
    ASSERT_TRUE(settle(*model));
    ASSERT_TRUE(model->device().has_value());
    EXPECT_EQ(model->device()->root, folder);
    // The status names the chosen folder by its last path component.
    EXPECT_EQ(model->status(), u"Wybrano: IPOD"_s);
    EXPECT_FALSE(model->alert().has_value());
    // The corpus device's profile is recognised as the video profile.
    EXPECT_EQ(model->deviceProfile().id, u"video"_s);

    answer = plain;
    model->setStatus(u"poprzedni"_s);
    model->chooseDevice();
    ASSERT_TRUE(settle(*model));
    // A folder without .rockbox is refused in the alert, while the previous device and status
    // stay.
    EXPECT_EQ(model->alert(), u"Ten folder nie zawiera katalogu .rockbox."_s);
    ASSERT_TRUE(model->device().has_value());
    EXPECT_EQ(model->device()->root, folder);
    EXPECT_EQ(model->status(), u"poprzedni"_s);
}

TEST_F(DevicesTest, SelectingAnotherRootForgetsWhatBelongedToThePreviousDevice)
{
    const Device first = Device::inspect(makeDevice(u"FIRST"_s));
    const Device second = Device::inspect(makeDevice(u"SECOND"_s));
    auto model = makeSteeredModel();
    ASSERT_TRUE(settle(*model));
    model->select(first);
    ASSERT_TRUE(settle(*model));

    const Track track{QUuid::createUuid(), first.root + u"/Music/a.mp3"_s, u"a"_s, u"b"_s, u"c"_s};
    const ThemePreview own{QUrl(u"file:///zrzut.png"_s), std::nullopt, u"Twój zrzut"_s, std::nullopt, std::nullopt};
    auto fill = [&] {
        model->setTransferred({track.url});
        model->setDeviceTracks({track});
        model->setSelectedOnDevice({track.id});
        model->setThemePreviews({{u"/x.cfg"_s, own}});
        // Fills every piece of state that belongs to the current device.
        model->setThemePreviewStatus(u"Podglądy katalogowe: 0."_s);
    };
    fill();
    // Selecting the same root again keeps all of it.
    model->select(first);
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->transferred(), QStringList{track.url});
    EXPECT_EQ(model->deviceTracks().size(), 1);
    EXPECT_EQ(model->selectedOnDevice().size(), 1);
    EXPECT_TRUE(model->themePreviews().contains(u"/x.cfg"_s));
    EXPECT_EQ(model->themePreviewStatus(), u"Podglądy katalogowe: 0."_s);

    model->select(second);
    // Selecting another root clears it at once, before any background reading ends.
    EXPECT_TRUE(model->transferred().isEmpty());
    EXPECT_TRUE(model->deviceTracks().isEmpty());
    EXPECT_TRUE(model->selectedOnDevice().isEmpty());
    EXPECT_FALSE(model->themePreviews().contains(u"/x.cfg"_s));
    EXPECT_TRUE(model->themePreviewStatus().isEmpty());
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->device(), second);
    ASSERT_EQ(model->themes().size(), 4);
    EXPECT_TRUE(model->themes().first().url.startsWith(second.root));
}

// --- the device's content ---

TEST_F(DevicesTest, ContentIsReadAndOrdered)
{
    const QString root = makeDevice(u"IPOD"_s);
    // Of these six names only four are playlists: the extension is matched in any letter case, and
    // notatki.txt and a bare file named m3u are left out.
    for (const QString &name : {u"b.m3u"_s, u"A.M3U8"_s, u".ukryta.m3u"_s, u"Zeta.m3u"_s, u"notatki.txt"_s, u"m3u"_s})
        writeFile(root + u"/Playlists/"_s + name);
    const Device ipod = volume(root);
    m_fake->report({ipod});

    // A preview already known for a theme is not replaced by the device's own picture.
    const QString iClassic = root + u"/.rockbox/themes/iClassic.cfg"_s;
    const ThemePreview own{QUrl(u"file:///moj.png"_s), std::nullopt, u"Twój zrzut"_s, std::nullopt, std::nullopt};
    auto model = makeSteeredModel();
    // The preview is set before the first reading, which must not replace it with the device's own
    // picture.
    model->setThemePreviews({{iClassic, own}});
    ASSERT_TRUE(settle(*model));
    ASSERT_EQ(model->device(), ipod);

    QStringList themeNames;
    for (const Theme &theme : model->themes())
        themeNames.append(paths::lastComponent(theme.url));
    // Themes come back sorted by file name.
    EXPECT_EQ(themeNames, (QStringList{u"cabbiev2.cfg"_s, u"iClassic.cfg"_s, u"rockbox_default_icons.cfg"_s,
                                       u"rockbox_failsafe.cfg"_s}));
    EXPECT_EQ(model->themeSettings().size(), 4);
    EXPECT_EQ(model->themeSettings().value(iClassic).value(u"sbs"_s), u"/.rockbox/wps/iClassic.sbs"_s);
    EXPECT_EQ(model->themePreviews().value(iClassic), own);
    EXPECT_EQ(model->deviceInfo().value(u"Target"_s), u"ipodvideo"_s);
    EXPECT_EQ(model->deviceConfig().value(u"database scan paths"_s), u"/Music"_s);
    EXPECT_EQ(model->deviceConfig().value(u"qs top"_s), u"brightness"_s);
    // Plain order: the dot, then capitals, then small letters.
    EXPECT_EQ(model->playlists(), (QStringList{root + u"/Playlists/.ukryta.m3u"_s, root + u"/Playlists/A.M3U8"_s,
                                               root + u"/Playlists/Zeta.m3u"_s, root + u"/Playlists/b.m3u"_s}));
    // The firmware's settings name no theme screen.
    EXPECT_FALSE(model->configuredTheme().has_value());
    EXPECT_EQ(model->deviceProfile().id, u"video"_s);

    // Settings naming iClassic's screens select it.
    writeFile(root + u"/.rockbox/config.cfg"_s, "wps: /.rockbox/wps/iClassic.wps\nsbs: /.rockbox/wps/iClassic.sbs\n");
    model->loadDeviceContent();
    ASSERT_TRUE(settle(*model));
    ASSERT_TRUE(model->configuredTheme().has_value());
    EXPECT_EQ(model->configuredTheme()->url, iClassic);
}

// A device used with a Mac holds "._Mix.m3u8" beside each playlist it
// touched: AppleDouble data, no playlist. A file of such a name with other
// content is the user's own and is listed.
TEST_F(DevicesTest, AppleDoubleFilesAreNoPlaylists)
{
    const QString root = makeDevice(u"IPOD"_s);
    writeFile(root + u"/Playlists/Mix.m3u8"_s, "#EXTM3U\n/Music/a.mp3\n");
    // These two "._" files begin with the same leading bytes and are dropped; the third "._" file
    // holds a plain path line and is kept.
    writeFile(root + u"/Playlists/._Mix.m3u8"_s, QByteArray("\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X", 16));
    writeFile(root + u"/Playlists/._Droga.M3U"_s, QByteArray("\x00\x05\x16\x07", 4));
    writeFile(root + u"/Playlists/._własna.m3u"_s, "/Music/b.mp3\n");
    const Device ipod = volume(root);
    m_fake->report({ipod});
    auto model = makeSteeredModel();
    ASSERT_TRUE(settle(*model));
    ASSERT_EQ(model->device(), ipod);
    // ._własna.m3u sorts before Mix.m3u8 because '.' comes before 'M' in plain order.
    EXPECT_EQ(model->playlists(), (QStringList{root + u"/Playlists/._własna.m3u"_s, root + u"/Playlists/Mix.m3u8"_s}));
}

TEST_F(DevicesTest, AReadingForADeviceNoLongerCurrentIsDropped)
{
    const Device first = volume(makeDevice(u"FIRST"_s));
    // A folder holding only an empty .rockbox, so a reading of it finds no themes and no info.
    QDir().mkpath(m_home.filePath(u"EMPTY/.rockbox"_s));
    const Device empty = volume(m_home.filePath(u"EMPTY"_s));
    auto model = makeSteeredModel();
    MountMonitor monitor(mountTable({first}));
    model->observeMounts(&monitor);
    ASSERT_TRUE(settle(*model));

    // The device goes while its reading is under way.
    model->setDevice(first);
    model->loadDeviceContent();
    monitor.update(mountTable({}));
    ASSERT_TRUE(settle(*model));
    // The result of the dropped device's reading never reaches the lists.
    EXPECT_TRUE(model->themes().isEmpty());
    EXPECT_TRUE(model->deviceInfo().isEmpty());

    // A newer reading wins over an older one, whichever ends first.
    model->select(first);
    model->select(empty);
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->device(), empty);
    EXPECT_TRUE(model->themes().isEmpty());
    EXPECT_TRUE(model->deviceInfo().isEmpty());
}

TEST_F(DevicesTest, BackupsAreListedNewestFirst)
{
    const QString backups = AppFolders::backups();
    // The .DS_Store folder is left out of the list; the dated file in the same folder is listed.
    for (const QString &name : {u"2024-05-20_08-00-00_AAAAAA"_s, u"2024-06-02_08-00-00_BBBBBB"_s, u".DS_Store"_s,
                                u"2023-12-31_23-59-59_CCCCCC"_s})
        QDir().mkpath(backups + u'/' + name);
    writeFile(backups + u"/2024-06-01_notatka.txt"_s);

    auto model = makeSteeredModel();
    // The list is read when the model is built, newest first by name: 06-02, then 06-01, 05-20 and
    // 2023-12-31.
    EXPECT_EQ(model->backups(),
              (QStringList{backups + u"/2024-06-02_08-00-00_BBBBBB"_s, backups + u"/2024-06-01_notatka.txt"_s,
                           backups + u"/2024-05-20_08-00-00_AAAAAA"_s, backups + u"/2023-12-31_23-59-59_CCCCCC"_s}));
    ASSERT_TRUE(settle(*model));

    // A missing folder lists nothing.
    QDir(backups).removeRecursively();
    model->refresh();
    // A missing backups folder gives an empty list instead of an error.
    EXPECT_TRUE(model->backups().isEmpty());
    ASSERT_TRUE(settle(*model));
}

// --- the device's music ---

TEST_F(DevicesTest, ScanDeviceMusicReadsTheMusicFoldersOnly)
{
    const QString root = makeDevice(u"IPOD"_s);
    const QStringList read = {root + u"/Music/Kult/Spokojnie/01.mp3"_s, root + u"/Playlists/wolny.flac"_s,
                              root + u"/Podcasty/odcinek.ogg"_s, root + u"/photos/x.mp3"_s};
    put(audio(u"tagged.mp3"_s), read[0]);
    put(audio(u"tagged.flac"_s), read[1]);
    put(audio(u"vorbis.ogg"_s), read[2]);
    // A file is put in each excluded folder; none of them may be found.
    for (const QString &skipped : DeviceContentReader::excludedMusicFolders())
        put(audio(u"tagged.mp3"_s), root + u'/' + skipped + u"/x.mp3"_s);
    // Hidden folders, the firmware folder included, are skipped.
    put(audio(u"tagged.mp3"_s), root + u"/.ukryty/x.mp3"_s);
    put(audio(u"tagged.mp3"_s), root + u"/.rockbox/x.mp3"_s);
    put(audio(u"tagged.mp3"_s), read[3]); // another letter case is another folder
    // A link leaving the device is never followed.
    const QString outside = m_home.filePath(u"poza"_s);
    put(audio(u"tagged.mp3"_s), outside + u"/x.mp3"_s);
    // A symbolic link from the device to a folder outside it.
    ASSERT_TRUE(QFile::link(outside, root + u"/Dowiazanie"_s));

    auto model = makeSteeredModel();
    ASSERT_TRUE(settle(*model));
    model->scanDeviceMusic(); // no device: nothing
    EXPECT_FALSE(model->busy());
    EXPECT_FALSE(model->libraryOnDevice());

    model->select(Device::inspect(root));
    ASSERT_TRUE(settle(*model));
    const Track stale{QUuid::createUuid(), root + u"/Music/stary.mp3"_s, u"a"_s, u"b"_s, u"c"_s};
    model->setDeviceTracks({stale});
    model->setSelectedOnDevice({stale.id});
    // The scan switches to the device side and clears its selection at once, before any track is
    // read.
    model->scanDeviceMusic();
    EXPECT_TRUE(model->libraryOnDevice());
    EXPECT_TRUE(model->selectedOnDevice().isEmpty());
    ASSERT_TRUE(waitUntilIdle(*model));

    QStringList found;
    for (const Track &t : model->deviceTracks())
        found.append(t.url);
    EXPECT_THAT(found, UnorderedElementsAreArray(read.begin(), read.end()))
        << found.join(u'\n').toStdString();
    // The computer's track list is left untouched.
    EXPECT_TRUE(model->tracks().isEmpty());
    ASSERT_TRUE(settle(*model));
}

TEST_F(DevicesTest, ScanOfADeviceWithoutMusicFoldersEmptiesTheDeviceSide)
{
    const Device bare = Device::inspect(makeDevice(u"IPOD"_s));
    auto model = makeSteeredModel();
    ASSERT_TRUE(settle(*model));
    model->select(bare);
    ASSERT_TRUE(settle(*model));
    // A stale track that the empty scan result must replace.
    model->setDeviceTracks({Track{QUuid::createUuid(), bare.root + u"/a.mp3"_s, u"a"_s, u"b"_s, u"c"_s}});
    model->scanDeviceMusic();
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_TRUE(model->deviceTracks().isEmpty());
    EXPECT_TRUE(model->libraryOnDevice());

    // While another operation runs, the scan does nothing.
    model->setLibraryOnDevice(false);
    // A preset busy flag makes the scan refuse without switching sides.
    model->setBusy(true);
    model->scanDeviceMusic();
    EXPECT_FALSE(model->libraryOnDevice());
    model->setBusy(false);
}

TEST_F(DevicesTest, MusicReadForADeviceNoLongerCurrentIsDropped)
{
    const QString root = makeDevice(u"IPOD"_s);
    // Twenty files make the scan long enough to still be busy when the device changes; names run
    // 00 to 19, zero-padded.
    for (int i = 0; i < 20; ++i)
        put(audio(u"tagged.mp3"_s), root + u"/Music/A/%1.mp3"_s.arg(i, 2, 10, QChar(u'0')));
    const Device other = Device::inspect(makeDevice(u"INNY"_s));
    auto model = makeSteeredModel();
    ASSERT_TRUE(settle(*model));
    model->select(Device::inspect(root));
    ASSERT_TRUE(settle(*model));

    model->scanDeviceMusic();
    ASSERT_TRUE(model->busy());
    // Another device is chosen while the scan is running.
    model->select(other);
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_TRUE(model->deviceTracks().isEmpty());
    // Nor does its progress reach the status line.
    EXPECT_FALSE(model->status().startsWith(u"Odczytuję utwory"_s)) << model->status().toStdString();
    ASSERT_TRUE(settle(*model));

    // Read for the device still current, the tracks arrive.
    model->select(Device::inspect(root));
    model->scanDeviceMusic();
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_EQ(model->deviceTracks().size(), 20);
    ASSERT_TRUE(settle(*model));
}

} // namespace

// The partial files an interrupted write left anywhere on the device go once
// each time it becomes current (chosen, found, or back after an unmount), in
// the background; a device without any is said nothing of.
TEST_F(DevicesTest, LeftOverPartialFilesGoEachTimeTheDeviceBecomesCurrent)
{
    // The start of the cleanup status; the text after it is not checked.
    const QString removed = u"Usunięto niedokończone pliki przerwanego wgrywania (zwolniono "_s;
    const QString stale = u".vontaro-0A1B2C3D-0000-4000-8000-00000000000F.partial"_s;
    const QString root = makeDevice(u"IPOD"_s);
    // Stale partial files planted at several depths, including inside the firmware folder and a
    // nested theme folder.
    const QStringList planted{root + u"/Music/Artist/Album/"_s + stale, root + u"/Playlists/"_s + stale,
                              root + u"/.rockbox/themes/"_s + stale, root + u"/.rockbox/wps/Night/"_s + stale};
    // 300,000 bytes per file, so the cleanup has space to free.
    const QByteArray track(300'000, 'x');
    for (const QString &path : planted)
        writeFile(path, track);
    const Device ipod = volume(root);
    MountMonitor monitor(mountTable({ipod}));
    auto model = makeMountedModel({ipod}, monitor);
    ASSERT_TRUE(settle(*model));
    ASSERT_EQ(model->device(), ipod);
    for (const QString &path : planted)
        EXPECT_FALSE(QFileInfo::exists(path)) << qPrintable(path);
    EXPECT_TRUE(model->status().startsWith(removed)) << qPrintable(model->status());
    // Only the partial files go; the folders that held them stay.
    EXPECT_TRUE(QFileInfo::exists(root + u"/Music/Artist/Album"_s));

    // A refresh of the same device does not look again…
    writeFile(planted.first(), track);
    model->setStatus(u"Gotowy"_s);
    model->refresh();
    ASSERT_TRUE(settle(*model));
    EXPECT_TRUE(QFileInfo::exists(planted.first()));
    EXPECT_EQ(model->status(), u"Gotowy"_s);

    // …but the device coming back after an unmount does.
    remount(monitor, {});
    ASSERT_TRUE(settle(*model));
    ASSERT_FALSE(model->device().has_value());
    // The same device coming back after an unmount counts as newly current, so the new file is
    // removed.
    remount(monitor, {ipod});
    ASSERT_TRUE(settle(*model));
    ASSERT_EQ(model->device(), ipod);
    EXPECT_FALSE(QFileInfo::exists(planted.first()));
    EXPECT_TRUE(model->status().startsWith(removed)) << qPrintable(model->status());

    // Chosen again with nothing left behind: nothing is said.
    model->setStatus(u"Gotowy"_s);
    remount(monitor, {});
    ASSERT_TRUE(settle(*model));
    model->select(Device::inspect(root));
    ASSERT_TRUE(settle(*model));
    // With nothing left to remove, no cleanup status is shown, so the disconnect status set by the
    // unmount above remains.
    EXPECT_EQ(model->status(), u"iPod został odłączony"_s);
}
