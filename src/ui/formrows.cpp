/*
 * Keeps a form layout in step with a list of label/value rows. The label and value widgets sit in
 * two parallel lists whose index is also the row in the layout, so all three must grow and shrink
 * together.
 */
#include "ui/formrows.h"

#include "ui/uistyle.h"
#include "ui/wrappingtext.h"

#include <QFormLayout>
#include <QLabel>

namespace velmora {

FormRows::FormRows(QWidget* parent) : QWidget(parent), m_form(new QFormLayout(this)) {
    m_form->setContentsMargins(0, 0, 0, 0);
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
}

void FormRows::setRows(const QList<FormRow>& rows) {
    // Lines beyond the new count go; hidden ones would still hold their spacing.
    while (m_labels.size() > rows.size()) {
        // removeRow() also deletes the row's widgets, so their pointers have to leave both lists
        // right after it.
        m_form->removeRow(static_cast<int>(m_labels.size()) - 1);
        m_labels.removeLast();
        m_values.removeLast();
    }
    while (m_labels.size() < rows.size()) {
        auto* label = plainLabel(this);
        auto* value = new WrappingText(this);
        value->setTextAlignment(Qt::AlignRight);
        m_form->addRow(label, value);
        m_labels.append(label);
        m_values.append(value);
    }
    const QColor text = palette().color(QPalette::WindowText);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        m_labels[i]->setText(rows[i].label);
        m_values[i]->setText(rows[i].value);
        // The default colour is set explicitly, as a reused line may still carry the colour of its
        // former row.
        setTextColor(*m_values[i], rows[i].valueColor.value_or(text));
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
