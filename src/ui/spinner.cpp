/*
 * Draws a ring of spokes in which a solid one moves round and the others fade behind it. No
 * animation step is stored: paintEvent() takes the phase from the wall clock and passes it to
 * paintFrame(), while the timer only asks for repaints. Spinners painted at the same moment
 * therefore show the same frame.
 */
#include "ui/spinner.h"

#include "ui/uistyle.h"

#include <QDateTime>
#include <QPainter>

#include <cmath>

namespace velmora {

namespace {

constexpr int spokes = 8;
constexpr int frameMilliseconds = 100;

}  // namespace

Spinner::Spinner(int diameter, QWidget* parent) : QWidget(parent), m_diameter(diameter) {
    setFixedSize(diameter, diameter);
    m_timer.setInterval(frameMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

QSize Spinner::sizeHint() const {
    return QSize(m_diameter, m_diameter);
}

// A turn lasts 100 * 8 = 800 ms, so a remainder of 250 ms gives a phase of 0.3125.
double Spinner::currentPhase() {
    constexpr qint64 period = frameMilliseconds * spokes;
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch() % period) / period;
}

void Spinner::paintFrame(QPainter& painter, const QRectF& rect, double phase, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = std::min(rect.width(), rect.height()) / 2;
    painter.translate(rect.center());
    // Phase 0.3125 gives 2.5, cut to spoke 2; the modulo turns a phase of exactly 1 back into
    // spoke 0.
    const int lead = static_cast<int>(phase * spokes) % spokes;
    // With lead 2, spoke 1 has age 1, while spoke 3 has age (2 - 3 + 8) % 8 = 7 and keeps about
    // 0.26 of the colour's alpha.
    for (int i = 0; i < spokes; ++i) {
        // The leading spoke is solid; the ones behind it fade.
        const int age = (lead - i + spokes) % spokes;
        QColor spoke = color;
        spoke.setAlphaF(static_cast<float>(color.alphaF() * (1.0 - 0.85 * age / spokes)));
        QPen pen(spoke, std::max(1.0, radius / 4), Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        const double angle = 2 * M_PI * i / spokes;
        painter.drawLine(QPointF(std::cos(angle), std::sin(angle)) * radius * 0.45,
                         QPointF(std::cos(angle), std::sin(angle)) * radius * 0.9);
    }
    painter.restore();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFrame(painter, rect(), currentPhase(), textColor(TextStyle::secondary, palette()));
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_timer.start();
}

void Spinner::hideEvent(QHideEvent* event) {
    m_timer.stop();
    QWidget::hideEvent(event);
}

}  // namespace velmora
