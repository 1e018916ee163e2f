/*
 * Builds a guide screen with a title, a language switch, a two-button section picker and a content
 * area below them. The content area holds either a GuideBrowser showing the bundled HTML guide or
 * a scrolling ModelGallery with one ModelCard per IPodProfile. GuideView keeps the current page
 * and language. setPage and the segment clicks replace the content widget. setEnglish only passes
 * the language to the live browser, which reloads only when the resource URL changes. ModelGallery
 * lays out its own cards in equal-width columns, and one routine both measures its height for a
 * width and places the cards on resize.
 */
#include "ui/guide/guideview.h"

#include "device/ipodillustration.h"
#include "device/themeimage.h"
#include "platform/workspace.h"
#include "ui/kit/kit.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// Page keys compared in rebuildContent: only guidePage shows the guide, and any other string,
// modelsPage included, shows the model gallery.
const QString guidePage = u"Poradnik"_s;
const QString modelsPage = u"Modele"_s;
} // namespace

// ---------------------------------------------------------------------------

GuideBrowser::GuideBrowser(bool english, Workspace *workspace, QWidget *parent)
    : QTextBrowser(parent), m_english(english), m_workspace(workspace)
{
    // Links are decided here, never followed by the browser on its own.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    document()->setDocumentMargin(18);
    connect(this, &QTextBrowser::anchorClicked, this, &GuideBrowser::follow);
    // Loads the starting language's page through the same path that setEnglish uses.
    update();
}

std::optional<QUrl> GuideBrowser::documentUrl(bool english)
{
    // Each language has a fixed resource path, so switching language means switching documents,
    // not translating one.
    const QString path = english ? u":/Guide/en.html"_s : u":/Guide/index.html"_s;
    // A resource that is not built in gives nullopt, and update then keeps whatever document is
    // already showing.
    if (!QFile::exists(path))
        return std::nullopt;
    // Turns ":/Guide/en.html" into "qrc:/Guide/en.html", the URL form that setSource accepts for a
    // resource.
    return QUrl(u"qrc"_s + path);
}

void GuideBrowser::setEnglish(bool english)
{
    m_english = english;
    update();
}

void GuideBrowser::update()
{
    const std::optional<QUrl> url = documentUrl(m_english);
    // Returning when the URL equals the loaded one means that setting the same language again
    // neither reloads the page, losing the scroll position, nor counts a load in m_loads.
    if (!url || url == m_loaded)
        return;
    m_loaded = url;
    ++m_loads;
    setSource(*url, QTextDocument::HtmlResource);
}

bool GuideBrowser::opensOutside(const QUrl &url)
{
    // Compared as written: the two schemes that belong to other programs.
    const QString scheme = url.scheme();
    return scheme == u"https"_s || scheme == u"mailto"_s;
}

void GuideBrowser::follow(const QUrl &url)
{
    if (opensOutside(url)) {
        (m_workspace ? *m_workspace : Workspace::system()).openUrl(url);
        return;
    }
    // Every other link, plain http included, loads inside this browser.
    setSource(url);
}

// ---------------------------------------------------------------------------

ToggleSwitch::ToggleSwitch(const QString &text, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFont(kit::font(kit::size::body));
}

QSize ToggleSwitch::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Width is the text, an 8 px gap and the 34 px track. Height is at least 22 so the 20 px track
    // always fits.
    return {metrics.horizontalAdvance(text()) + 8 + 34, std::max(22, metrics.height())};
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    painter.setPen(isEnabled() ? kit::primaryText(pal) : kit::tertiaryText(pal));
    painter.drawText(QRect(0, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());

    // The track sits 8 px after the text and is centred vertically; at a height of 22 its top is
    // (22 - 20) / 2 = 1.0.
    const QRectF track(textWidth + 8, (height() - 20) / 2.0, 34, 20);
    QColor off = kit::primaryText(pal);
    off.setAlphaF(0.18f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? kit::blue(pal) : off);
    painter.drawRoundedRect(track, 10, 10);
    const double knob = 16;
    // The 16 px knob leaves a 2 px margin inside the 20 px track. For a track from x 50 to 84,
    // checked gives 84 - 2 - 16 = 66 and unchecked gives 52.
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        painter.setPen(QPen(kit::blue(pal), 2));
        painter.setBrush(Qt::NoBrush);
        // The ring is drawn 2 px outside the track with radius 12, so it follows the track's 10 px
        // curve at an even distance.
        painter.drawRoundedRect(track.adjusted(-2, -2, 2, 2), 12, 12);
    }
}

// ---------------------------------------------------------------------------

ModelCard::ModelCard(const IPodProfile &profile, QWidget *parent)
    : QWidget(parent), m_profile(profile)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);

    // No finish of the user's and no picture: the model's own colour and the
    // drawing's empty screen.
    auto *slot = new QWidget(this);
    // A fixed slot height keeps the name labels at the same height in every card, whatever height
    // the drawing takes within illustrationMaxHeight.
    slot->setFixedHeight(illustrationSlot);
    auto *slotLayout = new QVBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    m_illustration = new IPodIllustration(profile, std::nullopt, std::nullopt, illustrationWidth,
                                          illustrationMaxHeight, slot);
    slotLayout->addWidget(m_illustration, 0, Qt::AlignCenter);
    layout->addWidget(slot);

    m_name = new QLabel(kit::tr(profile.name), this);
    m_name->setFont(kit::font(kit::size::headline, QFont::DemiBold));
    m_support = new QLabel(kit::tr(profile.support), this);
    m_support->setFont(kit::font(kit::size::caption));
    for (QLabel *label : {m_name, m_support}) {
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setWordWrap(true);
        // Plain text, so profile strings are never parsed as rich text.
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
    }
    // The stretch keeps the labels at the top when the row is taller than this card needs.
    layout->addStretch(1);
    // The support colour is set once here and again on every palette change.
    recolor();
    setAccessibleName(kit::tr(profile.name));
}

void ModelCard::recolor()
{
    // Blue where Rockbox runs, grey where it does not.
    kit::setTextColor(m_support, m_profile.target ? kit::blue(palette()) : kit::secondaryText(palette()));
}

void ModelCard::changeEvent(QEvent *event)
{
    // The colour was computed from the palette at the time it was set, so a new palette needs it
    // computed again.
    if (event->type() == QEvent::PaletteChange)
        recolor();
    QWidget::changeEvent(event);
}

void ModelCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = kit::primaryText(palette());
    // A 3.5 % tint of the text colour, not a fixed colour, so the card fill follows the palette.
    fill.setAlphaF(0.035f);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), 14), fill);
}

// ---------------------------------------------------------------------------

ModelGallery::ModelGallery(QWidget *parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width lets the scroll area ask for the gallery's height at its current width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // One card per profile, in the order IPodProfile::all() gives them.
    for (const IPodProfile &profile : IPodProfile::all()) {
        auto *card = new ModelCard(profile, this);
        card->setObjectName(profile.id);
        m_cards.append(card);
    }
}

int ModelGallery::place(int width, bool apply) const
{
    // This is the largest number of columns n for which n * minimumColumnWidth + (n - 1) *
    // columnSpacing fits in the width. For example, with a minimum of 160, a spacing of 12 and a
    // width of 500, (500 + 12) / 172 = 2.97 gives 2 columns. It is never fewer than 1.
    const int columns =
        std::max(1, int(std::floor((width + columnSpacing) / (minimumColumnWidth + columnSpacing))));
    // In the example above, the two columns share the rest: (500 - 12) / 2 = 244. In a width too
    // narrow for one column, the column stays at the minimum width and overflows.
    const double column = std::max(minimumColumnWidth, (width - columnSpacing * (columns - 1)) / columns);
    double y = 0;
    for (int start = 0; start < m_cards.size(); start += columns) {
        int rowHeight = 0;
        const int end = std::min<int>(int(m_cards.size()), start + columns);
        for (int i = start; i < end; ++i)
            rowHeight = std::max(rowHeight, m_cards[i]->heightForWidth(int(column)));
        if (apply) {
            for (int i = start; i < end; ++i) {
                const double x = (i - start) * (column + columnSpacing);
                // x is rounded, while the width is truncated to whole pixels.
                m_cards[i]->setGeometry(QRect(int(std::round(x)), int(y), int(column), rowHeight));
            }
        }
        // Row spacing is added only between rows, so there is no trailing gap under the last row.
        y += rowHeight + (end < m_cards.size() ? rowSpacing : 0);
    }
    // With no cards the height is 0.
    return int(std::ceil(y));
}

int ModelGallery::heightForWidth(int width) const
{
    // A measuring pass only. It uses the same arithmetic as the applied pass, so the height
    // reported matches the layout that resizeEvent produces.
    return place(width, false);
}

QSize ModelGallery::sizeHint() const
{
    // The preferred width fits exactly four columns at the minimum width.
    const int width = int(4 * minimumColumnWidth + 3 * columnSpacing);
    return {width, heightForWidth(width)};
}

void ModelGallery::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Places the cards again at the new width after the base class has handled the resize.
    place(width(), true);
}

// ---------------------------------------------------------------------------

GuideView::GuideView(const QString &page, bool english, QWidget *parent, Workspace *workspace)
    : QWidget(parent), m_page(page), m_english(english), m_workspace(workspace)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(24, 24, 24, 24);
    m_layout->setSpacing(14);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(kit::tr(u"Drugie życie iPoda"_s), this);
    title->setFont(kit::font(28, QFont::Bold));
    // In the smallest window a long title goes onto two lines rather than losing letters.
    title->setWordWrap(true);
    header->addWidget(title, 1);
    m_switch = new ToggleSwitch(kit::tr(u"English"_s), this);
    m_switch->setObjectName(u"english"_s);
    // The switch is checked before the connect, so setting it here never calls setEnglish.
    m_switch->setChecked(english);
    connect(m_switch, &QAbstractButton::toggled, this, &GuideView::setEnglish);
    header->addWidget(m_switch);
    m_layout->addLayout(header);

    auto *picker = new QHBoxLayout;
    // Zero spacing makes the two buttons touch. With only the outer corners rounded, they read as
    // one segmented control.
    picker->setSpacing(0);
    auto *label = new QLabel(kit::tr(u"Sekcja"_s), this);
    picker->addWidget(label);
    picker->addSpacing(8);
    m_guideSegment = new QPushButton(kit::tr(u"Poradnik Rockbox"_s), this);
    m_modelsSegment = new QPushButton(kit::tr(u"Wszystkie modele"_s), this);
    auto *segments = new QButtonGroup(this);
    segments->setExclusive(true);
    const QPalette pal = palette();
    // The palette colours are read once here and written into the style sheets. HexArgb keeps the
    // separator's alpha, while name() gives plain #RRGGBB for the others.
    const QString border = kit::separator(pal).name(QColor::HexArgb);
    const QString accent = kit::blue(pal).name();
    const QString plain = kit::controlBackground(pal).name();
    const QString text = kit::primaryText(pal).name();
    int index = 0;
    for (QPushButton *segment : {m_guideSegment, m_modelsSegment}) {
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        // With tab focus only, a mouse click on a segment does not take keyboard focus.
        segment->setFocusPolicy(Qt::TabFocus);
        const QString corners = index == 0 ? u"border-top-left-radius: 6px; border-bottom-left-radius: 6px;"_s
                                           : u"border-top-right-radius: 6px; border-bottom-right-radius: 6px;"_s;
        segment->setStyleSheet(u"QPushButton { border: 1px solid %1; background: %2; color: %3; padding: 3px 14px; %4 }"
                               "QPushButton:checked { background: %5; color: white; border-color: %5; }"_s
                                   .arg(border, plain, text, corners, accent));
        // The exclusive group keeps exactly one segment checked, with ids 0 and 1.
        segments->addButton(segment, index++);
        picker->addWidget(segment);
    }
    picker->addStretch(1);
    m_layout->addLayout(picker);
    // These are connected to clicked, not toggled, so the setChecked calls in rebuildContent never
    // call setPage again.
    connect(m_guideSegment, &QPushButton::clicked, this, [this] { setPage(guidePage); });
    connect(m_modelsSegment, &QPushButton::clicked, this, [this] { setPage(modelsPage); });

    // Builds the first content for the page passed in.
    rebuildContent();
}

void GuideView::setEnglish(bool english)
{
    m_english = english;
    // When called from the switch's toggled signal, the state already matches, so there is no
    // loop. When called from outside, setChecked emits toggled, which calls back here with the
    // same value.
    if (m_switch->isChecked() != english)
        m_switch->setChecked(english);
    // On the models page there is no browser. The next guide page is built with m_english, so the
    // language is not lost.
    if (m_browser)
        m_browser->setEnglish(english);
}

void GuideView::setPage(const QString &page)
{
    // The m_content check lets the first call build content even when the page is unchanged.
    if (page == m_page && m_content)
        return;
    m_page = page;
    rebuildContent();
}

void GuideView::rebuildContent()
{
    // Each showing of a sub-page builds it anew: the guide opens at its top.
    const bool guide = m_page == guidePage;
    m_guideSegment->setChecked(guide);
    m_modelsSegment->setChecked(!guide);
    if (m_content) {
        // The old widget leaves the layout and is hidden at once, and is deleted once control
        // returns to the event loop.
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    // Clearing both pointers before building means setEnglish never reaches a widget that is
    // waiting to be deleted.
    m_browser = nullptr;
    m_gallery = nullptr;
    if (guide) {
        m_browser = new GuideBrowser(m_english, m_workspace, this);
        m_browser->setObjectName(u"guideBrowser"_s);
        m_content = m_browser;
    } else {
        auto *box = new QWidget(this);
        auto *layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(14);
        auto *note = new QLabel(kit::tr(u"Wbudowane ilustracje wszystkich generacji. Grafika nie oznacza zgodności: Vontaro zarządza dyskami z Rockbox, a touch, shuffle i nowsze nano go nie obsługują."_s),
                                box);
        note->setFont(kit::font(kit::size::caption));
        note->setWordWrap(true);
        kit::setTextColor(note, kit::secondaryText(palette()));
        layout->addWidget(note);
        auto *scroll = new QScrollArea(box);
        scroll->setFrameShape(QFrame::NoFrame);
        // A resizable widget with the horizontal bar off keeps the gallery at the viewport's
        // width, so its columns reflow and its height comes from heightForWidth.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Without its own fill, the viewport lets the window background show under the cards'
        // faint fill.
        scroll->viewport()->setAutoFillBackground(false);
        m_gallery = new ModelGallery(scroll);
        m_gallery->setObjectName(u"modelGallery"_s);
        scroll->setWidget(m_gallery);
        layout->addWidget(scroll, 1);
        m_content = box;
    }
    // Stretch 1 gives the content all the height left under the header and picker.
    m_layout->addWidget(m_content, 1);
}
