// PNG decoding with libpng, loaded on the first PNG. The reader walks the
// chunk list itself first, refusing a chunk that declares more bytes than
// the file holds. libpng then sees the chunks that make the picture only
// (header, palette, transparency, pixel data; every other one is skipped
// unread, so no text is ever inflated), takes its memory from a bounded
// allocator, and is stopped once the last row is decoded: whatever follows
// it, in the compressed data or after, is never read.
//
// libpng reports a fault by calling its error handler, which must not
// return; ours jumps (longjmp) to RunStep below, and every frame the jump
// crosses (the steps, the callbacks, the library's own) holds plain data
// only, so no C++ object is ever skipped. The C++ code between the steps
// checks sizes and owns the pixels, and always destroys the reader.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/library.h"
#include "ui/image_decode.h"

namespace ui {
namespace {

// Memory libpng may hold at once: its state, two rows of at most 16384
// 16-bit RGBA pixels, the inflater and its window and a read buffer take
// well under 1 MiB. An allocation beyond it fails and the picture with it.
constexpr size_t kPngLibraryMemory = 4 << 20;

struct Png {
  decltype(&::png_create_read_struct_2) create = nullptr;
  decltype(&::png_create_info_struct) create_info = nullptr;
  decltype(&::png_destroy_read_struct) destroy = nullptr;
  decltype(&::png_get_error_ptr) error_ptr = nullptr;
  decltype(&::png_get_mem_ptr) mem_ptr = nullptr;
  decltype(&::png_set_read_fn) set_read = nullptr;
  decltype(&::png_set_keep_unknown_chunks) keep_chunks = nullptr;
  decltype(&::png_read_info) read_info = nullptr;
  decltype(&::png_get_IHDR) get_header = nullptr;
  decltype(&::png_set_expand) expand = nullptr;
  decltype(&::png_set_scale_16) scale_16 = nullptr;
  decltype(&::png_set_gray_to_rgb) gray_to_rgb = nullptr;
  decltype(&::png_set_add_alpha) add_alpha = nullptr;
  decltype(&::png_set_interlace_handling) interlace = nullptr;
  decltype(&::png_set_read_user_transform_fn) on_row = nullptr;
  decltype(&::png_read_update_info) update_info = nullptr;
  decltype(&::png_get_rowbytes) row_bytes = nullptr;
  decltype(&::png_read_image) read_image = nullptr;
};

const platform::BoundLibrary<Png>& LoadPng() {
  static const auto loaded = platform::BindLibrary<Png>("libpng16.so.16", [](platform::SharedLibrary& lib, Png& p) {
    lib.Bind("png_create_read_struct_2", p.create) && lib.Bind("png_create_info_struct", p.create_info) &&
        lib.Bind("png_destroy_read_struct", p.destroy) && lib.Bind("png_get_error_ptr", p.error_ptr) &&
        lib.Bind("png_get_mem_ptr", p.mem_ptr) && lib.Bind("png_set_read_fn", p.set_read) &&
        lib.Bind("png_set_keep_unknown_chunks", p.keep_chunks) && lib.Bind("png_read_info", p.read_info) &&
        lib.Bind("png_get_IHDR", p.get_header) && lib.Bind("png_set_expand", p.expand) &&
        lib.Bind("png_set_scale_16", p.scale_16) && lib.Bind("png_set_gray_to_rgb", p.gray_to_rgb) &&
        lib.Bind("png_set_add_alpha", p.add_alpha) && lib.Bind("png_set_interlace_handling", p.interlace) &&
        lib.Bind("png_set_read_user_transform_fn", p.on_row) && lib.Bind("png_read_update_info", p.update_info) &&
        lib.Bind("png_get_rowbytes", p.row_bytes) && lib.Bind("png_read_image", p.read_image);
  });
  return loaded;
}

uint32_t Be32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// True when every chunk up to the end chunk fits in the bytes that remain
// (a file cut short between two chunks is the library's to refuse).
bool ChunksFit(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t at = 8; at <= bytes.size() && bytes.size() - at >= 8;) {
    const uint64_t length = Be32(data + at);
    if (length + 12 > bytes.size() - at) return false;
    if (bytes.substr(at + 4, 4) == "IEND") break;
    at += 12 + length;
  }
  return true;
}

// Everything a decode shares with the library: plain data only.
struct PngJob {
  jmp_buf jump;
  char message[256];
  const Png* api;
  png_structp png;
  png_infop info;
  const unsigned char* data;
  size_t size;
  size_t read;        // bytes of data given to the library
  size_t held, peak;  // library memory, now and at most
  int warnings;
  png_uint_32 width, height;
  int depth, color, interlace;
  int64_t rows_left;  // rows (of every pass) still to decode
  size_t row_bytes;   // of a decoded row
  png_bytepp rows;    // height rows of width RGBA pixels
};

// The job is the reader's error, memory and input pointer at once.
PngJob* JobOf(png_structp png) { return static_cast<PngJob*>(LoadPng().fn.error_ptr(png)); }

[[noreturn]] void Fail(png_structp png, png_const_charp why) {
  PngJob* job = JobOf(png);
  std::snprintf(job->message, sizeof job->message, "%s", why);
  std::longjmp(job->jump, 1);
}

// Warnings (damage the library mends, data it drops) are counted, not printed.
void Warned(png_structp png, png_const_charp) { JobOf(png)->warnings++; }

// The library's memory, each block preceded by its size. The job is found
// through the memory pointer, which libpng also hands over while it builds
// and frees the reader itself.
constexpr size_t kBlockHead = alignof(std::max_align_t);

png_voidp Allocate(png_structp png, png_alloc_size_t size) {
  auto* job = static_cast<PngJob*>(LoadPng().fn.mem_ptr(png));
  if (size > kPngLibraryMemory - job->held) return nullptr;  // the library fails with "out of memory"
  auto* block = static_cast<unsigned char*>(std::malloc(kBlockHead + size));
  if (!block) return nullptr;
  *reinterpret_cast<size_t*>(block) = size;
  job->held += size;
  if (job->held > job->peak) job->peak = job->held;
  return block + kBlockHead;
}

void Release(png_structp png, png_voidp p) {
  if (!p) return;
  auto* job = static_cast<PngJob*>(LoadPng().fn.mem_ptr(png));
  auto* block = static_cast<unsigned char*>(p) - kBlockHead;
  job->held -= *reinterpret_cast<size_t*>(block);
  std::free(block);
}

// Input for the library; none once the last row is decoded, which ends the
// reading there (the library would otherwise inflate what follows to its end).
void Input(png_structp png, png_bytep out, size_t n) {
  PngJob* job = JobOf(png);
  if (job->rows_left == 0) Fail(png, "read past the last row");
  if (n > job->size - job->read) Fail(png, "picture data cut short");
  std::memcpy(out, job->data + job->read, n);
  job->read += n;
}

// Called on each row the library decodes (of each pass), once its pixels
// are final and before the library reads on.
void RowDecoded(png_structp png, png_row_infop, png_bytep) { JobOf(png)->rows_left--; }

// The steps, each run by RunStep: false with job->message on a failure.
bool Open(PngJob* job) {
  const Png& api = *job->api;
  job->png = api.create(PNG_LIBPNG_VER_STRING, job, Fail, Warned, job, Allocate, Release);
  if (!job->png) return false;
  job->info = api.create_info(job->png);
  if (!job->info) return false;
  api.set_read(job->png, job, Input);
  // Every ancillary chunk but transparency, known or not, is skipped unread.
  api.keep_chunks(job->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  api.read_info(job->png, job->info);
  api.get_header(job->png, job->info, &job->width, &job->height, &job->depth, &job->color, &job->interlace, nullptr,
                 nullptr);
  return true;
}

// Any kind of PNG comes out as 8-bit RGBA, rows of every pass in place.
bool Prepare(PngJob* job) {
  const Png& api = *job->api;
  api.expand(job->png);  // palette, grey under 8 bits and transparency
  if (job->depth == 16) api.scale_16(job->png);
  if ((job->color & PNG_COLOR_MASK_COLOR) == 0) api.gray_to_rgb(job->png);
  api.add_alpha(job->png, 0xff, PNG_FILLER_AFTER);  // where there is none
  api.interlace(job->png);
  api.on_row(job->png, RowDecoded);
  api.update_info(job->png, job->info);
  job->row_bytes = api.row_bytes(job->png, job->info);
  job->rows_left = 0;
  if (job->interlace == PNG_INTERLACE_NONE)
    job->rows_left = job->height;
  else
    for (int pass = 0; pass < 7; pass++)  // a pass with no column in the picture is not stored
      if (PNG_PASS_COLS(job->width, pass) > 0) job->rows_left += PNG_PASS_ROWS(job->height, pass);
  return true;
}

bool Read(PngJob* job) {
  job->api->read_image(job->png, job->rows);
  return true;
}

bool RunStep(PngJob* job, bool (*step)(PngJob*)) {
  if (setjmp(job->jump)) return false;
  return step(job);
}

}  // namespace

core::Result<Image> DecodePNG(std::string_view bytes, PngCosts* costs) {
  if (!ChunksFit(bytes)) return DecodeFailed("PNG chunk longer than the file");
  const auto& lib = LoadPng();
  if (!lib.error.empty()) return DecodeFailed(lib.error);
  auto job = std::make_unique<PngJob>();  // zeroed
  job->api = &lib.fn;
  job->data = reinterpret_cast<const unsigned char*>(bytes.data());
  job->size = bytes.size();
  job->rows_left = INT64_MAX;  // counted once the layout is known
  std::snprintf(job->message, sizeof job->message, "%s", "cannot start the PNG reader");
  struct Destroy {
    PngJob* job;
    PngCosts* costs;
    ~Destroy() {
      if (job->png) job->api->destroy(&job->png, &job->info, nullptr);
      if (costs) *costs = {job->peak, job->read, job->warnings};
    }
  } destroy{job.get(), costs};
  if (!RunStep(job.get(), Open)) return DecodeFailed(job->message);
  // Checked from the header, before the library takes memory for rows.
  if (auto err = CheckImageSize(job->width, job->height)) return err;
  if (!RunStep(job.get(), Prepare)) return DecodeFailed(job->message);
  if (job->row_bytes != static_cast<size_t>(job->width) * 4) return DecodeFailed("unexpected colour layout");
  Image img;
  img.width = static_cast<int>(job->width);
  img.height = static_cast<int>(job->height);
  img.rgba.resize(job->row_bytes * job->height);
  std::vector<png_bytep> rows(job->height);
  for (size_t y = 0; y < rows.size(); y++) rows[y] = img.rgba.data() + y * job->row_bytes;
  job->rows = rows.data();
  // Stopped after the last row is a picture complete.
  if (!RunStep(job.get(), Read) && job->rows_left != 0) return DecodeFailed(job->message);
  return img;
}

}  // namespace ui
