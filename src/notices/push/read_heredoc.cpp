// Here-documents: the operator and its delimiter, the body lines that
// follow the line, and how each body is written into the script.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "notices/push/reader.h"

namespace notices::push::reader {

// The line break is copied first, so each here-document body starts on the line after it. At top
// level any trailing-comment mark is cleared, and after the bodies last_command records where the
// next top-level command will begin in out_.
void Reader::Newline() {
  Copy();
  if (stack_.empty()) r_.trailing_comment = std::string::npos;
  if (!pending_.empty()) {
    // Each pending here-document must have been opened at the current frame depth. If a quote,
    // substitution or bracket opened after its operator is still open at this break, its body
    // cannot start on the next line, so reading fails.
    for (const auto& h : pending_)
      if (h.level != stack_.size()) return Fail(kHereDocLine);
    // Bodies follow the line in the order their operators appeared, and each call moves i_ past
    // its own delimiter line. Stopping at the first error keeps later bodies from being read from
    // a wrong position.
    for (size_t k = 0; k < pending_.size() && error_.empty(); ++k) HereDocBody(pending_[k]);
    pending_.clear();
  }
  if (stack_.empty()) r_.last_command = out_.size();
}

// The slot in r_.here_docs is reserved before the body is read, so the redirect on the current
// command can already point at it by index. level stores the stack depth for the check in Newline
// and Pop.
void Reader::HereDocOperator() {
  if (Top() == Frame::Backtick) return Fail(kInBacktickHereDoc);
  HereDoc h;
  h.level = stack_.size();
  h.index = r_.here_docs.size();
  r_.here_docs.emplace_back();
  Cur().cmd.redirects.push_back({"<<", {}, static_cast<int>(h.index)});
  Copy(2);
  // A '-' right after "<<" makes it "<<-", whose delimiter line may begin with tabs.
  if (i_ < t_.size() && t_[i_] == '-') {
    h.strip_tabs = true;
    Copy();
  }
  while (i_ < t_.size() && Blank(t_[i_])) Copy();
  const size_t start = i_;
  bool quoted = false;
  // The delimiter is built with its quotes and backslashes removed, as the shell compares it. Any
  // quoting sets `quoted`, which later keeps the body from being expanded.
  while (i_ < t_.size() && !WordEnd(t_[i_])) {
    if (At(kPlaceholder)) return Fail("here-document 结束标记中的 {message}");
    const char c = t_[i_++];
    // A backslash before a newline fails with kContinuation. Before any other character, the
    // backslash is dropped and that character is kept.
    if (c == '\\' && i_ < t_.size()) {
      if (t_[i_] == '\n') return Fail(kContinuation);
      quoted = true;
      h.delimiter += t_[i_++];
    } else if (c == '\'' || c == '"') {
      quoted = true;
      while (i_ < t_.size() && t_[i_] != c) {
        // Inside double quotes a backslash is dropped and the character after it is kept. An
        // unclosed quote fails with kUnbalanced.
        if (c == '"' && t_[i_] == '\\' && i_ + 1 < t_.size()) ++i_;
        h.delimiter += t_[i_++];
      }
      if (i_ == t_.size()) return Fail(kUnbalanced);
      ++i_;
    } else if (c == '$' || c == '`') {
      return Fail(kHereDocDelimiter);
    } else {
      h.delimiter += c;
    }
  }
  // An operator with no word after it, such as "<<" followed by ';' or a line break, fails.
  if (i_ == start) return Fail(kUnbalanced);
  if (!quoted) {
    out_.append(t_.substr(start, i_ - start));
  } else if (PlainDelimiter(h.delimiter)) {
    h.body = Body::Literal;
    out_ += h.delimiter;
  } else {
    h.body = Body::Verbatim;
    out_.append(t_.substr(start, i_ - start));
  }
  pending_.push_back(std::move(h));
}

// Reaching the end of the template before the delimiter line sets ends_in_here_doc, and the lines
// read so far are still written.
void Reader::HereDocBody(const HereDoc& h) {
  std::string body;
  for (;;) {
    if (i_ >= t_.size()) {
      r_.ends_in_here_doc = true;
      break;
    }
    size_t nl = t_.find('\n', i_);
    std::string_view line = t_.substr(i_, nl == std::string_view::npos ? std::string_view::npos : nl - i_);
    std::string_view bare = line;
    if (h.strip_tabs)
      while (!bare.empty() && bare.front() == '\t') bare.remove_prefix(1);
    // With <<- and delimiter "EOF", the line "\t\tEOF" matches once its tabs are stripped. The
    // whole line, tabs included, is copied after the written body, and here_doc_end marks where it
    // ends.
    if (bare == h.delimiter) {
      WriteBody(h, body);
      Copy(line.size() + (nl == std::string_view::npos ? 0 : 1));
      r_.here_doc_end = out_.size();
      return;
    }
    // The shell joins such a line with the next one before it looks
    // for the delimiter.
    if (h.body == Body::Expand && line.ends_with('\\')) return Fail(kHereDocJoin);
    // The body keeps each line with its leading tabs. A newline is added only when the template
    // has one there.
    body.append(line);
    if (nl != std::string_view::npos) body += '\n';
    i_ += line.size() + (nl == std::string_view::npos ? 0 : 1);
  }
  WriteBody(h, body);
}

// The body and expand flag go into the slot reserved by HereDocOperator. A Verbatim body with a
// placeholder inside fails, because nothing in that body is rewritten.
void Reader::WriteBody(const HereDoc& h, std::string_view body) {
  HereDocText& text = r_.here_docs[h.index];
  text.body = body;
  text.expand = h.body == Body::Expand;
  if (body.find(kPlaceholder) != std::string_view::npos) {
    if (h.body == Body::Verbatim) return Fail(kHereDocDelimiter);
    Placed();
    text.placeholder = true;
  }
  if (h.body == Body::Verbatim) {
    out_.append(body);
    return;
  }
  if (h.body == Body::Literal) {
    for (size_t k = 0; k < body.size();) {
      if (body.substr(k, kPlaceholder.size()) == kPlaceholder) {
        out_ += kBareRef;
        k += kPlaceholder.size();
        continue;
      }
      if (body[k] == '$' || body[k] == '`' || body[k] == '\\') out_ += '\\';
      out_ += body[k++];
    }
    return;
  }
  ExpandedBody(body, text);
}

// Once a piece longer than two characters that holds a quote or '#' has been seen, `unsure` stays
// set, and any later placeholder fails.
void Reader::ExpandedBody(std::string_view body, HereDocText& text) {
  bool unsure = false;
  for (size_t k = 0; k < body.size() && error_.empty();) {
    if (body.substr(k, kPlaceholder.size()) == kPlaceholder) {
      if (unsure) return Fail(kHereDocSubstitution);
      out_ += kBareRef;
      k += kPlaceholder.size();
      continue;
    }
    const char c = body[k];
    // A backslash directly before a placeholder is written doubled and only it is consumed. The
    // next pass then writes kBareRef, so the shell reads the backslash as text and the reference
    // still expands.
    if (c == '\\' && body.substr(k + 1, kPlaceholder.size()) == kPlaceholder) {
      out_ += "\\\\";
      ++k;
      continue;
    }
    size_t end = k + 1;
    if (c == '$' && body.substr(k, 3) != "$((")
      if (const char* why = DollarForm(body, k)) Other(why);
    // A backslash takes the character after it as a pair, so an escaped $ or ` is not read as an
    // expansion.
    if (c == '\\' && k + 1 < body.size()) {
      end = k + 2;
    } else if (body.substr(k, 3) == "$((") {
      end = ArithmeticInBody(body, k, text);
    } else if (body.substr(k, 2) == "$(" || c == '`') {
      end = SubstitutionInBody(body, k, text);
    } else if (body.substr(k, 2) == "${") {
      end = BraceInBody(body, k, text);
    } else if (c == '$') {
      // A $ with no parameter name after it is copied as the single character.
      const std::string_view name = ParameterAt(body, k + 1);
      if (!name.empty()) text.refs.emplace_back(name);
      end = k + 1 + name.size();
    }
    const std::string_view part = body.substr(k, end - k);
    // A placeholder inside a piece longer than one character fails, because it would land inside a
    // substitution, arithmetic or ${...}.
    if (end - k > 1 && part.find(kPlaceholder) != std::string_view::npos) return Fail(kHereDocSubstitution);
    // Quotes inside a substitution or ${...} leave the reading of what
    // follows less certain.
    if (end - k > 2 && c != '\\' && part.find_first_of("'\"#") != std::string_view::npos) unsure = true;
    out_.append(part);
    k = end;
  }
}

// The nested reader starts at k and reads only this substitution. Its error becomes this reader's
// error, and returning body.size() ends the caller's loop.
size_t Reader::SubstitutionInBody(std::string_view body, size_t k, HereDocText& text) {
  Reader sub(body, k, true);
  auto read = sub.Run();
  if (!read.ok()) {
    Fail(read.error().message());
    return body.size();
  }
  text.substitution = true;
  for (auto& c : read->commands) {
    for (auto& r : c.redirects)
      if (r.here_doc >= 0) r.here_doc += static_cast<int>(r_.here_docs.size());
    r_.commands.push_back(std::move(c));
  }
  for (auto& d : read->here_docs) r_.here_docs.push_back(std::move(d));
  r_.double_paren = r_.double_paren || read->double_paren;
  for (const auto& f : read->other_shell_forms) Other(f);
  r_.piped_compound = r_.piped_compound || read->piped_compound;
  return sub.end();
}

// j starts after "$((". The first ')' seen while depth is zero is the first of the closing "))".
// Example: "$((a+(b)))" stops at j=8, collects names from "a+(b)" and returns 10. Without a close,
// j reaches the end and the return is capped there.
size_t Reader::ArithmeticInBody(std::string_view body, size_t k, HereDocText& text) {
  int depth = 0;
  size_t j = k + 3;
  for (; j < body.size(); ++j) {
    if (body[j] == '(') ++depth;
    if (body[j] == ')' && depth-- == 0) break;
  }
  Names(body.substr(k + 3, j - k - 3), text.code_refs);
  return std::min(body.size(), j + 2);
}

// The "${" at k is not counted as nesting, because j starts after it. The rest after the parameter
// goes to refs only when ReadBraceHead found a default value or nothing (plain); otherwise it goes
// to code_refs. Example: the Y of "${X:-$Y}" lands in refs.
size_t Reader::BraceInBody(std::string_view body, size_t k, HereDocText& text) {
  const BraceHead head = ReadBraceHead(body, k + 2);
  int depth = 0;
  size_t j = k + 2;
  for (; j < body.size(); ++j) {
    if (body.substr(j, 2) == "${") ++depth;
    if (body[j] == '}' && depth-- == 0) break;
  }
  if (!head.name.empty()) (head.code ? text.code_refs : text.refs).push_back(head.name);
  // If head.end lies beyond j, the length is clamped to zero.
  Names(body.substr(head.end, j - std::min(j, head.end)), head.plain ? text.refs : text.code_refs);
  return std::min(body.size(), j + 1);
}

// A name is taken only after a '$' or where a name character starts. The scan then jumps past the
// whole name, so its tail is not recorded again as a shorter name.
void Reader::Names(std::string_view s, std::vector<std::string>& into) {
  for (size_t k = 0; k < s.size();) {
    std::string_view name = ParameterAt(s, k + (s[k] == '$' ? 1 : 0));
    if (name.empty() || (s[k] != '$' && !NameChar(s[k]))) {
      ++k;
      continue;
    }
    into.emplace_back(name);
    k += name.size() + (s[k] == '$' ? 1 : 0);
  }
}

}  // namespace notices::push::reader
