#pragma once

#include <QString>

#include <optional>

namespace velmora {

// The argument the login item starts the program with: such a launch opens no window.
inline constexpr char loginLaunchArgument[] = "--login-launch";

// Whether the program starts when the user logs in.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    virtual bool isEnabled() const = 0;
    // Turns the start at login on or off; the reason when that failed.
    virtual std::optional<QString> setEnabled(bool enabled) = 0;
    // The sentence after a failure's reason that says where the login item lives.
    virtual QString location() const = 0;
};

}  // namespace velmora
