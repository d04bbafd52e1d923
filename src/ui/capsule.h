#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

class QPainter;

namespace velmora {

// A small capsule-shaped label: semibold caption-2 text in a colour, on the same colour at 15 %
// opacity. The table's delegate paints the same shape with paint().
class Capsule : public QLabel {
    Q_OBJECT
public:
    explicit Capsule(const QString& text, QColor color, QWidget* parent = nullptr);

    void setColor(QColor color);

    static QFont font();
    static QSize sizeFor(const QString& text);
    static void paint(QPainter& painter, const QRect& rect, const QString& text,
                      const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    QColor m_color;
};

// The capsule behind a device's name that marks the router and this computer.
class Tag : public Capsule {
    Q_OBJECT
public:
    explicit Tag(const QString& text, QWidget* parent = nullptr);
};

}  // namespace velmora
