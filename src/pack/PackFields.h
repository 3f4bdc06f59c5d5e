#pragma once

#include "pack/FieldUpdate.h"
#include "pack/SettingsReading.h"

// The page fields a settings reading fills, by their objectNames and in register order, with the texts the
// parameter and management pages show (and a threshold profile keeps).
namespace PackFields {

FieldUpdates of(const SettingsReading &reading);

} // namespace PackFields
