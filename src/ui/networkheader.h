#pragma once

#include <QWidget>

class QFrame;
class QLabel;

namespace velmora {

class NetworkMonitor;
class RouterTrafficStrip;
class Stat;

// The row of figures above the device table: the network, the online count and this
// computer's traffic, followed by the router traffic strip while the router reports links.
class NetworkHeader : public QWidget {
    Q_OBJECT
public:
    explicit NetworkHeader(const NetworkMonitor& monitor, QWidget* parent = nullptr);

    // For the tests.
    Stat* wifiStat() const { return m_wifi; }
    Stat* ipStat() const { return m_ip; }
    Stat* subnetStat() const { return m_subnet; }
    Stat* routerStat() const { return m_router; }
    Stat* onlineStat() const { return m_online; }
    QLabel* ratesLabel() const { return m_rates; }
    QLabel* totalsLabel() const { return m_totals; }
    RouterTrafficStrip* strip() const { return m_strip; }

private:
    void refresh();

    const NetworkMonitor& m_monitor;
    Stat* m_wifi;
    Stat* m_ip;
    Stat* m_subnet;
    Stat* m_router;
    Stat* m_online;
    QLabel* m_rates;
    QLabel* m_totals;
    QFrame* m_divider;
    RouterTrafficStrip* m_strip;
};

}  // namespace velmora
