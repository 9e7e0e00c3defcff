// SPDX-License-Identifier: MIT
// pinkgen-measure: reads a recording of pink3.wav played through a chain and
// reports what the chain did to each segment.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "measure.h"

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: pinkgen-measure RECORDING.wav [--channel N] [--csv FILE] [--exact] [--response FILE]\n");
        return EXIT_SUCCESS;
    }
    std::fprintf(stderr, "usage: pinkgen-measure RECORDING.wav [--channel N] [--csv FILE] [--exact] [--response FILE]\n");
    return 2;
}
