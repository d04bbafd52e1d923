/*
 * Shows selectable text that wraps and takes the height it needs, like a label, on top of a
 * read-only QTextEdit. relayout() puts text, font and wrapping into both the visible document and
 * m_measure, and the size methods lay out only the second, so asking for a size never disturbs
 * what is on screen.
 */
#include "ui/wrappingtext.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPalette>
#include <QTextOption>
#include <QWheelEvent>

#include <cmath>

namespace velmora {

WrappingText::WrappingText(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::ClickFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setViewportMargins(0, 0, 0, 0);
    document()->setDocumentMargin(0);
    m_measure.setDocumentMargin(0);
    // The panel's own background shows through, as behind a label.
    viewport()->setAutoFillBackground(false);
    QPalette shown = palette();
    shown.setColor(QPalette::Base, Qt::transparent);
    setPalette(shown);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    relayout();
}

void WrappingText::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    relayout();
}

void WrappingText::setTextAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    relayout();
}

void WrappingText::relayout() {
    QTextOption option;
    option.setAlignment(m_alignment);
    // Breaks inside a word when it is wider than the line; with no horizontal scroll bar its end
    // would otherwise be cut off.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (QTextDocument* text : {document(), &m_measure}) {
        text->setDefaultFont(font());
        text->setDefaultTextOption(option);
        text->setPlainText(m_text);
    }
    updateGeometry();
}

int WrappingText::heightForWidth(int width) const {
    // At least 1, because a negative text width means no wrapping at all.
    m_measure.setTextWidth(std::max(1, width));
    return static_cast<int>(std::ceil(m_measure.size().height()));
}

QSize WrappingText::sizeHint() const {
    // -1 lifts the width limit, so idealWidth() is that of the longest unwrapped line.
    m_measure.setTextWidth(-1);
    const int width = static_cast<int>(std::ceil(m_measure.idealWidth()));
    return {width, heightForWidth(width)};
}

QSize WrappingText::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.averageCharWidth() * 4, metrics.height()};
}

void WrappingText::wheelEvent(QWheelEvent* event) {
    // Left to the parent, so a scroll area around the text still scrolls.
    event->ignore();
}

void WrappingText::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        relayout();
}

}  // namespace velmora
