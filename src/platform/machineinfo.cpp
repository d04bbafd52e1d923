#include "platform/machineinfo.h"

#include "platform/linux/linuxmachineinfo.h"

namespace velmora {

namespace {

// The first answers of the system, kept so that every label read sees the same facts.
class RememberedMachineInfo final : public MachineInfo {
public:
    explicit RememberedMachineInfo(const MachineInfo& source)
        : m_model(source.model()), m_vendor(source.vendor()), m_hasBattery(source.hasBattery()) {}

    QString model() const override { return m_model; }
    QString vendor() const override { return m_vendor; }
    bool hasBattery() const override { return m_hasBattery; }

private:
    QString m_model;
    QString m_vendor;
    bool m_hasBattery;
};

}  // namespace

const MachineInfo& MachineInfo::system() {
    static const RememberedMachineInfo remembered{LinuxMachineInfo()};
    return remembered;
}

}  // namespace velmora
