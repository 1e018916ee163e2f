#pragma once

// The strip at the foot of every page: what waits in the transfer queue, the
// buttons that empty or send it, and the progress and status of running work.

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class TavoModel;

class TransferBar : public QWidget
{
    Q_OBJECT
public:
    explicit TransferBar(TavoModel *model, QWidget *parent = nullptr);

    // "n utworów · size" in Polish, before translation.
    static QString summaryText(qsizetype count, qint64 bytes);

    QLabel *title() const { return m_title; }
    QLabel *summary() const { return m_summary; }
    QLabel *status() const { return m_status; }
    QProgressBar *progress() const { return m_progress; }
    QPushButton *clearButton() const { return m_clear; }
    QPushButton *sendButton() const { return m_send; }

    // In a short window the bar takes less height: narrower padding and gaps.
    void setCompact(bool compact);

private:
    void update();
    void showProgress(double progress);
    void showStatus(const QString &polish, const QString &language);

    // What the title, the summary and the buttons show.
    struct Shown {
        bool busy = false;
        qsizetype queued = -1;
        qint64 bytes = -1;
        bool device = false;
        QString language;
        bool operator==(const Shown &) const = default;
    };
    Shown m_shown;
    // What the status line was made from.
    QString m_statusPolish;
    QString m_statusLanguage;
    int m_statusWidth = -1;

    TavoModel *m_model;
    QVBoxLayout *m_texts;
    QLabel *m_title;
    QLabel *m_summary;
    QLabel *m_status;
    QProgressBar *m_progress;
    QPushButton *m_clear;
    QPushButton *m_send;
};
