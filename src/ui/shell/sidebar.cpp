/*
 * Builds the fixed-width navigation column: a brand block, one painted button per section, a
 * language picker and two taglines. A button only asks the model for its section when clicked. The
 * highlight comes back through showSection, which runs on the model's sectionChanged and marks
 * each button whose section matches. SectionButton keeps its own hover, chosen and focus-ring
 * flags and repaints on each change, so its paintEvent draws from those flags alone. The picker
 * changes nothing itself; it emits languageChosen with the stored code of the item the user
 * picked.
 */
#include "ui/shell/sidebar.h"

#include "model/tavomodel.h"
#include "platform/defaults.h"
#include "ui/kit/focusmarks.h"
#include "ui/kit/keyboard.h"
#include "ui/kit/kit.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Maps each section to the symbol name drawn beside its caption; a value outside the listed cases
// falls through to an empty name.
QString symbolOf(Section section)
{
    switch (section) {
    case Section::device: return u"ipod"_s;
    case Section::music: return u"music.note"_s;
    case Section::playlists: return u"music.note.list"_s;
    case Section::themes: return u"paintbrush"_s;
    case Section::backups: return u"clock.arrow.circlepath"_s;
    case Section::quality: return u"sparkles"_s;
    case Section::guide: return u"book.closed"_s;
    }
    return {};
}

// Word wrap lets a long translated line break inside the sidebar's fixed width instead of running
// past it.
QLabel *label(const QString &text, double size, QFont::Weight weight, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(kit::font(size, weight));
    l->setWordWrap(true);
    return l;
}

} // namespace

SectionButton::SectionButton(Section section, QWidget *parent)
    : QAbstractButton(parent), m_section(section)
{
    setText(kit::tr(sections::rawValue(section)));
    setCursor(Qt::PointingHandCursor);
    // Tab focus only: a click does not take focus, so clicking a section leaves no focus ring on
    // it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(text());
    kit::setOwnFocusMark(this);
}

void SectionButton::setChosen(bool chosen)
{
    // Unchanged state returns early, since showSection calls this on every button for every
    // section change and most of them keep their state.
    if (m_chosen == chosen)
        return;
    m_chosen = chosen;
    update();
}

QSize SectionButton::sizeHint() const
{
    const QFontMetrics metrics(kit::font(14, QFont::DemiBold));
    // Width follows the painted layout: 13 of padding, the icon, a gap, the text and 13 of padding
    // again. Height is 11 above and below the taller of the icon and one line, so an 18-px line
    // gives 40.
    return {13 + 18 + 9 + metrics.horizontalAdvance(text()) + 13, 11 + std::max(18, metrics.height()) + 11};
}

void SectionButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SectionButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SectionButton::focusInEvent(QFocusEvent *event)
{
    // Focus handed back when the window is activated again (after a file
    // chooser, say) is no step of the user's and shows no ring, unless the
    // keyboard is in use in the window.
    m_focusRing = kit::showsFocusMark(this, event->reason());
    update();
    QAbstractButton::focusInEvent(event);
}

void SectionButton::focusOutEvent(QFocusEvent *event)
{
    // Losing focus always drops the ring, whatever the reason, so the next focus-in decides
    // afresh.
    m_focusRing = false;
    update();
    QAbstractButton::focusOutEvent(event);
}

void SectionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    // Insetting by half a pixel keeps the antialiased rounded edge inside the widget rather than
    // cut at its border.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Chosen wins over hover and press: a chosen button stays blue and never shows the grey hover
    // fill.
    if (m_chosen) {
        QPainterPath path;
        path.addRoundedRect(box, 7, 7);
        painter.fillPath(path, kit::blue(pal));
    } else if (m_hovered || isDown()) {
        QPainterPath path;
        path.addRoundedRect(box, 7, 7);
        painter.fillPath(path, kit::quaternaryFill(pal));
    }
    if (showsFocusRing()) {
        // A thin ring, never a fill: focus must not read as a second chosen section.
        painter.setPen(QPen(m_chosen ? QColor(Qt::white) : kit::focusRing(pal), 2));
        // Inset 2 px with radius 5, two less than the fill's 7, so the ring follows the fill's
        // corners; on a chosen button it is white to stand out on the blue.
        painter.drawRoundedRect(box.adjusted(2, 2, -2, -2), 5, 5);
    }
    const QColor ink = m_chosen ? QColor(Qt::white) : kit::primaryText(pal);
    const double dpr = devicePixelRatioF();
    const QPixmap icon = kit::symbolPixmap(symbolOf(m_section), 17, m_chosen ? QColor(Qt::white) : kit::blue(pal), dpr);
    // Centres the 17-px icon vertically: in a 40-px button it starts at y 11.
    const int iconY = (height() - 17) / 2;
    painter.drawPixmap(QRect(13, iconY, 17, 17), icon);
    painter.setPen(ink);
    painter.setFont(kit::font(14, m_chosen ? QFont::DemiBold : QFont::Normal));
    // Text starts after the 13 of padding, the 17-px icon and a 10-px gap, and is elided at the
    // right so a long caption stops short of the padding.
    const QRect textRect(13 + 17 + 10, 0, width() - 40 - 13, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

Sidebar::Sidebar(TavoModel *model, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    setFixedWidth(fixedWidth);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 22, 0, 0);
    layout->setSpacing(30);

    // Brand.
    auto *brand = new QHBoxLayout;
    brand->setContentsMargins(19, 0, 19, 0);
    brand->setSpacing(12);
    auto *logo = new QLabel(this);
    logo->setFixedSize(40, 40);
    logo->setPixmap(QIcon(u":/icons/app.svg"_s).pixmap(40, 40));
    brand->addWidget(logo, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(3);
    names->addWidget(label(kit::tr(u"Vontaro"_s), 23, QFont::Bold, this));
    auto *tagline = label(kit::tr(u"Muzyka. Motywy. Twój iPod."_s), 10, QFont::Normal, this);
    kit::setTextColor(tagline, kit::secondaryText(palette()));
    names->addWidget(tagline);
    brand->addLayout(names, 1);
    layout->addLayout(brand);

    // Section buttons.
    auto *buttons = new QVBoxLayout;
    buttons->setContentsMargins(12, 0, 12, 0);
    buttons->setSpacing(7);
    for (Section section : sections::all) {
        auto *button = new SectionButton(section, this);
        // Only the model is told; the button shows as chosen once the model reports the change.
        connect(button, &QAbstractButton::clicked, this, [this, section] { m_model->setSection(section); });
        buttons->addWidget(button);
        m_buttons.append(button);
    }
    layout->addLayout(buttons);
    layout->addStretch(1);

    // Language picker: the stored value is shown; "PL" and "EN" are the same in both languages.
    m_language = new QComboBox(this);
    m_language->setAccessibleName(kit::tr(u"Język"_s));
    m_language->addItem(u"PL"_s, u"pl"_s);
    m_language->addItem(u"EN"_s, u"en"_s);
    m_language->addItem(kit::tr(u"Automatycznie"_s), u"system"_s);
    // A missing stored value counts as the automatic choice, and a stored code that matches no
    // item also falls back to index 2, the automatic item.
    const QString stored = Defaults::string(u"appLanguage"_s).value_or(u"system"_s);
    const int index = m_language->findData(stored);
    m_language->setCurrentIndex(index >= 0 ? index : 2);
    // activated fires only on the user's choice, so setting the stored index above emits nothing;
    // the emitted value is the item's code, not its shown text.
    connect(m_language, &QComboBox::activated, this,
            [this](int i) { emit languageChosen(m_language->itemData(i).toString()); });
    auto *picker = new QHBoxLayout;
    picker->setContentsMargins(18, 0, 18, 0);
    picker->addWidget(m_language);
    layout->addLayout(picker);

    // Taglines.
    auto *taglines = new QVBoxLayout;
    // A gap between the picker and the taglines, so the two never touch.
    taglines->setContentsMargins(20, 12, 20, 20);
    taglines->setSpacing(5);
    taglines->addWidget(label(kit::tr(u"Twoja muzyka, na własność."_s), 12, QFont::Medium, this));
    auto *second = label(kit::tr(u"Zaprojektowany dla Rockbox."_s), 11, QFont::Normal, this);
    kit::setTextColor(second, kit::secondaryText(palette()));
    taglines->addWidget(second);
    layout->addLayout(taglines);
    // Spacing is reset to zero and two 30-px spacers are put in instead. The items are brand,
    // buttons, stretch, picker and taglines: inserting at 1 puts a spacer after the brand, then
    // inserting at 3 (the list has grown by one) puts one after the buttons. Picker and taglines
    // are left with no layout gap between them.
    layout->setSpacing(0);
    layout->insertSpacing(1, 30);
    layout->insertSpacing(3, 30);

    connect(model, &TavoModel::sectionChanged, this, &Sidebar::showSection);
    // Marks the current section at once, so the highlight is right before any change is reported.
    showSection();
}

SectionButton *Sidebar::button(Section section) const
{
    // Linear search in section order; returns null when no button has the section.
    for (SectionButton *b : m_buttons)
        if (b->section() == section)
            return b;
    return nullptr;
}

void Sidebar::showSection()
{
    // Each button is compared with the model's current section, so only buttons of that section
    // end up chosen.
    for (SectionButton *b : m_buttons)
        b->setChosen(b->section() == m_model->section());
}
