// Path texts: "/" inside the program; stored and input paths may hold "\".
#pragma once

#include <string>
#include <string_view>

namespace lunoq {

// Every "\" becomes "/", and runs of separators collapse to one.
std::string NormalizePath(std::string_view path);
std::wstring NormalizePath(std::wstring_view path);

// a + "/" + b, without doubling the separator.
std::string JoinPath(std::string_view a, std::string_view b);

// The text after the last separator ("/" or "\"), and the text up to and including it.
std::string FileNamePart(std::string_view path);
std::string FolderPart(std::string_view path);

// Extension with its dot (".dat"), lower-cased for case-insensitive matching; empty when none.
std::string LowerExtension(std::string_view path);

// ASCII case-insensitive comparison, for names the system matches without case.
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace lunoq
