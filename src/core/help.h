// Embedded help files: a long description, a line "---", then examples.
// Example commands are written for the default program name and the
// service-level layout; they are rewritten for the real name and layout.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace core {

// Trims, turns CRLF into LF, rewrites the program name and splits at the
// first "\n---\n" into (long help, examples), both trimmed. Without the
// separator the whole text is the long help.
std::pair<std::string, std::string> SplitHelpText(std::string_view raw);

// Rewrites example commands for BinaryName and the layout: with a flat
// layout "mivocli <service> " becomes the name and a blank, and
// "mivocli schema <service>." the name and " schema "; then every other
// "mivocli" becomes the name, except in the data folder ".mivocli".
std::string RewriteHelpContent(std::string text);

// Replaces every "mivocli" that does not follow a "." by `name`.
std::string ReplaceProgramName(std::string text, std::string_view name);

}  // namespace core
