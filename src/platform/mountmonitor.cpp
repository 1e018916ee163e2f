/*
 * Keeps the user volumes of the last mount table read and, for each new table, works out which
 * mounts went away, appeared or changed. A mount is identified by its mount id and mount point
 * together, and the read-only flag is compared separately: a remount to read-only reports changed,
 * while a fresh mount at the same point reports unmounted and then mounted. A notifier on the open
 * table descriptor calls tableChanged, which reads the table again and passes it to update.
 */
#include "platform/mountmonitor.h"

#include <QPointer>
#include <QSocketNotifier>
#include <algorithm>
#include <optional>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

using volumes::MountEntry;

bool sameMount(const MountEntry &a, const MountEntry &b)
{
    return a.id == b.id && a.mountPoint == b.mountPoint;
}

bool containsMount(const QList<MountEntry> &list, const MountEntry &entry)
{
    return std::any_of(list.begin(), list.end(), [&](const MountEntry &e) { return sameMount(e, entry); });
}

// Quadratic in the table sizes. For example, before A (id 1, writable) and after A (id 1,
// read-only) plus B (id 2) gives changed A and mounted B.
MountMonitor::Changes changes(const QList<MountEntry> &before, const QList<MountEntry> &after)
{
    MountMonitor::Changes result;
    for (const MountEntry &entry : before) {
        if (!containsMount(after, entry))
            result.unmounted.append(entry.mountPoint);
    }
    for (const MountEntry &entry : after) {
        const auto earlier = std::find_if(before.begin(), before.end(),
                                          [&](const MountEntry &e) { return sameMount(e, entry); });
        if (earlier == before.end())
            result.mounted.append(entry.mountPoint);
        else if (earlier->readOnly != entry.readOnly)
            result.changed.append(entry.mountPoint);
    }
    return result;
}

} // namespace

MountMonitor::MountMonitor(QObject *parent) : QObject(parent)
{
    m_fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    // Without the descriptor, the table is read once and no notifier is made, so isWatching() is
    // false and the volumes never change.
    if (m_fd < 0) {
        m_volumes = volumes::userVolumes(volumes::readMountInfo());
        return;
    }
    m_volumes = volumes::userVolumes(volumes::readMountInfoFrom(m_fd).value_or(volumes::readMountInfo()));
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &MountMonitor::tableChanged);
}

MountMonitor::MountMonitor(const QByteArray &table, QObject *parent)
    : QObject(parent), m_volumes(volumes::userVolumes(table))
{
}

MountMonitor::~MountMonitor()
{
    // As a child, it would otherwise be deleted only by QObject's destructor, which runs after the
    // close below.
    delete m_notifier; // before its descriptor goes
    if (m_fd >= 0)
        ::close(m_fd);
}

QStringList MountMonitor::volumes() const
{
    QStringList points;
    for (const MountEntry &entry : m_volumes)
        points.append(entry.mountPoint);
    return points;
}

MountMonitor::Changes MountMonitor::compare(const QByteArray &before, const QByteArray &after)
{
    return changes(volumes::userVolumes(before), volumes::userVolumes(after));
}

void MountMonitor::update(const QByteArray &table)
{
    QList<MountEntry> now = volumes::userVolumes(table);
    const Changes found = changes(m_volumes, now);
    // Keep the new table before signalling, so a receiver that asks sees it.
    m_volumes = std::move(now);
    // A receiver may delete the monitor; stop signalling then.
    const QPointer<MountMonitor> alive(this);
    for (const QString &point : found.unmounted) {
        emit unmounted(point);
        if (!alive)
            return;
    }
    for (const QString &point : found.mounted) {
        emit mounted(point);
        if (!alive)
            return;
    }
    for (const QString &point : found.changed) {
        emit changed(point);
        if (!alive)
            return;
    }
}

void MountMonitor::tableChanged()
{
    // A failed read keeps the old volumes, so the next notification is compared against them.
    if (const std::optional<QByteArray> table = volumes::readMountInfoFrom(m_fd))
        update(*table);
}
