#pragma once

#include "router/routerdriver.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace velmora {

// What detection found at a gateway.
struct RouterDetection {
    // A fresh driver for one conversation, owned by the caller; null when nothing usable
    // answered on either scheme.
    std::unique_ptr<RouterDriver> driver;

    explicit operator bool() const { return driver != nullptr; }
};

// Where the monitor gets a driver at the start of each router conversation; tests hand in one
// that returns scripted drivers.
class RouterDetector {
public:
    virtual ~RouterDetector() = default;
    virtual QCoro::Task<RouterDetection> detect(QString host) = 0;
};

}  // namespace velmora
