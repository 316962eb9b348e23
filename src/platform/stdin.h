// Standard input: what kind of thing it is, whether it should be read, and
// reading it. Code goes through Stdin(), which a test replaces (see
// src/effects/) instead of redirecting descriptor 0.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace platform {

enum class InputKind {
  Terminal,  // a person at a keyboard
  Pipe,      // a pipe or socket
  File,      // a regular file
  None,      // closed, the null device or another device
};

class InputSource {
 public:
  virtual ~InputSource() = default;
  virtual InputKind Kind() = 0;
  // Whether the input should be read now: never a terminal; always a file;
  // a pipe when bytes are waiting (or when that cannot be asked).
  virtual bool ShouldRead() = 0;
  // Reads the input to its end.
  virtual base::Result<std::string> ReadAll() = 0;
};

// The installed standard input (the process's descriptor 0 unless replaced).
InputSource& Stdin();
// The process's own descriptor 0.
InputSource& SystemStdin();

// Opens the null device on each of descriptors 0, 1 and 2 that is closed,
// so that no file the program opens later takes a standard stream's place.
// Called first thing at start-up.
void OpenClosedStandardDescriptors();

// The same checks for any descriptor.
InputKind DescriptorKind(int fd);
bool ShouldReadInput(int fd);
// Reads fd to its end; a failure reads "read <name>: <reason>".
base::Result<std::string> ReadAll(int fd, std::string_view name);

}  // namespace platform
