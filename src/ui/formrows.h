#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QFormLayout;
class QLabel;

namespace velmora {

class WrappingText;

// One label/value line of an inspector section; the value may have a colour of its own.
struct FormRow {
    QString label;
    QString value;
    std::optional<QColor> valueColor;
};

// The label/value lines of one section: the label leading, the value trailing, selectable and
// wrapped to the width the section has.
// Lines are updated in place, so a refresh every few seconds keeps a selection and causes no
// flicker.
class FormRows : public QWidget {
    Q_OBJECT
public:
    explicit FormRows(QWidget* parent = nullptr);

    void setRows(const QList<FormRow>& rows);
    const QList<FormRow>& rows() const { return m_rows; }
    // The value of the first line with this label; none when there is no such line.
    std::optional<QString> value(const QString& label) const;

private:
    QFormLayout* m_form;
    QList<QLabel*> m_labels;
    QList<WrappingText*> m_values;
    QList<FormRow> m_rows;
};

}  // namespace velmora
