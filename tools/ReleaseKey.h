#pragma once

#include <string_view>

namespace lumenkite {

// The keyring (binary OpenPGP, as `gpg --dearmor` writes it) that holds only
// yt-dlp's release signing key, compiled into the application: an update of
// yt-dlp is accepted only when its SHA2-256SUMS carries a signature by this
// key. The build checks the key's fingerprint.
std::string_view ytDlpReleaseKeyring();

} // namespace lumenkite
