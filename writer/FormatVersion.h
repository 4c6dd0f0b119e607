// The format version the converter writes: every file it writes says "Save Format v1.3",
// whatever version the file was read from.
#pragma once

#include "model/SaveTree.h"

inline constexpr SaveVersion kCurrentFormatVersion{1, 3};
