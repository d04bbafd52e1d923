#pragma once

#include "platform/loginitem.h"

#include <QString>

namespace velmora {

// The login item as an XDG autostart entry, $XDG_CONFIG_HOME/autostart/velmora.desktop, that
// starts `executable` with the login-launch argument. It counts as enabled while the file exists
// and does not hide itself (Hidden=true, written by desktops that switch an entry off).
class XdgAutostartLoginItem final : public LoginItem {
public:
    // The running program by default.
    explicit XdgAutostartLoginItem(QString executable = QString());

    bool isEnabled() const override;
    std::optional<QString> setEnabled(bool enabled) override;
    QString location() const override;

    QString entryPath() const;
    // The entry's Exec value: the program quoted as the Desktop Entry format asks, then the
    // login-launch argument.
    static QString execLine(const QString& executable);

private:
    QString m_executable;
};

}  // namespace velmora
