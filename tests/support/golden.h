// Golden texts for human output: a handler's result rendered as a terminal
// shows it, compared with a stored file.
#pragma once

#include <string>

#include "core/registry.h"

namespace testsupport {

// Standard error of the human rendering with colour sequences removed; what
// fell back to standard output follows a "--- stdout ---" line. Picture
// links are never fetched, and the avatar host (a build setting) reads
// AVATAR_HOST.
std::string RenderHuman(const core::HandlerResult& r);

// Compares `got` with the file `name` in `dir` (relative to the source
// tree). BCLI_UPDATE_GOLDEN=1 rewrites the file first.
void CompareGolden(const std::string& dir, const std::string& name, const std::string& got);

}  // namespace testsupport
