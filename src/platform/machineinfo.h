#pragma once

#include <QString>

namespace velmora {

// Facts about the computer the program runs on, as the classifier needs them for its own device
// record. Tests hand in their own answers; the program reads them once from the system.
class MachineInfo {
public:
    virtual ~MachineInfo() = default;

    // The hardware model name, such as "MacBookPro18,1" on Apple hardware; empty when unknown.
    virtual QString model() const = 0;

    // The hardware maker as the firmware names it ("Apple Inc.", "LENOVO"); empty when unknown.
    virtual QString vendor() const = 0;

    // True when the computer runs on a battery of its own (a laptop); peripherals' batteries do
    // not count.
    virtual bool hasBattery() const = 0;

    // The system's answers, read on first use and kept for the life of the process. Safe from
    // any thread.
    static const MachineInfo& system();
};

}  // namespace velmora
