#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace velmora {

// One titled figure of the network header: a caption title above a medium-weight value.
class Stat : public QWidget {
    Q_OBJECT
public:
    explicit Stat(const QString& title, QWidget* parent = nullptr);

    void setValue(const QString& value, const QString& help = QString());
    QString value() const;

private:
    QLabel* m_value;
};

}  // namespace velmora
