// SPDX-License-Identifier: MIT
// The run's report on standard output. Every line goes through here, so that
// a failed write is noted for the end of the run (stdout_status), which then
// reports it.
#pragma once

// Prints one line of the report, as printf does.
[[gnu::format(printf, 1, 2)]] void report_line(const char* format, ...);

// Prints the nine lines of the header report (wave_print_header).
void report_header();
