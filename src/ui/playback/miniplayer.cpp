/*
 * Shows the state of a Playback object in a strip and passes the user's clicks and slider moves
 * back to it. The constructor builds the layout, connects each control to a Playback slot and
 * connects Playback::changed to follow(). follow() then reads the whole state again on every
 * change and writes it into the controls with their signals blocked, so only the user's own moves
 * reach the player. Positions travel as whole slider steps of positionStep seconds, converted by
 * positionSteps(). paintSymbols() draws the icons in the palette's colours and runs again whenever
 * the palette changes.
 */
#include "ui/playback/miniplayer.h"

#include "media/audioinfo.h"
#include "model/playback.h"
#include "ui/kit/kit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// A one-line label that shortens its text with an ellipsis to the width it gets.
class LineLabel : public QLabel
{
public:
    using QLabel::QLabel;
    // Keeps the whole text for fullText(), which title() and subtitle() report, while the label
    // itself shows the elided form. It also clears any tooltip.
    void setFullText(const QString &text)
    {
        m_full = text;
        setToolTip(QString());
        elide();
    }
    const QString &fullText() const { return m_full; }
    // A zero minimum width lets the layout shrink the label below its text, leaving elide() to
    // shorten the text instead of widening the strip. The height stays the label's own.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Runs after the base handler, so width() is already the new width when the text is
        // shortened again.
        elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, qMax(0, width()))); }
    QString m_full;
};

// The position bar. A press on the bar outside its thumb goes straight to the
// place pressed, as a listener expects of a song's bar, where the style alone
// would step a page (a tenth of a second) towards it; the press then holds the
// thumb, so a drag goes on from there.
class PositionSlider : public QSlider
{
public:
    using QSlider::QSlider;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Only a left press is handled, and only on a range with more than one value, where a
        // pixel offset can map to a value.
        if (event->button() == Qt::LeftButton && maximum() > minimum()) {
            QStyleOptionSlider option;
            initStyleOption(&option);
            const QPoint at = event->position().toPoint();
            if (style()->hitTestComplexControl(QStyle::CC_Slider, &option, at, this) != QStyle::SC_SliderHandle) {
                const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
                const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
                // span is the distance the handle's left edge can travel. offset takes away half
                // the handle, so the handle's centre lands on the pointer. Example: a groove at x
                // 0 and 210 wide with a 10-wide handle gives span 200; a press at x 105 gives
                // offset 100, which on a range of 0..18000 sets 9000 (90 s).
                const int span = groove.width() - handle.width();
                const int offset = at.x() - groove.x() - handle.width() / 2;
                // setValue emits valueChanged, which the constructor's connection turns into a
                // seek.
                setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), offset, span, option.upsideDown));
            }
        }
        // The handle now sits under the pointer, so the base handler's hit test finds it and the
        // press holds it for a drag.
        QSlider::mousePressEvent(event);
    }
};

// Every transport and close button shares this look. Tab focus only means a click does not take
// the keyboard's focus.
QToolButton *transportButton(QWidget *parent, const QString &name)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(15, 15));
    button->setStyleSheet(u"QToolButton { border: none; padding: 2px; background: transparent; }"_s);
    return button;
}

// Converts seconds into slider units of positionStep. For example, 5 s gives 500 and 245.3 s gives
// 24530. NaN, infinity, zero and negative values give 0. The 1e7-second cap keeps the result at
// 1e9 or less, within int.
int positionSteps(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    return int(std::lround(qMin(seconds, 1e7) / MiniPlayer::positionStep));
}

} // namespace

// m_title and m_subtitle take m_titleBlock as their parent, and m_elapsed, m_position and m_length
// take m_positionRow. This works because the header declares those containers first, and members
// are initialised in declaration order.
MiniPlayer::MiniPlayer(Playback *player, QWidget *parent)
    : QWidget(parent), m_player(player), m_titleBlock(new QWidget(this)), m_title(new LineLabel(m_titleBlock)),
      m_subtitle(new LineLabel(m_titleBlock)), m_previous(transportButton(this, u"previous"_s)),
      m_play(transportButton(this, u"playPause"_s)), m_next(transportButton(this, u"next"_s)),
      m_speaker(new QLabel(this)), m_volume(new QSlider(Qt::Horizontal, this)),
      m_close(transportButton(this, u"close"_s)), m_positionRow(new QWidget(this)), m_elapsed(new QLabel(m_positionRow)),
      m_position(new PositionSlider(Qt::Horizontal, m_positionRow)), m_length(new QLabel(m_positionRow)),
      m_error(new QLabel(this))
{
    setObjectName(u"miniPlayer"_s);
    // A fixed vertical policy keeps the strip at the height of its contents.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 12, 24, 12);
    outer->setSpacing(7);

    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    auto *titles = new QVBoxLayout(m_titleBlock);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(3);
    m_title->setFont(kit::font(12, QFont::DemiBold));
    m_subtitle->setFont(kit::font(kit::size::caption2));
    for (QLabel *label : {m_title, m_subtitle}) {
        label->setTextFormat(Qt::PlainText);
        // An ignored horizontal hint stops long titles from widening the strip. LineLabel fits the
        // text to whatever width it gets.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        titles->addWidget(label);
    }
    m_titleBlock->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Stretch 1 gives the titles all the spare width and pushes the buttons and volume to the
    // right.
    top->addWidget(m_titleBlock, 1);

    m_previous->setAccessibleName(kit::tr(u"Poprzedni"_s));
    m_next->setAccessibleName(kit::tr(u"Następny"_s));
    m_close->setToolTip(kit::tr(u"Zakończ odsłuch"_s));
    m_close->setAccessibleName(kit::tr(u"Zakończ odsłuch"_s));
    m_volume->setObjectName(u"volume"_s);
    m_volume->setRange(0, 100);
    m_volume->setFixedWidth(80);
    m_volume->setToolTip(kit::tr(u"Głośność odsłuchu"_s));
    m_volume->setAccessibleName(kit::tr(u"Głośność odsłuchu"_s));
    top->addWidget(m_previous);
    top->addWidget(m_play);
    top->addWidget(m_next);
    top->addWidget(m_speaker);
    top->addWidget(m_volume);
    top->addWidget(m_close);
    outer->addLayout(top);

    auto *row = new QHBoxLayout(m_positionRow);
    row->setContentsMargins(0, 0, 0, 0);
    // The system sans font draws its digits all of one width, so times don't jiggle.
    const QFont digits = kit::font(kit::size::caption2);
    for (QLabel *label : {m_elapsed, m_length}) {
        label->setFont(digits);
        label->setTextFormat(Qt::PlainText);
    }
    m_position->setObjectName(u"position"_s);
    m_position->setAccessibleName(kit::tr(u"Pozycja w utworze"_s));
    // The slider counts hundredths of a second; a key moves by a step a listener hears.
    m_position->setSingleStep(positionSteps(keyStep));
    m_position->setPageStep(positionSteps(pageStep));
    row->addWidget(m_elapsed);
    row->addWidget(m_position, 1);
    row->addWidget(m_length);
    outer->addWidget(m_positionRow);

    m_error->setObjectName(u"error"_s);
    m_error->setFont(kit::font(kit::size::caption));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    outer->addWidget(m_error);

    // Without a player nothing is connected, and follow() hides the strip.
    if (m_player) {
        connect(m_previous, &QToolButton::clicked, m_player, &Playback::previous);
        connect(m_play, &QToolButton::clicked, m_player, &Playback::toggle);
        connect(m_next, &QToolButton::clicked, m_player, &Playback::next);
        connect(m_close, &QToolButton::clicked, m_player, &Playback::stop);
        // The 0..100 slider maps onto the player's 0..1 volume, so 80 sends 0.8.
        connect(m_volume, &QSlider::valueChanged, m_player, [this](int value) { m_player->setVolume(value / 100.0); });
        // Only the user's changes seek: the player's own updates are set with signals blocked.
        connect(m_position, &QSlider::valueChanged, m_player,
                [this](int value) { m_player->seek(value * positionStep); });
        connect(m_player, &Playback::changed, this, &MiniPlayer::follow);
    }
    // This must come before follow(), which redraws the play icon only when the playing state
    // differs from m_shownPlaying.
    paintSymbols();
    // Sets the first visibility and contents, so a strip with no track loaded starts hidden.
    follow();
}

// The static_cast holds because the constructor creates both labels as LineLabel.
QString MiniPlayer::title() const { return static_cast<LineLabel *>(m_title)->fullText(); }
QString MiniPlayer::subtitle() const { return static_cast<LineLabel *>(m_subtitle)->fullText(); }
// isHidden() reports the label's own state, which stays correct while the whole strip is hidden.
bool MiniPlayer::showsError() const { return !m_error->isHidden(); }

// The icons are drawn in palette colours, so they must be rebuilt on every palette change. The
// play icon follows m_shownPlaying, not the player.
void MiniPlayer::paintSymbols()
{
    const QPalette p = palette();
    const QColor primary = kit::primaryText(p);
    m_previous->setIcon(kit::symbolIcon(u"backward.end.fill"_s, primary, 15));
    m_next->setIcon(kit::symbolIcon(u"forward.end.fill"_s, primary, 15));
    m_play->setIcon(kit::symbolIcon(m_shownPlaying ? u"pause.fill"_s : u"play.fill"_s, primary, 15));
    m_close->setIcon(kit::symbolIcon(u"xmark"_s, primary, 13));
    m_speaker->setPixmap(kit::symbolPixmap(u"speaker.wave.2"_s, 14, kit::secondaryText(p), devicePixelRatioF()));
    kit::setTextColor(m_subtitle, kit::secondaryText(p));
    kit::setTextColor(m_elapsed, kit::secondaryText(p));
    kit::setTextColor(m_length, kit::secondaryText(p));
    kit::setTextColor(m_error, kit::orange(p));
}

void MiniPlayer::follow()
{
    // m_player is a QPointer, so a destroyed Playback reads as null here and the strip hides.
    const bool loaded = m_player && m_player->current();
    setVisible(loaded);
    if (!loaded)
        return;
    const Playback &player = *m_player;
    static_cast<LineLabel *>(m_title)->setFullText(player.current()->title);
    static_cast<LineLabel *>(m_subtitle)->setFullText(kit::tr(u"Odsłuch na komputerze · "_s) + player.current()->artist);

    const bool playing = player.playing();
    // The empty accessible name forces the first call through even when the player is paused,
    // which matches the initial m_shownPlaying of false.
    if (playing != m_shownPlaying || m_play->accessibleName().isEmpty()) {
        m_shownPlaying = playing;
        m_play->setIcon(kit::symbolIcon(playing ? u"pause.fill"_s : u"play.fill"_s, kit::primaryText(palette()), 15));
        m_play->setAccessibleName(kit::tr(playing ? u"Pauza"_s : u"Odtwórz"_s));
    }
    {
        const QSignalBlocker blocker(m_volume);
        // The volume is clamped to 0..1 and rounded, so 0.456 shows 46. The blocker keeps this
        // from calling setVolume back.
        m_volume->setValue(int(std::lround(qBound(0.0, player.volume(), 1.0) * 100)));
    }

    // An error takes the place of the position row. The early return leaves the position slider as
    // it was.
    if (player.error()) {
        m_error->setText(kit::tr(*player.error()));
        m_error->show();
        m_positionRow->hide();
        return;
    }
    m_error->hide();
    m_positionRow->show();
    m_elapsed->setText(kit::tr(::durationLabel(player.position())));
    m_length->setText(kit::tr(::durationLabel(player.duration())));
    // Never under the user's thumb, and never as a seek of its own.
    if (!m_position->isSliderDown()) {
        const QSignalBlocker blocker(m_position);
        // The maximum is at least positionSteps(positionStep), which is 1, so an unknown or zero
        // duration still gives a 0..1 range that PositionSlider can map clicks onto.
        m_position->setRange(0, qMax(positionSteps(player.duration()), positionSteps(positionStep)));
        m_position->setValue(positionSteps(player.position()));
    }
}

void MiniPlayer::paintEvent(QPaintEvent *)
{
    // The window colour is painted first, then blue at 5.5 % alpha over it, giving a faint tint
    // that follows the palette.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    QColor tint = kit::blue(palette());
    tint.setAlphaF(0.055f);
    painter.fillRect(rect(), tint);
}

void MiniPlayer::changeEvent(QEvent *event)
{
    // The base handler runs first so the palette is updated before the icons are recoloured.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintSymbols();
}
