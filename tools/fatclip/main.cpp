// fatclip: see fatclip.h and fatclip --help.
#include "tools/fatclip/fatclip.h"

int main(int argc, char** argv) { return FatclipMain(argc, argv); }
