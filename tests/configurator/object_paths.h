#pragma once
// Path reads of the object-model tests.

#include "database/qv_objects.h"

#include <gtest/gtest.h>

namespace cfgtest {

// The value at a path; the read must answer as expected.
inline CVariant Read(IQVObject& o, const char* path, bool expect = true) {
    CVariant v;
    EXPECT_EQ(o.GetValue(path, v, nullptr), expect) << path;
    return v;
}

// The text at a path in a format (none by default).
inline CNorqString Text(IQVObject& o, const char* path, IFormat* format = nullptr) {
    CNorqString t;
    o.GetValueAsString(path, t, format, nullptr);
    return t;
}

} // namespace cfgtest
