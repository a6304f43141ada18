// The stash tool as a function: main() calls it, and so does the fuzzing entry that
// runs the tool's own paths (listing, extracting, unpacking, decoding) on damaged
// files. Writes what the tool writes; prints to standard output and error.
#pragma once

// Runs the stash command line argv[0..argc-1]; returns the tool's exit code.
int StashMain(int argc, char** argv);
