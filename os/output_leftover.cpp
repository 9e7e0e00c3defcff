// SPDX-License-Identifier: MIT
#include "output_leftover.h"

#include <cstring>

namespace {

TempName leftover_name;
bool leftover;
ErrorReason leftover_reason;

} // namespace

// There is one slot: a second call overwrites the first.
void note_leftover(const TempName& name, int error)
{
    leftover_reason = error_reason(error);
    std::memcpy(leftover_name, name, sizeof name);
    leftover = true;
}

OutputLeftover output_leftover()
{
    // The name points into static storage, so a later note_leftover changes it.
    return OutputLeftover{leftover ? leftover_name : nullptr, leftover_reason};
}
