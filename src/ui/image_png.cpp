// PNG decoding with libpng, loaded on the first PNG. The reader walks the
// chunk list itself first, refusing a chunk that declares more bytes than
// the file holds. libpng then keeps the chunks that make the picture only
// (header, palette, transparency, pixel data): every other one is read and
// its checksum checked, but neither kept nor inflated, so no text is ever
// inflated. The library takes its memory from a bounded allocator, hands
// over one row at a time (of each pass, when interlaced), which goes
// straight into a Shrinker, so memory follows the width of the picture and
// the size of its preview, never its area. Once the last row is decoded,
// the library reads the rest of the file: the end of the compressed data
// and its check value, and the checksum of every chunk, so a damaged
// picture is refused instead of drawn. Compressed data going on after the
// picture is damage too, which the library inflates to find its end: each
// byte of it counts as the bytes it may inflate to.
//
// The work is counted as the library goes (PngWork below): each byte it is
// given and each row it decodes, at what it costs at most; past
// kMaxPngWork the picture is refused, from the header when its rows alone
// would pass it.
//
// libpng reports a fault by calling its error handler, which must not
// return; ours jumps (longjmp) to RunStep below, and every frame the jump
// crosses (the steps, the callbacks, the library's own) holds plain data
// only, so no C++ object is ever skipped. The C++ code between the steps
// checks sizes and owns the pixels, and always destroys the reader.
#include <png.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/library.h"
#include "ui/image_decode.h"
#include "ui/image_shrink.h"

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
  decltype(&::png_set_read_user_transform_fn) on_row = nullptr;
  decltype(&::png_read_update_info) update_info = nullptr;
  decltype(&::png_get_rowbytes) row_bytes = nullptr;
  decltype(&::png_read_row) read_row = nullptr;
  decltype(&::png_read_end) read_end = nullptr;
};

const platform::BoundLibrary<Png>& LoadPng() {
  static const auto loaded = platform::BindLibrary<Png>("libpng16.so.16", [](platform::SharedLibrary& lib, Png& p) {
    lib.Bind("png_create_read_struct_2", p.create) && lib.Bind("png_create_info_struct", p.create_info) &&
        lib.Bind("png_destroy_read_struct", p.destroy) && lib.Bind("png_get_error_ptr", p.error_ptr) &&
        lib.Bind("png_get_mem_ptr", p.mem_ptr) && lib.Bind("png_set_read_fn", p.set_read) &&
        lib.Bind("png_set_keep_unknown_chunks", p.keep_chunks) && lib.Bind("png_read_info", p.read_info) &&
        lib.Bind("png_get_IHDR", p.get_header) && lib.Bind("png_set_expand", p.expand) &&
        lib.Bind("png_set_scale_16", p.scale_16) && lib.Bind("png_set_gray_to_rgb", p.gray_to_rgb) &&
        lib.Bind("png_set_add_alpha", p.add_alpha) && lib.Bind("png_set_read_user_transform_fn", p.on_row) &&
        lib.Bind("png_read_update_info", p.update_info) && lib.Bind("png_get_rowbytes", p.row_bytes) &&
        lib.Bind("png_read_row", p.read_row) && lib.Bind("png_read_end", p.read_end);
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
  size_t read;          // bytes of data given to the library
  size_t chunk_end;     // where the chunk holding data[read] ends (its checksum included)
  size_t idat_data;     // where that chunk's data begins, if it holds pixel data (else 0)
  size_t held, peak;    // library memory, now and at most
  size_t peak_counted;  // of it, first touched and counted
  int warnings;
  char damage[128];  // the library's warning about the pixel data once the rows are read, if any
  png_uint_32 width, height;
  int depth, color, interlace;
  int64_t work;           // counted so far
  int64_t pixel_work[2];  // a pixel of a row not Paeth-filtered, and of a Paeth-filtered one
  int64_t rows_left;      // rows (of every pass) still to decode
  size_t row_bytes;       // of a decoded row
  png_bytep row;          // the row being decoded: at most width RGBA pixels
};

// Where the rows of a pass go: its first row and column and their steps
// (the whole picture, one pass, when not interlaced).
struct Pass {
  int64_t rows, cols;
  int y0, dy, x0, dx;
};

Pass PassOf(int64_t width, int64_t height, bool interlaced, int pass) {
  if (!interlaced) return {height, width, 0, 1, 0, 1};
  return {PNG_PASS_ROWS(height, pass), PNG_PASS_COLS(width, pass), PNG_PASS_START_ROW(pass),
          PNG_PASS_ROW_OFFSET(pass),   PNG_PASS_START_COL(pass),   PNG_PASS_COL_OFFSET(pass)};
}
Pass PassOf(const PngJob& job, int pass) {
  return PassOf(job.width, job.height, job.interlace != PNG_INTERLACE_NONE, pass);
}
int PassCount(bool interlaced) { return interlaced ? 7 : 1; }
int PassCount(const PngJob& job) { return PassCount(job.interlace != PNG_INTERLACE_NONE); }

// The job is the reader's error, memory and input pointer at once.
PngJob* JobOf(png_structp png) { return static_cast<PngJob*>(LoadPng().fn.error_ptr(png)); }

[[noreturn]] void Fail(png_structp png, png_const_charp why) {
  PngJob* job = JobOf(png);
  std::snprintf(job->message, sizeof job->message, "%s", why);
  std::longjmp(job->jump, 1);
}

// Warnings (damage the library mends, data it drops) are counted, not
// printed. Once the rows are read, one about the pixel data (its check
// value wrong, data going on after the picture) is damage that refuses it.
void Warned(png_structp png, png_const_charp why) {
  PngJob* job = JobOf(png);
  job->warnings++;
  if (job->rows_left == 0 && !job->damage[0] && std::strncmp(why, "IDAT", 4) == 0)
    std::snprintf(job->damage, sizeof job->damage, "%s", why);
}

// Counts `work`, and the library's memory taken beyond the most it held
// so far, which is first touched.
void Count(png_structp png, int64_t work) {
  PngJob* job = JobOf(png);
  job->work += work + static_cast<int64_t>(job->peak - job->peak_counted) * kPngBufferByteWork;
  job->peak_counted = job->peak;
  if (job->work > kMaxPngWork) Fail(png, "PNG data beyond the work a picture may cost");
}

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

// Of the n bytes from job->read, those inside the data of a pixel-data
// chunk (the library reads the file in order, chunk by chunk).
size_t PixelDataBytes(PngJob* job, size_t n) {
  size_t in_data = 0;
  for (size_t at = job->read, end = job->read + n; at < end;) {
    if (at >= job->chunk_end) {  // a chunk begins (ChunksFit saw it fit), or what follows the last
      const bool whole = job->size - at >= 12;
      job->idat_data = whole && std::memcmp(job->data + at + 4, "IDAT", 4) == 0 ? at + 8 : 0;
      job->chunk_end = whole ? at + 12 + Be32(job->data + at) : job->size;
    }
    const size_t until = std::min(end, job->chunk_end);
    if (job->idat_data) {
      const size_t from = std::max(at, job->idat_data), to = std::min(until, job->chunk_end - 4);
      if (to > from) in_data += to - from;
    }
    at = until;
  }
  return in_data;
}

// Input for the library, each byte counted; once the last row is decoded,
// a byte of pixel data as the bytes it may inflate to, which the library
// goes through to the end of the data.
void Input(png_structp png, png_bytep out, size_t n) {
  PngJob* job = JobOf(png);
  if (n > job->size - job->read) Fail(png, "picture data cut short");
  const size_t pixel_data = PixelDataBytes(job, n);
  const auto after_rows = static_cast<int64_t>(job->rows_left == 0 ? pixel_data : 0);
  Count(png, (static_cast<int64_t>(n) - after_rows) * kPngByteWork + after_rows * kPngTailByteWork);
  std::memcpy(out, job->data + job->read, n);
  job->read += n;
}

// Called on each row the library decodes (of each pass), once its pixels
// are final and before the library reads on. The library hands over its
// row buffer past the row's filter byte, which tells what unfiltering it
// cost (one it does not know counts as the costliest).
void RowDecoded(png_structp png, png_row_infop row, png_bytep data) {
  PngJob* job = JobOf(png);
  job->rows_left--;
  const bool paeth = data[-1] == PNG_FILTER_VALUE_PAETH || data[-1] >= PNG_FILTER_VALUE_LAST;
  Count(png, static_cast<int64_t>(row->width) * job->pixel_work[paeth] + kPngRowWork);
}

// The steps, each run by RunStep: false with job->message on a failure.
bool Open(PngJob* job) {
  const Png& api = *job->api;
  job->png = api.create(PNG_LIBPNG_VER_STRING, job, Fail, Warned, job, Allocate, Release);
  if (!job->png) return false;
  job->info = api.create_info(job->png);
  if (!job->info) return false;
  api.set_read(job->png, job, Input);
  // Every ancillary chunk but transparency, known or not, is read and
  // checked, then dropped.
  api.keep_chunks(job->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  api.read_info(job->png, job->info);
  api.get_header(job->png, job->info, &job->width, &job->height, &job->depth, &job->color, &job->interlace, nullptr,
                 nullptr);
  return true;
}

// Any kind of PNG comes out as 8-bit RGBA, an interlaced one pass by pass
// (each pass's own rows, only its pixels).
bool Prepare(PngJob* job) {
  const Png& api = *job->api;
  api.expand(job->png);  // palette, grey under 8 bits and transparency
  if (job->depth == 16) api.scale_16(job->png);
  if ((job->color & PNG_COLOR_MASK_COLOR) == 0) api.gray_to_rgb(job->png);
  api.add_alpha(job->png, 0xff, PNG_FILLER_AFTER);  // where there is none
  api.on_row(job->png, RowDecoded);
  api.update_info(job->png, job->info);
  job->row_bytes = api.row_bytes(job->png, job->info);
  job->rows_left = 0;
  for (int pass = 0; pass < PassCount(*job); pass++) {
    const Pass p = PassOf(*job, pass);
    if (p.cols > 0) job->rows_left += p.rows;  // a pass with no column in the picture is not stored
  }
  return true;
}

bool ReadRow(PngJob* job) {
  job->api->read_row(job->png, job->row, nullptr);
  return true;
}

// The rest of the file: the end of the pixel data and its check value, the
// chunks after it and their checksums.
bool ReadEnd(PngJob* job) {
  job->api->read_end(job->png, nullptr);
  return true;
}

bool RunStep(PngJob* job, bool (*step)(PngJob*)) {
  if (setjmp(job->jump)) return false;
  return step(job);
}
}  // namespace

int64_t PngPixelWork(int depth, int color, bool paeth) {
  // By colour type and bit depth (1, 2, 4, 8, 16), for a row not
  // Paeth-filtered and a Paeth-filtered one: the most processor time a
  // pixel took in the release build (bench/README.md), over every layout,
  // interlaced or not, with a transparent colour and without, every row of
  // one filter, its filtered bytes zeros (which inflate the slowest) or
  // random patterns of 7 to 30011 bytes repeated (whose unfiltering and
  // conversion no processor foresees), a seventh more. Paeth-filtering
  // costs the most by far for pixels of more than one byte, whose branches
  // libpng takes byte by byte. A layout the library refuses counts as the
  // costliest.
  static constexpr int64_t kMost[2] = {41, 87};
  static constexpr int64_t kByLayout[2][7][5] = {
      {
          {12, 13, 14, 15, 26},  // grey
          {},                    // (none)
          {0, 0, 0, 21, 41},     // RGB
          {14, 12, 14, 19, 0},   // palette
          {0, 0, 0, 16, 29},     // grey and alpha
          {},                    // (none)
          {0, 0, 0, 19, 38},     // RGBA
      },
      {
          {12, 15, 16, 18, 40},  // grey
          {},                    // (none)
          {0, 0, 0, 42, 82},     // RGB
          {13, 14, 16, 22, 0},   // palette
          {0, 0, 0, 33, 49},     // grey and alpha
          {},                    // (none)
          {0, 0, 0, 40, 87},     // RGBA
      },
  };
  const auto bits = static_cast<unsigned>(depth);
  const bool known = color >= 0 && color < 7 && bits <= 16 && std::has_single_bit(bits);
  const int64_t work = known ? kByLayout[paeth][color][std::countr_zero(bits)] : 0;
  return work ? work : kMost[paeth];  // 0: a layout the library refuses
}

int64_t PngWork(int64_t width, int64_t height, int depth, int color, bool interlaced, bool paeth) {
  int64_t work = width * height * PngPixelWork(depth, color, paeth);
  for (int pass = 0; pass < PassCount(interlaced); pass++) {
    const Pass p = PassOf(width, height, interlaced, pass);
    if (p.cols > 0) work += p.rows * kPngRowWork;
  }
  return work;
}

core::Result<Image> DecodePNG(std::string_view bytes, PngCosts* costs) {
  if (!ChunksFit(bytes)) return DecodeFailed("PNG chunk longer than the file");
  const auto& lib = LoadPng();
  if (!lib.error.empty()) return DecodeFailed(lib.error);
  auto job = std::make_unique<PngJob>();  // zeroed
  job->api = &lib.fn;
  job->data = reinterpret_cast<const unsigned char*>(bytes.data());
  job->size = bytes.size();
  job->chunk_end = 8;          // the signature
  job->rows_left = INT64_MAX;  // counted once the layout is known
  std::snprintf(job->message, sizeof job->message, "%s", "cannot start the PNG reader");
  size_t buffers = 0;
  struct Destroy {
    PngJob* job;
    PngCosts* costs;
    const size_t& buffers;
    ~Destroy() {
      if (job->png) job->api->destroy(&job->png, &job->info, nullptr);
      if (costs) *costs = {job->peak, job->read, job->warnings, job->work, buffers};
    }
  } destroy{job.get(), costs, buffers};
  if (!RunStep(job.get(), Open)) return DecodeFailed(job->message);
  // Checked from the header, before the library takes memory for rows.
  if (auto err = CheckImageSides(job->width, job->height)) return err;
  // The reader's own buffers (a row, the preview and its sums), each byte
  // first touched, and the least its rows may count, every one filtered the
  // cheaper way.
  const bool interlaced = job->interlace != PNG_INTERLACE_NONE;
  const int w = static_cast<int>(job->width), h = static_cast<int>(job->height);
  buffers = size_t{job->width} * 4 + Shrinker::BytesFor(w, h, PreviewFactor(w, h), !interlaced);
  job->work += static_cast<int64_t>(buffers) * kPngBufferByteWork;
  if (job->work + PngWork(w, h, job->depth, job->color, interlaced, false) > kMaxPngWork) return ImageTooLarge(w, h);
  for (bool paeth : {false, true}) job->pixel_work[paeth] = PngPixelWork(job->depth, job->color, paeth);
  if (!RunStep(job.get(), Prepare)) return DecodeFailed(job->message);
  if (job->row_bytes != static_cast<size_t>(job->width) * 4) return DecodeFailed("unexpected colour layout");
  std::vector<unsigned char> row(job->row_bytes);
  job->row = row.data();
  Shrinker shrinker(w, h, PreviewFactor(w, h), !interlaced);
  for (int pass = 0; pass < PassCount(*job) && job->rows_left > 0; pass++) {
    const Pass p = PassOf(*job, pass);
    if (p.cols == 0) continue;  // a pass with no column in the picture is not stored
    for (int64_t r = 0; r < p.rows && job->rows_left > 0; r++) {
      if (!RunStep(job.get(), ReadRow)) return DecodeFailed(job->message);
      shrinker.Add(static_cast<int>(p.y0 + r * p.dy), p.x0, p.dx, row.data(), static_cast<int>(p.cols));
    }
  }
  if (!RunStep(job.get(), ReadEnd)) return DecodeFailed(job->message);
  if (job->damage[0]) return DecodeFailed(job->damage);
  return shrinker.Finish();
}

}  // namespace ui
