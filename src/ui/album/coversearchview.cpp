/*
 * Runs a cover search for one album in a dialog and turns the results into a grid of cards. On the
 * first show the search fields are filled from the album and the model's searchCovers is called.
 * Each candidate gets a card holding a RemoteThumbnail, which downloads its picture over the
 * dialog's shared network manager, caps its size, decodes it on the worker pool and paints a
 * spinner, the image or a failure symbol. An event filter on the scroll viewport re-lays the grid
 * when the column count changes. The model's busy state and the dialog's own searching flag decide
 * which buttons are enabled, and closing the dialog cancels the search and aborts every download.
 */
#include "ui/album/coversearchview.h"

#include "device/themeimage.h"
#include "model/coverlookup.h"
#include "model/tavomodel.h"
#include "platform/scaledimage.h"
#include "platform/workerpool.h"
#include "platform/workspace.h"
#include "ui/album/clampedtext.h"
#include "ui/album/sheetparts.h"
#include "ui/kit/keyboard.h"
#include "ui/kit/kit.h"

#include <QCloseEvent>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// No card is narrower than this, and columnsFor divides the available width by it plus the spacing
// to get the column count.
constexpr int minimumCardWidth = 190;
constexpr int columnSpacing = 8;
constexpr int rowSpacing = 20;
// Not const, so setTimeoutForTesting can change it. Each thumbnail reads it at construction for
// both its request's transfer timeout and its overall deadline.
int thumbnailTimeoutMs = RemoteThumbnail::timeoutMs;

using sheetparts::button;
using sheetparts::label;
using sheetparts::LinkLabel;

// Only an absolute http or https URL with a host passes. The scheme is lowercased first, so
// "HTTPS" is accepted too. Source links that fail this check are never opened.
bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http"_s || scheme == u"https"_s);
}

void paintSpinner(QPainter &painter, QPointF centre, double size, const QColor &color, double phase)
{
    // Twelve spokes, the leading one darkest, turning once a second.
    constexpr int spokes = 12;
    // phase is a fraction of a turn. For example, phase 0.5 gives lead 6, so the downward spoke is
    // fully opaque, spoke 5 has age 1 and alpha factor 1 − 1/12·0.85 ≈ 0.93, and spoke 7 has age
    // 11 and alpha factor ≈ 0.22.
    const int lead = int(phase * spokes) % spokes;
    painter.save();
    painter.translate(centre);
    for (int i = 0; i < spokes; ++i) {
        QColor c = color;
        // age counts how many steps spoke i lies behind the lead, going backwards round the
        // circle, so opacity fades behind the leading spoke.
        const int age = (lead - i + spokes) % spokes;
        c.setAlphaF(float(color.alphaF() * (1.0 - age / double(spokes) * 0.85)));
        QPen pen(c, size / 10, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // The angle runs clockwise from straight up, because (sin, −cos) points up at i = 0 in
        // Qt's y-down coordinates. Each spoke spans a quarter to a half of size out from the
        // centre.
        const double angle = i * 2 * M_PI / spokes;
        const QPointF dir(std::sin(angle), -std::cos(angle));
        painter.drawLine(dir * size * 0.25, dir * size * 0.5);
    }
    painter.restore();
}

} // namespace

// ---------------------------------------------------------------------------

RemoteThumbnail::RemoteThumbnail(QNetworkAccessManager *network, const QUrl &url, QWidget *parent)
    : QWidget(parent)
    , m_url(url)
{
    // The height is fixed while the width stretches, and the minimum width is kept below the
    // card's minimum so the thumbnail fits inside its card.
    setFixedHeight(frameHeight);
    setMinimumWidth(minimumCardWidth - 20);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // The timer only triggers repaints. The spinner's angle comes from m_clock in paintEvent, so
    // the turning speed does not depend on how regularly the timer fires.
    m_spinner.setInterval(80);
    connect(&m_spinner, &QTimer::timeout, this, qOverload<>(&QWidget::update));

    QNetworkRequest request(url);
    request.setTransferTimeout(thumbnailTimeoutMs);
    request.setRawHeader("User-Agent", "Vontaro/0.6");
    QNetworkReply *reply = network->get(request);
    // m_reply is the thumbnail's only claim on the download. The finished handler compares against
    // it, and abort and the destructor clear it before aborting, so a reply that ends late is
    // ignored.
    m_reply = reply;
    // A picture larger than any cover is refused rather than held in memory.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        // The declared length is checked as soon as headers arrive, so a body announced as too
        // large is dropped before it downloads.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes)
            abort();
    });
    // This covers replies that send no Content-Length or a wrong one, by counting the bytes
    // actually received.
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (received > maxBytes)
            abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // The reply is scheduled for deletion before any early return, so every path frees it.
        reply->deleteLater();
        if (reply != m_reply)
            return;
        m_reply = nullptr;
        m_deadline.stop();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Only a 2xx status counts as success. A 404 that carries a body, or a missing status
        // attribute, ends in the failed state.
        const bool httpOk = status.isValid() && status.toInt() >= 200 && status.toInt() < 300;
        if (reply->error() != QNetworkReply::NoError || !httpOk) {
            finish({});
            return;
        }
        const QByteArray bytes = reply->readAll();
        // A last check on the bytes actually read.
        if (bytes.size() > maxBytes) {
            finish({});
            return;
        }
        // The decode bound is twice the current width, with minimumCardWidth as the lower limit,
        // by twice frameHeight. For example, a 200-pixel-wide thumbnail decodes to at most 400 by
        // 2·frameHeight.
        const QSize bound = QSize(qMax(width(), minimumCardWidth) * 2, frameHeight * 2);
        // Decoding runs on the worker pool, away from the GUI thread. The lambda captures only the
        // bytes and the bound, by value, so it never touches the widget.
        QFuture<QImage> future = QtConcurrent::run(workerPool(), [bytes, bound] { return ScaledImage::decode(bytes, bound); });
        // The watcher belongs to the thumbnail: one that goes first never hears of the result.
        auto *watcher = new QFutureWatcher<QImage>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
            watcher->deleteLater();
            // The watcher delivers the decoded image back on the GUI thread, and a null image from
            // a failed decode shows as a failure.
            finish(watcher->result());
        });
        watcher->setFuture(future);
    });
    // The transfer time-out counts only silence; the whole download has the same time in all.
    m_deadline.setSingleShot(true);
    // When the deadline expires, abort ends the download and the thumbnail switches to the failure
    // symbol.
    connect(&m_deadline, &QTimer::timeout, this, &RemoteThumbnail::abort);
    m_deadline.start(thumbnailTimeoutMs);
    // m_clock supplies the spinner's phase in paintEvent.
    m_clock.start();
    m_spinner.start();
}

void RemoteThumbnail::setTimeoutForTesting(int milliseconds)
{
    // Zero or a negative value restores the default timeoutMs. Only thumbnails constructed after
    // the call use the new value.
    thumbnailTimeoutMs = milliseconds > 0 ? milliseconds : timeoutMs;
}

int RemoteThumbnail::timeout()
{
    return thumbnailTimeoutMs;
}

RemoteThumbnail::~RemoteThumbnail()
{
    // A reply is present here only while a download is still running.
    if (QNetworkReply *reply = m_reply.data()) {
        m_reply = nullptr;
        // Aborting finishes the reply at once; nothing of this thumbnail may hear it.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

// The deadline, both size limits and CoverSearchView::stop all call this. Once the thumbnail has
// finished or aborted, m_reply is null and the call returns early, so a second abort emits no
// second stateChanged.
void RemoteThumbnail::abort()
{
    QNetworkReply *reply = m_reply.data();
    if (!reply)
        return;
    m_reply = nullptr;
    // Disconnecting first keeps the finished signal raised by abort from reaching the
    // constructor's handler.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    // An aborted download always ends in the failed state.
    finish({});
}

void RemoteThumbnail::finish(const QImage &image)
{
    // Both timers are stopped, whichever path ended the download: success, error, size limit,
    // deadline or an explicit abort.
    m_deadline.stop();
    m_spinner.stop();
    m_image = image;
    // A null image, whether from an error, the size limit or a failed decode, selects the failure
    // symbol.
    m_state = image.isNull() ? State::failed : State::loaded;
    update();
    emit stateChanged();
}

void RemoteThumbnail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(rect());
    // The frame's background is the primary text colour at 4 % opacity, so it adapts to light and
    // dark palettes.
    QColor fill = kit::primaryText(palette());
    fill.setAlphaF(0.04f);
    painter.fillPath(continuousRoundedRect(frame, 8), fill);
    switch (m_state) {
    case State::loading:
        paintSpinner(painter, frame.center(), 22, kit::secondaryText(palette()),
                     std::fmod(double(m_clock.elapsed()) / 1000.0, 1.0));
        break;
    case State::loaded: {
        QSizeF size = m_image.size();
        // The image is scaled to fit the frame with its aspect kept, then centred. For example, a
        // 400×400 image in a 300×150 frame becomes 150×150 at x = 75.
        size.scale(frame.size(), Qt::KeepAspectRatio);
        const QRectF target(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2,
                            size.width(), size.height());
        painter.drawImage(target, m_image);
        break;
    }
    case State::failed: {
        const QPixmap symbol = kit::symbolPixmap(u"photo.badge.exclamationmark"_s, kit::size::largeTitle,
                                                 kit::secondaryText(palette()), devicePixelRatioF());
        // Dividing the pixmap's pixel size by its device pixel ratio gives its logical size, which
        // keeps the symbol centred on high-density screens.
        const QSizeF size = QSizeF(symbol.size()) / symbol.devicePixelRatio();
        painter.drawPixmap(QPointF(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2),
                           symbol);
        break;
    }
    }
}

// ---------------------------------------------------------------------------

CoverSearchView::CoverSearchView(TavoModel *model, const Album &album, std::optional<bool> onDeviceOverride,
                                 QWidget *parent, Workspace *workspace)
    : QDialog(parent)
    , m_model(model)
    , m_album(album)
    , m_onDeviceOverride(onDeviceOverride)
    , m_workspace(workspace ? workspace : &Workspace::system())
    , m_network(new QNetworkAccessManager(this))
{
    Q_ASSERT(model);
    kit::installKeyboardRules();
    setWindowTitle(kit::tr(u"Znajdź okładkę"_s));
    // The dialog keeps a fixed size fitted to the screen, and it is window-modal only when it has
    // a parent.
    setFixedSize(kit::fittedToScreen({760, 630}, parent ? parent : this));
    if (parent)
        setWindowModality(Qt::WindowModal);
    const QPalette pal = palette();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget(this);
    outer->addWidget(m_content);
    auto *layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->addWidget(label(kit::tr(u"Znajdź okładkę"_s), kit::size::title2, m_content, QFont::Bold));
    header->addStretch(1);
    m_close = button(kit::tr(u"Zamknij"_s), m_content);
    // Rejecting emits finished, and the connection made further down turns that into stop.
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(m_close);
    layout->addLayout(header);

    QLabel *albumLine = label(kit::artistName(album.artist) + u" · "_s + album.title, kit::size::caption, m_content);
    kit::setTextColor(albumLine, kit::secondaryText(pal));
    layout->addWidget(albumLine);

    auto *query = new QHBoxLayout;
    m_artist = new QLineEdit(m_content);
    m_artist->setPlaceholderText(kit::tr(u"Wykonawca"_s));
    m_title = new QLineEdit(m_content);
    m_title->setPlaceholderText(kit::tr(u"Album"_s));
    m_search = button(kit::tr(u"Szukaj"_s), m_content);
    connect(m_search, &QPushButton::clicked, this, &CoverSearchView::search);
    query->addWidget(m_artist, 1);
    query->addWidget(m_title, 1);
    query->addWidget(m_search);
    layout->addLayout(query);

    QLabel *privacy = label(kit::tr(u"MusicBrainz / Cover Art Archive · wysyłamy wyłącznie wykonawcę i tytuł. Wybierz grafikę pasującą do Twojego wydania."_s),
                            kit::size::caption, m_content);
    privacy->setWordWrap(true);
    kit::setTextColor(privacy, kit::secondaryText(pal));
    layout->addWidget(privacy);

    m_progress = new QProgressBar(m_content);
    // A range of 0 to 0 makes the progress bar indeterminate, so it only signals that work is
    // going on.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    m_progress->setVisible(false);
    layout->addWidget(m_progress);

    m_messageLabel = label(QString(), kit::size::caption, m_content);
    m_messageLabel->setWordWrap(true);
    kit::setTextColor(m_messageLabel, kit::secondaryText(pal));
    layout->addWidget(m_messageLabel);

    m_scroll = new QScrollArea(m_content);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The vertical scroll bar is always shown, so the viewport width, and with it the column
    // count, does not jump when the results start to overflow.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid = new QWidget(m_scroll);
    m_gridLayout = new QGridLayout(m_grid);
    // A little room between the last column and the scroll bar.
    m_gridLayout->setContentsMargins(0, 0, 6, 0);
    m_gridLayout->setHorizontalSpacing(columnSpacing);
    m_gridLayout->setVerticalSpacing(rowSpacing);
    m_gridLayout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_scroll->setWidget(m_grid);
    // Resizes of the viewport reach eventFilter through this, and it re-lays the grid when needed.
    m_scroll->viewport()->installEventFilter(this);
    layout->addWidget(m_scroll, 1);

    m_status = label(QString(), kit::size::caption, m_content);
    kit::setTextColor(m_status, kit::secondaryText(pal));
    layout->addWidget(m_status);

    connect(m_model, &TavoModel::busyChanged, this, &CoverSearchView::updateBusy);
    connect(m_model, &TavoModel::statusChanged, this,
            [this] { m_status->setText(kit::tr(m_model->status())); });
    m_status->setText(kit::tr(m_model->status()));
    // Closing by any way ends the search and the downloads.
    connect(this, &QDialog::finished, this, &CoverSearchView::stop);
    // Sets the buttons and progress bar to match the model's state at construction.
    updateBusy();
}

CoverSearchView::~CoverSearchView()
{
    // Covers a dialog destroyed without emitting finished.
    stop();
}

int CoverSearchView::columnsFor(int width, int spacing)
{
    // For example, width 600 and spacing 8 give 608 / 198 = 3 columns. A width under one card
    // gives 0, which is raised to 1.
    return qMax(1, (width + spacing) / (minimumCardWidth + spacing));
}

QList<RemoteThumbnail *> CoverSearchView::thumbnails() const
{
    // Thumbnails are found at any depth below the grid, inside their cards.
    return m_grid->findChildren<RemoteThumbnail *>();
}

void CoverSearchView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Fields are prefilled and a search starts only on the first show. Later shows keep whatever
    // the user typed and the results already shown.
    if (m_shown)
        return;
    m_shown = true;
    m_artist->setText(kit::artistName(m_album.artist));
    m_title->setText(m_album.title);
    search();
}

void CoverSearchView::keyPressEvent(QKeyEvent *event)
{
    // While the model is busy, Escape is swallowed so the dialog cannot be rejected mid-work, in
    // line with the disabled close button.
    if (event->key() == Qt::Key_Escape && m_model->busy()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CoverSearchView::closeEvent(QCloseEvent *event)
{
    // The window's own close button waits for the model's work, as "Zamknij" does;
    // a presenter closing the sheet is always obeyed.
    if (event->spontaneous() && m_model->busy()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

bool CoverSearchView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        // The grid is re-laid only when the column count actually changes, not on every resize.
        if (columnsFor(m_scroll->viewport()->width() - 6, columnSpacing) != m_columns)
            layOutCards();
    }
    return QDialog::eventFilter(watched, event);
}

void CoverSearchView::search()
{
    // m_searching keeps the search and download buttons disabled until the callback clears it.
    m_searching = true;
    setMessage(u"Szukam wydań…"_s);
    m_results.clear();
    // Clearing the results and showing them deletes the old cards, which aborts their downloads
    // before the new search starts.
    showResults();
    const QString artist = m_artist->text();
    const QString title = m_title->text();
    // m_request is kept so that stop can cancel the search. The callback gets either an error
    // message or a candidate list, which may be empty.
    m_request = m_model->searchCovers(artist, title, this, [this](const CoverSearchResult &result) {
        if (result.error) {
            setMessage(*result.error);
        } else {
            m_results = result.candidates;
            setMessage(m_results.isEmpty()
                           ? u"Brak wyników. Popraw nazwy lub wybierz obraz ręcznie w albumie."_s
                           : u"Wyniki: "_s + QString::number(m_results.size()) +
                                 u". Brak grafiki oznacza, że wydanie nie ma okładki w archiwum."_s);
            showResults();
        }
        // The flag is cleared whether the search failed or succeeded.
        m_searching = false;
        updateBusy();
    });
    updateBusy();
}

void CoverSearchView::stop()
{
    if (m_request) {
        // The handle is reset after cancelling, so a later stop does not cancel it again.
        m_request->cancel();
        m_request.reset();
    }
    m_searching = false;
    // Thumbnails still loading are aborted, and abort returns early for those that have already
    // finished.
    for (RemoteThumbnail *thumbnail : thumbnails())
        thumbnail->abort();
}

void CoverSearchView::showNothing()
{
    // Everything stops and the dialog's content is hidden, leaving only the empty window.
    stop();
    m_content->hide();
}

void CoverSearchView::setMessage(const QString &message)
{
    // m_message keeps the untranslated text while the label shows the translation.
    m_message = message;
    m_messageLabel->setText(kit::tr(message));
}

void CoverSearchView::showResults()
{
    for (QWidget *card : std::as_const(m_cards))
        delete card; // its thumbnail aborts its download
    m_cards.clear();
    // m_downloads holds only the current cards' buttons, so updateBusy never touches buttons that
    // were deleted.
    m_downloads.clear();
    const QPalette pal = palette();
    for (const CoverCandidate &candidate : std::as_const(m_results)) {
        auto *card = new QWidget(m_grid);
        card->setMinimumWidth(minimumCardWidth);
        auto *column = new QVBoxLayout(card);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        // Constructing the thumbnail starts its download at once.
        column->addWidget(new RemoteThumbnail(m_network, candidate.artworkURL(), card));
        auto *title = new ClampedText(2, card);
        title->setFont(kit::font(kit::size::headline, QFont::DemiBold));
        title->setText(candidate.title);
        column->addWidget(title);
        auto *artist = new ClampedText(2, card);
        artist->setFont(kit::font(kit::size::caption));
        artist->setColor(kit::secondaryText(pal));
        // With no release date, the line ends with the separator.
        artist->setText(candidate.artist() + u" · "_s + candidate.firstReleaseDate.value_or(QString()));
        column->addWidget(artist);
        auto *row = new QHBoxLayout;
        QPushButton *download = button(kit::tr(u"Pobierz i dodaj"_s), card);
        // The candidate is captured by value, so each button keeps its own copy even after
        // m_results is replaced.
        connect(download, &QPushButton::clicked, this, [this, candidate] {
            m_model->downloadCover(candidate, m_album, m_onDeviceOverride);
        });
        m_downloads.append(download);
        row->addWidget(download);
        // The URL and the link text are HTML-escaped so that neither can break the anchor markup.
        auto *source = new LinkLabel(u"<a href=\"%1\" style=\"color: %2; text-decoration: none;\">%3</a>"_s.arg(
                                         candidate.pageURL().toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                         kit::blue(pal).name(), kit::tr(u"Źródło"_s).toHtmlEscaped()),
                                     card);
        source->setFont(kit::font(kit::size::caption));
        source->setTextFormat(Qt::RichText);
        source->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // An activated link is opened through the workspace only when isWebAddress accepts it.
        connect(source, &QLabel::linkActivated, this, [this](const QString &link) {
            const QUrl url(link);
            if (isWebAddress(url))
                m_workspace->openUrl(url);
        });
        row->addWidget(source);
        row->addStretch(1);
        column->addLayout(row);
        column->addStretch(1);
        m_cards.append(card);
    }
    layOutCards();
    // The newly created download buttons get their enabled state here.
    updateBusy();
}

void CoverSearchView::layOutCards()
{
    // This uses the same width rule as eventFilter, so the stored m_columns matches what the
    // filter compares against.
    m_columns = columnsFor(m_scroll->viewport()->width() - 6, columnSpacing);
    for (QWidget *card : std::as_const(m_cards))
        m_gridLayout->removeWidget(card);
    for (int c = 0; c < m_gridLayout->columnCount(); ++c)
        m_gridLayout->setColumnStretch(c, 0);
    for (int i = 0; i < m_cards.size(); ++i)
        m_gridLayout->addWidget(m_cards[i], i / m_columns, i % m_columns);
    for (int c = 0; c < m_columns; ++c)
        m_gridLayout->setColumnStretch(c, 1);
}

void CoverSearchView::updateBusy()
{
    const bool busy = m_model->busy();
    // The model's busy state alone disables the close button, while the search and download
    // buttons are also disabled during a search.
    m_close->setEnabled(!busy);
    m_search->setEnabled(!busy && !m_searching);
    for (QPushButton *download : std::as_const(m_downloads))
        download->setEnabled(!busy && !m_searching);
    m_progress->setVisible(busy || m_searching);
}
