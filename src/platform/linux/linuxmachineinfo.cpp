#include "platform/linux/linuxmachineinfo.h"

#include <QDir>
#include <QFile>

namespace velmora {

namespace {

QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

// sysfs values end in a line feed, device-tree strings in a NUL byte.
QString sysfsText(const QString& path) {
    QByteArray bytes = readSmallFile(path);
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes).trimmed();
}

// Firmware of self-built PCs often leaves these texts in place of a maker or model.
bool isPlaceholder(const QString& text) {
    static const QStringList placeholders = {QStringLiteral("To Be Filled By O.E.M."),
                                             QStringLiteral("System manufacturer"),
                                             QStringLiteral("System Product Name"),
                                             QStringLiteral("Default string"),
                                             QStringLiteral("O.E.M."),
                                             QStringLiteral("OEM")};
    return placeholders.contains(text, Qt::CaseInsensitive);
}

// A DMI field, empty when missing or a placeholder.
QString dmiText(const QDir& root, const QString& field) {
    const QString text = sysfsText(root.filePath(QStringLiteral("sys/class/dmi/id/") + field));
    return isPlaceholder(text) ? QString() : text;
}

}  // namespace

LinuxMachineInfo::LinuxMachineInfo(QString root) : m_root(std::move(root)) {}

QString LinuxMachineInfo::model() const {
    const QDir root(m_root);
    const QString dmi = dmiText(root, QStringLiteral("product_name"));
    if (!dmi.isEmpty())
        return dmi;
    return sysfsText(root.filePath(QStringLiteral("sys/firmware/devicetree/base/model")));
}

QString LinuxMachineInfo::vendor() const {
    return dmiText(QDir(m_root), QStringLiteral("sys_vendor"));
}

bool LinuxMachineInfo::hasBattery() const {
    const QDir supplies(QDir(m_root).filePath(QStringLiteral("sys/class/power_supply")));
    const QStringList names = supplies.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& name : names) {
        const QDir supply(supplies.filePath(name));
        if (sysfsText(supply.filePath(QStringLiteral("type"))) != QLatin1String("Battery"))
            continue;
        // A wireless mouse or headset reports its battery too, with the scope "Device".
        if (sysfsText(supply.filePath(QStringLiteral("scope"))) == QLatin1String("Device"))
            continue;
        return true;
    }
    return false;
}

}  // namespace velmora
