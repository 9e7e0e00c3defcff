// SPDX-License-Identifier: MIT
// The system's error codes as errno values, for the Windows modules of os/.
#pragma once

// The errno value for a system error code that a run can meet, or EIO for a
// code that none names (error_reason then keeps the code for its message).
[[nodiscard]] int errno_of(unsigned long code);
