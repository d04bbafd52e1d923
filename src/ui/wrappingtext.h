#pragma once

#include <QTextDocument>
#include <QTextEdit>

namespace velmora {

// A text shown as it stands, that can be selected and copied, and that wraps at blanks or,
// where a long name has none, anywhere: a QLabel only wraps at blanks, and one long host name
// from the network would widen the whole panel it is in. Its height follows its width.
class WrappingText : public QTextEdit {
    Q_OBJECT
public:
    explicit WrappingText(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    // Of every line; leading by default.
    void setTextAlignment(Qt::Alignment alignment);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    // It is always as tall as its text: the wheel scrolls the panel around it.
    void wheelEvent(QWheelEvent* event) override;

private:
    void relayout();

    QString m_text;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    // Measures the text at any width without touching the shown document's layout.
    mutable QTextDocument m_measure;
};

}  // namespace velmora
