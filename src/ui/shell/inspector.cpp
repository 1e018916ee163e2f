/*
 * Builds the fixed-width side column that shows the device: whether one is connected, a drawing of
 * the player with the configured theme's preview, the device's facts and usage, the theme count,
 * and buttons to open, browse themes, choose and eject. The model's signals drive update(), which
 * refreshes texts, visibility and enabled buttons, and showPreview(), which picks the preview for
 * the drawing. Each update, resize and show queues at most one fitDrawing() pass through
 * m_fitPending; that pass gives the drawing whatever height the rest of the column leaves.
 */
#include "ui/shell/inspector.h"

#include "model/tavomodel.h"
#include "platform/text.h"
#include "platform/workspace.h"
#include "ui/kit/kit.h"
#include "ui/shell/ipodview.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// An empty text stays empty and skips translation. A secondary label takes its colour from
// `parent`'s palette, so `parent` must not be null then.
QLabel *makeLabel(const QString &polish, double size, QFont::Weight weight, QWidget *parent, bool secondary = false)
{
    auto *label = new QLabel(polish.isEmpty() ? QString() : kit::tr(polish), parent);
    label->setFont(kit::font(size, weight));
    if (secondary)
        kit::setTextColor(label, kit::secondaryText(parent->palette()));
    return label;
}

// A 14×14 pixel buffer at device pixel ratio 2 paints as 7×7 logical pixels, matching m_dot's
// fixed 7×7 size; the circle is drawn in those logical coordinates.
QPixmap dot(const QColor &color)
{
    QPixmap pixmap(14, 14);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, 7, 7));
    return pixmap;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace

// Share of the volume in use, from 0 to 1: total 1000 with 250 available gives 0.75. A total below
// 1 gives 0 rather than dividing by zero, and the clamp turns "available" above total into 0 and a
// negative one into 1.
double Inspector::usedFraction(qint64 total, qint64 available)
{
    if (total < 1)
        return 0;
    return std::clamp((double(total) - double(available)) / double(total), 0.0, 1.0);
}

Inspector::Inspector(TavoModel *model, Workspace *workspace, QWidget *parent)
    : QWidget(parent), m_model(model), m_workspace(workspace)
{
    setFixedWidth(fixedWidth);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // A short window makes the drawing smaller so that everything else stays
    // in view; only when even the smallest drawing leaves too little room (a
    // very large font) does the column scroll.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The body scrolls only vertically: the column's width is fixed and the body is resized to
    // fill it.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);
    m_body = new QWidget(m_scroll);
    m_body->setAutoFillBackground(false);
    m_scroll->setWidget(m_body);
    auto *layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(24, 20, 24, 18);
    layout->setSpacing(14);

    layout->addWidget(makeLabel(u"Twój iPod"_s, 25, QFont::Bold, this));

    auto *connectionRow = new QHBoxLayout;
    connectionRow->setSpacing(7);
    m_dot = new QLabel(this);
    m_dot->setFixedSize(7, 7);
    m_connection = makeLabel(QString(), 12, QFont::Normal, this, true);
    connectionRow->addWidget(m_dot);
    connectionRow->addWidget(m_connection, 1);
    layout->addLayout(connectionRow);

    auto *ipodBox = new QWidget(this);
    auto *ipodLayout = new QVBoxLayout(ipodBox);
    ipodLayout->setContentsMargins(0, 8, 0, 8);
    // The drawing starts without a preview; showPreview() at the end of the constructor supplies
    // it.
    m_ipod = new IPodView(model, std::nullopt, 200, ipodBox);
    ipodLayout->addWidget(m_ipod, 0, Qt::AlignHCenter);
    ipodBox->setToolTip(
        kit::tr(u"Podgląd zapisanego motywu, bez odczytu ekranu na żywo. Rok 2007… niektóre wspomnienia budzą się za trzecim razem."_s));
    layout->addWidget(ipodBox);

    // With a device: its facts, the file-manager button, a divider and the themes.
    m_deviceBlock = new QWidget(this);
    auto *deviceLayout = new QVBoxLayout(m_deviceBlock);
    deviceLayout->setContentsMargins(0, 0, 0, 0);
    deviceLayout->setSpacing(18);
    auto *facts = new QVBoxLayout;
    facts->setSpacing(9);
    m_name = makeLabel(QString(), 16, QFont::DemiBold, m_deviceBlock);
    m_version = makeLabel(QString(), 11, QFont::Normal, m_deviceBlock, true);
    m_version->setWordWrap(true);
    m_capacity = makeLabel(QString(), 12, QFont::Normal, m_deviceBlock, true);
    m_usage = new QProgressBar(m_deviceBlock);
    // A range of 0 to 1000 keeps the usage bar at per-mille precision: a fraction of 0.75 is shown
    // as 750.
    m_usage->setRange(0, 1000);
    m_usage->setTextVisible(false);
    m_usage->setMaximumHeight(6);
    m_testFolder = new QLabel(m_deviceBlock);
    {
        auto *row = new QHBoxLayout;
        row->setSpacing(5);
        auto *icon = new QLabel(m_deviceBlock);
        icon->setPixmap(kit::symbolPixmap(u"folder"_s, 12, kit::orange(palette()), devicePixelRatioF()));
        m_testFolder->setText(kit::tr(u"Folder testowy"_s));
        m_testFolder->setFont(kit::font(kit::size::caption));
        kit::setTextColor(m_testFolder, kit::orange(palette()));
        row->addWidget(icon);
        row->addWidget(m_testFolder, 1);
        auto *holder = new QWidget(m_deviceBlock);
        holder->setLayout(row);
        row->setContentsMargins(0, 0, 0, 0);
        // The object name is how update() and fitDrawing() find this row again, since no member
        // holds it.
        holder->setObjectName(u"testFolderRow"_s);
        facts->addWidget(m_name);
        facts->addWidget(m_version);
        facts->addWidget(m_capacity);
        facts->addWidget(m_usage);
        facts->addWidget(holder);
    }
    deviceLayout->addLayout(facts);
    m_open = new QPushButton(kit::symbolIcon(u"folder"_s, kit::blue(palette())), kit::tr(u"Otwórz w menedżerze plików"_s), m_deviceBlock);
    m_open->setFlat(true);
    m_open->setCursor(Qt::PointingHandCursor);
    m_open->setStyleSheet(u"QPushButton { text-align: left; border: none; padding: 2px 4px 2px 3px; color: %1; }"_s.arg(kit::blue(palette()).name()));
    deviceLayout->addWidget(m_open, 0, Qt::AlignLeft);
    deviceLayout->addWidget(divider(m_deviceBlock));
    auto *themes = new QVBoxLayout;
    themes->setSpacing(8);
    {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *icon = new QLabel(m_deviceBlock);
        icon->setPixmap(kit::symbolPixmap(u"paintbrush"_s, 14, kit::blue(palette()), devicePixelRatioF()));
        row->addWidget(icon);
        row->addWidget(makeLabel(u"Motywy Rockbox"_s, 13, QFont::DemiBold, m_deviceBlock), 1);
        themes->addLayout(row);
    }
    m_themeCount = makeLabel(QString(), 12, QFont::Normal, m_deviceBlock, true);
    themes->addWidget(m_themeCount);
    m_themes = new QPushButton(kit::tr(u"Przeglądaj motywy"_s), m_deviceBlock);
    themes->addWidget(m_themes, 0, Qt::AlignLeft);
    deviceLayout->addLayout(themes);
    layout->addWidget(m_deviceBlock);

    m_hint = makeLabel(u"Podłącz iPoda przez USB. Rockbox powinien być widoczny jako dysk na komputerze."_s, 12, QFont::Normal, this, true);
    m_hint->setWordWrap(true);
    layout->addWidget(m_hint);

    layout->addStretch(1);
    layout->addSpacing(4);
    m_choose = new QPushButton(kit::tr(u"Wybierz urządzenie…"_s), this);
    layout->addWidget(m_choose);
    m_eject = new QPushButton(kit::symbolIcon(u"eject.fill"_s, kit::primaryText(palette())), kit::tr(u"Wysuń iPoda"_s), this);
    m_eject->setMinimumHeight(34);
    layout->addWidget(m_eject);

    connect(m_open, &QPushButton::clicked, this, [this] {
        if (m_model->device())
            m_workspace->openUrl(QUrl::fromLocalFile(m_model->device()->root));
    });
    connect(m_themes, &QPushButton::clicked, this, [this] { m_model->setSection(Section::themes); });
    connect(m_choose, &QPushButton::clicked, this, [this] { m_model->chooseDevice(); });
    connect(m_eject, &QPushButton::clicked, this, [this] { m_model->eject(); });
    // Anything that changes the device, busy state or themes refreshes the whole column at once.
    for (auto signal : {&TavoModel::deviceChanged, &TavoModel::busyChanged, &TavoModel::themesChanged,
                        &TavoModel::objectWillChange})
        connect(model, signal, this, &Inspector::update);
    // The configured theme is found through the themes' own settings too, which
    // are read after the themes: the drawing follows them as the device page does.
    for (auto signal : {&TavoModel::themePreviewsChanged, &TavoModel::themesChanged, &TavoModel::deviceConfigChanged,
                        &TavoModel::themeSettingsChanged, &TavoModel::deviceChanged})
        connect(model, signal, this, &Inspector::showPreview);
    // Sets the first state by hand, as no signal fires before the model changes.
    update();
    showPreview();
}

void Inspector::update()
{
    const auto &device = m_model->device();
    const bool busy = m_model->busy();
    // Green marks a connected device; without one the dot takes the tertiary text colour.
    m_dot->setPixmap(dot(device ? kit::green(palette()) : kit::tertiaryText(palette())));
    m_connection->setText(kit::tr(device ? u"Połączony"_s : u"Czeka na połączenie"_s));
    m_deviceBlock->setVisible(device.has_value());
    m_hint->setVisible(!device);
    if (device) {
        const QFontMetrics metrics(m_name->font());
        // The name is cut to the column's width less the body's 24-pixel left and right margins;
        // the tooltip keeps it whole.
        m_name->setText(metrics.elidedText(device->name, Qt::ElideRight, fixedWidth - 48));
        m_name->setToolTip(device->name);
        // The fallback "wersja nieznana" is a text of ours; a real version stays as it is.
        m_version->setText(kit::tr(u"Rockbox · "_s + kit::tr(device->version)));
        m_capacity->setText(kit::tr(text::byteCount(device->total) + u" · "_s + text::byteCount(device->available) + u" wolne"_s));
        m_usage->setValue(int(usedFraction(device->total, device->available) * 1000));
        // The test folder row shows only for a device that is not a volume.
        m_deviceBlock->findChild<QWidget *>(u"testFolderRow"_s)->setVisible(!device->isVolume);
        m_themeCount->setText(kit::tr(text::count(m_model->themes().size(), u"{0} zainstalowany motyw"_s,
                                                u"{0} zainstalowane motywy"_s, u"{0} zainstalowanych motywów"_s)));
    }
    // Choosing is blocked while the model is busy; ejecting also needs a device that is a mounted
    // volume.
    m_choose->setEnabled(!busy);
    m_eject->setEnabled(!busy && device && device->isVolume);
    // New texts and shown or hidden blocks change heights, so the drawing is fitted again.
    scheduleFit();
}

void Inspector::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    scheduleFit();
}

void Inspector::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    scheduleFit();
}

void Inspector::scheduleFit()
{
    // Once what changed has been laid out; several changes fit once.
    if (m_fitPending)
        return;
    m_fitPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before fitting, so a change made during the fit can queue another one.
        m_fitPending = false;
        fitDrawing();
    });
}

void Inspector::fitDrawing()
{
    // Everything but the drawing at its natural height; the drawing takes what is left.
    QLayout *layout = m_body->layout();
    const int width = fixedWidth;
    // Height of the whole body at the fixed width, the drawing's current height included.
    const int natural = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    const int drawing = m_ipod->sizeHint().height();
    // The drawing keeps one size whatever the state: room is left for the
    // tallest of what shows below it (a test folder's facts, or the hint
    // without a device), not only for what shows now.
    const int inner = width - 48;
    const auto heightOf = [inner](QWidget *w) {
        QLayout *l = w->layout();
        if (l)
            return l->hasHeightForWidth() ? l->totalHeightForWidth(inner) : l->totalSizeHint().height();
        return w->hasHeightForWidth() ? w->heightForWidth(inner) : w->sizeHint().height();
    };
    auto *testFolder = m_deviceBlock->findChild<QWidget *>(u"testFolderRow"_s);
    const int facts = heightOf(m_deviceBlock);
    int deviceFacts = facts;
    if (testFolder && testFolder->isHidden())
        deviceFacts += testFolder->sizeHint().height() + 9;
    const int hint = heightOf(m_hint);
    const int shown = m_model->device() ? facts : hint;
    // Room is the window's height minus everything but the drawing, minus what the taller state
    // would add. Example: height 700, natural 650, drawing 300 leaves 350 for the rest; with a
    // device whose facts are 250 and a hint of 60, nothing more is reserved and the room is 350.
    // Without a device the hint shows, so 250 − 60 = 190 more is reserved and the room is 160.
    const int room = height() - (natural - drawing) - (std::max(deviceFacts, hint) - shown);
    // The room is kept between the smallest drawing and IPodView's largest; below the smallest,
    // the scroll area takes over.
    m_ipod->setMaxHeight(std::clamp(double(room), double(smallestDrawing), IPodView::maxHeight));
}

void Inspector::showPreview()
{
    // No configured theme, or no preview stored under its url, leaves the drawing without a
    // preview.
    std::optional<ThemePreview> preview;
    if (const auto theme = m_model->configuredTheme()) {
        const auto &previews = m_model->themePreviews();
        if (auto it = previews.find(theme->url); it != previews.end())
            preview = *it;
    }
    m_ipod->setPreview(preview);
}
