#include "platform/appfolders.h"
#include "support/qtprinters.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(AppFolders, DefaultUnderTheDataLocationAndOverride)
{
    // The test main points XDG_DATA_HOME at a temporary folder.
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    ASSERT_FALSE(data.isEmpty());

    QTemporaryDir elsewhere;
    const struct {
        QString override, support;
    } cases[] = {
        {QString(), data + u"/Vontaro"_s},
        {elsewhere.path(), elsewhere.path()},
        {QString(), data + u"/Vontaro"_s},
    };
    for (const auto &c : cases) {
        AppFolders::setApplicationSupportOverride(c.override);
        EXPECT_EQ(AppFolders::applicationSupport(), c.support);
        EXPECT_EQ(AppFolders::backups(), c.support + u"/Backups"_s);
        EXPECT_EQ(AppFolders::artwork(), c.support + u"/Artwork"_s);
    }
}

namespace {

// Sets an environment variable for the life of this object.
class ScopedVariable
{
public:
    ScopedVariable(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

// A relative XDG_DATA_HOME would put the library's records and the backups
// under whatever folder the program was started from; it is ignored, and the
// folder under the home folder is used, as when it is not set.
TEST(AppFolders, RelativeXdgFoldersAreIgnored)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const ScopedVariable homeVariable("HOME", home.path().toUtf8());
    const struct {
        QByteArray value;
        QString support;
    } cases[] = {
        {"relative", home.path() + u"/.local/share/Vontaro"_s},
        {"./dot", home.path() + u"/.local/share/Vontaro"_s},
        {home.path().toUtf8() + "/absolute", home.path() + u"/absolute/Vontaro"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        const ScopedVariable data("XDG_DATA_HOME", c.value);
        EXPECT_EQ(AppFolders::applicationSupport(), c.support);
        EXPECT_EQ(AppFolders::backups(), c.support + u"/Backups"_s);
    }
}
