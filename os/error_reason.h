// Why the last call into the system failed, as an errno value: one
// implementation per system, beside its output file.
#pragma once

// `error` is the errno that the C library left. Where the library reports a
// failure less precisely than the system (Windows' _write gives EINVAL for
// a full disk or a closed pipe), the system's reason; elsewhere `error`.
int error_reason(int error);
