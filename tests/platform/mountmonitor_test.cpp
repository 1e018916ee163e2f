/*
 * Drives MountMonitor with hand-written mount tables in the /proc/self/mountinfo line layout. The
 * static compare() is checked for mounted, unmounted and changed disk volumes. A monitor built
 * from a table is then fed later tables through update(), and the tests record the signals it
 * emits. The last test builds a default monitor and expects it to watch the process's own table.
 */
#include "platform/mountmonitor.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// sysfs at /sys and the ext4 root; of these, only "/" is listed among the volumes.
const QByteArray kSystem = "22 28 0:21 / /sys rw - sysfs sysfs rw\n"
                           "28 1 8:2 / / rw - ext4 /dev/sda2 rw\n";
const QByteArray kIpod = "50 28 8:17 / /media/ala/IPOD rw - vfat /dev/sdb1 rw\n";
// The mount point's \040 is mountinfo's octal escape for a space and must come out as "My Nano".
const QByteArray kNano = "51 28 8:33 / /media/ala/My\\040Nano rw - vfat /dev/sdc1 rw\n";
// The same mount point, mounted again (another mount id) between two readings.
const QByteArray kIpodAgain = "57 28 8:17 / /media/ala/IPOD rw - vfat /dev/sdb1 rw\n";
// tmpfs and nfs4 entries give no events on appearing or vanishing.
const QByteArray kTmpfs = "60 28 0:70 / /media/ala/scratch rw - tmpfs tmpfs rw\n";
const QByteArray kNetwork = "61 28 0:71 / /media/ala/nas rw - nfs4 nas:/x rw\n";

// Logs mounted paths prefixed "+" and unmounted ones prefixed "-", in emission order.
struct Recorder {
    explicit Recorder(MountMonitor &monitor)
    {
        QObject::connect(&monitor, &MountMonitor::mounted, [this](const QString &p) { events.append(u"+"_s + p); });
        QObject::connect(&monitor, &MountMonitor::unmounted, [this](const QString &p) { events.append(u"-"_s + p); });
    }
    // Returns the events so far and leaves the log empty for the next step.
    QStringList take() { return std::exchange(events, {}); }
    QStringList events;
};

TEST(MountMonitor, CompareFindsVolumesAddedAndRemoved)
{
    struct Case {
        QByteArray before;
        QByteArray after;
        QStringList unmounted;
        QStringList mounted;
    } cases[] = {
        {kSystem, kSystem + kIpod, {}, {u"/media/ala/IPOD"_s}},
        {kSystem + kIpod, kSystem, {u"/media/ala/IPOD"_s}, {}},
        {kSystem + kIpod, kSystem + kIpod, {}, {}},
        {kSystem + kIpod, kSystem + kNano, {u"/media/ala/IPOD"_s}, {u"/media/ala/My Nano"_s}},
        {kSystem, kSystem + kNano + kIpod, {}, {u"/media/ala/My Nano"_s, u"/media/ala/IPOD"_s}},
        {kSystem + kIpod, kSystem + kIpodAgain, {u"/media/ala/IPOD"_s}, {u"/media/ala/IPOD"_s}},
        // Mounts that are not disks come and go unnoticed.
        {kSystem, kSystem + kTmpfs + kNetwork, {}, {}},
        {kSystem + kTmpfs + kNetwork, kSystem, {}, {}},
        // Order of the lines alone changes nothing.
        {kSystem + kIpod + kNano, kNano + kSystem + kIpod, {}, {}},
    };
    for (const Case &c : cases) {
        // The mounted list follows the new table's order: Nano before IPOD when Nano's line comes
        // first.
        const MountMonitor::Changes changes = MountMonitor::compare(c.before, c.after);
        EXPECT_EQ(changes.unmounted, c.unmounted) << c.after.constData();
        EXPECT_EQ(changes.mounted, c.mounted) << c.after.constData();
    }
}

TEST(MountMonitor, UpdateEmitsOneSignalPerChangeAndRemembersTheTable)
{
    // A monitor given a table at construction does not watch the system's table.
    MountMonitor monitor(kSystem + kIpod);
    EXPECT_FALSE(monitor.isWatching());
    EXPECT_EQ(monitor.volumes(), (QStringList{u"/"_s, u"/media/ala/IPOD"_s}));
    Recorder recorder(monitor);

    monitor.update(kSystem + kIpod + kNano);
    EXPECT_EQ(recorder.take(), QStringList{u"+/media/ala/My Nano"_s});
    // The same table again: nothing new.
    monitor.update(kSystem + kIpod + kNano);
    EXPECT_EQ(recorder.take(), QStringList{});
    // Removals are reported before additions.
    monitor.update(kSystem + kNano + kIpodAgain);
    EXPECT_EQ(recorder.take(), (QStringList{u"-/media/ala/IPOD"_s, u"+/media/ala/IPOD"_s}));
    monitor.update(kSystem + kTmpfs);
    // Removals follow the previous table's order, and the tmpfs entry adds nothing.
    EXPECT_EQ(recorder.take(), (QStringList{u"-/media/ala/My Nano"_s, u"-/media/ala/IPOD"_s}));
    EXPECT_EQ(monitor.volumes(), QStringList{u"/"_s});
}

TEST(MountMonitor, AVolumeMadeReadOnlyWhereItStandsIsAChangeNotANewMount)
{
    // The kernel remounts a FAT disk with errors read-only: the same mount,
    // its file system's options now "ro"; a remount by hand changes the mount's own.
    const QByteArray bySystem = "50 28 8:17 / /media/ala/IPOD rw - vfat /dev/sdb1 ro\n";
    const QByteArray byHand = "50 28 8:17 / /media/ala/IPOD ro,nosuid - vfat /dev/sdb1 rw\n";
    // bySystem changes the super options after the separator; byHand changes the mount's own
    // options.
    for (const QByteArray &readOnly : {bySystem, byHand}) {
        const MountMonitor::Changes changes = MountMonitor::compare(kSystem + kIpod, kSystem + readOnly);
        EXPECT_EQ(changes.unmounted, QStringList{}) << readOnly.constData();
        EXPECT_EQ(changes.mounted, QStringList{}) << readOnly.constData();
        EXPECT_EQ(changes.changed, QStringList{u"/media/ala/IPOD"_s}) << readOnly.constData();

        MountMonitor monitor(kSystem + kIpod);
        QStringList events;
        QObject::connect(&monitor, &MountMonitor::changed, [&](const QString &p) { events.append(p); });
        Recorder recorder(monitor);
        // Going read-only emits changed once; the same table again emits nothing; going back emits
        // changed again. No mount or unmount is reported.
        monitor.update(kSystem + readOnly);
        monitor.update(kSystem + readOnly);
        monitor.update(kSystem + kIpod);
        EXPECT_EQ(events, (QStringList{u"/media/ala/IPOD"_s, u"/media/ala/IPOD"_s}));
        EXPECT_EQ(recorder.take(), QStringList{});
    }
    EXPECT_EQ(MountMonitor::compare(kSystem + kIpod + kNano, kSystem + kIpod + kNano).changed, QStringList{});
}

TEST(MountMonitor, ReceiversSeeTheNewTable)
{
    MountMonitor monitor(kSystem);
    QStringList seen;
    // volumes() already reflects the new table by the time mounted is emitted.
    QObject::connect(&monitor, &MountMonitor::mounted, [&] { seen = monitor.volumes(); });
    monitor.update(kSystem + kIpod);
    EXPECT_EQ(seen, (QStringList{u"/"_s, u"/media/ala/IPOD"_s}));
}

TEST(MountMonitor, WatchesThisProcesssTable)
{
    // A default-built monitor watches the live table and lists the same volumes as
    // volumes::mountedVolumes().
    MountMonitor monitor;
    EXPECT_TRUE(monitor.isWatching());
    EXPECT_EQ(monitor.volumes(), volumes::mountedVolumes());
}

} // namespace
