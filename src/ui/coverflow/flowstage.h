#pragma once

// The row of covers in perspective: the centred album large and facing the
// viewer, four on each side turned away, over a blue glow. It paints the
// sprites FlowPictures makes, moves with a spring (or at once when motion is
// reduced), and reports clicks on items and drags; the page decides what they do.

#include "ui/coverflow/flowalbum.h"

#include <QList>
#include <QWidget>
#include <memory>

class FlowPictures;
class QVariantAnimation;

class FlowStage : public QWidget
{
    Q_OBJECT

public:
    explicit FlowStage(QWidget *parent = nullptr);
    ~FlowStage() override;

    // A new list with its centred position, in place at once.
    void setItems(const QList<FlowAlbum> &items, int index);
    // Moves the centre to `index`, animated unless motion is reduced.
    void setIndex(int index);
    int index() const { return m_index; }
    // The centre as drawn: between two positions while the stage moves.
    double position() const { return m_position; }
    bool moving() const;
    // Draws the stage with the centre at `position` (between two items while
    // moving); the animation drives it, and the benchmark steps it by hand.
    void setPosition(double position);
    void setReduceMotion(bool reduce) { m_reduceMotion = reduce; }

    FlowPictures *pictures() const { return m_pictures; }

    // Draws the stage as it stands onto `painter`, at `size` (what paintEvent
    // does; the benchmark calls it to time frames).
    void paintStage(QPainter &painter, QSizeF size);

    // The spring the moves follow (response 0.28 s, damping 0.88), as the
    // fraction of the way done after `seconds`; and how long a move lasts.
    static double spring(double seconds);
    static constexpr int moveMilliseconds = 450;

signals:
    // A press and release on the item at `position` (no drag in between).
    void itemClicked(int position);
    // A drag ended past the threshold: +1 to the next album, −1 to the previous.
    void dragged(int step);
    // A wheel or a touchpad's two-finger swipe went `steps` albums on
    // (negative: back).
    void scrolled(int steps);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;

private:
    void updatePictureSize();

    QList<FlowAlbum> m_items;
    int m_index = 0;
    double m_position = 0;
    bool m_reduceMotion = false;
    FlowPictures *m_pictures;
    QVariantAnimation *m_animation;
    // Press and drag.
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_pressAt;
    // Wheel turns and swipe distance not yet a whole album's step.
    int m_wheelRest = 0;
    // The glow, made once per stage size.
    QImage m_glow;
    QRectF m_glowRect;
    QSizeF m_glowFor;
    double m_glowDpr = 0;
};
