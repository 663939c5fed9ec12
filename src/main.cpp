#include "src/lib/startup.h"

// The command line plays no part: everything Kestro POS does is compiled in.
int main() { kestro::run_kestro_pos(); }
