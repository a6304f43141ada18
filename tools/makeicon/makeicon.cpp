// makeicon: the desktop icon, made from the show's own title picture. Reads "quo.jpg"
// from an archive, cuts the square around the logo's first letter, scales it to each
// icon size and writes OUTDIR/hicolor/NxN/apps/quorvelle.png (the icon theme layout),
// or, with --ico, one Windows icon file holding the sizes Windows looks for.
// A build step; not installed.
//
// Windows icon file (.ico), integers little-endian:
//   0   2  reserved, 0
//   2   2  type, 1 (icon)
//   4   2  image count N
//   6  16N directory entries: width and height in pixels (1 byte each, 0 meaning
//          256), colour count 0, reserved 0, planes 1 (2 bytes), bits per pixel
//          32 (2 bytes), image bytes (4), offset of the image from the file's
//          start (4)
//   then the images, each a whole PNG file (Windows Vista and later read those).
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "assets/archive.h"
#include "assets/image_codecs.h"
#include "common/area_scale.h"
#include "common/bitmap.h"

namespace {

constexpr const char* kTitleName = "quo.jpg";
// The title picture is 640x480 with the "quorvelle" logo across its top; its "Q"
// stands in columns 28..84 and rows 34..111, and the "U" starts at column 94. This
// 80x80 square holds the whole letter and the glow around it, but nothing of the "U".
constexpr int kCropX = 14, kCropY = 32, kCropSide = 80;
// The sizes desktops look for in the hicolor theme, from menus (16) to launchers (256).
constexpr int kIconSides[] = {16, 22, 24, 32, 48, 64, 128, 256};
// The sizes Windows asks an icon for: title bars and lists (16, 24), the task bar
// and desktop at 100 to 200 % scaling (32, 48, 64), large views (256).
constexpr int kWindowsIconSides[] = {16, 24, 32, 48, 64, 256};
constexpr size_t kIcoHeaderBytes = 6, kIcoEntryBytes = 16;

const char kUsage[] =
    "Usage: makeicon ARCHIVE OUTDIR\n"
    "  or:  makeicon --ico ARCHIVE OUT.ico\n"
    "Makes the desktop icon from the title picture \"quo.jpg\" in ARCHIVE (the show's\n"
    "stash.pak): OUTDIR/hicolor/NxN/apps/quorvelle.png for N = 16, 22, 24, 32, 48, 64,\n"
    "128 and 256, or with --ico the Windows icon OUT.ico (16, 24, 32, 48, 64 and 256).\n"
    "  -h, --help  show this text\n";

int Fail(const std::string& line) {
  std::fprintf(stderr, "makeicon: %s\n", line.c_str());
  return 1;
}

// 8-bit RGB through libpng's simplified writer.
bool WritePng(const std::string& path, const std::vector<uint32_t>& pixels, int side, std::string* error) {
  std::vector<uint8_t> rgb(pixels.size() * 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    rgb[3 * i] = uint8_t(pixels[i] >> 16);
    rgb[3 * i + 1] = uint8_t(pixels[i] >> 8);
    rgb[3 * i + 2] = uint8_t(pixels[i]);
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(side);
  image.height = png_uint_32(side);
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), side * 3, nullptr)) {
    *error = path + ": " + image.message;
    return false;
  }
  return true;
}

// A whole PNG file in memory, 8-bit RGBA (opaque), as icon files hold them.
bool EncodePng(const std::vector<uint32_t>& pixels, int side, std::vector<uint8_t>* png, std::string* error) {
  std::vector<uint8_t> rgba(pixels.size() * 4);
  for (size_t i = 0; i < pixels.size(); ++i) {
    rgba[4 * i] = uint8_t(pixels[i] >> 16);
    rgba[4 * i + 1] = uint8_t(pixels[i] >> 8);
    rgba[4 * i + 2] = uint8_t(pixels[i]);
    rgba[4 * i + 3] = 0xFF;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(side);
  image.height = png_uint_32(side);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), side * 4, nullptr)) {
    *error = std::string("PNG: ") + image.message;
    return false;
  }
  png->resize(size);
  if (!png_image_write_to_memory(&image, png->data(), &size, 0, rgba.data(), side * 4, nullptr)) {
    *error = std::string("PNG: ") + image.message;
    return false;
  }
  png->resize(size);
  return true;
}

void PutLe(std::vector<uint8_t>* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(uint8_t(value >> (8 * i)));
}

// The icon file of the layout above, from one PNG per size.
std::vector<uint8_t> IconFile(const std::vector<std::pair<int, std::vector<uint8_t>>>& images) {
  std::vector<uint8_t> out;
  PutLe(&out, 0, 2);
  PutLe(&out, 1, 2);
  PutLe(&out, uint32_t(images.size()), 2);
  size_t offset = kIcoHeaderBytes + kIcoEntryBytes * images.size();
  for (const auto& [side, png] : images) {
    out.push_back(uint8_t(side >= 256 ? 0 : side));
    out.push_back(uint8_t(side >= 256 ? 0 : side));
    out.push_back(0);
    out.push_back(0);
    PutLe(&out, 1, 2);
    PutLe(&out, 32, 2);
    PutLe(&out, uint32_t(png.size()), 4);
    PutLe(&out, uint32_t(offset), 4);
    offset += png.size();
  }
  for (const auto& image : images) out.insert(out.end(), image.second.begin(), image.second.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  const bool ico = argc == 4 && !std::strcmp(argv[1], "--ico");
  if (argc != 3 && !ico) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const char* archivePath = argv[ico ? 2 : 1];
  const std::string outPath = argv[ico ? 3 : 2];

  Archive archive;
  const int opened = archive.Open(archivePath);
  if (opened == -1) return Fail(std::string(archivePath) + ": " + std::strerror(errno));
  if (opened != 0) return Fail(archive.LastError());
  if (!archive.FindEntry(kTitleName)) return Fail(std::string(archivePath) + ": no " + kTitleName);
  uint8_t* data = nullptr;
  size_t size = 0;
  std::string error;
  if (archive.ReadChecked(kTitleName, &data, &size, &error) != ArchiveReadStatus::kOk) {
    return Fail(std::string(archivePath) + ": " + kTitleName + ": " + error);
  }
  const std::unique_ptr<Bitmap, void (*)(Bitmap*)> title(DecodeJpeg(data, size, &error), BitmapFree);
  std::free(data);
  if (!title) return Fail(std::string(kTitleName) + ": " + error);
  if (title->width < kCropX + kCropSide || title->height < kCropY + kCropSide) {
    return Fail(std::string(kTitleName) + " is " + std::to_string(title->width) + " x " +
                std::to_string(title->height) + " pixels, too small for the icon's square");
  }

  const uint32_t* square = title->Pixels() + size_t(kCropY) * title->width + kCropX;
  if (ico) {
    std::vector<std::pair<int, std::vector<uint8_t>>> images;
    for (int side : kWindowsIconSides) {
      images.emplace_back(side, std::vector<uint8_t>());
      const std::vector<uint32_t> icon = ScaleArea(square, kCropSide, kCropSide, title->width, side, side);
      if (!EncodePng(icon, side, &images.back().second, &error)) return Fail(outPath + ": " + error);
    }
    const std::vector<uint8_t> file = IconFile(images);
    FILE* f = std::fopen(outPath.c_str(), "wb");
    if (!f) return Fail(outPath + ": " + std::strerror(errno));
    const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    if (std::fclose(f) != 0 || !written) {
      std::remove(outPath.c_str());
      return Fail(outPath + ": cannot write");
    }
    return 0;
  }
  for (int side : kIconSides) {
    const std::string folder =
        outPath + "/hicolor/" + std::to_string(side) + "x" + std::to_string(side) + "/apps";
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code) return Fail(folder + ": " + code.message());
    const std::vector<uint32_t> icon = ScaleArea(square, kCropSide, kCropSide, title->width, side, side);
    if (!WritePng(folder + "/quorvelle.png", icon, side, &error)) return Fail(error);
  }
  return 0;
}
