// stash: see stash.h and stash --help.
#include "tools/stash/stash.h"

int main(int argc, char** argv) { return StashMain(argc, argv); }
