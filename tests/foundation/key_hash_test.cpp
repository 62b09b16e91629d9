#include "foundation/key_hash.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(KeyHash, WorkedValues) {
    struct {
        const char* text;
        int32_t key;
    } cases[] = {
        {"", -1},   {"a", -98}, {"abc", -511219428}, {"ROOT", -1210973291},
        {"*", -43}, {"B", -67}, {"x", -121},
    };
    for (auto& c : cases)
        EXPECT_EQ(HashStringKey(c.text), c.key) << c.text;
    EXPECT_EQ(static_cast<uint32_t>(HashStringKey("abc")), 0xE187691Cu);
    EXPECT_EQ(HashStringKey(nullptr), -1);
    static_assert(HashStringKey("ROOT") == -1210973291, "usable at compile time");
}

TEST(KeyHash, LengthLimitAndSignExtension) {
    EXPECT_EQ(HashStringKey("abcdef", 3), HashStringKey("abc"));
    EXPECT_EQ(HashStringKey("ab\0cd", 100), HashStringKey("ab"));
    EXPECT_EQ(HashStringKey("abc", 0), -1);
    // One byte c: h = c (sign-extended), result NOT(c & 0x7FFFFFFF). For
    // 0xE4, sign extension gives FFFFFFE4 & 7FFFFFFF = 7FFFFFE4.
    EXPECT_EQ(HashStringKey("\xE4"), static_cast<int32_t>(~0x7FFFFFE4u));
    EXPECT_NE(HashStringKey("\xE4"), static_cast<int32_t>(~0xE4u));
    for (const char* s : {"a", "Hello", "\xC3\xA4\xC3\xB6", "SN12.PROJECT"})
        EXPECT_LT(HashStringKey(s), 0) << s;
}

TEST(KeyRegistry, InternAndNames) {
    QVStringtable t;
    EXPECT_EQ(t.GetSize(), 1u);
    EXPECT_EQ(t.GetName(-1), "");
    EXPECT_EQ(t.Intern("a"), -98);
    EXPECT_EQ(t.Intern("a"), -98);
    EXPECT_EQ(t.GetSize(), 2u);
    EXPECT_EQ(t.GetName(-98), "a");
    EXPECT_EQ(t.GetName(-5), "");
    EXPECT_EQ(t.Intern("abcdef", 3), HashStringKey("abc"));
    EXPECT_EQ(t.GetName(HashStringKey("abc")), "abc");
    // Indexes print as decimals and are cached.
    EXPECT_EQ(t.GetName(0), "0");
    const CNorqString& first = t.GetName(17);
    EXPECT_EQ(first, "17");
    EXPECT_EQ(&t.GetName(17), &first);
    EXPECT_EQ(t.GetSize(), 3u);
}

TEST(KeyRegistry, EachRegistryRegistersTheNamesAThreadMetInAnother) {
    // Names met again are answered from the thread's memory of them; a
    // new registry (also one made where the last one was) must still
    // register them, long names too.
    const std::string longName = "SN0123456789abcdef0123456789abcdef";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto t = std::make_unique<QVStringtable>();
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(t->Intern("PROJECT"), HashStringKey("PROJECT"));
            EXPECT_EQ(t->Intern(longName), HashStringKey(longName));
        }
        EXPECT_EQ(t->GetName(HashStringKey("PROJECT")), "PROJECT");
        EXPECT_EQ(t->GetName(HashStringKey(longName)), longName);
        EXPECT_EQ(t->GetSize(), 3u);
    }
}

TEST(KeyRegistry, CollisionKeepsFirstName) {
    // Birthday search for two different names with one key: the hash has
    // 31 free bits, so about 2^16 names find a pair.
    QVStringtable t;
    std::string a, b;
    std::unordered_map<int32_t, std::string> seen;
    for (int i = 0; i < 2000000 && b.empty(); ++i) {
        std::string s = "name" + std::to_string(i);
        auto [it, ok] = seen.emplace(HashStringKey(s), s);
        if (!ok) {
            a = it->second;
            b = s;
        }
    }
    ASSERT_FALSE(b.empty());
    int32_t key = t.Intern(a);
    EXPECT_EQ(t.Intern(b), key);
    EXPECT_EQ(t.GetName(key), a);
    EXPECT_EQ(t.GetSize(), 2u);
}

TEST(KeyRegistry, ProcessRegistryHasFixedKeys) {
    QVStringtable* r = GetKeyRegistry();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(GetKeyRegistry(), r);
    EXPECT_EQ(r->GetName(QVKEY_ROOT), "ROOT");
    EXPECT_EQ(r->GetName(QVKEY_RANGE), "RANGE");
    EXPECT_EQ(r->GetName(HashStringKey("SN1")), "SN1");
    EXPECT_FALSE(r->IsRegistered(QVKEY_STAR));
    EXPECT_EQ(QVKEY_STAR, -43);
    EXPECT_EQ(GetRootLimit(), 2);
}

} // namespace
