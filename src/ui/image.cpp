// Picture links: fetch, decode, darkness test and the protocol probe.
#include "ui/image.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "core/format.h"
#include "core/log.h"
#include "platform/config.h"
#include "platform/image_fetch.h"
#include "platform/terminal.h"
#include "ui/effect_slots.h"

namespace ui {
namespace {

constexpr size_t kMaxFetchBytes = 2 * 1024 * 1024;
constexpr long kFetchTimeoutMs = 5000;

std::mutex g_hook_mu;
ImageFetcher g_fetcher;
std::optional<ImageProtocol> g_protocol_override;

std::once_flag g_probe_once;
ImageProtocol g_probed = ImageProtocol::HalfBlocks;

// Device attributes answer ("ESC [ ? 62 ; 4 ; ... c"): parameter 4 is Sixel.
bool AnswerListsSixel(const std::string& answer) {
  size_t start = answer.find("\x1b[?");
  if (start == std::string::npos) return false;
  std::string params = answer.substr(start + 3);
  params = params.substr(0, params.find('c'));
  size_t pos = 0;
  while (pos <= params.size()) {
    size_t semi = params.find(';', pos);
    if (semi == std::string::npos) semi = params.size();
    if (params.substr(pos, semi - pos) == "4") return true;
    pos = semi + 1;
  }
  return false;
}

// A dumb terminal gets no escape sequence at all: no query, no picture.
bool DumbTerminal() { return platform::GetConfig()->term == "dumb"; }

ImageProtocol Probe() {
  TerminalTraits t;
  const auto config = platform::GetConfig();
  t.term = config->term;
  t.term_program = config->term_program;
  t.kitty_window = config->kitty_window;
  auto proposed = ProposeProtocols(t);
  if (proposed.front() != ImageProtocol::HalfBlocks || DumbTerminal() || !platform::IsTerminal(STDERR_FILENO))
    return proposed.front();
  // Only Sixel is left to ask about; a terminal that keeps silent for
  // 100 ms is taken not to speak it.
  if (auto tty = platform::RawTty::Open()) {
    if (auto answer = tty->Query("\x1b[c", 'c', 100)) {
      t.sixel_answered = AnswerListsSixel(*answer);
      proposed = ProposeProtocols(t);
    }
  }
  return proposed.front();
}

ImageProtocol CurrentProtocol() {
  {
    std::lock_guard<std::mutex> lock(g_hook_mu);
    if (g_protocol_override) return *g_protocol_override;
  }
  std::call_once(g_probe_once, [] { g_probed = Probe(); });
  return g_probed;
}

}  // namespace

std::vector<ImageProtocol> ProposeProtocols(const TerminalTraits& t) {
  std::vector<ImageProtocol> out;
  if (t.kitty_window || t.term == "xterm-kitty") out.push_back(ImageProtocol::Kitty);
  if (t.term_program == "iTerm.app" || t.term_program == "WezTerm") out.push_back(ImageProtocol::ITerm2);
  if (t.sixel_answered) out.push_back(ImageProtocol::Sixel);
  out.push_back(ImageProtocol::HalfBlocks);
  return out;
}

bool TerminalSupportsImages() {
  if (DumbTerminal()) return false;
  CurrentProtocol();
  return true;  // half blocks are always proposed
}

namespace slots {
ImageFetcher ExchangeImageFetcher(ImageFetcher f) {
  std::lock_guard<std::mutex> lock(g_hook_mu);
  std::swap(g_fetcher, f);
  return f;
}

std::optional<ImageProtocol> ExchangeImageProtocol(std::optional<ImageProtocol> p) {
  std::lock_guard<std::mutex> lock(g_hook_mu);
  std::swap(g_protocol_override, p);
  return p;
}
}  // namespace slots

namespace {

// The bytes read of a body; `cut` when it went on past kMaxFetchBytes. A
// picture that still decodes (a GIF whose first frame lies within them) is
// drawn; one that does not is named as larger than the bytes read.
core::Result<Image> DecodeFetched(std::string_view body, bool cut) {
  auto img = DecodeImage(body);
  if (img || !cut) return img;
  return core::Error::Plain(core::Format("larger than the %d bytes a fetch reads: %s",
                                         {static_cast<int64_t>(kMaxFetchBytes), img.error().message()}));
}

}  // namespace

core::Result<Image> FetchImage(const std::string& url) {
  ImageFetcher hook;
  {
    std::lock_guard<std::mutex> lock(g_hook_mu);
    hook = g_fetcher;
  }
  if (hook) {  // stands for the server: its body is read as one would be
    auto body = hook(url);
    if (!body) return body.error();
    const bool cut = body->size() > kMaxFetchBytes;
    return DecodeFetched(std::string_view(*body).substr(0, kMaxFetchBytes), cut);
  }
  auto reply = platform::FetchLimited(url, kMaxFetchBytes, kFetchTimeoutMs);
  if (!reply.ok()) return core::Error::Plain(reply.error().message());
  if (reply->status != 200) return core::Error::Plain(core::Format("HTTP %d", {static_cast<int64_t>(reply->status)}));
  return DecodeFetched(reply->body, reply->cut);
}

bool IsImageTooDark(const Image& img) {
  if (img.width <= 0 || img.height <= 0) return true;
  int step_x = std::max(1, img.width / 10), step_y = std::max(1, img.height / 10);
  int64_t total = 0, samples = 0;
  for (int y = 0; y < img.height; y += step_y) {
    for (int x = 0; x < img.width; x += step_x) {
      const uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
      uint32_t a = p[3] * 0x101u;
      for (int c = 0; c < 3; c++) total += (p[c] * 0x101u * a / 0xffff) >> 8;  // premultiplied
      samples++;
    }
  }
  return total / samples < 15;
}

std::string RenderImageFromURL(const std::string& url, int cols, int rows) {
  if (url.empty() || !TerminalSupportsImages()) return "";
  // Why the placeholder shows (never the link, which may carry a token).
  auto not_shown = [](const std::string& why) {
    core::log::Info().Str("event", "picture_not_shown").Str("err", why).Msg("picture not shown");
    return std::string();
  };
  auto img = FetchImage(url);
  if (!img) return not_shown(img.error().message());
  if (IsImageTooDark(*img)) return not_shown("too dark to see");
  return RenderImage(&*img, cols, rows);
}

std::string RenderImage(const Image* img, int cols, int rows) {
  if (!img || IsImageTooDark(*img)) return "";
  int cell_w = 8, cell_h = 16;
  if (auto ws = platform::GetWinSize(STDERR_FILENO); ws && ws->xpixel > 0 && ws->ypixel > 0 && ws->rows > 0) {
    cell_w = std::max(1, ws->xpixel / ws->cols);
    cell_h = std::max(1, ws->ypixel / ws->rows);
  }
  std::string out = DrawImage(*img, CurrentProtocol(), cols, rows, cell_w, cell_h);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace ui
