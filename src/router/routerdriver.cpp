/*
 * Supplies the fallbacks for families that cannot block or need no addresses: the blocking
 * operations throw unsupported, and both address-aware lifts end in the virtual unblock(), so
 * overriding that one is enough.
 */
#include "router/routerdriver.h"

#include "router/routererror.h"

namespace velmora {

QCoro::Task<QSet<QString>> RouterDriver::blockedMACs() {
    throw RouterError::unsupported();
    // Unreachable, but it makes this a coroutine: the throw is held in the task and surfaces when
    // awaited.
    co_return {};
}

QCoro::Task<> RouterDriver::block(QString, QString) {
    throw RouterError::unsupported();
    co_return;
}

QCoro::Task<> RouterDriver::unblock(QString) {
    throw RouterError::unsupported();
    co_return;
}

std::optional<QString> RouterDriver::blockedAddress() const {
    return std::nullopt;
}

QCoro::Task<> RouterDriver::unblockAt(QString mac, QString) {
    co_await unblock(std::move(mac));
}

QCoro::Task<std::optional<QString>> RouterDriver::addressToBlock(QString) {
    co_return std::nullopt;
}

QCoro::Task<> RouterDriver::unblockRecorded(QString mac, RecordedBlocks) {
    co_await unblock(std::move(mac));
}

}  // namespace velmora
