// SPDX-License-Identifier: MIT
// A temporary file that a failed run could not remove, kept for the report
// so that the user can delete it.
#pragma once

#include "error_reason.h"
#include "temp_name.h"

// `name` is null when every temporary file is gone.
struct OutputLeftover {
    const char* name;
    ErrorReason reason;
};
[[nodiscard]] OutputLeftover output_leftover();

// For the output modules: keeps `name`, and the reason of the removal that
// just failed, which left `error` (an errno value) in errno.
void note_leftover(const TempName& name, int error);
