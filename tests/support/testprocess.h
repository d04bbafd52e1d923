#pragma once

#include <QTemporaryDir>

namespace velmora::test {

// Points everything a test process could reach of the real user (home, XDG folders, the system
// bus, the manufacturer download) at `home` or at nothing. Called first thing in every test main.
void isolateTestProcess(const QTemporaryDir& home);

}  // namespace velmora::test
