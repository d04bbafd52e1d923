#pragma once

#include <QTimer>
#include <QWidget>

namespace velmora {

// An indeterminate progress spinner. Its timer runs only while the spinner is visible, so a
// hidden spinner costs nothing.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int diameter, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    bool isAnimating() const { return m_timer.isActive(); }

    // One frame of the spinner in `rect`, at a phase between 0 and 1; the table paints with it.
    static void paintFrame(QPainter& painter, const QRectF& rect, double phase,
                           const QColor& color);
    // The phase of the current moment, for painters without a widget of their own.
    static double currentPhase();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    QTimer m_timer;
};

}  // namespace velmora
