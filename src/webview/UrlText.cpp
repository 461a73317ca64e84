/*
 * Cuts URLs into scheme, authority and rest, and builds from these pieces an origin to compare, a
 * text for the log or a local path; host names are checked separately. SplitUrl does the cutting
 * for the three URL functions, and its views point into the caller's text, so they hold only as
 * long as that text. No state is kept, and input that does not fit gives an empty result or false,
 * except that UrlForLog still returns the shortened text.
 */
#include "UrlText.h"

#include <cwctype>

#include "platform/Codepage.h"

namespace webview {
namespace {

std::wstring Lower(std::wstring_view text) {
  std::wstring out(text);
  for (auto& c : out) c = wchar_t(std::towlower(c));
  return out;
}

// Splits "scheme://authority/rest"; false without "://".
bool SplitUrl(std::wstring_view url, std::wstring_view* scheme, std::wstring_view* authority, std::wstring_view* rest) {
  size_t sep = url.find(L"://");
  // A separator at position 0, as in "://host", means an empty scheme and is refused.
  if (sep == std::wstring_view::npos || sep == 0) return false;
  *scheme = url.substr(0, sep);
  std::wstring_view after = url.substr(sep + 3);
  size_t end = after.find_first_of(L"/?#");
  *authority = after.substr(0, end);
  *rest = end == std::wstring_view::npos ? std::wstring_view() : after.substr(end);
  return true;
}

std::wstring_view StripUserInfo(std::wstring_view authority) {
  // The last @ counts, since a password may hold one: "u:p@q@host" gives "host".
  size_t at = authority.rfind(L'@');
  return at == std::wstring_view::npos ? authority : authority.substr(at + 1);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::wstring UrlOrigin(std::wstring_view url) {
  std::wstring_view scheme, authority, rest;
  if (!SplitUrl(url, &scheme, &authority, &rest)) return {};
  std::wstring s = Lower(scheme);
  std::wstring host = Lower(StripUserInfo(authority));
  if (host.empty()) return {};
  if ((s == L"http" && host.ends_with(L":80")) || (s == L"https" && host.ends_with(L":443")))
    host.resize(host.rfind(L':'));
  return s + L"://" + host;
}

std::wstring UrlForLog(std::wstring_view url) {
  std::wstring_view scheme, authority, rest;
  if (!SplitUrl(url, &scheme, &authority, &rest)) {
    // Text such as "about:blank?x" has no "://" and is only cut at the query or fragment.
    std::wstring_view head = url.substr(0, url.find_first_of(L"?#"));
    return std::wstring(head);
  }
  rest = rest.substr(0, rest.find_first_of(L"?#"));
  return std::wstring(scheme) + L"://" + std::wstring(StripUserInfo(authority)) + std::wstring(rest);
}

std::string FilePathOfUrl(std::wstring_view url) {
  std::wstring_view scheme, authority, rest;
  if (!SplitUrl(url, &scheme, &authority, &rest) || Lower(scheme) != L"file") return {};
  if (!authority.empty() && Lower(authority) != L"localhost") return {};
  // The query is cut off before decoding, so an escaped mark stays part of the path: "/a%23b?x"
  // gives "/a#b".
  std::string raw = lunoq::WideToUtf8(rest.substr(0, rest.find_first_of(L"?#")));
  std::string path;
  for (size_t i = 0; i < raw.size(); ++i) {
    // Two hex digits must follow; otherwise the percent sign is copied as it stands. "%41" gives 4
    // * 16 + 1 = 65, the letter A. Decoding bytes lets "%C3%A9" join into one UTF-8 character.
    if (raw[i] == '%' && i + 2 < raw.size() && HexValue(raw[i + 1]) >= 0 && HexValue(raw[i + 2]) >= 0) {
      path += char(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
      i += 2;
    } else {
      path += raw[i];
    }
  }
  return path;
}

bool IsValidHostName(std::wstring_view host) {
  // 253 characters is the longest DNS name in text form, and 63 below the longest label.
  if (host.empty() || host.size() > 253) return false;
  if (host.front() == L'[') {
    if (host.size() < 3 || host.back() != L']') return false;
    host = host.substr(1, host.size() - 2);
  }
  // A colon marks an IPv6 address, of which only the characters are checked; "a.com:80" also comes
  // here and fails at the letter o.
  if (host.find(L':') != std::wstring_view::npos) {
    for (wchar_t c : host)
      if (!(std::iswxdigit(c) && c < 128) && c != L':' && c != L'.') return false;
    return true;
  }
  size_t start = 0;
  // With <= a trailing dot leads to one more, empty label, so "a." is refused.
  while (start <= host.size()) {
    size_t end = host.find(L'.', start);
    std::wstring_view label =
        host.substr(start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start);
    if (label.empty() || label.size() > 63 || label.front() == L'-' || label.back() == L'-') return false;
    for (wchar_t c : label)
      if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-'))
        return false;
    if (end == std::wstring_view::npos) break;
    start = end + 1;
  }
  return true;
}

}  // namespace webview
