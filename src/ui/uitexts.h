/*
 * Supplies the wording of the views as inline functions that return a QString, so the header needs
 * no source file. Fixed texts are QStringLiterals, whose data is laid out at compile time. Texts
 * with parameters are joined around what the caller passes: dates, rates, byte counts and
 * durations arrive as finished strings, and only plain counts and seconds are turned into digits
 * here. The functions don't check their input, so an empty argument just leaves a gap in the
 * sentence. The one piece of lasting state is the constant table in serviceName().
 */
#pragma once

#include "monitor/monitortexts.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora::uitexts {

// Every user-visible text of the views, kept together so the wording stays in one place.
// "This computer" stands where the Mac version said "This Mac", "(Ctrl+,)" for "(⌘,)".

// Words of the date formatter for days relative to today.
inline QString today() {
    return QStringLiteral("Today");
}
inline QString yesterday() {
    return QStringLiteral("Yesterday");
}
inline QString tomorrow() {
    return QStringLiteral("Tomorrow");
}

// Byte-count units, decimal multiples.
inline QString byteUnit(bool one) {
    // The caller decides what counts as one, so the rule for the singular stays with the code that
    // formats the number.
    return one ? QStringLiteral("byte") : QStringLiteral("bytes");
}

// Main window.
inline QString appName() {
    // The name is also written out in blockingExplained(), openApp(), appMenu(), settingsTitle()
    // and startAtLogin(), so changing it here alone would leave the old one in those texts.
    return QStringLiteral("Velmora");
}
inline QString noDeviceSelected() {
    return QStringLiteral("No device selected");
}
inline QString noDeviceSelectedHelp() {
    return QStringLiteral("Select a device to see its details and connection history.");
}
inline QString searchPrompt() {
    return QStringLiteral("Name, brand, IP, MAC");
}
inline QString onlineOnly() {
    return QStringLiteral("Online only");
}
inline QString onlineOnlyHelp() {
    return QStringLiteral("Show only devices that are connected now");
}
inline QString scanNow() {
    return QStringLiteral("Scan now");
}
inline QString scanNowHelp() {
    return QStringLiteral("Scan the network now");
}
inline QString details() {
    return QStringLiteral("Details");
}
inline QString copyIPAddress() {
    return QStringLiteral("Copy IP address");
}
inline QString copyMACAddress() {
    return QStringLiteral("Copy MAC address");
}
inline QString forgetDevice() {
    return QStringLiteral("Forget device");
}

// Device table.
inline QString columnDevice() {
    // Some column titles read the same as texts further down, such as "Connected" here and in
    // connected(), or "IP address" here and in ipAddress(). They are separate functions, so a
    // title can be shortened without touching the inspector or the state of a device.
    return QStringLiteral("Device");
}
inline QString columnBrand() {
    return QStringLiteral("Brand");
}
inline QString columnType() {
    return QStringLiteral("Type");
}
inline QString columnCategory() {
    return QStringLiteral("Category");
}
inline QString columnConnectedVia() {
    return QStringLiteral("Connected via");
}
inline QString columnIPAddress() {
    return QStringLiteral("IP address");
}
inline QString columnMACAddress() {
    return QStringLiteral("MAC address");
}
inline QString columnConnected() {
    return QStringLiteral("Connected");
}
inline QString columnUsageToday() {
    return QStringLiteral("Usage today");
}
// Stands for a missing value, so that an empty cell can be told from one that failed to draw.
inline QString noValue() {
    return QStringLiteral("—");
}
inline QString internetBlocked() {
    return QStringLiteral("Internet blocked");
}
inline QString connected() {
    return QStringLiteral("Connected");
}
inline QString notConnected() {
    return QStringLiteral("Not connected");
}
inline QString thisComputerTag() {
    return QStringLiteral("This computer");
}
inline QString routerTag() {
    return QStringLiteral("Router");
}
// Brings its own spaces, so parts are joined with nothing added: "Router" and "Blocked" become
// "Router · Blocked".
inline QString subtitleSeparator() {
    return QStringLiteral(" · ");
}
// The wording is plural only: 3 gives "3 devices share this connection". For a count that may be
// one, linkDeviceCount() has a singular form.
inline QString devicesShareConnection(int devices) {
    return QString::number(devices) + QStringLiteral(" devices share this connection");
}
inline QString privateAddressHelp() {
    return QStringLiteral(
        "Private (randomised) Wi-Fi address – manufacturer can't be read from it");
}
// The date goes in as it comes and ends the text, so it has to be formatted already and read well
// after "since".
inline QString connectedSince(const QString& date) {
    return QStringLiteral("Connected since ") + date;
}
inline QString lastSeen(const QString& date) {
    return QStringLiteral("Last seen ") + date;
}
// The arrows stand right against the figures to keep the text narrow: "1 MB" and "2 MB" give "↓1
// MB ↑2 MB". Download comes first, as in the other texts that pair the two directions; both
// parameters are strings, so the compiler won't notice a swap.
inline QString usageToday(const QString& down, const QString& up) {
    return QStringLiteral("↓") + down + QStringLiteral(" ↑") + up;
}
// Names two other places of the window, the traffic strip and the device's details; if either is
// moved or renamed, this text has to follow.
inline QString usageTodayOtherHelp() {
    return QStringLiteral(
        "Your router only counts traffic per Wi-Fi network and per cable port, not per device. "
        "See the router traffic strip at the top and the device's details.");
}

// Network header, router traffic strip and status bar.
inline QString statWiFi() {
    return QStringLiteral("Wi-Fi");
}
inline QString statYourIP() {
    return QStringLiteral("Your IP");
}
inline QString statSubnet() {
    return QStringLiteral("Subnet");
}
inline QString statRouter() {
    return QStringLiteral("Router");
}
inline QString statOnline() {
    return QStringLiteral("Online");
}
inline QString nameHidden() {
    return QStringLiteral("Name hidden");
}
// The Wi-Fi name comes from the kernel's wireless interface (nl80211); it is missing on a wired
// connection or when the driver does not report it.
inline QString wifiNameHelp() {
    return QStringLiteral(
        "The Wi-Fi name is shown when this computer is connected over Wi-Fi and its wireless "
        "driver reports the network's name.");
}
// The first number is the part and the second the whole: 3 and 8 give "3 of 8". The whole is a
// qsizetype, so the size of a Qt container can be passed without a narrowing cast.
inline QString onlineOf(int online, qsizetype all) {
    return QString::number(online) + QStringLiteral(" of ") + QString::number(all);
}
inline QString thisComputer() {
    return QStringLiteral("This computer");
}
// Wider spacing than usageToday(): "1 MB/s" and "2 MB/s" give "↓ 1 MB/s   ↑ 2 MB/s", with three
// spaces between the directions.
inline QString thisComputerRates(const QString& down, const QString& up) {
    return QStringLiteral("↓ ") + down + QStringLiteral("   ↑ ") + up;
}
inline QString sinceLaunch(const QString& down, const QString& up) {
    return QStringLiteral("Since launch ↓") + down + QStringLiteral(" ↑") + up;
}
inline QString routerTraffic() {
    return QStringLiteral("Router traffic");
}
// The 5 minutes are part of the wording, not taken from a setting, so they have to match the span
// over which the link speeds are really averaged.
inline QString linkHelp() {
    return QStringLiteral(
        "Counted by the router since it last restarted. Speeds are averages over the last 5 "
        "minutes.");
}
// Only exactly one takes the singular: 1 gives "· 1 device", while 0 gives "· 0 devices" and 4
// gives "· 4 devices". The leading dot separates it from a text placed before it.
inline QString linkDeviceCount(int devices) {
    return devices == 1
               ? QStringLiteral("· 1 device")
               : QStringLiteral("· ") + QString::number(devices) + QStringLiteral(" devices");
}
// Both rates come first, then both totals, not the two download figures together. With rates of "1
// MB/s" and "2 MB/s" and totals of "3 GB" and "4 GB" the text is "↓ 1 MB/s  ↑ 2 MB/s   total ↓3 GB
// ↑4 GB".
inline QString linkFigures(const QString& downRate, const QString& upRate, const QString& downTotal,
                           const QString& upTotal) {
    return QStringLiteral("↓ ") + downRate + QStringLiteral("  ↑ ") + upRate +
           QStringLiteral("   total ↓") + downTotal + QStringLiteral(" ↑") + upTotal;
}
// Starts in lower case, since it reads as a remark beside other text and not as a sentence.
inline QString routerUpdated(const QString& time) {
    return QStringLiteral("updated ") + time;
}
// The dot sets the error off from the status text before it, so the error itself is passed without
// a separator.
inline QString statusBlockError(const QString& error) {
    return QStringLiteral("· ") + error;
}
// The seconds are shown as they are and never turned into minutes: "14:05" and 120 give "Last scan
// 14:05 · every 120s". The type is the one that StatusBar::shownScanInterval() returns.
inline QString lastScanEvery(const QString& time, qint64 seconds) {
    return QStringLiteral("Last scan ") + time + QStringLiteral(" · every ") +
           QString::number(seconds) + QStringLiteral("s");
}

// Blocking controls.
inline QString allowInternet() {
    return QStringLiteral("Allow internet");
}
inline QString blockInternet() {
    return QStringLiteral("Block internet");
}
// The labels for the block lengths are words only and carry no number of minutes, so the code that
// sets the end of a block must be kept in step with them.
inline QString for15Minutes() {
    return QStringLiteral("For 15 minutes");
}
inline QString for30Minutes() {
    return QStringLiteral("For 30 minutes");
}
inline QString for1Hour() {
    return QStringLiteral("For 1 hour");
}
inline QString for2Hours() {
    return QStringLiteral("For 2 hours");
}
inline QString for4Hours() {
    return QStringLiteral("For 4 hours");
}
// The hour is written into the text; whatever works out the end of such a block has to arrive at
// the same 7:00 on the next day.
inline QString untilMorning() {
    return QStringLiteral("Until 7:00 tomorrow");
}
inline QString permanently() {
    return QStringLiteral("Permanently");
}
inline QString blocked() {
    return QStringLiteral("Blocked");
}
// Takes the remaining time without "left", which is added here: "25 min" gives "Blocked · 25 min
// left".
inline QString blockedTimeLeft(const QString& duration) {
    return QStringLiteral("Blocked · ") + duration + QStringLiteral(" left");
}
inline QString blockedNotLifted() {
    return QStringLiteral("Blocked · not lifted");
}
inline QString blockedPermanentlyHelp() {
    return QStringLiteral("Internet blocked permanently (until you allow it)");
}
// The longer wording, which names the internet because a tooltip stands by itself; blockedUntil()
// is the short one for a place where the heading already says what is blocked.
inline QString blockedUntilHelp(const QString& date) {
    return QStringLiteral("Internet blocked until ") + date;
}
inline QString internetAccess() {
    return QStringLiteral("Internet access");
}
inline QString thisIsTheRouter() {
    return QStringLiteral("This is the router.");
}
inline QString cannotBlockItself() {
    return QStringLiteral("This computer can't block itself.");
}
inline QString blockedPermanently() {
    return QStringLiteral("Blocked permanently");
}
inline QString blockedUntil(const QString& date) {
    return QStringLiteral("Blocked until ") + date;
}
inline QString allowed() {
    return QStringLiteral("Allowed");
}
// This text and the two about the keyring below are passed through from monitortexts, which owns
// their wording. A change belongs there, so that the views can't come to differ from it.
inline QString blockNeedsSignIn() {
    return monitortexts::blockNeedsSignIn();
}
inline QString keyringLocked() {
    return monitortexts::keyringLocked();
}
inline QString keyringUnreadable(const QString& message) {
    return monitortexts::keyringUnreadable(message);
}
inline QString unlockKeyring() {
    return QStringLiteral("Unlock keyring…");
}
inline QString blockingExplained() {
    // This describes behaviour that users rely on: the block acts at the router, the local network
    // keeps working, and a temporary block ends only once the program can reach the router again.
    // A change to how blocks are set or lifted needs a change here.
    return QStringLiteral(
        "Blocking cuts this device off from the internet at the router. It stays connected to "
        "the Wi-Fi and the local network. Temporary blocks are lifted by Velmora, so if this "
        "computer is asleep or off this network when the time is up, the block is lifted when "
        "it's back.");
}
inline QString privateAddressWarning() {
    // The reason for the warning is that a block is tied to the device's address: after a change
    // of address the router sees what looks like another device.
    return QStringLiteral(
        "This device uses a private Wi-Fi address. If it changes address (for example after "
        "\"Forget this network\", or with iPhone's \"Rotating\" setting), the block won't follow "
        "it.");
}

// Device inspector.
inline QString customise() {
    return QStringLiteral("Customise");
}
inline QString name() {
    return QStringLiteral("Name");
}
inline QString type() {
    return QStringLiteral("Type");
}
// Shows the detected kind inside the automatic choice, so the user can see what it currently
// stands for: "Printer" gives "Automatic (Printer)".
inline QString automaticKind(const QString& kind) {
    return QStringLiteral("Automatic (") + kind + u')';
}
inline QString connection() {
    return QStringLiteral("Connection");
}
inline QString connectedFor() {
    return QStringLiteral("Connected for");
}
// Only the caption for a value shown beside it; connectedSince() is the whole phrase with the date
// in it. lastSeenLabel() and lastSeen() differ in the same way.
inline QString connectedSinceLabel() {
    return QStringLiteral("Connected since");
}
inline QString firstSeen() {
    return QStringLiteral("First seen");
}
inline QString lastSeenLabel() {
    return QStringLiteral("Last seen");
}
inline QString timesConnected() {
    return QStringLiteral("Times connected");
}
inline QString totalTimeOnline() {
    return QStringLiteral("Total time online");
}
inline QString identity() {
    return QStringLiteral("Identity");
}
inline QString ipAddress() {
    return QStringLiteral("IP address");
}
inline QString macAddress() {
    return QStringLiteral("MAC address");
}
// Begins with a space, so it can be appended straight to an address.
inline QString privateSuffix() {
    return QStringLiteral(" (private)");
}
inline QString manufacturer() {
    return QStringLiteral("Manufacturer (MAC)");
}
// This and notInRegistry() give two different reasons for a missing manufacturer: a private
// address carries no maker's prefix at all, while an ordinary one may have a prefix that the
// database doesn't list.
inline QString hiddenByPrivateAddress() {
    return QStringLiteral("Hidden by private address");
}
inline QString notInRegistry() {
    return QStringLiteral("Not in registry");
}
inline QString model() {
    return QStringLiteral("Model");
}
// The readable name comes first and the identifier goes in the brackets: "Model A" and "X1" give
// "Model A (X1)". Both should be present, as an empty identifier would leave "Model A ()".
inline QString modelWithIdentifier(const QString& modelName, const QString& model) {
    return modelName + QStringLiteral(" (") + model + u')';
}
// Joins without sorting or removing duplicates, and an empty list gives an empty string. Since
// serviceName() turns three types into "Printing", a device that offers them all would show the
// word three times unless the caller drops the repeats first.
inline QString serviceList(const QStringList& names) {
    return names.join(QStringLiteral(", "));
}
inline QString hostNameDNS() {
    return QStringLiteral("Host name (DNS)");
}
inline QString bonjourHost() {
    return QStringLiteral("Bonjour host");
}
inline QString bonjourName() {
    return QStringLiteral("Bonjour name");
}
inline QString windowsName() {
    return QStringLiteral("Windows name");
}
inline QString nameOnRouter() {
    return QStringLiteral("Name on router");
}
inline QString services() {
    return QStringLiteral("Services");
}
// The four usage headings differ by where the figures come from: measured on this computer,
// counted by the router for one device, counted by the router in general, or with no source named.
// The heading has to match the source, since the numbers beneath look the same.
inline QString usageThisComputer() {
    return QStringLiteral("Data usage (this computer)");
}
inline QString usageThisDevice() {
    return QStringLiteral("Data usage (this device, from router)");
}
inline QString usageFromRouter() {
    return QStringLiteral("Data usage (from router)");
}
inline QString usage() {
    return QStringLiteral("Data usage");
}
inline QString downloadNow() {
    return QStringLiteral("Download now");
}
inline QString uploadNow() {
    return QStringLiteral("Upload now");
}
// The "Shared" in this caption and the next warns that the rate belongs to a whole connection, not
// to the selected device alone.
inline QString sharedDownloadNow() {
    return QStringLiteral("Shared download now");
}
inline QString sharedUploadNow() {
    return QStringLiteral("Shared upload now");
}
inline QString downloadedToday() {
    return QStringLiteral("Downloaded today");
}
inline QString uploadedToday() {
    return QStringLiteral("Uploaded today");
}
inline QString totalDownloaded() {
    return QStringLiteral("Total downloaded");
}
inline QString totalUploaded() {
    return QStringLiteral("Total uploaded");
}
inline QString connectedVia() {
    return QStringLiteral("Connected via");
}
inline QString devicesOnConnection() {
    return QStringLiteral("Devices on this connection");
}
// This text and the two after it explain whose traffic the figures show: the device's own count,
// the count of a connection it has to itself, or that of a connection it shares. Choosing the
// wrong one would credit a device with the traffic of others.
inline QString deviceCountsOwnTraffic() {
    return QStringLiteral(
        "Your router counts traffic for each device, so this is this device's own usage (since "
        "the router last restarted or the device last connected).");
}
inline QString onlyDeviceOnLink() {
    return QStringLiteral(
        "This device is the only one on this connection, so these figures are its own usage "
        "(counted by the router since it last restarted).");
}
// Worded for several devices: 4 ends in "shared by all 4 devices on it." A connection with a
// single device has onlyDeviceOnLink() instead.
inline QString sharedLink(int devices) {
    return QStringLiteral(
               "Your router counts traffic per Wi-Fi network and cable port, not per device, so "
               "this is shared by all ") +
           QString::number(devices) + QStringLiteral(" devices on it.");
}
// Names the shortcut for Settings, so it must follow if that shortcut changes.
inline QString usageNeedsSignIn() {
    return QStringLiteral(
        "Add your router's sign-in in Settings (Ctrl+,) to see traffic from the router. A "
        "computer on the same Wi-Fi can't measure other devices' traffic itself.");
}
// DNS-SD service types by the names the inspector shows; other types are shown as they are.
inline QString serviceName(const QString& serviceType) {
    // Built once, at the first call, and only read afterwards. The keys have to match the type
    // exactly, with both underscores and without a domain or a trailing dot: "_ssh._tcp" is found,
    // "_ssh._tcp.local" is not.
    static const QHash<QString, QString> names = {
        {QStringLiteral("_airplay._tcp"), QStringLiteral("AirPlay")},
        {QStringLiteral("_raop._tcp"), QStringLiteral("AirPlay audio")},
        {QStringLiteral("_companion-link._tcp"), QStringLiteral("Apple Continuity")},
        {QStringLiteral("_googlecast._tcp"), QStringLiteral("Google Cast")},
        {QStringLiteral("_ipp._tcp"), QStringLiteral("Printing")},
        {QStringLiteral("_ipps._tcp"), QStringLiteral("Printing")},
        {QStringLiteral("_printer._tcp"), QStringLiteral("Printing")},
        {QStringLiteral("_smb._tcp"), QStringLiteral("File sharing")},
        {QStringLiteral("_ssh._tcp"), QStringLiteral("SSH")},
        {QStringLiteral("_rfb._tcp"), QStringLiteral("Screen sharing")},
        {QStringLiteral("_hap._tcp"), QStringLiteral("HomeKit")},
        {QStringLiteral("_spotify-connect._tcp"), QStringLiteral("Spotify Connect")},
        {QStringLiteral("_sonos._tcp"), QStringLiteral("Sonos")},
        {QStringLiteral("_device-info._tcp"), QStringLiteral("Device info")},
        {QStringLiteral("_sleep-proxy._udp"), QStringLiteral("Sleep proxy")},
        {QStringLiteral("_matter._tcp"), QStringLiteral("Matter")},
    };
    // The type is its own default, so an unlisted "_example._tcp" comes back unchanged instead of
    // as an empty string.
    return names.value(serviceType, serviceType);
}

inline QString connectionHistory() {
    return QStringLiteral("Connection history");
}
inline QString now() {
    return QStringLiteral("now");
}

// The system tray's window and icon.
inline QString onlineCount(int count) {
    return QStringLiteral("%1 online").arg(count);
}
// Both values go into a single arg() call, which fills the places in one pass. With two chained
// calls, a vendor name that contains "%2" would have the address put into it.
inline QString vendorAndAddress(const QString& vendor, const QString& ip) {
    return QStringLiteral("%1 · %2").arg(vendor, ip);
}
inline QString openApp() {
    return QStringLiteral("Open Velmora");
}
inline QString quit() {
    return QStringLiteral("Quit");
}
inline QString settingsMenu() {
    return QStringLiteral("Settings…");
}
// The ampersand isn't shown: Qt makes the letter after it, V, the menu's keyboard mnemonic.
inline QString appMenu() {
    return QStringLiteral("&Velmora");
}

// Settings.
inline QString settingsTitle() {
    return QStringLiteral("Velmora Settings");
}
inline QString routerSignInSection() {
    return QStringLiteral("Router sign-in (for per-device usage)");
}
inline QString userName() {
    return QStringLiteral("User name");
}
inline QString userNamePlaceholder() {
    return QStringLiteral("e.g. admin");
}
inline QString password() {
    return QStringLiteral("Password");
}
inline QString scanRouterSticker() {
    return QStringLiteral("Scan router sticker");
}
inline QString choosePhoto() {
    return QStringLiteral("Choose a photo…");
}
inline QString pasteImage() {
    return QStringLiteral("Paste image from clipboard");
}
inline QString choosePhotoMessage() {
    return QStringLiteral("Choose a photo of the sticker on your router");
}
inline QString save() {
    return QStringLiteral("Save");
}
inline QString testConnection() {
    return QStringLiteral("Test connection");
}
// In lower case and without a full stop, so it can stand inside a sentence, for example where
// signInFooter() takes the gateway.
inline QString theRouter() {
    return QStringLiteral("the router");
}
// "Keychain" reads "keyring".
inline QString signInFooter(const QString& gateway) {
    return QStringLiteral("The same user name and password you use for the router's admin page at ") +
           gateway +
           QStringLiteral(". Stored in your keyring and only sent to this router. The router locks "
                          "sign-in after 3 wrong attempts.");
}
inline QString noImageOnClipboard() {
    return QStringLiteral("There's no image on the clipboard.");
}
// The error ends the text and no full stop is added, so the message brings its own if it has one.
inline QString couldNotReadImage(const QString& error) {
    return QStringLiteral("Couldn't read that image: ") + error;
}
// Reports each half separately: "admin" with a password gives "user name admin, password filled
// in", and no user with no password gives "no user name, no password found". The password comes
// only as a flag, so it can't show up in the message. A user that is set but empty counts as
// found, so the caller should pass nullopt when there is none.
inline QString stickerRead(const std::optional<QString>& user, bool passwordFound) {
    return QStringLiteral("Read from the photo: ") +
           (user ? QStringLiteral("user name ") + *user : QStringLiteral("no user name")) +
           (passwordFound ? QStringLiteral(", password filled in")
                          : QStringLiteral(", no password found")) +
           QStringLiteral(". Check them against the sticker, then press Save.");
}
inline QString stickerNothingFound() {
    return QStringLiteral(
        "Couldn't find a user name or password in that photo. Try a sharper, closer photo of the "
        "sticker.");
}
inline QString startAtLogin() {
    return QStringLiteral("Start Velmora at login");
}
// "(it works for the app installed in Applications)" reads where the login item lives.
inline QString loginItemFailed(const QString& error, const QString& location) {
    // The location is shown in brackets after the error: "No access" and "folder" give "Couldn't
    // change it: No access (folder)."
    return QStringLiteral("Couldn't change it: ") + error + QStringLiteral(" (") + location +
           QStringLiteral(").");
}
// "menu bar" reads "system tray".
inline QString loginItemFooter() {
    return QStringLiteral(
        "Keeps the connection history complete. The app starts in the system tray without opening "
        "a window.");
}
inline QString scanningSection() {
    return QStringLiteral("Scanning");
}
inline QString scanEvery() {
    return QStringLiteral("Scan every");
}
// One entry of the scan interval list: what the user reads and the value in seconds that it stands
// for.
struct ScanIntervalChoice {
    QString label;
    double seconds;
};
// Label and seconds are written separately, so they have to be changed together. The list is in
// rising order, and an interval outside it, such as 45 seconds, has no entry to match.
inline QList<ScanIntervalChoice> scanIntervalChoices() {
    return {{QStringLiteral("30 seconds"), 30},
            {QStringLiteral("1 minute"), 60},
            {QStringLiteral("2 minutes"), 120},
            {QStringLiteral("5 minutes"), 300}};
}
inline QString manufacturerDatabase() {
    return QStringLiteral("Manufacturer database");
}
// Takes the count as a string, so the caller can group the digits: "38,000" gives "38,000
// prefixes".
inline QString prefixCount(const QString& count) {
    return count + QStringLiteral(" prefixes");
}
inline QString updateNow() {
    return QStringLiteral("Update now");
}
inline QString dataFolder() {
    return QStringLiteral("Data folder");
}
// "Show in Finder" reads "file manager".
inline QString showInFileManager() {
    return QStringLiteral("Show in file manager");
}

}  // namespace velmora::uitexts
