#pragma once

#include "model/networkhistory.h"

#include <QString>

#include <cstdint>

namespace velmora::monitortexts {

// The monitor's own user-visible texts, kept together so the wording stays in one place.
// "This computer" stands where the Mac version said "This Mac".

inline QString starting() { return QStringLiteral("Starting…"); }
inline QString loadingVendors() { return QStringLiteral("Loading manufacturer database…"); }
inline QString downloadingVendors() { return QStringLiteral("Downloading manufacturer database…"); }
inline QString detectingNetwork() { return QStringLiteral("Detecting network…"); }
inline QString notConnected() { return QStringLiteral("Not connected to a network"); }

inline QString probing(qsizetype addresses, const QString& cidr) {
    return QStringLiteral("Probing ") + QString::number(addresses) + QStringLiteral(" addresses on ") +
           cidr + QStringLiteral("…");
}

inline QString resolvingNames(qsizetype devices) {
    return QStringLiteral("Resolving names for ") + QString::number(devices) +
           QStringLiteral(" devices…");
}

inline QString devicesOnline(qsizetype devices) {
    return QString::number(devices) + QStringLiteral(" devices online");
}

// This computer's name in its own device record when the system gives none.
inline QString thisComputer() { return QStringLiteral("This computer"); }

// Router status lines. The sign-in texts name the keyring and the keyring manager where the Mac
// version named the Keychain and Keychain Access.

inline QString routerFailure(const QString& sentence) { return QStringLiteral("Router: ") + sentence; }

inline QString routerNotIdentified() {
    return QStringLiteral(
        "Velmora hasn't identified this network's router yet. Press the refresh button, then try "
        "again.");
}

inline QString signInStoreFailed(const QString& message) {
    return QStringLiteral("Couldn't save to the keyring: ") + message + u'.';
}

inline QString signInSaved() { return QStringLiteral("Saved to keyring."); }

inline QString signInNotReadBack() {
    return QStringLiteral(
        "Saved, but the keyring won't let the app read it back. Open your keyring manager, delete "
        "the \"Corvane.router\" entries, and try again.");
}

inline QString signInRemoved() { return QStringLiteral("Router sign-in removed."); }

inline QString noSignInForRouter() {
    return QStringLiteral(
        "No saved sign-in could be read for this router. Press Save first and check the message.");
}

// "Test connection" says it with a full stop; the scan's status has none.
inline QString notConnectedSentence() { return QStringLiteral("Not connected to a network."); }

inline QString detectingRouter(const QString& gateway) {
    return QStringLiteral("Detecting router at ") + gateway + QStringLiteral("…");
}

inline QString signingIn(const QString& brand) {
    return QStringLiteral("Signing in to ") + brand + QStringLiteral(" router…");
}

inline QString readingStatusPages() { return QStringLiteral("Signed in. Reading status pages…"); }

inline QString connected(const QString& brand, qsizetype clients, qsizetype links) {
    return QStringLiteral("Connected to ") + brand + QStringLiteral(" router: ") +
           QString::number(clients) + QStringLiteral(" devices, ") + QString::number(links) +
           QStringLiteral(" active Wi-Fi networks/ports.");
}

inline QString connectedPagesSaved(const QString& brand, int pages) {
    return QStringLiteral("Connected to ") + brand +
           QStringLiteral(
               " router. Device names and traffic aren't mapped for this model yet; saved ") +
           QString::number(pages) + QStringLiteral(" status pages so they can be.");
}

// Blocking without a stored sign-in; "(Ctrl+,)" is the Settings shortcut here.
inline QString blockNeedsSignIn() {
    return QStringLiteral("Add your router's sign-in in Settings (Ctrl+,) to block devices.");
}

// The stored sign-in cannot be had from the keyring.
inline QString keyringLocked() {
    return QStringLiteral(
        "Your keyring is locked, so Velmora can't read the router's sign-in. Unlock the keyring to "
        "block devices.");
}

inline QString keyringUnreadable(const QString& message) {
    return QStringLiteral("Velmora couldn't read the router's sign-in from the keyring: ") +
           message + u'.';
}

// Why an ended block is still on the router; shown on its device.
inline QString blockNotLifted(const QString& reason) {
    return QStringLiteral("This block has ended but couldn't be lifted. ") + reason;
}

inline QString liftRetried(const QString& sentence) {
    return sentence + QStringLiteral(" Velmora will try again.");
}

inline QString liftAfterSignInChange(const QString& sentence) {
    return sentence +
           QStringLiteral(" Velmora won't sign in with it again until the sign-in is saved again "
                          "in Settings (Ctrl+,).");
}

inline QString liftAfterLockOut(const QString& sentence, const QString& time) {
    return sentence + QStringLiteral(" Velmora will try again after ") + time +
           QStringLiteral(", when the router accepts sign-ins again.");
}

// A router conversation that was asked for on one network and would have run on another: it
// sends nothing, rather than the first network's sign-in to the second network's router.
inline QString networkChangedBeforeRouter() {
    return QStringLiteral(
        "The network changed before the router could be reached, so nothing was sent to it. Try "
        "again.");
}

// A reason said as a whole sentence ("Another program holds ...") goes on inside another one.
inline QString withoutFullStop(QString reason) {
    if (reason.endsWith(u'.'))
        reason.chop(1);
    return reason;
}

// The history could not be written; `reason` in the system's words, `folder` where it lives. The
// changes stay in memory and are saved once what stopped them is over.
inline QString historyNotSaved(const QString& reason, const QString& folder) {
    if (reason == historyLockHeldReason())
        return QStringLiteral(
                   "Changes can't be saved yet: another program holds the lock on this "
                   "network's history (") +
               folder + QStringLiteral("). They'll be saved once it lets go.");
    return QStringLiteral("Changes can't be saved: ") + withoutFullStop(reason) +
           QStringLiteral(" (") + folder +
           QStringLiteral("). They'll be saved once the folder can be written again.");
}

// A block is made only once its record, with its end, is on disk: a block nobody remembers
// would never be lifted.
inline QString blockNotRecorded(const QString& reason, const QString& folder) {
    return QStringLiteral("The device wasn't blocked, because its block couldn't be saved: ") +
           withoutFullStop(reason) + QStringLiteral(" (") + folder + QStringLiteral(").");
}

// The router log's line for a history whose latest changes the program ended without.
inline QString historyLostAtQuit(const QString& path, const QString& reason) {
    return QStringLiteral("QUIT: the latest changes of the history ") + path +
           QStringLiteral(" were not saved: ") + withoutFullStop(reason);
}

// A change the router acknowledged that its list, read back right after, does not show.
inline QString blockNotApplied() {
    return QStringLiteral("The router accepted the request but the block didn't take effect.");
}
inline QString unblockNotApplied() {
    return QStringLiteral("The router still lists a block for this device.");
}
// An unblock the router took whose list could not be read after it: the block may still stand.
inline QString unblockNotConfirmed(const QString& reason) {
    return QStringLiteral(
               "The router took the request, but its blocked list couldn't be read to confirm "
               "the block was lifted: ") +
           reason;
}

// The removal of a block record had to be on disk before its rule could be judged free to lift.
inline QString unblockNotRecorded(const QString& reason, const QString& folder) {
    return QStringLiteral("The device wasn't unblocked, because its unblock couldn't be saved: ") +
           withoutFullStop(reason) + QStringLiteral(" (") + folder + QStringLiteral(").");
}

// Written to the router log before the one retry of a change.
inline QString sessionRetryLogLine() {
    return QStringLiteral("session expired during change; signing in again and retrying");
}

}  // namespace velmora::monitortexts
