// makeicon: the desktop icon, made from the show's own title picture. Reads "quo.jpg"
// from an archive, cuts the square around the logo's first letter, scales it to each
// icon size and writes OUTDIR/hicolor/NxN/apps/quorvelle.png (the icon theme layout).
// A build step; not installed.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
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

const char kUsage[] =
    "Usage: makeicon ARCHIVE OUTDIR\n"
    "Makes the desktop icon from the title picture \"quo.jpg\" in ARCHIVE (the show's\n"
    "stash.pak): OUTDIR/hicolor/NxN/apps/quorvelle.png for N = 16, 22, 24, 32, 48, 64,\n"
    "128 and 256.\n"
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

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const char* archivePath = argv[1];
  const std::string outDir = argv[2];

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
  for (int side : kIconSides) {
    const std::string folder =
        outDir + "/hicolor/" + std::to_string(side) + "x" + std::to_string(side) + "/apps";
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code) return Fail(folder + ": " + code.message());
    const std::vector<uint32_t> icon = ScaleArea(square, kCropSide, kCropSide, title->width, side, side);
    if (!WritePng(folder + "/quorvelle.png", icon, side, &error)) return Fail(error);
  }
  return 0;
}
