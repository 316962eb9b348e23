/*
 * Prepares embedded help text for display. Line ends are normalised, example commands are
 * rewritten for the running program name and layout, and the text is split into long help and
 * examples at the first separator line. The rewrite reads the process identity and the service
 * list, so both must be set before help is loaded.
 */
#include "core/help.h"

#include "core/embedded.h"
#include "core/format.h"
#include "core/registry.h"

namespace core {

namespace {

constexpr std::string_view kDefaultName = "mivocli";

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // scanned again and the loop ends.
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

std::string NormalizeLineEnds(std::string s) {
  ReplaceAll(s, "\r\n", "\n");
  return s;
}

std::pair<std::string, std::string> Split(const std::string& text) {
  auto pos = text.find("\n---\n");
  if (pos == std::string::npos) return {text, ""};
  // The offset 5 is the length of the "\n---\n" separator.
  return {TrimSpace(text.substr(0, pos)), TrimSpace(text.substr(pos + 5))};
}

}  // namespace

std::string ReplaceProgramName(std::string text, std::string_view name) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  for (size_t pos = text.find(kDefaultName); pos != std::string::npos; pos = text.find(kDefaultName, i)) {
    out.append(text, i, pos - i);
    // An occurrence right after '.' keeps the default name, so the data folder path stays as it
    // is.
    bool data_folder = pos > 0 && text[pos - 1] == '.';
    out += data_folder ? kDefaultName : name;
    i = pos + kDefaultName.size();
  }
  out.append(text, i, std::string::npos);
  return out;
}

std::string RewriteHelpContent(std::string text) {
  const std::string name = BinaryName();
  // With the default name there is nothing to rewrite, even in a flat layout.
  if (name == kDefaultName) return text;
  if (FlatDomains()) {
    for (const auto& svc : AllServices()) {
      ReplaceAll(text, "mivocli " + svc.name + " ", name + " ");
      ReplaceAll(text, "mivocli schema " + svc.name + ".", name + " schema ");
    }
  }
  return ReplaceProgramName(std::move(text), name);
}

std::pair<std::string, std::string> SplitHelpText(std::string_view raw) {
  std::string text = NormalizeLineEnds(TrimSpace(raw));
  return Split(RewriteHelpContent(std::move(text)));
}

std::pair<std::string, std::string> LoadHelp(const Domain& d, const std::string& use) {
  if (d.help_dir.empty()) return {};
  auto file = FindEmbedded(d.help_dir + "/" + use + ".txt");
  if (!file) return {};
  return SplitHelpText(*file);
}

}  // namespace core
