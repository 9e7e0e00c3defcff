// SPDX-License-Identifier: MIT
// Prints the header record as a nine-line report, naming the format tag.
#pragma once

#include <cstdint>

struct FormatTagName {
    std::int32_t tag;
    const char* name;
};

inline constexpr int FORMAT_TAG_NAME_COUNT = 105;

// Ascending by tag, no tag twice; the last row, 0xFFFF "don't know", is the
// fallback.
extern const FormatTagName format_tag_names[FORMAT_TAG_NAME_COUNT];

// The name of the row whose tag equals `tag`, else the last row's. A linear
// search: the lookup runs once per run, over 105 rows.
const char* wave_format_tag_name(std::int32_t tag);

// Prints the record to standard output; changes nothing in it.
void wave_print_header();
