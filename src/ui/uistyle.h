#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>

namespace velmora {

// The emphasis levels of texts: the label colour, dimmed, and more dimmed.
enum class TextStyle { primary, secondary, tertiary };

QColor textColor(TextStyle style, const QPalette& palette);
QColor accentColor(const QPalette& palette);
QColor statusGreen();
QColor statusRed();
QColor warningOrange();

// Font sizes relative to the application's font, as the caption styles of the platform.
QFont captionFont();
QFont caption2Font();
QFont monospaceFont();

// A label that shows its text as it stands. Names, Wi-Fi names and router texts come from the
// network: a label left to guess would take one that looks like HTML for rich text, and draw it
// (loading the local images it names). Every label of the views is made here.
QLabel* plainLabel(QWidget* parent);
QLabel* plainLabel(const QString& text, QWidget* parent);

// A label in the caption font and a colour, for notes and status lines under controls.
void styleNote(QLabel& label, const QColor& color);
void setTextColor(QWidget& widget, const QColor& color);

}  // namespace velmora
