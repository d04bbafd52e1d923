/*
 * Holds the colours, fonts and label set-up that the views share. Text and accent colours are
 * derived from the palette passed in, so they follow the desktop's theme, while the status colours
 * are fixed.
 */
#include "ui/uistyle.h"

#include <QApplication>
#include <QFontDatabase>

namespace velmora {

QColor textColor(TextStyle style, const QPalette& palette) {
    QColor color = palette.color(QPalette::WindowText);
    switch (style) {
        case TextStyle::primary:
            break;
        // Dimming lowers the opacity instead of mixing a grey, so it works on light and dark
        // backgrounds alike.
        case TextStyle::secondary:
            color.setAlphaF(0.6f);
            break;
        case TextStyle::tertiary:
            color.setAlphaF(0.35f);
            break;
    }
    return color;
}

QColor accentColor(const QPalette& palette) {
    return palette.color(QPalette::Highlight);
}

QColor statusGreen() {
    return QColor(0x28, 0xa7, 0x45);
}

QColor statusRed() {
    return QColor(0xd7, 0x3a, 0x2f);
}

QColor warningOrange() {
    return QColor(0xe0, 0x7b, 0x00);
}

QFont captionFont() {
    QFont font = QApplication::font();
    // Scaled from the application's font: 10 points become 8.5 here and 7.8 in caption2Font().
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

QFont caption2Font() {
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 0.78);
    return font;
}

QFont monospaceFont() {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

QLabel* plainLabel(QWidget* parent) {
    return plainLabel(QString(), parent);
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Set before the text, so the text is never examined for HTML.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

void setTextColor(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    // Labels draw with WindowText, text fields and text views with Text; setting both covers
    // either kind.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget.setPalette(palette);
}

void styleNote(QLabel& label, const QColor& color) {
    label.setFont(captionFont());
    label.setWordWrap(true);
    setTextColor(label, color);
}

}  // namespace velmora
