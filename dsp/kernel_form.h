// SPDX-License-Identifier: MIT
// The form of the kernels that a program is built with, one per program:
// the build links exactly one definition of KERNEL_FORM
// (dsp/CMakeLists.txt, the target property PINKGEN_KERNEL_FORM). Private to
// dsp/.
#pragma once

struct KernelFamily;

// `only`: the one family the program runs, whatever the processor (the
// SIMD form of the WebAssembly program, the scalar benchmark build); null
// for the family that the processor's facts choose.
struct KernelForm {
    const KernelFamily* only;
};
extern const KernelForm KERNEL_FORM;
