#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

namespace velmora {

// A small filled circle that tells a device's state by its colour.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    StatusDot(int diameter, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return m_color; }

    static void paint(QPainter& painter, const QRectF& rect, const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

}  // namespace velmora
