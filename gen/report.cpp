// SPDX-License-Identifier: MIT
#include "report.h"

#include <cstdarg>
#include <cstdio>

#include "stdout_status.h"
#include "wave_report.h"

// Each function prints through stdio and then calls stdout_note_error at once, because the print
// call's own result is dropped here.
void report_line(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    stdout_note_error();
}

void report_header()
{
    wave_print_header();
    stdout_note_error();
}
