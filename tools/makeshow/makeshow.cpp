// makeshow OUTDIR: writes the default show, "stash.pak" and "zu-bopp.mp3", into
// OUTDIR. Every byte comes from this project's own code, and the same bytes come
// out on every run.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "show_builder.h"

namespace {

// Goes to stdout when help was asked for and to stderr after a usage error. The text is a printf
// format with one %d, so a literal percent sign added here must be doubled.
void PrintHelp(FILE* out) {
  std::fprintf(out,
               "Usage: makeshow [--music-only | --no-music | --pictures-only] [--loose] [--quality Q] OUTDIR\n"
               "Generates the default show into OUTDIR: \"stash.pak\" (pictures, glyph font and\n"
               "26 clips, rendered here) and \"zu-bopp.mp3\" (the synthesised soundtrack).\n"
               "\n"
               "Options:\n"
               "  --music-only     write only zu-bopp.mp3\n"
               "  --no-music       write only stash.pak\n"
               "  --pictures-only  write the archive without clips (a quick look at the stills)\n"
               "  --quality Q      clip encoder quality 0..100 (default %d)\n"
               "  --loose          also write every archive entry as a loose file in OUTDIR\n"
               "  --help           show this text\n",
               show::kClipQuality);
}

}  // namespace

// Returns 0 for success or help, 1 when the folder or the build fails, and 2 for wrong usage.
// Arguments are handled left to right, so --help ends the run before later ones are looked at.
int main(int argc, char** argv) {
  show::BuildOptions options;
  const char* outDir = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      PrintHelp(stdout);
      return 0;
    } else if (!std::strcmp(argv[i], "--music-only")) {
      options.archive = false;
    } else if (!std::strcmp(argv[i], "--quality")) {
      char* end = nullptr;
      // A missing value gives -1 and leaves end null, and the test below rejects both. Trailing
      // characters, as in "80x", leave *end non-zero.
      const long q = i + 1 < argc ? std::strtol(argv[++i], &end, 10) : -1;
      if (!end || *end || q < 0 || q > 100) {
        std::fprintf(stderr, "makeshow: --quality needs a whole number from 0 to 100\n");
        return 2;
      }
      options.clipQuality = int(q);
    } else if (!std::strcmp(argv[i], "--no-music")) {
      options.music = false;
    } else if (!std::strcmp(argv[i], "--loose")) {
      options.loose = true;
    } else if (!std::strcmp(argv[i], "--pictures-only")) {
      options.music = false;
      options.clips = false;
    } else if (argv[i][0] == '-' || outDir) {
      // Known options were matched above, so a leading dash here means an unknown one; a second
      // folder name also ends up here.
      std::fprintf(stderr, "makeshow: unexpected argument '%s'\n", argv[i]);
      PrintHelp(stderr);
      return 2;
    } else {
      outDir = argv[i];
    }
  }
  if (!outDir) {
    PrintHelp(stderr);
    return 2;
  }
  // An existing folder is accepted so the show can be generated again in place. mkdir creates one
  // level, so the parent must already exist.
  if (mkdir(outDir, 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "makeshow: %s: cannot create the folder: %s\n", outDir, std::strerror(errno));
    return 1;
  }
  const auto begin = std::chrono::steady_clock::now();
  std::string error;
  if (!show::BuildShow(outDir, options, &error)) {
    std::fprintf(stderr, "makeshow: %s\n", error.c_str());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::printf("makeshow: done in %.1f s\n", seconds);
  return 0;
}
