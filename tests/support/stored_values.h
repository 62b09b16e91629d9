#pragma once
// Checks of typed values in the program's data store.

#include "foundation/store.h"

#include <gtest/gtest.h>

#include <initializer_list>

struct StoredValue {
    const char* path;
    int type; // the store's type code: 5 integer, 6 double, 7 text ...
    const char* text;
};

// Each path holds a value of the type whose text is the given one.
inline void ExpectStoredValues(std::initializer_list<StoredValue> values) {
    CQVSStore& store = GetGlobalStore();
    for (const StoredValue& v : values) {
        CNorqString text;
        EXPECT_TRUE(store.GetString(v.path, text)) << v.path;
        EXPECT_EQ(text, v.text) << v.path;
        EXPECT_EQ(store.GetType(v.path), v.type) << v.path;
    }
}
