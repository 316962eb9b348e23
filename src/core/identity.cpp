/*
 * Keeps the program name, layout flag and version in one function-local static record, which each
 * getter and setter reads or writes. Getters return copies, and there is no locking.
 * ResetIdentityForTest restores the defaults by assigning a fresh record.
 */
#include "core/identity.h"

namespace core {

namespace {

struct Identity {
  std::string binary_name = "mivocli";
  bool flat = false;
  std::string version;
};

Identity& Id() {
  static Identity id;
  return id;
}

}  // namespace

std::string BinaryName() { return Id().binary_name; }
void SetBinaryName(std::string name) { Id().binary_name = std::move(name); }
bool FlatDomains() { return Id().flat; }
void SetFlatDomains(bool flat) { Id().flat = flat; }
std::string CLIVersion() { return Id().version; }
void SetCLIVersion(std::string v) { Id().version = std::move(v); }

std::string CLICommand(std::initializer_list<std::string_view> words) {
  std::string out = BinaryName();
  for (auto w : words) {
    out += ' ';
    out += w;
  }
  return out;
}

void ResetIdentityForTest() { Id() = Identity{}; }

}  // namespace core
