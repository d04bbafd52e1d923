/*
 * Stacks a caption title, set once at construction, above a value label that setValue() rewrites
 * and value() reads back.
 */
#include "ui/stat.h"

#include "ui/uistyle.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velmora {

Stat::Stat(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* titleLabel = plainLabel(title, this);
    titleLabel->setFont(captionFont());
    setTextColor(*titleLabel, textColor(TextStyle::secondary, palette()));
    m_value = plainLabel(this);
    QFont valueFont = font();
    valueFont.setWeight(QFont::Medium);
    m_value->setFont(valueFont);
    layout->addWidget(titleLabel);
    layout->addWidget(m_value);
}

// The help text becomes the tooltip of the whole widget; it defaults to empty, so a call without
// it clears the earlier tooltip.
void Stat::setValue(const QString& value, const QString& help) {
    m_value->setText(value);
    setToolTip(help);
}

QString Stat::value() const {
    return m_value->text();
}

}  // namespace velmora
