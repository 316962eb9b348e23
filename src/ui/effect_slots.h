// Plumbing of the effects bundle: the slots behind the prompts' terminal,
// the picture fetcher, the picture protocol and the colour profile. Only
// src/effects/ (and the files defining them) include this. Each Exchange puts
// in the new value (empty restores the real one) and returns the replaced one.
#pragma once

#include <optional>

#include "ui/image.h"
#include "ui/loop.h"
#include "ui/style.h"

namespace ui::slots {

TerminalFactory ExchangeTerminalFactory(TerminalFactory f);
ImageFetcher ExchangeImageFetcher(ImageFetcher f);
std::optional<ImageProtocol> ExchangeImageProtocol(std::optional<ImageProtocol> p);
// nullopt: detect again from the environment on next use.
std::optional<ColorProfile> ExchangeColorProfile(std::optional<ColorProfile> p);

}  // namespace ui::slots
