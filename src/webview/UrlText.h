// URL pieces the browser plug-in decides and logs by.
#pragma once

#include <string>
#include <string_view>

namespace webview {

// "scheme://host[:port]" in lower case, without user information and without
// the scheme's default port; empty when the URL has no authority.
std::wstring UrlOrigin(std::wstring_view url);
// The URL for a log line: no user information, no query and no fragment.
std::wstring UrlForLog(std::wstring_view url);
// The local path of a file: URL (percent escapes decoded); empty for others.
std::string FilePathOfUrl(std::wstring_view url);
// A host name or an IPv4 or IPv6 address (IPv6 optionally in brackets).
bool IsValidHostName(std::wstring_view host);

}  // namespace webview
