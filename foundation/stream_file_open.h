// How the stream, container and legacy-file code opens files by UTF-8
// path. One place, so that the path mapping of the file helpers applies to
// all of them once it is in.
#pragma once

#include "foundation/norq_string.h"

#include <cstdio>

inline FILE* OpenStreamFile(const CNorqString& path, const char* mode) {
    return fopen(path.c_str(), mode);
}
