#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmora::test {

// Direct access to the test session's keyring, to plant items the store itself never writes
// (older unkeyed items, broken ones) and to see what the store left behind.
struct PlantedItem {
    QByteArray service;
    QString key;
    QString label;
    std::optional<QString> account;  // absent: the item has no account attribute
    QByteArray secret;
};

bool plantKeyringItem(const PlantedItem& item);

// The items carrying this service and key, whatever else they hold.
int countKeyringItems(const QByteArray& service, const QString& key);
std::optional<QString> keyringItemLabel(const QByteArray& service, const QString& key);

void clearKeyringItems(const QByteArray& service, const QString& key);

// Locks the collection that new items go to, as the desktop does on a locked screen.
bool lockDefaultKeyring();

}  // namespace velmora::test
