// The proxy password of the map page, kept in "Player.ini" ([MAP]
// ProxyPassword) only as one AES-128 block written as 32 upper-case
// hexadecimal digits. The plain block is the UTF-8 password padded with
// zero bytes; the key is the text of [MAP] ProxyPasswordKey padded with "/"
// to 16 bytes. A password of more than 16 bytes does not fit the block and
// is refused, and so is a key that is empty or longer than 16 characters.
#pragma once

#include <string>

#include "LunoqPlayer/accounts/AccountSettings.h"

// The cipher is the recording-password cipher of the plug-ins
// (EncryptWithPassword / DecryptWithPassword), which pads and checks the key.
inline constexpr size_t kProxyBlockBytes = 16;

// The 32 digits of an encrypted password in `stored` (empty for an empty
// password). False, with a log line, for a password longer than 16 bytes
// or an unusable key; `stored` is then left unchanged.
bool EncryptSettingText(const std::string& text, const std::string& key, std::string& stored);
// The password of a stored text (empty for an empty text). Digits that are
// not hexadecimal read as far as they go, as the stored form always did.
// False for an unusable key.
bool DecryptSettingText(const std::string& stored, const std::string& key, std::string& text);

// [MAP] ProxyPassword through the settings.
bool SetProxyPassword(IAccountSettings& settings, const std::string& password);
std::string GetProxyPassword(IAccountSettings& settings);
