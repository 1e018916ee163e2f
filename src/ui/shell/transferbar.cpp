/*
 * Keeps the queue strip in step with the model. Every relevant model signal runs update, which
 * sets the title, the summary and the button states again only when a snapshot of them differs
 * from the last one shown. Progress and status go through their own helpers, which compare against
 * what they last showed and skip the work when nothing moved. The status helper also cuts a long
 * text to two lines and keeps the full text in a tooltip.
 */
#include "ui/shell/transferbar.h"

#include "localization/applocalizer.h"
#include "model/tavomodel.h"
#include "platform/text.h"
#include "ui/kit/kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

QString TransferBar::summaryText(qsizetype count, qint64 bytes)
{
    // Passes three count forms to text::count, which chooses among them by number, then joins the
    // byte size with a middle dot; the caller translates the result.
    return text::count(count, u"{0} utwór"_s, u"{0} utwory"_s, u"{0} utworów"_s) + u" · "_s + text::byteCount(bytes);
}

TransferBar::TransferBar(TavoModel *model, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(26, 19, 26, 19);
    layout->setSpacing(9);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *texts = m_texts = new QVBoxLayout;
    texts->setSpacing(5);
    m_title = new QLabel(this);
    m_title->setFont(kit::font(15, QFont::DemiBold));
    m_summary = new QLabel(this);
    m_summary->setFont(kit::font(12));
    kit::setTextColor(m_summary, kit::secondaryText(palette()));
    texts->addWidget(m_title);
    texts->addWidget(m_summary);
    row->addLayout(texts);
    row->addStretch(1);
    m_clear = new QPushButton(kit::tr(u"Wyczyść kolejkę"_s), this);
    m_clear->setFlat(true);
    m_clear->setCursor(Qt::PointingHandCursor);
    m_send = new QPushButton(kit::symbolIcon(u"arrow.down.to.line"_s, Qt::white), kit::tr(u"Wgraj na iPoda"_s), this);
    m_send->setDefault(true);
    m_send->setFont(kit::font(13, QFont::DemiBold));
    kit::makeProminent(m_send, true);
    row->addWidget(m_clear);
    row->addWidget(m_send);
    layout->addLayout(row);

    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(6);
    layout->addWidget(m_progress);

    m_status = new QLabel(this);
    m_status->setFont(kit::font(11));
    m_status->setWordWrap(true);
    kit::setTextColor(m_status, kit::secondaryText(palette()));
    layout->addWidget(m_status);

    connect(m_clear, &QPushButton::clicked, this, [this] { m_model->setQueued({}); });
    connect(m_send, &QPushButton::clicked, this, [this] { m_model->transfer(); });
    // All seven model signals lead to the same update, which does little when nothing it shows has
    // changed.
    for (auto signal : {&TavoModel::busyChanged, &TavoModel::progressChanged, &TavoModel::statusChanged,
                        &TavoModel::queuedChanged, &TavoModel::tracksChanged, &TavoModel::deviceChanged,
                        &TavoModel::objectWillChange})
        connect(model, signal, this, &TransferBar::update);
    update();
}

void TransferBar::setCompact(bool compact)
{
    // Compact mode trims the vertical padding from 19 to 10. Spacings are set only when they
    // differ, so repeated calls with the same mode leave both layouts as they are.
    layout()->setContentsMargins(26, compact ? 10 : 19, 26, compact ? 10 : 19);
    if (const int spacing = compact ? 5 : 9; layout()->spacing() != spacing)
        layout()->setSpacing(spacing);
    if (const int spacing = compact ? 2 : 5; m_texts->spacing() != spacing)
        m_texts->setSpacing(spacing);
}

void TransferBar::update()
{
    // Called for every change of the model's state: an import alone sets its
    // progress and status for every twentieth file, thousands of times on a
    // start of a big library. So each part is made again only when what it
    // shows changed, and never by laying out text that plainly fits.
    const bool busy = m_model->busy();
    const qsizetype queued = m_model->queueCount();
    const qint64 bytes = m_model->queueBytes();
    const QString language = AppLocalizer::language();
    // The first call always rebuilds, because m_shown starts with queued and bytes at -1, which no
    // real queue has. The language is part of the snapshot, so switching languages retranslates
    // the title and summary even when the queue is unchanged.
    const Shown shown{busy, queued, bytes, m_model->device().has_value(), language};
    if (shown != m_shown) {
        m_shown = shown;
        m_title->setText(kit::tr(busy ? u"Pracuję…"_s : u"Gotowe do wgrania"_s));
        m_summary->setText(kit::tr(summaryText(queued, bytes)));
        m_clear->setEnabled(!busy && queued > 0);
        // Sending also needs a connected device, while clearing needs only an idle model and a
        // non-empty queue.
        m_send->setEnabled(!busy && queued > 0 && shown.device);
        m_progress->setVisible(busy);
    }
    // Progress and status are passed on at every call; each keeps its own record of what it last
    // showed.
    showProgress(m_model->progress());
    showStatus(m_model->status(), language);
}

void TransferBar::showProgress(double progress)
{
    if (progress <= 0) {
        m_progress->setRange(0, 0); // no value yet: the busy animation
        return;
    }
    // Progress is mapped to 1000 steps, so 0.4237 becomes 423. The range is set again only when
    // the busy animation has changed it.
    constexpr int steps = 1000;
    if (m_progress->minimum() != 0 || m_progress->maximum() != steps)
        m_progress->setRange(0, steps);
    kit::setProgressValue(m_progress, int(std::clamp(progress, 0.0, 1.0) * steps));
}

void TransferBar::showStatus(const QString &polish, const QString &language)
{
    // A floor of 200 gives a usable measuring width whatever the label's current width is.
    const int width = std::max(200, m_status->width());
    // Same text, language and width as last time means the label already shows the right cut.
    if (polish == m_statusPolish && language == m_statusLanguage && width == m_statusWidth)
        return;
    const QFontMetrics metrics(m_status->font());
    m_statusPolish = polish;
    m_statusLanguage = language;
    m_statusWidth = width;
    const QString status = kit::tr(polish);
    // At most two lines: the text is cut where a third would begin. A text
    // that fits on one line even in the font's widest characters is not laid out.
    QString shown = status;
    if (qint64(status.size()) * metrics.maxWidth() > width
        && metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, status).height()
               > 2 * metrics.lineSpacing()) {
        // Chops a twentieth of what remains on each round, at least one character, so a
        // 400-character text loses 20 at a time. The ellipsis is counted in every test, so the
        // final text with it still fits in two lines.
        while (!shown.isEmpty()
               && metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, shown + u'…').height()
                      > 2 * metrics.lineSpacing())
            shown.chop(std::max<qsizetype>(1, shown.size() / 20));
        shown += u'…';
    }
    m_status->setText(shown);
    // The tooltip carries the full text only when something was cut.
    m_status->setToolTip(shown == status ? QString() : status);
    // Caps the label at two lines plus 2 px, so a status text never makes the bar taller.
    m_status->setMaximumHeight(2 * metrics.lineSpacing() + 2);
}
