#pragma once

#include "platform/machineinfo.h"

namespace velmora {

// Reads the machine facts from sysfs: the DMI product name (PCs) or the device-tree model
// (boards such as the Raspberry Pi), the DMI system vendor, and the power supplies the kernel
// lists. Every call reads
// the files again; MachineInfo::system() keeps the first answers.
class LinuxMachineInfo final : public MachineInfo {
public:
    // `root` stands for "/" so that tests can point the reader at a folder laid out like sysfs.
    explicit LinuxMachineInfo(QString root = QStringLiteral("/"));

    QString model() const override;
    QString vendor() const override;
    bool hasBattery() const override;

private:
    QString m_root;
};

}  // namespace velmora
