// JPEG decoding with libjpeg-turbo, loaded on the first JPEG. The library
// reports a fault by jumping out of its error handler (longjmp). The jumps
// land in RunStep below, and every frame they cross (the steps, the
// handlers, the library's own) holds plain data only, so no C++ object is
// ever skipped; the C++ code between the steps checks sizes and owns the
// memory, and always destroys the decoder.
#include <cstdio>  // before jpeglib.h, which needs FILE and size_t

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <memory>
#include <vector>

#include "core/format.h"
#include "platform/library.h"
#include "ui/image_decode.h"

namespace ui {
namespace {

// Memory a progressive or multi-scan JPEG may take for its coefficients,
// which the decoder keeps for the whole picture: 128 bytes a block, so a
// 6000 x 4000 photo takes 69 MiB at the usual 4:2:0 sampling (92 MiB at
// 4:2:2 and 4096 x 4096 at 4:4:4 96 MiB are beyond it). Checked from the
// header; the library is held to it too (with room for its own buffers),
// failing instead of allocating more. With the preview and the program,
// what one picture may cost in memory: bench/README.md.
constexpr int64_t kMaxJpegCoefficientBytes = int64_t{72} << 20;
constexpr long kJpegLibraryMemory = (72L + 16) << 20;
// The work of a JPEG, counted as each scan starts, in units of about what
// decoding one block of a baseline picture or of a progressive first scan
// costs: one for each block of the scan's components. A picture whose
// coefficients are kept whole (progressive, or one scan per component)
// counts one more for every 16 coefficients of the band of a scan that
// decodes its blocks whole (a sequential scan) or refines their AC
// coefficients: the library looks at each of them in every block, and
// goes through the whole picture's coefficients in memory, whatever the
// bytes (such a scan of the whole band costs five times a first scan). A
// 6000 x 4000 progressive photo at 4:2:0, its ten scans walking 3.0 M
// blocks, counts 6.75 M. Beyond kMaxJpegWork the picture is refused, as
// are more than kMaxJpegScans scans (encoders write about ten). What it
// costs in time at that bound: bench/README.md.
constexpr int64_t kMaxJpegWork = int64_t{8} << 20;
constexpr int kMaxJpegScans = 32;

constexpr const char* kCutShort = "picture data cut short";

struct Jpeg {
  decltype(&::jpeg_std_error) std_error = nullptr;
  decltype(&::jpeg_CreateDecompress) create = nullptr;
  decltype(&::jpeg_destroy_decompress) destroy = nullptr;
  decltype(&::jpeg_mem_src) mem_src = nullptr;
  decltype(&::jpeg_read_header) read_header = nullptr;
  decltype(&::jpeg_calc_output_dimensions) calc_output = nullptr;
  decltype(&::jpeg_start_decompress) start = nullptr;
  decltype(&::jpeg_read_scanlines) read_scanlines = nullptr;
  decltype(&::jpeg_finish_decompress) finish = nullptr;
};

const platform::BoundLibrary<Jpeg>& LoadJpeg() {
  static const auto loaded = platform::BindLibrary<Jpeg>("libjpeg.so.62", [](platform::SharedLibrary& lib, Jpeg& j) {
    lib.Bind("jpeg_std_error", j.std_error) && lib.Bind("jpeg_CreateDecompress", j.create) &&
        lib.Bind("jpeg_destroy_decompress", j.destroy) && lib.Bind("jpeg_mem_src", j.mem_src) &&
        lib.Bind("jpeg_read_header", j.read_header) && lib.Bind("jpeg_calc_output_dimensions", j.calc_output) &&
        lib.Bind("jpeg_start_decompress", j.start) && lib.Bind("jpeg_read_scanlines", j.read_scanlines) &&
        lib.Bind("jpeg_finish_decompress", j.finish);
  });
  return loaded;
}

// Everything a decode shares with the library: plain data only.
struct JpegJob {
  jpeg_error_mgr err;  // first, so the library's error pointer is the job
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  jpeg_decompress_struct info;
  jpeg_progress_mgr progress;
  const Jpeg* api;
  const unsigned char* data;
  unsigned long size;
  bool created;
  int scan_counted;     // the last scan whose blocks were added to the work
  int64_t work;         // work counted so far (see kMaxJpegWork)
  bool kept_whole;      // the coefficients of the whole picture are kept
  int scale_num;        // output at scale_num / 8 of the full size
  unsigned char* rows;  // output_height rows of output_width RGBA pixels
};

JpegJob* JobOf(j_common_ptr info) { return reinterpret_cast<JpegJob*>(info->err); }

[[noreturn]] void Fail(j_common_ptr info) {
  JpegJob* job = JobOf(info);
  job->err.format_message(info, job->message);
  std::longjmp(job->jump, 1);
}

[[noreturn]] void FailWith(j_common_ptr info, const char* why) {
  JpegJob* job = JobOf(info);
  std::snprintf(job->message, sizeof job->message, "%s", why);
  std::longjmp(job->jump, 1);
}

void Quiet(j_common_ptr) {}  // warnings (damaged data the library mends) are not printed

// Warnings are not printed, but those saying the picture cannot be
// decoded whole fail it: the data ran out before the end marker (the
// library would fill the rest with grey), or the data of a scan runs into
// a marker other than a restart (the library would fill the rest with
// what it decoded, noise once the data is damaged), or, in a scan without
// restart markers, holds a code no table defines. At a restart marker the
// library goes on with the next interval, so a damaged interval loses only
// its own blocks, and the picture is drawn; so is one with bytes of no
// use before a marker, which many cameras write. Data that ends while the
// first scan is still on its first row of blocks is named as no picture
// data at all.
void Warned(j_common_ptr info, int level) {
  if (level >= 0 || !info->is_decompressor) return;  // not a warning
  const int code = info->err->msg_code;
  const auto* d = reinterpret_cast<j_decompress_ptr>(info);
  const bool restarts = d->restart_interval != 0;
  const bool at_restart = restarts && d->unread_marker >= JPEG_RST0 && d->unread_marker <= JPEG_RST0 + 7;
  const bool ran_out = code == JWRN_JPEG_EOF || (code == JWRN_HIT_MARKER && !at_restart);
  if (ran_out && d->input_scan_number <= 1 && d->input_iMCU_row == 0) FailWith(info, "no picture data");
  if (code == JWRN_JPEG_EOF) FailWith(info, kCutShort);
  if (ran_out || (code == JWRN_HUFF_BAD_CODE && !restarts)) FailWith(info, "picture data damaged to its end");
}

// Called before each row of blocks the library reads: counts the work of
// each scan as it starts, before its data is decoded.
void LimitScans(j_common_ptr info) {
  if (!info->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(info);
  JpegJob* job = JobOf(info);
  if (d->input_scan_number == job->scan_counted) return;
  job->scan_counted = d->input_scan_number;
  if (d->input_scan_number > kMaxJpegScans) {
    char why[32];
    std::snprintf(why, sizeof why, "more than %d scans", kMaxJpegScans);
    FailWith(info, why);
  }
  const bool whole_or_refining = d->Se > 0 && (!d->progressive_mode || d->Ah != 0);
  const int64_t per_block = job->kept_whole && whole_or_refining ? 1 + (d->Se - d->Ss + 16) / 16 : 1;
  for (int i = 0; i < d->comps_in_scan; i++)
    job->work += per_block * d->cur_comp_info[i]->width_in_blocks * d->cur_comp_info[i]->height_in_blocks;
  if (job->work > kMaxJpegWork) FailWith(info, "scans beyond the work a picture may cost");
}

// The steps, each run by RunStep: false with job->message on a failure.
bool Open(JpegJob* job) {
  job->info.err = job->api->std_error(&job->err);
  job->err.error_exit = Fail;
  job->err.output_message = Quiet;
  job->err.emit_message = Warned;
  job->api->create(&job->info, JPEG_LIB_VERSION, sizeof job->info);
  job->created = true;
  job->info.mem->max_memory_to_use = kJpegLibraryMemory;
  job->progress.progress_monitor = LimitScans;
  job->info.progress = &job->progress;
  job->api->mem_src(&job->info, job->data, job->size);
  job->api->read_header(&job->info, TRUE);
  return true;
}

// True when the first scan header is followed by no data at all: the end
// of the bytes, or straight away a marker other than a restart (restart
// markers alone carry no data either). The library would mend that (with a
// warning) into a uniform grey picture.
bool NoScanData(const jpeg_decompress_struct& info) {
  const unsigned char* p = info.src->next_input_byte;
  size_t left = info.src->bytes_in_buffer;
  while (left >= 2 && p[0] == 0xFF && p[1] >= JPEG_RST0 && p[1] <= JPEG_RST0 + 7) p += 2, left -= 2;
  return left == 0 || (left >= 2 && p[0] == 0xFF && p[1] != 0);
}

// The frame's coding (its start-of-frame marker), read from the header
// before any scan data is decoded: only Huffman coding is decoded.
// Arithmetic coding spends its work per block whatever the bytes (a few
// hundred bytes can stand for millions of blocks, and data that runs out
// is mended into noise without a warning), and cameras and common
// encoders do not write it; the library refuses the lossless and
// hierarchical kinds itself.
const char* UnsupportedCoding(const jpeg_decompress_struct& info) {
  return info.arith_code ? "arithmetic-coded JPEG" : nullptr;
}

// CMYK (and YCCK) pictures come out as CMYK, all others as RGBA.
bool Scale(JpegJob* job) {
  J_COLOR_SPACE in = job->info.jpeg_color_space;
  job->info.out_color_space = in == JCS_CMYK || in == JCS_YCCK ? JCS_CMYK : JCS_EXT_RGBA;
  job->info.scale_num = static_cast<unsigned>(job->scale_num);
  job->info.scale_denom = 8;
  job->api->calc_output(&job->info);
  return true;
}

bool Read(JpegJob* job) {
  job->api->start(&job->info);
  const size_t stride = static_cast<size_t>(job->info.output_width) * 4;
  while (job->info.output_scanline < job->info.output_height) {
    JSAMPROW row = job->rows + job->info.output_scanline * stride;
    if (job->api->read_scanlines(&job->info, &row, 1) != 1) {
      std::snprintf(job->message, sizeof job->message, "%s", kCutShort);
      return false;
    }
  }
  // The rest of the file up to the end marker (markers only, for a single
  // scan; a picture of several scans was read whole before its first
  // row): one without its end marker was cut short.
  job->api->finish(&job->info);
  return true;
}

bool RunStep(JpegJob* job, bool (*step)(JpegJob*)) {
  if (setjmp(job->jump)) return false;
  return step(job);
}

// The smallest scale n/8 (n from 1 to 8) that keeps the longer side at
// least kPreviewSide pixels, so the renderer only ever shrinks the result.
int PreviewScale(unsigned w, unsigned h) {
  const unsigned longer = std::max(w, h);
  for (int n = 1; n < 8; n++)
    if ((longer * n + 7) / 8 >= static_cast<unsigned>(kPreviewSide)) return n;
  return 8;
}

// Blocks of the picture, padded to whole MCUs.
int64_t Blocks(const jpeg_decompress_struct& info) {
  int64_t blocks = 0;
  for (int i = 0; i < info.num_components; i++) {
    const jpeg_component_info& c = info.comp_info[i];
    auto pad = [](int64_t n, int factor) { return (n + factor - 1) / factor * factor; };
    blocks += pad(c.width_in_blocks, c.h_samp_factor) * pad(c.height_in_blocks, c.v_samp_factor);
  }
  return blocks;
}

// Bytes of the coefficient buffers a JPEG needs when its scans do not
// each carry whole blocks of every component (progressive, or one scan per
// component): every block of the picture.
int64_t CoefficientBytes(const jpeg_decompress_struct& info) {
  if (!info.progressive_mode && info.comps_in_scan >= info.num_components) return 0;
  return Blocks(info) * static_cast<int64_t>(DCTSIZE2 * sizeof(JCOEF));
}

// Adobe's CMYK as stored by most writers: inverted inks, so each colour is
// its stored value times the stored black over 255.
void CMYKToRGBA(std::vector<uint8_t>& px) {
  for (size_t i = 0; i + 3 < px.size(); i += 4) {
    unsigned k = px[i + 3];
    for (int c = 0; c < 3; c++) px[i + c] = static_cast<uint8_t>((px[i + c] * k + 127) / 255);
    px[i + 3] = 255;
  }
}

}  // namespace

core::Result<Image> DecodeJPEG(std::string_view bytes, JpegCosts* costs) {
  const auto& lib = LoadJpeg();
  if (!lib.error.empty()) return DecodeFailed(lib.error);
  auto job = std::make_unique<JpegJob>();  // zeroed
  job->api = &lib.fn;
  job->data = reinterpret_cast<const unsigned char*>(bytes.data());
  job->size = static_cast<unsigned long>(bytes.size());
  struct Destroy {
    JpegJob* job;
    JpegCosts* costs;
    ~Destroy() {
      if (costs) *costs = JpegCosts{job->work, job->scan_counted};
      if (job->created) job->api->destroy(&job->info);
    }
  } destroy{job.get(), costs};
  if (!RunStep(job.get(), Open)) return DecodeFailed(job->message);
  if (const char* why = UnsupportedCoding(job->info)) return DecodeFailed(why);
  if (NoScanData(job->info)) return DecodeFailed("no picture data");
  // Checked from the header, before the library takes memory for pixels:
  // each side, and the coefficients a progressive picture keeps. The
  // picture as decoded is at most 2 x kPreviewSide a side.
  const unsigned w = job->info.image_width, h = job->info.image_height;
  if (auto err = CheckImageSides(w, h)) return err;
  const int64_t coefficients = CoefficientBytes(job->info);
  if (coefficients > kMaxJpegCoefficientBytes)
    return core::Error::Plain(
        core::Format("image too large: %dx%d keeps %d MiB of coefficients, more than %d MiB",
                     {int64_t{w}, int64_t{h}, (coefficients + (1 << 20) - 1) >> 20, kMaxJpegCoefficientBytes >> 20}));
  job->kept_whole = coefficients > 0;
  job->scale_num = PreviewScale(w, h);
  if (!RunStep(job.get(), Scale)) return DecodeFailed(job->message);
  if (job->info.output_components != 4) return DecodeFailed("unexpected colour layout");
  Image img;
  img.width = static_cast<int>(job->info.output_width);
  img.height = static_cast<int>(job->info.output_height);
  img.rgba.resize(static_cast<size_t>(img.width) * img.height * 4);
  job->rows = img.rgba.data();
  if (!RunStep(job.get(), Read)) return DecodeFailed(job->message);
  if (job->info.out_color_space == JCS_CMYK) CMYKToRGBA(img.rgba);
  return img;
}

}  // namespace ui
