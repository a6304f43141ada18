// Picture decoders (S3T, TGA, JPEG through libjpeg) and encoders.
#include "assets/image_codecs.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

// Converts picture files held in memory to and from 32-bit pixels laid out as 0x00RRGGBB with the
// top row first. Each decoder checks the sizes in the header against the byte count before it
// allocates a Bitmap, then fills the pixels row by row or block by block. Failures go through
// Fail, which records a reason and yields nullptr. The JPEG routines drive libjpeg, whose error
// hooks leave by longjmp, so both set their jump target before creating the library object and do
// their failure cleanup there.
const char kTgaDepthError[] = "Error, unsupported TGA type!(bitdepth problem)";

namespace {

Bitmap* Fail(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return nullptr;
}

// The result is signed so that a header word with its top bit set turns negative and is caught by
// the sign test in DecodeS3t.
int32_t Load32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
uint16_t Load16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

// ---- S3T ----

uint32_t S3tExpand(uint16_t c) {
  // The three fields overlap: bits 8-10 feed both red and green, and bits 3-4 both green and blue.
  // For example 0xF81F gives R 0xF8, G 0x03, B 0xF8, so the result is 0xF803F8.
  uint32_t r = c >> 8;
  uint32_t g = (c >> 3) & 0xFF;
  uint32_t b = (uint32_t(c) << 3) & 0xFF;
  return r << 16 | g << 8 | b;
}

void S3tPalette(uint16_t a, uint16_t b, uint32_t palette[4]) {
  const uint32_t ea = S3tExpand(a), eb = S3tExpand(b);
  palette[0] = ea;
  palette[3] = eb;
  uint32_t p1 = 0, p2 = 0;
  // Each channel is blended on its own, at shifts 0, 8 and 16, so no carry crosses between
  // channels. Truncation makes the result depend on the order of the ends: from 0 to 255 the
  // middle values are 84 and 169, from 255 to 0 they are 170 and 85.
  for (int shift = 0; shift <= 16; shift += 8) {
    int ca = int((ea >> shift) & 0xFF), cb = int((eb >> shift) & 0xFF);
    // Truncation toward zero of the whole sum; the constants are deliberately not 1/3, 2/3.
    p1 |= uint32_t(int(ca + (cb - ca) * 0.3333333)) << shift;
    p2 |= uint32_t(int(ca + (cb - ca) * 0.6666666)) << shift;
  }
  palette[1] = p1;
  palette[2] = p2;
}

Bitmap* DecodeS3t(const uint8_t* data, size_t size, std::string* error) {
  if (size < kS3tHeaderBytes) return Fail(error, "S3T file shorter than its 16-byte header");
  const int32_t w = Load32(data + 4), h = Load32(data + 8), blocks = Load32(data + 12);
  if (w < 0 || h < 0 || w % 4 || h % 4)
    return Fail(error, "S3T size " + std::to_string(w) + "x" + std::to_string(h) +
                           " is not a multiple of 4");
  if (w > kMaxBitmapSide || h > kMaxBitmapSide) return Fail(error, "S3T picture too large");
  const int tilesWide = w / 4;
  // A zero width gives tilesWide 0 and so demands a block count of 0. The loop below then never
  // runs, and its division by tilesWide is never reached.
  if (blocks != tilesWide * (h / 4)) return Fail(error, "S3T block count does not match its size");
  // Dividing the bytes left, instead of multiplying the block count, cannot overflow, and the
  // header test above keeps the subtraction from wrapping. Extra bytes after the last block are
  // accepted.
  if ((size - kS3tHeaderBytes) / kS3tBlockBytes < size_t(blocks))
    return Fail(error, "S3T file shorter than its blocks");
  Bitmap* bitmap = BitmapAllocate(w, h);
  if (!bitmap) return Fail(error, "out of memory for the S3T picture");
  uint32_t* px = bitmap->Pixels();
  const uint8_t* block = data + kS3tHeaderBytes;
  for (int b = 0; b < blocks; ++b, block += kS3tBlockBytes) {
    uint32_t palette[4];
    S3tPalette(Load16(block + 4), Load16(block + 6), palette);
    // Top left pixel of the block. With w = 16 there are 4 blocks across, so block 6 lies in block
    // row 1, column 2, and starts at pixel 1*4*16 + 2*4 = 72.
    uint32_t* row = px + size_t(b / tilesWide) * 4 * size_t(w) + size_t(b % tilesWide) * 4;
    // One index byte serves one row of four pixels, lowest bits leftmost: 0xE4 picks palette
    // entries 0, 1, 2, 3 from left to right.
    for (int r = 0; r < 4; ++r, row += w)
      for (int x = 0; x < 4; ++x) row[x] = palette[(block[r] >> (2 * x)) & 3];
  }
  return bitmap;
}

// ---- TGA ----

Bitmap* DecodeTga(const uint8_t* data, size_t size, std::string* error) {
  if (size < kTgaHeaderBytes) return Fail(error, "TGA file shorter than its 18-byte header");
  const int w = Load16(data + 12), h = Load16(data + 14);
  const int depth = data[16];
  const bool fromTop = (data[17] & 0x20) != 0;
  if (depth != 8 && depth != 24) return Fail(error, kTgaDepthError);
  const size_t pixels = size_t(w) * size_t(h);
  // Depth 8 needs the colour map and one byte per pixel, so a 64x64 picture takes at least 18 +
  // 768 + 4096 = 4882 bytes.
  const size_t need = depth == 8 ? kTgaHeaderBytes + kTgaColourMapBytes + pixels
                                 : kTgaHeaderBytes + 3 * pixels;
  if (size < need) return Fail(error, "TGA file shorter than its pixels");
  Bitmap* bitmap = BitmapAllocate(w, h);
  if (!bitmap) return Fail(error, "TGA picture too large");
  uint32_t* px = bitmap->Pixels();
  const uint8_t* src = data + kTgaHeaderBytes;
  if (depth == 8) {
    uint32_t map[256];
    for (int k = 0; k < 256; ++k)
      map[k] = uint32_t(src[3 * k]) | uint32_t(src[3 * k + 1]) << 8 | uint32_t(src[3 * k + 2]) << 16;
    const uint8_t* index = src + kTgaColourMapBytes;
    for (size_t i = 0; i < pixels; ++i) px[i] = map[index[i]];
  } else {
    for (size_t i = 0; i < pixels; ++i, src += 3)
      px[i] = uint32_t(src[0]) | uint32_t(src[1]) << 8 | uint32_t(src[2]) << 16;
  }
  // Files stored from the bottom are flipped in place by swapping rows from both ends. With h = 5,
  // rows 0 and 4 and rows 1 and 3 change places, and row 2 stays where it is.
  if (!fromTop) {
    for (int k = 0; k < h / 2; ++k) {
      uint32_t* a = px + size_t(k) * size_t(w);
      uint32_t* b = px + size_t(h - 1 - k) * size_t(w);
      for (int x = 0; x < w; ++x) {
        uint32_t t = a[x];
        a[x] = b[x];
        b[x] = t;
      }
    }
  }
  return bitmap;
}

std::vector<uint8_t> EncodeTga(const uint32_t* pixels, int width, int height) {
  // The header has 16 bits for each side, so larger values cannot be stored. A zero side is
  // allowed and gives a file of just the header.
  if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF) return {};
  std::vector<uint8_t> out(kTgaHeaderBytes + size_t(width) * size_t(height) * 3, 0);
  out[2] = 2;  // uncompressed true colour
  out[12] = uint8_t(width);
  out[13] = uint8_t(width >> 8);
  out[14] = uint8_t(height);
  out[15] = uint8_t(height >> 8);
  out[16] = 24;
  out[17] = 0x20;  // rows from the top
  // Low byte first gives the B, G, R order that DecodeTga reads; the top byte of the pixel is
  // dropped.
  uint8_t* dst = out.data() + kTgaHeaderBytes;
  for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i, dst += 3) {
    dst[0] = uint8_t(pixels[i]);
    dst[1] = uint8_t(pixels[i] >> 8);
    dst[2] = uint8_t(pixels[i] >> 16);
  }
  return out;
}

// ---- JPEG ----

namespace {

// Error manager that returns to DecodeJpeg/EncodeJpeg instead of exiting.
struct JpegError {
  // Must stay the first member: libjpeg hands the hooks a pointer to this part, and they cast it
  // back to the whole JpegError.
  jpeg_error_mgr pub;
  jmp_buf jump;
  void (*defaultEmit)(j_common_ptr, int);
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return to it. The text is formatted first, so that
// DecodeJpeg can report it after the jump.
void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  err->pub.format_message(cinfo, err->message);
  longjmp(err->jump, 1);
}

// Data that runs dry is a damaged asset: stop at the warning the source raises.
void JpegEmitMessage(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  // Negative levels are warnings. Only the end-of-data warning stops the decode; other warnings
  // and trace messages go to the library's own handler, and decoding goes on.
  if (level < 0 && err->pub.msg_code == JWRN_JPEG_EOF) {
    std::snprintf(err->message, sizeof err->message, "JPEG data ends early");
    longjmp(err->jump, 1);
  }
  err->defaultEmit(cinfo, level);
}

// Source manager over the whole asset in memory. When the library asks for more
// than the asset holds, it gets a fake end-of-image marker and a warning, as a
// source that runs dry should do.
struct MemorySource {
  // First member for the same reason as in JpegError: cinfo->src points at this part.
  jpeg_source_mgr pub;
  const uint8_t* data;
  size_t size;
};

const JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};

void MemoryInitSource(j_decompress_ptr) {}
boolean MemoryFillInputBuffer(j_decompress_ptr cinfo) {
  // The macro stores the message code and then calls emit_message with level -1, which is how
  // JpegEmitMessage learns that the data has run out.
  WARNMS(cinfo, JWRN_JPEG_EOF);
  cinfo->src->next_input_byte = kFakeEoi;
  cinfo->src->bytes_in_buffer = 2;
  return TRUE;
}
void MemorySkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  // A skip that reaches past the buffered bytes uses them up and asks for more. As the whole asset
  // is already buffered, that request means the data has ended. A skip of exactly the bytes left
  // does not enter the loop.
  while (size_t(count) > cinfo->src->bytes_in_buffer) {
    count -= long(cinfo->src->bytes_in_buffer);
    cinfo->src->fill_input_buffer(cinfo);
  }
  cinfo->src->next_input_byte += count;
  cinfo->src->bytes_in_buffer -= size_t(count);
}
void MemoryTermSource(j_decompress_ptr) {}

void MemorySourceInstall(j_decompress_ptr cinfo, const uint8_t* data, size_t size) {
  // The permanent pool belongs to cinfo, so jpeg_destroy_decompress releases this object. The
  // asset bytes are not copied and must stay valid until decoding ends.
  auto* src = static_cast<MemorySource*>(
      cinfo->mem->alloc_small(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(MemorySource)));
  src->pub.init_source = MemoryInitSource;
  src->pub.fill_input_buffer = MemoryFillInputBuffer;
  src->pub.skip_input_data = MemorySkipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = MemoryTermSource;
  src->pub.next_input_byte = data;  // the whole asset at once
  src->pub.bytes_in_buffer = size;
  src->data = data;
  src->size = size;
  cinfo->src = &src->pub;
}

uint32_t Clamp255(int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

Bitmap* DecodeJpeg(const uint8_t* data, size_t size, std::string* error) {
  if (size == 0) return Fail(error, "JPEG file is empty");
  jpeg_decompress_struct cinfo;
  JpegError err;
  // The error manager must be in place before jpeg_create_decompress, which can already report
  // errors. The default emit hook is saved before it is replaced, because JpegEmitMessage forwards
  // to it.
  cinfo.err = jpeg_std_error(&err.pub);
  err.defaultEmit = err.pub.emit_message;
  err.pub.error_exit = JpegErrorExit;
  err.pub.emit_message = JpegEmitMessage;
  // Volatile because it is assigned after setjmp and read after a longjmp; without it the cleanup
  // could see a stale value and leak the picture.
  Bitmap* volatile bitmap = nullptr;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    BitmapFree(bitmap);
    return Fail(error, err.message);
  }
  jpeg_create_decompress(&cinfo);
  MemorySourceInstall(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
  // Greyscale, YCbCr and RGB files come out as RGB; the library has no CMYK to RGB
  // conversion, so four-component files come out as CMYK and are converted below.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  const bool adobeInverted = cinfo.saw_Adobe_marker;
  // The output format has to be chosen between reading the header, which sets the default, and
  // jpeg_start_decompress, which acts on it.
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  if (cinfo.image_width > JDIMENSION(kMaxBitmapSide) || cinfo.image_height > JDIMENSION(kMaxBitmapSide)) {
    std::snprintf(err.message, sizeof err.message, "JPEG picture too large");
    longjmp(err.jump, 1);
  }
  jpeg_start_decompress(&cinfo);
  const int w = int(cinfo.output_width), h = int(cinfo.output_height);
  const int comps = cinfo.output_components;
  JSAMPARRAY row = cinfo.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                           JDIMENSION(w * comps), 1);
  bitmap = BitmapAllocate(w, h);
  if (!bitmap) {
    std::snprintf(err.message, sizeof err.message, "out of memory for the JPEG picture");
    longjmp(err.jump, 1);
  }
  uint32_t* px = bitmap->Pixels();
  while (cinfo.output_scanline < cinfo.output_height) {
    // Computed before the read, because jpeg_read_scanlines advances output_scanline.
    uint32_t* dst = px + size_t(cinfo.output_scanline) * size_t(w);
    jpeg_read_scanlines(&cinfo, row, 1);
    const JSAMPLE* s = row[0];
    if (!cmyk) {
      for (int x = 0; x < w; ++x, s += 3) dst[x] = uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
    } else {
      for (int x = 0; x < w; ++x, s += 4) {
        // Adobe files store CMYK inverted: the samples are 255 - ink.
        int c = s[0], m = s[1], y = s[2], k = s[3];
        // From here on 255 means no ink. Plain samples c = 55 and k = 128 become 200 and 127,
        // giving red 200 * 127 / 255 = 99.
        if (!adobeInverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        dst[x] = Clamp255(c * k / 255) << 16 | Clamp255(m * k / 255) << 8 | Clamp255(y * k / 255);
      }
    }
  }
  // Reads on to the end-of-image marker, so data that stops before it can still fail here. The
  // jump then frees the finished Bitmap.
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return bitmap;
}

std::vector<uint8_t> EncodeJpeg(const uint32_t* pixels, int width, int height, int quality) {
  if (width <= 0 || height <= 0 || width > 65500 || height > 65500) return {};
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.defaultEmit = err.pub.emit_message;
  err.pub.error_exit = JpegErrorExit;
  // jpeg_mem_dest keeps out and bufferSize up to date through their addresses, so
  // they hold the current buffer after a longjmp as well.
  unsigned char* out = nullptr;
  unsigned long bufferSize = 0;
  // Built before setjmp, so a longjmp skips no destructor and the failure return releases it
  // normally.
  std::vector<uint8_t> row(size_t(width) * 3);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &out, &bufferSize);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // Must follow jpeg_set_defaults, which resets the quality. TRUE keeps the quantisation tables
  // within the 8-bit range of baseline files.
  jpeg_set_quality(&cinfo, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint32_t* src = pixels + size_t(cinfo.next_scanline) * size_t(width);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = uint8_t(src[x] >> 16);
      row[3 * x + 1] = uint8_t(src[x] >> 8);
      row[3 * x + 2] = uint8_t(src[x]);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  // Flushes the last bytes and settles out and bufferSize, so the copy must come after it. The
  // buffer comes from malloc and belongs to the caller; destroying cinfo does not free it.
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> result(out, out + bufferSize);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return result;
}
