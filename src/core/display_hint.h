// How a handler's result is shown to a person.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace core {

struct Column {
  std::string header;
  std::string field;
  int width = 0;  // starting width in display columns when positive
};

struct SectionDef {
  std::string key;
  std::string title;
  std::vector<Column> columns;  // empty: rows listed as key=value pairs
};

struct Action {
  std::string label;
  std::string command;
  std::map<std::string, std::string> params;
};

struct DisplayHint {
  std::string layout;  // "table", "detail", "sections", "feed" or "message"
  std::vector<Column> columns;
  std::vector<SectionDef> sections;
  std::string summary;
  std::vector<Action> actions;
};

}  // namespace core
