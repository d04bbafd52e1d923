#include "ui/formrows.h"

#include "ui/uistyle.h"

#include <QGridLayout>
#include <QLabel>

namespace velmora {

FormRows::FormRows(QWidget* parent) : QWidget(parent), m_grid(new QGridLayout(this)) {
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setColumnStretch(1, 1);
}

void FormRows::setRows(const QList<FormRow>& rows) {
    while (m_labels.size() < rows.size()) {
        const int line = static_cast<int>(m_labels.size());
        auto* label = new QLabel(this);
        auto* value = new QLabel(this);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setAlignment(Qt::AlignRight | Qt::AlignTop);
        value->setWordWrap(true);
        m_grid->addWidget(label, line, 0, Qt::AlignTop);
        m_grid->addWidget(value, line, 1);
        m_labels.append(label);
        m_values.append(value);
    }
    for (qsizetype i = 0; i < m_labels.size(); ++i) {
        const bool used = i < rows.size();
        m_labels[i]->setVisible(used);
        m_values[i]->setVisible(used);
        if (!used)
            continue;
        m_labels[i]->setText(rows[i].label);
        m_values[i]->setText(rows[i].value);
        setTextColor(*m_values[i],
                     rows[i].valueColor.value_or(palette().color(QPalette::WindowText)));
    }
    m_rows = rows;
}

std::optional<QString> FormRows::value(const QString& label) const {
    for (const FormRow& row : m_rows) {
        if (row.label == label)
            return row.value;
    }
    return std::nullopt;
}

}  // namespace velmora
