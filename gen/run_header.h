// SPDX-License-Identifier: MIT
// The header record of this program's file: 18188416 frames of 16-bit mono
// PCM at 44100 Hz.
#pragma once

// Fills the header record through its setters. The setters keep every
// derived field current, so the order of the calls changes nothing.
void set_run_header();
