// SPDX-License-Identifier: MIT
// On POSIX systems errno says it all.
#include "error_reason.h"

#include <cstring>

ErrorReason error_reason(int error)
{
    return ErrorReason{error, 0};
}

const char* error_reason_text(const ErrorReason& reason)
{
    return std::strerror(reason.error);
}
