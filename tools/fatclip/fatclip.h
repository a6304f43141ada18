// The fatclip tool as a function: main() calls it, and so does the fuzzing entry that
// runs the tool's own paths (info, frame, encode) on damaged clips and pictures.
// Writes what the tool writes; prints to standard output and error.
#pragma once

// Runs the fatclip command line argv[0..argc-1]; returns the tool's exit code.
int FatclipMain(int argc, char** argv);
