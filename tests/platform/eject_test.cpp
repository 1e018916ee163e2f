/*
 * Tests the UDisks2 ejector against a fake UDisks2 service that answers on a private D-Bus daemon.
 * The fixture starts the daemon and registers one FakeUDisks for the whole
 * /org/freedesktop/UDisks2 subtree on the "fake-udisks" connection. It then moves the fake to its
 * own thread, so calls are answered while unmountAndEject blocks the test thread. Each test builds
 * an ejector on the "ejector" connection with a fixed mount table, sets the fake's fields to
 * choose its answers, and checks either the recorded "path member" call sequence or the thrown
 * TavoError's message.
 */
#include "support/privatebus.h"
#include "platform/eject.h"

#include "platform/errors.h"
#include "support/qtprinters.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// The block object that ResolveDevice returns; the ejector is expected to call Unmount and Get on
// this path.
const QString kBlock = u"/org/freedesktop/UDisks2/block_devices/sdb1"_s;
// The drive object that Get returns; GetAll, then Eject or PowerOff, are expected on this path.
const QString kDrive = u"/org/freedesktop/UDisks2/drives/Apple_iPod_000A27001B2C3D4E"_s;
// Lines in mountinfo format. The second line's mount point writes its space as \040, so a caller's
// "/media/ala/My IPOD" only matches once that escape is undone. Its source /dev/sdb1 is what
// ResolveDevice should receive. The tmpfs line has no /dev source.
const QByteArray kTable = "28 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                          "50 28 8:17 / /media/ala/My\\040IPOD rw - vfat /dev/sdb1 rw\n"
                          "51 28 0:60 / /media/ala/scratch rw - tmpfs tmpfs rw\n";

// UDisks2 as far as ejecting needs it, answering on a private bus from its own
// thread (the ejector blocks the test's thread while it waits).
class FakeUDisks : public QDBusVirtualObject
{
public:
    // Introspection returns nothing: the fake answers purely by member name.
    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // handleMessage runs on the service thread while the test thread drains calls through
        // takeCalls, so both take this mutex.
        std::lock_guard lock(mutex);
        // Each entry is "object path, space, member", e.g. kBlock + " Unmount"; the tests compare
        // these in order.
        calls.append(message.path() + u' ' + message.member());
        const QString member = message.member();
        const QVariantList args = message.arguments();
        // Members with no branch below (Eject, PowerOff, and Unmount when neither busy nor
        // unmountError is set) get this empty success reply.
        QDBusMessage reply = message.createReply();
        if (member == u"ResolveDevice") {
            // The first argument is the a{sv} device spec; its "path" entry is kept so the test
            // can check which device node the ejector asked for.
            resolved = qdbus_cast<QVariantMap>(args.value(0).value<QDBusArgument>()).value(u"path"_s).toString();
            reply = message.createReply(QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kBlock)}));
        } else if (member == u"Unmount" && busy) {
            reply = message.createErrorReply(u"org.freedesktop.UDisks2.Error.DeviceBusy"_s,
                                             u"Error unmounting /dev/sdb1: target is busy"_s);
        } else if (member == u"Unmount" && !unmountError.isEmpty()) {
            // The error name comes from the test (NoReply or Timeout); the English message stands
            // for the bus's own text, which the ejector must not show.
            reply = message.createErrorReply(unmountError, u"Did not receive a reply."_s);
        } else if (member == u"Get") {
            // Any property Get, whatever interface or name it asks for, answers with the drive
            // path wrapped in a variant.
            reply = message.createReply(
                QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusObjectPath(kDrive)))));
        } else if (member == u"GetAll") {
            // Ejectable comes from the field and CanPowerOff is always true, so ejectable == false
            // steers the ejector to PowerOff.
            reply = message.createReply(
                QVariant::fromValue(QVariantMap{{u"Ejectable"_s, ejectable}, {u"CanPowerOff"_s, true}}));
        }
        // The reply is sent here and true is returned, which tells QtDBus the message was handled
        // and keeps it from sending its own error.
        connection.send(reply);
        return true;
    }

    // Drains the recorded calls so each comparison sees only the calls made since the last take.
    QStringList takeCalls()
    {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }

    std::mutex mutex;
    QStringList calls;
    QString resolved;
    bool busy = false;
    QString unmountError; // the error name the unmount answers with, when set
    // True by default, so the plain path ends in Eject.
    bool ejectable = true;
};

class UDisksEjectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a dbus-daemon binary the whole suite is skipped instead of failing.
        if (!bus.start())
            GTEST_SKIP() << "dbus-daemon is not installed";
        address = bus.address();

        QDBusConnection service = QDBusConnection::connectToBus(address, u"fake-udisks"_s);
        ASSERT_TRUE(service.isConnected());
        // SubPath routes Manager, block_devices and drives paths under this prefix to the one
        // fake.
        ASSERT_TRUE(service.registerVirtualObject(u"/org/freedesktop/UDisks2"_s, &fake, QDBusConnection::SubPath));
        // The well-known name makes the ejector's calls reach this connection; MissingServiceFails
        // drops it again.
        ASSERT_TRUE(service.registerService(u"org.freedesktop.UDisks2"_s));
        // Calls reach the fake in its own thread while the ejector waits in this one.
        serviceThread.start();
        fake.moveToThread(&serviceThread);
    }

    void TearDown() override
    {
        // Both named connections are closed before the service thread stops and the daemon is
        // killed.
        QDBusConnection::disconnectFromBus(u"fake-udisks"_s);
        QDBusConnection::disconnectFromBus(u"ejector"_s);
        serviceThread.quit();
        serviceThread.wait();
        bus.stop();
    }

    UDisksEjector ejector()
    {
        // The lambda replaces the real mount table with kTable. Reusing the name "ejector" hands
        // repeated calls the same open connection.
        return UDisksEjector(QDBusConnection::connectToBus(address, u"ejector"_s), [] { return kTable; });
    }

    // Returns the TavoError's message, or an empty string when nothing was thrown; any other
    // exception type propagates to the test.
    static QString failure(UDisksEjector &ejector, const QString &mountPoint)
    {
        try {
            ejector.unmountAndEject(mountPoint);
        } catch (const TavoError &error) {
            return error.message();
        }
        return {};
    }

    PrivateBus bus;
    QString address;
    QThread serviceThread;
    FakeUDisks fake;
};

TEST_F(UDisksEjectorTest, UnmountsThenEjectsTheDrive)
{
    UDisksEjector e = ejector();
    // The trailing slash still matches the mount point "/media/ala/My IPOD".
    EXPECT_NO_THROW(e.unmountAndEject(u"/media/ala/My IPOD/"_s));
    EXPECT_EQ(fake.resolved, u"/dev/sdb1"_s);
    // The order matters: resolve the device, unmount it, look up its drive, read the drive's
    // properties, then eject.
    EXPECT_EQ(fake.takeCalls(), (QStringList{
                                    u"/org/freedesktop/UDisks2/Manager ResolveDevice"_s,
                                    kBlock + u" Unmount"_s,
                                    kBlock + u" Get"_s,
                                    kDrive + u" GetAll"_s,
                                    kDrive + u" Eject"_s,
                                }));
}

TEST_F(UDisksEjectorTest, PowersOffADriveThatCannotEject)
{
    fake.ejectable = false;
    UDisksEjector e = ejector();
    EXPECT_NO_THROW(e.unmountAndEject(u"/media/ala/My IPOD"_s));
    EXPECT_EQ(fake.takeCalls().constLast(), kDrive + u" PowerOff"_s);
}

TEST_F(UDisksEjectorTest, RefusedUnmountFailsWithTheReasonAndEjectsNothing)
{
    fake.busy = true;
    UDisksEjector e = ejector();
    EXPECT_EQ(failure(e, u"/media/ala/My IPOD"_s),
              u"Nie udało się odmontować dysku: inny program używa plików z tego dysku. Zamknij je i spróbuj "
              u"ponownie."_s);
    // Unmount is the last call: nothing is ejected once the unmount is refused.
    EXPECT_EQ(fake.takeCalls().constLast(), kBlock + u" Unmount"_s);
}

TEST_F(UDisksEjectorTest, UnmountThatDoesNotAnswerInTimeIsToldInTheUsersWords)
{
    // A slow disk still writing its cache keeps the unmount from answering;
    // the bus's own English text is no reason to give the user.
    for (const QString &name : {u"org.freedesktop.DBus.Error.NoReply"_s, u"org.freedesktop.DBus.Error.Timeout"_s}) {
        fake.unmountError = name;
        UDisksEjector e = ejector();
        EXPECT_EQ(failure(e, u"/media/ala/My IPOD"_s),
                  u"Nie udało się odmontować dysku: nie odpowiedział na czas. Nie odłączaj go i spróbuj ponownie."_s)
            << name.toStdString();
        EXPECT_EQ(fake.takeCalls().constLast(), kBlock + u" Unmount"_s);
    }
}

TEST_F(UDisksEjectorTest, OnlyMountedDisksAreEjected)
{
    UDisksEjector e = ejector();
    // A path that is no mount point, a folder inside a mount, the root, and a tmpfs mount; each
    // must be refused with a message naming the path.
    for (const QString &path : {u"/media/ala/OTHER"_s, u"/media/ala/My IPOD/Music"_s, u"/"_s, u"/media/ala/scratch"_s})
        EXPECT_EQ(failure(e, path), u"Nie znaleziono dysku zamontowanego w "_s + path) << path.toStdString();
    // Each of these is refused before any D-Bus call is made.
    EXPECT_EQ(fake.takeCalls(), QStringList{});
}

TEST_F(UDisksEjectorTest, MissingServiceFails)
{
    // Drops only the service name; the connection stays, so calls to the name find no owner.
    ASSERT_TRUE(QDBusConnection(u"fake-udisks"_s).unregisterService(u"org.freedesktop.UDisks2"_s));
    UDisksEjector e = ejector();
    EXPECT_EQ(failure(e, u"/media/ala/My IPOD"_s), u"Usługa UDisks2 jest niedostępna, więc nie można wysunąć dysku."_s);

    // A bus address with no daemon behind it gives the same unavailable-service message as a
    // missing name.
    UDisksEjector noBus(QDBusConnection::connectToBus(u"unix:path=/nonexistent/bus"_s, u"nobus"_s), [] { return kTable; });
    EXPECT_EQ(failure(noBus, u"/media/ala/My IPOD"_s), u"Usługa UDisks2 jest niedostępna, więc nie można wysunąć dysku."_s);
    // "nobus" is not closed by TearDown, so it is closed here.
    QDBusConnection::disconnectFromBus(u"nobus"_s);
}

TEST(UDisksObjectPath, EscapesLikeUDisks)
{
    // Every character other than a letter or digit becomes _ plus two hex digits, underscore
    // included: '-' (0x2d) gives _2d, '_' (0x5f) gives _5f, '.' (0x2e) gives _2e.
    EXPECT_EQ(UDisksEjector::objectPathElement(u"sdb1"_s), u"sdb1"_s);
    EXPECT_EQ(UDisksEjector::objectPathElement(u"dm-0"_s), u"dm_2d0"_s);
    EXPECT_EQ(UDisksEjector::objectPathElement(u"a_b.c"_s), u"a_5fb_2ec"_s);
}

} // namespace
