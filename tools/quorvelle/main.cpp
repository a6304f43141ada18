// quorvelle: the show. Run it in the folder that holds "stash.pak" and "zu-bopp.mp3".
#include "driver/player.h"

int main(int argc, char** argv) { return QuorvelleMain(argc, argv); }
