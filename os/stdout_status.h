// SPDX-License-Identifier: MIT
// The status of standard output: the run's lines go through stdio, and the
// reason of the first write that failed is kept until the end, when it is
// reported.
#pragma once

#include "error_reason.h"

// Notes the reason of a failed write to standard output, if this is the
// first. Called after each printing step, while errno still holds it.
void stdout_note_error();

// Flushes and closes standard output. Returns 0, or -1 with errno set to
// the first failure's error, whether it came during the run or now; then
// stdout_first_error gives its reason.
[[nodiscard]] int stdout_finish();
[[nodiscard]] ErrorReason stdout_first_error();
