#pragma once

#include <QList>
#include <QScrollArea>

class QHBoxLayout;
class QLabel;

namespace velmora {

class NetworkMonitor;
struct RouterLinkUsage;

// The router's traffic per Wi-Fi network and cable port, one cell per link, in a row that
// scrolls sideways when it is wider than the window.
class RouterTrafficStrip : public QScrollArea {
    Q_OBJECT
public:
    explicit RouterTrafficStrip(const NetworkMonitor& monitor, QWidget* parent = nullptr);

    // One link's cell: its two lines of text.
    class LinkCell;
    const QList<LinkCell*>& cells() const { return m_cells; }
    static QString cellTitle(const LinkCell& cell);
    static QString cellFigures(const LinkCell& cell);
    QLabel* updatedLabel() const { return m_updated; }

private:
    void refresh();

    const NetworkMonitor& m_monitor;
    QHBoxLayout* m_row;
    QList<LinkCell*> m_cells;
    QLabel* m_updated;
};

}  // namespace velmora
