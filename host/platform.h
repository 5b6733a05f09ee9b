// What the two deliverables do differently in the host binding. Each
// platform's rules live in its own file (platform_windows.cpp,
// platform_macos.cpp); the build picks one, and shared code calls only this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_api.h"

// The sine of the tone curve's angle, widened to double.
double ToneSine(float angle);

// Gets and disposes the sequence-data handle through the host's callbacks,
// with the platform's fallback where a callback slot is empty.
PF_Handle NewSequenceHandle(const PF_InData* in_data, size_t bytes);
void DisposeSequenceHandle(const PF_InData* in_data, PF_Handle handle);
