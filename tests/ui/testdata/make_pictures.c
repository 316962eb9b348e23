/* Writes the picture fixtures of tests/ui/image_decode_test.cpp into the
 * current folder (kept in the repository; run again only to change them):
 *   cc -o /tmp/make_pictures make_pictures.c -ljpeg -lgif -lz && /tmp/make_pictures
 * The 16x16 pictures are four 8x8 squares: red, green / blue, white. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gif_lib.h>
#include <jpeglib.h>
#include <zlib.h>

static const unsigned char kQuadrant[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

static int Quadrant(int x, int y) { return (y >= 8) * 2 + (x >= 8); }

static void Save(const char* name, const unsigned char* data, size_t n) {
  FILE* f = fopen(name, "wb");
  fwrite(data, 1, n, f);
  fclose(f);
}

enum { kBaseline, kProgressive, kGrey, kCMYK, kWide };

/* A JPEG in memory (free the result). */
static unsigned char* Jpeg(int kind, unsigned long* size) {
  struct jpeg_compress_struct c;
  struct jpeg_error_mgr err;
  unsigned char* out = NULL;
  int w = kind == kWide ? 2048 : 16, h = kind == kWide ? 32 : 16;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &out, size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = kind == kGrey ? 1 : kind == kCMYK ? 4 : 3;
  c.in_color_space = kind == kGrey ? JCS_GRAYSCALE : kind == kCMYK ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  for (int i = 0; i < c.num_components; i++) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  if (kind == kProgressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  unsigned char* row = malloc((size_t)w * 4);
  while (c.next_scanline < (unsigned)h) {
    int y = c.next_scanline;
    for (int x = 0; x < w; x++) {
      const unsigned char* rgb = kQuadrant[kind == kWide ? 3 : Quadrant(x, y)];
      if (kind == kGrey) {
        row[x] = (unsigned char)(Quadrant(x, y) * 85);
      } else if (kind == kCMYK) { /* inverted inks, as Adobe's writers store them */
        for (int i = 0; i < 3; i++) row[x * 4 + i] = rgb[i];
        row[x * 4 + 3] = 255;
      } else {
        memcpy(row + x * 3, rgb, 3);
      }
    }
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  free(row);
  return out;
}

static size_t Find(const unsigned char* p, size_t n, unsigned char marker) {
  for (size_t i = 2; i + 1 < n; i++)
    if (p[i] == 0xFF && p[i + 1] == marker) return i;
  return 0;
}

static void Jpegs(void) {
  static const char* kNames[] = {"baseline.jpg", "progressive.jpg", "grey.jpg", "cmyk.jpg", "wide.jpg"};
  for (int kind = kBaseline; kind <= kWide; kind++) {
    unsigned long n = 0;
    unsigned char* p = Jpeg(kind, &n);
    Save(kNames[kind], p, n);
    if (kind == kBaseline) {
      /* A Huffman-table segment whose length (10) ends inside its counts. */
      unsigned char* bad = malloc(n);
      memcpy(bad, p, n);
      size_t dht = Find(bad, n, 0xC4);
      bad[dht + 2] = 0, bad[dht + 3] = 10;
      Save("jpeg-dht-length-below-19.jpg", bad, n);
      /* A scan whose first component names Huffman tables 3, never defined. */
      memcpy(bad, p, n);
      size_t sos = Find(bad, n, 0xDA);
      bad[sos + 6] = 0x33;
      Save("jpeg-scan-undefined-huffman-table.jpg", bad, n);
      free(bad);
    }
    free(p);
  }
}

static void PutLines(GifFileType* g, int w, int h, int interlaced, const GifPixelType* px) {
  static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  if (!interlaced) {
    for (int y = 0; y < h; y++) EGifPutLine(g, (GifPixelType*)px + y * w, w);
    return;
  }
  for (int pass = 0; pass < 4; pass++)
    for (int y = kStart[pass]; y < h; y += kStep[pass]) EGifPutLine(g, (GifPixelType*)px + y * w, w);
}

/* 4x4 screen; first frame 2x2 at (1,1) with index 1 transparent, then a
 * second frame of red over everything, which is never shown. */
static void FrameGif(void) {
  GifColorType colors[4] = {{0, 0, 255}, {9, 9, 9}, {0, 255, 0}, {255, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  int err = 0;
  GifFileType* g = EGifOpenFileName("frame-transparent.gif", 0, &err);
  EGifPutScreenDesc(g, 4, 4, 2, 0, map);
  GraphicsControlBlock gcb = {0, 0, 0, 1};
  GifByteType ext[4];
  EGifGCBToExtension(&gcb, ext);
  EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  GifPixelType first[4] = {0, 1, 2, 0};
  EGifPutImageDesc(g, 1, 1, 2, 2, 0, NULL);
  PutLines(g, 2, 2, 0, first);
  GifPixelType second[16] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
  EGifPutImageDesc(g, 0, 0, 4, 4, 0, NULL);
  PutLines(g, 4, 4, 0, second);
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
}

/* 1x10 interlaced frame: row y has colour y. */
static void InterlacedGif(void) {
  GifColorType colors[16];
  for (int i = 0; i < 16; i++) colors[i].Red = (GifByteType)(i * 10), colors[i].Green = 100, colors[i].Blue = 200;
  ColorMapObject* map = GifMakeMapObject(16, colors);
  int err = 0;
  GifFileType* g = EGifOpenFileName("interlaced.gif", 0, &err);
  EGifPutScreenDesc(g, 1, 10, 4, 0, map);
  GifPixelType px[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EGifPutImageDesc(g, 0, 0, 1, 10, 1, NULL);
  PutLines(g, 1, 10, 1, px);
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
}

static void Chunk(FILE* f, const char* type, const unsigned char* data, unsigned n) {
  unsigned char len[4] = {n >> 24, n >> 16 & 255, n >> 8 & 255, n & 255};
  uLong crc = crc32(crc32(0, (const Bytef*)type, 4), data, n);
  unsigned char c[4] = {crc >> 24, crc >> 16 & 255, crc >> 8 & 255, crc & 255};
  fwrite(len, 1, 4, f);
  fwrite(type, 1, 4, f);
  fwrite(data, 1, n, f);
  fwrite(c, 1, 4, f);
}

/* The 16x16 quadrant picture as 8-bit RGB whose first pixel-data chunk
 * (IDAT) is empty: the pixels follow in a second one. */
static void EmptyIdatPng(void) {
  unsigned char raw[16 * 49], packed[2048];
  for (int y = 0; y < 16; y++) {
    raw[y * 49] = 0;
    for (int x = 0; x < 16; x++) memcpy(raw + y * 49 + 1 + x * 3, kQuadrant[Quadrant(x, y)], 3);
  }
  uLongf n = sizeof packed;
  compress(packed, &n, raw, sizeof raw);
  unsigned char ihdr[13] = {0, 0, 0, 16, 0, 0, 0, 16, 8, 2, 0, 0, 0};
  FILE* f = fopen("png-empty-first-idat.png", "wb");
  fwrite("\x89PNG\r\n\x1a\n", 1, 8, f);
  Chunk(f, "IHDR", ihdr, 13);
  Chunk(f, "IDAT", packed, 0);
  Chunk(f, "IDAT", packed, (unsigned)n);
  Chunk(f, "IEND", packed, 0);
  fclose(f);
}

int main(void) {
  Jpegs();
  FrameGif();
  InterlacedGif();
  EmptyIdatPng();
  return 0;
}
