/*
 * Unmounts a user's volume through UDisks2 on D-Bus, then ejects or powers off its drive.
 * unmountAndEject finds the mount point among the user volumes of the mount table, turns the
 * volume's source device into a UDisks2 block object, calls Filesystem.Unmount on it, and then
 * looks up the block's drive and calls Eject or PowerOff as the drive's properties allow. Failures
 * are thrown as TavoError, and the D-Bus error name tells a missing service apart from a refused
 * unmount. Every call blocks without handling events, under a timeout from UDisksEjector.
 */
#include "platform/eject.h"

#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/volumes.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFileInfo>
#include <QVariantMap>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The reason UDisks2 gives for a refused unmount, in the user's words; its own
// message (English, naming the device node) only where no text of ours fits.
QString unmountFailure(const QDBusMessage &reply)
{
    // Matched by D-Bus error name. NotAuthorized is matched by prefix, so any error name that
    // begins with it gives the same message.
    const QString name = reply.errorName();
    if (name == u"org.freedesktop.UDisks2.Error.DeviceBusy")
        return u"Nie udało się odmontować dysku: inny program używa plików z tego dysku. Zamknij je i spróbuj ponownie."_s;
    if (name.startsWith(u"org.freedesktop.UDisks2.Error.NotAuthorized"))
        return u"Nie udało się odmontować dysku: brak uprawnień."_s;
    // A slow disk still writing its cached data: the unmount may yet finish,
    // so the disk must stay plugged in.
    if (name == u"org.freedesktop.DBus.Error.NoReply" || name == u"org.freedesktop.DBus.Error.Timeout")
        return u"Nie udało się odmontować dysku: nie odpowiedział na czas. Nie odłączaj go i spróbuj ponownie."_s;
    // Any other error keeps UDisks2's own message inside the brackets, so the cause is not lost.
    return u"Nie udało się odmontować dysku: nieznany błąd ("_s + reply.errorMessage() + u')';
}

const QString kService = u"org.freedesktop.UDisks2"_s;
const QString kManagerPath = u"/org/freedesktop/UDisks2/Manager"_s;
const QString kBlockPrefix = u"/org/freedesktop/UDisks2/block_devices/"_s;
const QString kManager = u"org.freedesktop.UDisks2.Manager"_s;
const QString kBlock = u"org.freedesktop.UDisks2.Block"_s;
const QString kFilesystem = u"org.freedesktop.UDisks2.Filesystem"_s;
const QString kDrive = u"org.freedesktop.UDisks2.Drive"_s;
const QString kProperties = u"org.freedesktop.DBus.Properties"_s;

[[noreturn]] void throwUnavailable()
{
    throw TavoError(u"Usługa UDisks2 jest niedostępna, więc nie można wysunąć dysku."_s);
}

[[noreturn]] void throwNotMounted(const QString &path)
{
    throw TavoError(u"Nie znaleziono dysku zamontowanego w "_s + path);
}

// Errors that say the service itself is not there (not installed, not running,
// failed to start, or not answering).
bool serviceMissing(const QDBusMessage &reply)
{
    // NoReply and Timeout count as a missing service here. unmountAndEject makes an exception for
    // them after Unmount, where they mean a slow disk instead.
    const QString name = reply.errorName();
    return name == u"org.freedesktop.DBus.Error.ServiceUnknown" || name == u"org.freedesktop.DBus.Error.NameHasNoOwner" ||
           name == u"org.freedesktop.DBus.Error.Disconnected" || name == u"org.freedesktop.DBus.Error.NoReply" ||
           name == u"org.freedesktop.DBus.Error.Timeout" || name.startsWith(u"org.freedesktop.DBus.Error.Spawn");
}

QDBusMessage call(QDBusConnection &bus, const QString &path, const QString &interface, const QString &method,
                  const QVariantList &arguments, int timeout)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    // Block, not BlockWithGui: no events are handled while waiting.
    return bus.call(message, QDBus::Block, timeout);
}

// Properties.Get answers with a variant that may arrive wrapped as QDBusVariant; this gives back
// the value inside it.
QVariant unwrapped(QVariant value)
{
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

std::optional<QVariant> property(QDBusConnection &bus, const QString &path, const QString &interface, const QString &name)
{
    // None on an error reply or an empty reply. blockObject uses this only to learn whether the
    // object exists.
    const QDBusMessage reply = call(bus, path, kProperties, u"Get"_s, {interface, name}, UDisksEjector::lookupTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return unwrapped(reply.arguments().constFirst());
}

QVariantMap properties(QDBusConnection &bus, const QString &path, const QString &interface)
{
    const QDBusMessage reply = call(bus, path, kProperties, u"GetAll"_s, {interface}, UDisksEjector::lookupTimeout);
    // On failure the map is empty, so Ejectable and CanPowerOff read as false and the drive is
    // left alone.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QVariant value = reply.arguments().constFirst();
    // GetAll's dictionary arrives as a QDBusArgument unless it has already been demarshalled.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

QString objectPathOf(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

// The UDisks2 object of the block device behind `source` ("/dev/sdb1").
QString blockObject(QDBusConnection &bus, const QString &source)
{
    const QDBusMessage reply = call(bus, kManagerPath, kManager, u"ResolveDevice"_s,
                                    {QVariantMap{{u"path"_s, source}}, QVariantMap{}}, UDisksEjector::lookupTimeout);
    // ResolveDevice answers with a list of object paths, and only the first one is used.
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const QVariant value = reply.arguments().constFirst();
        QList<QDBusObjectPath> found;
        if (value.metaType() == QMetaType::fromType<QDBusArgument>())
            found = qdbus_cast<QList<QDBusObjectPath>>(value.value<QDBusArgument>());
        else
            found = value.value<QList<QDBusObjectPath>>();
        if (!found.isEmpty())
            return found.constFirst().path();
    } else if (serviceMissing(reply)) {
        // Only a missing service ends the lookup here. Any other error, such as a method an older
        // UDisks2 lacks, falls through to the name-based guess.
        throwUnavailable();
    }
    // Older UDisks2 has no ResolveDevice: its objects are named after the kernel device.
    const QString resolved = QFileInfo(source).canonicalFilePath();
    // A link such as a by-label path is resolved first, so its kernel name ("sdb1") is used. When
    // the file cannot be resolved, the source's own last component is used.
    const QString kernelName = paths::lastComponent(resolved.isEmpty() ? source : resolved);
    const QString path = kBlockPrefix + UDisksEjector::objectPathElement(kernelName);
    // The Device property is read only to prove that the guessed object exists. An empty result
    // makes the caller report the path as not mounted.
    if (!property(bus, path, kBlock, u"Device"_s))
        return {};
    return path;
}

} // namespace

UDisksEjector::UDisksEjector() : UDisksEjector(QDBusConnection::systemBus(), &volumes::readMountInfo) {}

UDisksEjector::UDisksEjector(QDBusConnection bus, std::function<QByteArray()> mountTable)
    : m_bus(std::move(bus)), m_mountTable(std::move(mountTable))
{
}

QString UDisksEjector::objectPathElement(const QString &kernelName)
{
    QString element;
    // Each byte of the name's local encoding is kept when it is an ASCII letter or digit, and is
    // otherwise written as "_" and two lowercase hex digits: "sdb-1" gives "sdb_2d1", since '-' is
    // 0x2d.
    for (const char c : QFile::encodeName(kernelName)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            element += QLatin1Char(c);
        else
            element += u'_' + QString::asprintf("%02x", unsigned(static_cast<unsigned char>(c)));
    }
    return element;
}

void UDisksEjector::unmountAndEject(const QString &mountPoint)
{
    const QString path = paths::standardized(mountPoint);
    std::optional<volumes::MountEntry> volume;
    // When a mount point is listed more than once, the last entry wins. The root "/" is never
    // accepted. Without a mount table function there are no volumes, so the path is reported as
    // not mounted.
    for (const volumes::MountEntry &entry : volumes::userVolumes(m_mountTable ? m_mountTable() : QByteArray()))
        if (entry.mountPoint == path && path != u"/")
            volume = entry;
    if (!volume)
        throwNotMounted(path);
    // The bus is checked only after the volume is found, so a path that is not mounted is reported
    // as such even when the bus is down.
    if (!m_bus.isConnected())
        throwUnavailable();

    const QString block = blockObject(m_bus, volume->source);
    if (block.isEmpty())
        throwNotMounted(path);

    const QDBusMessage unmounted = call(m_bus, block, kFilesystem, u"Unmount"_s, {QVariantMap{}}, unmountTimeout);
    if (unmounted.type() != QDBusMessage::ReplyMessage) {
        // NoReply and Timeout skip this branch and reach unmountFailure, which warns the user to
        // keep the disk plugged in.
        if (serviceMissing(unmounted) && unmounted.errorName() != u"org.freedesktop.DBus.Error.NoReply"
            && unmounted.errorName() != u"org.freedesktop.DBus.Error.Timeout")
            throwUnavailable();
        throw TavoError(unmountFailure(unmounted));
    }

    // The file system is safely unmounted now: the disk may be unplugged even if
    // the drive refuses to eject or power off, so neither refusal is an error.
    const std::optional<QVariant> drive = property(m_bus, block, kBlock, u"Drive"_s);
    const QString drivePath = drive ? objectPathOf(*drive) : QString();
    // "/" is the empty object path, meaning the block has no drive.
    if (drivePath.isEmpty() || drivePath == u"/")
        return;
    const QVariantMap abilities = properties(m_bus, drivePath, kDrive);
    // Eject is tried before PowerOff. The replies of both are ignored.
    if (abilities.value(u"Ejectable"_s).toBool())
        call(m_bus, drivePath, kDrive, u"Eject"_s, {QVariantMap{}}, ejectTimeout);
    else if (abilities.value(u"CanPowerOff"_s).toBool())
        call(m_bus, drivePath, kDrive, u"PowerOff"_s, {QVariantMap{}}, ejectTimeout);
}
