#pragma once

#include "diagnostics/routermodeservices.h"

#include <QList>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace velmora::test {

// The system as the router modes see it, scripted by the test: the network, and what each read
// of the neighbour table gives, first read first (nothing once the script runs out). The probe
// records what it was asked.
struct ScriptedGateway {
    std::optional<LocalNetwork> network;
    QList<QList<ARPEntry>> arpReads;
    QList<std::uint32_t> echoes;  // every echoed host, in order
    QStringList readInterfaces;   // the interface of every table read, in order
};

// Answers from a ScriptedGateway the test keeps, so the script outlives the services that the
// mode under test owns. Answers are copies: QCoro's co_return moves from its expression.
class ScriptedGatewayProbe final : public GatewayProbe {
public:
    explicit ScriptedGatewayProbe(std::shared_ptr<ScriptedGateway> gateway)
        : m_gateway(std::move(gateway)) {}

    QCoro::Task<std::optional<LocalNetwork>> detectNetwork() override {
        co_return std::optional<LocalNetwork>(m_gateway->network);
    }

    QCoro::Task<> echo(std::uint32_t host) override {
        m_gateway->echoes.append(host);
        co_return;
    }

    QCoro::Task<QList<ARPEntry>> readARPTable(QString interface) override {
        const qsizetype read = m_gateway->readInterfaces.size();
        m_gateway->readInterfaces.append(interface);
        co_return QList<ARPEntry>(m_gateway->arpReads.value(read));
    }

private:
    std::shared_ptr<ScriptedGateway> m_gateway;
};

}  // namespace velmora::test
