#pragma once

// User-visible texts of router access that name a platform service, in their Linux form. They
// live together so the words chosen for this platform can be reviewed in one place.

namespace velmora::adaptedtexts {

// keychainMessage(): what the keyring said when a sign-in could not be stored.
inline constexpr char keyringPromptDismissed[] = "The keyring was not unlocked";
inline constexpr char keyringNotAvailable[] =
    "No keyring is available: no Secret Service is running on the session bus";
inline constexpr char keyringAccessDenied[] = "Access to the keyring was denied";
inline constexpr char keyringLocked[] = "The keyring is locked";
inline constexpr char keyringNotAnswering[] = "The keyring is not answering";
inline constexpr char keyringFailed[] = "The keyring service reported an error";
inline constexpr char unknownError[] = "unknown error";

// Written once per run to standard error when no keyring answers (no session bus, or no Secret
// Service on it), however often a sign-in is looked up.
inline constexpr char keyringMissingWarning[] =
    "No keyring is running in this session, so router sign-ins can't be read or saved. Start "
    "Velmora in a desktop session with a keyring, such as GNOME Keyring.";

// Written once per run to standard error when a sign-in is kept in a locked keyring and no
// unlock prompt was shown or it was cancelled, so that "no saved sign-in" is never the only word.
inline constexpr char keyringLockedWarning[] =
    "The keyring is locked, so the saved router sign-in can't be read. Unlock it (for example by "
    "signing in to the desktop, or in your keyring manager) and try again.";

// UnknownRouter's sign-in ("in the Mac app" on the original platform).
inline constexpr char unknownRouterSignIn[] =
    "This router model isn't supported yet. Press Test connection in the app to save its pages so "
    "support can be added.";

}  // namespace velmora::adaptedtexts
