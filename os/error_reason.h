// SPDX-License-Identifier: MIT
// Why a call into the system failed, and the words the run reports it in.
// One implementation per system, chosen by the build.
//
// A failing call of os/, like one of the C library, returns with errno set
// and, on Windows, the system's own error code still in place; error_reason,
// called next, reads both.
#pragma once

// `error` is an errno value, always set, so that callers can test it.
// `system_code` is the system's own code where no errno value says what the
// system said (a device or network fault that the C library cannot name), to
// be reported in the system's own words; 0 where `error` says it all.
struct ErrorReason {
    int error;
    unsigned long system_code;
};

// The reason of the call that just failed, which left `error` in errno.
// Where the C library reports a failure less precisely than the system
// (Windows' _write gives EINVAL for a full disk, a closed pipe or a failing
// device), the system's reason; elsewhere `error` itself.
[[nodiscard]] ErrorReason error_reason(int error);

// The reason in words: the system's own message for a `system_code`, else
// the C library's text for `error`. The text lives until the next call.
[[nodiscard]] const char* error_reason_text(const ErrorReason& reason);
