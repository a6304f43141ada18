/*
 * Builds the show's two outputs in one directory: an MP3 soundtrack and an archive of pictures,
 * font and clips. The music is made on a thread of its own while the calling thread draws, encodes
 * and packs the archive. Archive entries are gathered in memory in a single vector first, then
 * optionally written out as separate files, and packed last. Each step returns false and fills an
 * error string on failure, and the first failure ends its half of the build.
 */
#include "show_builder.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "assets/image_codecs.h"
#include "assets/pack.h"
#include "glyph_font.h"
#include "music/mp3_writer.h"
#include "pictures.h"
#include "scenes.h"
#include "show_plan.h"
#include "soundtrack.h"

namespace show {
namespace {

// Held while a progress line is printed, because the music thread and the archive thread both
// report.
std::mutex progressLock;

void Progress(const char* what, const char* detail, double seconds) {
  std::lock_guard<std::mutex> hold(progressLock);
  std::printf("makeshow: %-16s %s (%.2f s)\n", what, detail, seconds);
  std::fflush(stdout);
}

double Since(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// Runs on the music thread, so it touches only its arguments, its locals and Progress.
bool BuildMusic(const std::string& outDir, std::string* error) {
  auto begin = std::chrono::steady_clock::now();
  const std::vector<int16_t> pcm = SynthesizeSoundtrack(SceneBoundaries());
  char detail[96];
  std::snprintf(detail, sizeof detail, "%d s of 44.1 kHz stereo synthesised", kSoundtrackSeconds);
  Progress("soundtrack", detail, Since(begin));
  begin = std::chrono::steady_clock::now();
  const std::string path = outDir + "/zu-bopp.mp3";
  // The samples are interleaved stereo, so the count passed is half the vector's size: one second
  // is 88200 values but 44100 sample pairs.
  if (!WriteMp3(path.c_str(), pcm.data(), pcm.size() / 2, kSoundtrackKbps, error)) return false;
  std::snprintf(detail, sizeof detail, "encoded at %d kbit/s", kSoundtrackKbps);
  Progress("zu-bopp.mp3", detail, Since(begin));
  return true;
}

// The encoder gets a bare pointer, so draw must return width * height pixels. The entry is
// appended only after every check has passed.
bool AddJpeg(std::vector<ArchiveInput>& entries, const char* name, std::vector<uint32_t> (*draw)(), int width,
             int height, int quality, std::string* error) {
  auto begin = std::chrono::steady_clock::now();
  const std::vector<uint32_t> pixels = draw();
  std::vector<uint8_t> jpeg = EncodeJpeg(pixels.data(), width, height, quality);
  if (jpeg.empty()) {
    *error = std::string(name) + ": JPEG encoding failed";
    return false;
  }
  char detail[128];
  std::snprintf(detail, sizeof detail, "%dx%d JPEG, %zu bytes", width, height, jpeg.size());
  if (std::string(name) == "s121.jpg" || std::string(name) == "s123.jpg") {
    // The driver treats any pixel with all channels below 4 as a hole; count the
    // pixels whose role changed through JPEG coding.
    Bitmap* decoded = DecodeJpeg(jpeg.data(), jpeg.size(), error);
    if (!decoded) return false;
    int flipped = 0;
    // For example, a hole of 0x030303 that decodes as 0x040303 counts as one. The count is only
    // reported; it does not fail the build.
    for (size_t i = 0; i < pixels.size(); ++i)
      flipped += OverlayTransparent(pixels[i]) != OverlayTransparent(decoded->Pixels()[i]);
    BitmapFree(decoded);
    std::snprintf(detail + std::strlen(detail), sizeof detail - std::strlen(detail), ", %d mask pixels moved", flipped);
  }
  // The move empties jpeg, so its size has to be put into detail before this.
  entries.push_back({name, std::move(jpeg), true});
  Progress(name, detail, Since(begin));
  return true;
}

// The glyph picture goes in as "font.s3t": the driver asks for "font.tga" and the
// asset table falls back to the S3T picture of the same base name.
bool AddFont(std::vector<ArchiveInput>& entries, std::string* error) {
  auto begin = std::chrono::steady_clock::now();
  Bitmap* font = MakeFontPicture();
  std::vector<uint8_t> s3t = EncodeS3t(font);
  Bitmap* decoded = s3t.empty() ? nullptr : DecodeS3t(s3t.data(), s3t.size(), error);
  // The round trip must be exact in all four bytes of each pixel. The size is compared first so
  // that memcmp stays within both pictures.
  const bool exact = decoded && decoded->PixelCount() == font->PixelCount() &&
                     std::memcmp(decoded->Pixels(), font->Pixels(), font->PixelCount() * 4) == 0;
  // Both bitmaps are released before the result is tested, so the failure return has nothing left
  // to free.
  BitmapFree(decoded);
  BitmapFree(font);
  if (!exact) {
    *error = "font.s3t: the glyph picture does not survive S3T coding unchanged";
    return false;
  }
  char detail[96];
  std::snprintf(detail, sizeof detail, "%dx%d glyph picture as S3T, %zu bytes", kFontPictureWidth, kFontPictureHeight,
                s3t.size());
  entries.push_back({"font.s3t", std::move(s3t), true});
  Progress("font.s3t", detail, Since(begin));
  return true;
}

bool BuildArchive(const std::string& outDir, const BuildOptions& options, std::string* error) {
  std::vector<ArchiveInput> entries;
  // The || chain stops at the first failure and fixes the order of the entries.
  if (!AddJpeg(entries, "disc.jpg", MakeLoadingPicture, kStillWidth, kStillHeight, kPictureQuality, error) ||
      !AddFont(entries, error) ||
      !AddJpeg(entries, "s121.jpg", MakePortholeOverlay, kOverlayWidth, kOverlayHeight, kOverlayQuality, error) ||
      !AddJpeg(entries, "s123.jpg", MakeFilmStripOverlay, kOverlayWidth, kOverlayHeight, kOverlayQuality, error) ||
      !AddJpeg(entries, "quo.jpg", MakeTitlePicture, kStillWidth, kStillHeight, kPictureQuality, error))
    return false;
  if (options.clips) {
    for (const char* name : kClipNames) {
      auto begin = std::chrono::steady_clock::now();
      std::vector<uint8_t> clip = RenderClip(name, FramesNeeded(name), options.clipQuality);
      // RenderClip returns no bytes for a name without a scene, so each name in kClipNames needs a
      // matching entry in the scene table.
      if (clip.empty()) {
        *error = std::string(name) + ": no scene renders this clip";
        return false;
      }
      char detail[96];
      std::snprintf(detail, sizeof detail, "%d frames, %zu bytes", FramesNeeded(name), clip.size());
      entries.push_back({name, std::move(clip), true});
      Progress(name, detail, Since(begin));
    }
  }
  // The separate files hold the entries' bytes as they were before packing. They are written
  // before the archive, so they remain if packing fails.
  if (options.loose) {
    for (const ArchiveInput& entry : entries) {
      const std::string loosePath = outDir + "/" + entry.name;
      FILE* f = std::fopen(loosePath.c_str(), "wb");
      if (!f || std::fwrite(entry.bytes.data(), 1, entry.bytes.size(), f) != entry.bytes.size()) {
        if (f) std::fclose(f);
        *error = loosePath + ": cannot write the file";
        return false;
      }
      std::fclose(f);
    }
  }
  auto begin = std::chrono::steady_clock::now();
  const std::string path = outDir + "/stash.pak";
  // Packing is the longest step: one line per entry as it is stored.
  auto stored = [&](size_t index, size_t storedSize, bool packed) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "%zu of %zu bytes stored%s", storedSize, entries[index].bytes.size(),
                  packed ? ", packed" : " as they are");
    Progress(("pack " + entries[index].name).c_str(), detail, Since(begin));
  };
  if (!WriteArchive(path.c_str(), entries, error, stored)) return false;
  // Reopened only to report the size, which stays 0 if the file cannot be opened.
  FILE* f = std::fopen(path.c_str(), "rb");
  long size = 0;
  if (f) {
    std::fseek(f, 0, SEEK_END);
    size = std::ftell(f);
    std::fclose(f);
  }
  char detail[96];
  std::snprintf(detail, sizeof detail, "%zu entries, %ld bytes", entries.size(), size);
  Progress("stash.pak", detail, Since(begin));
  return true;
}

}  // namespace

// A half that is switched off counts as successful. A failure in one half does not stop the other.
bool BuildShow(const std::string& outDir, const BuildOptions& options, std::string* error) {
  bool musicOk = true;
  // The music thread gets its own string so that the two threads never write to *error at once.
  std::string musicError;
  std::thread music;
  if (options.music) music = std::thread([&] { musicOk = BuildMusic(outDir, &musicError); });
  const bool archiveOk = !options.archive || BuildArchive(outDir, options, error);
  // The thread refers to locals of this function, so it must end before they are read or go out of
  // scope. Without music there is no thread to join.
  if (music.joinable()) music.join();
  // If both halves fail, the music's message replaces the archive's.
  if (!musicOk) {
    *error = musicError;
    return false;
  }
  return archiveOk;
}

}  // namespace show
