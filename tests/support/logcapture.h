#pragma once

// Collects the messages of one logging category for as long as it lives,
// its debug ones switched on unless `debugOn` is false (the category's own
// default then holds); messages of other categories go where they went
// before. Messages may come from any thread. One capture at a time.

#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <atomic>

class LogCapture
{
public:
    explicit LogCapture(const char *category, bool debugOn = true) : m_category(category), m_debugOn(debugOn)
    {
        current() = this;
        if (m_debugOn)
            QLoggingCategory::setFilterRules(QString::fromLatin1(category) + QStringLiteral(".debug=true"));
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        if (m_debugOn)
            QLoggingCategory::setFilterRules(QString());
        current() = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList messages() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_messages;
    }

private:
    static std::atomic<LogCapture *> &current()
    {
        static std::atomic<LogCapture *> capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        LogCapture *capture = current();
        if (capture && context.category && qstrcmp(context.category, capture->m_category) == 0) {
            const QMutexLocker lock(&capture->m_mutex);
            capture->m_messages.append(message);
            return;
        }
        if (capture && capture->m_previous)
            capture->m_previous(type, context, message);
    }

    const char *m_category;
    bool m_debugOn;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_messages;
};
