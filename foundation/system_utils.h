#pragma once
// Small services that touch the operating system outside files.

#include "foundation/norq_string.h"

// A new random GUID as 36 characters with dashes, lower-case hexadecimal
// ("0f8fad5b-d9cb-469f-a165-70867728950e"); empty when none can be made.
CNorqString CreateGuidString();
