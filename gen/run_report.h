// Standard output of the run: the 74 lines go through stdio, and the error
// of the first write that failed is kept for the closing report.
#pragma once

// Notes the error of a failed write to standard output, if this is the
// first. Called after each printing step, while errno still holds it.
void report_note();

// Flushes and closes standard output. Returns 0, or -1 with errno set to
// the first failure's error, whether it came during the run or now.
int report_finish();
