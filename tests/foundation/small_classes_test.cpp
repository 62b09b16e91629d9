/*
 * Checks how an address, two stacks and a tree node keep their data. The address goes to the
 * application profile and back, with the profile redirected to a scratch folder through
 * XDG_CONFIG_HOME, and it also passes through the binary archive. The stacks are archived as a
 * whole with the sample address inside, which covers nested objects and repeated references. The
 * tree part works in memory alone. Writing archives live in a block of their own, which ends
 * before their bytes are read.
 */
#include "foundation/app_services.h"
#include "foundation/small_classes.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The application profile lives in a scratch configuration folder.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old value is copied before setenv, which may invalidate the pointer from getenv. An
        // empty saved_ stands for an unset variable, and TearDown then removes it.
        if (const char* old = getenv("XDG_CONFIG_HOME"))
            saved_ = old;
        setenv("XDG_CONFIG_HOME", (dir_ / "cfg").c_str(), 1);
    }
    void TearDown() override {
        if (saved_.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    }
    ScratchDir dir_;
    std::string saved_;
};

CAdresse Sample() {
    CAdresse a;
    a.Set("Muster GmbH", "Frau M\xc3\xbcller", "Weg 1", "12345 Ort", "DE", "+49 1", "+49 2",
          "m@example.org");
    return a;
}

} // namespace

TEST_F(ProfileTest, AddressProfileRoundTripAndMissingName) {
    CAdresse a = Sample();
    ASSERT_TRUE(a.SaveToProfile("Absender"));
    EXPECT_NE(dir_.Read("cfg/Varnel/profile.ini").find("Ansprechpartner=Frau M\xc3\xbcller"),
              std::string::npos);
    CAdresse b;
    EXPECT_EQ(b.LoadFromProfile("Absender"), 1);
    EXPECT_EQ(b, a);

    // Without the entry Name the address stays as it is.
    CAdresse c = Sample();
    EXPECT_EQ(c.LoadFromProfile("Empfaenger"), 0);
    EXPECT_EQ(c, Sample());

    // With only Name, the other fields keep their texts (they are the
    // defaults of their reads).
    ASSERT_TRUE(GetApp()->WriteProfileString("Teil", "Name", "Neu"));
    EXPECT_EQ(c.LoadFromProfile("Teil"), 1);
    EXPECT_EQ(c.m_Name, "Neu");
    EXPECT_EQ(c.m_Strasse, "Weg 1");
    c.Clear();
    EXPECT_EQ(c, CAdresse());
}

TEST(SmallClasses, AddressArchiveBytes) {
    CAdresse a;
    a.Set("N", "A", "", "", "", "", "", "e");
    std::string bytes;
    {
        CArchive ar(bytes);
        ar.WriteObject(&a);
        ASSERT_TRUE(ar.IsOK());
    }
    // 08 00 is the length of the class name, low byte first. Each field is a length byte plus its
    // text, so the five empty ones are single zeros: 2 + 2 + 5 + 2 = 11 bytes. The 11 is passed
    // because the literal holds zeros, and it is split after \x01 because A and e would be read as
    // hex digits.
    const std::string expected = std::string("\xff\xff\x01\x00\x08\x00", 6) + "CAdresse" +
                                 std::string("\x01N\x01"
                                             "A\0\0\0\0\0\x01"
                                             "e",
                                             11);
    EXPECT_EQ(bytes, expected);
    CArchive in = CArchive::FromBytes(bytes);
    auto loaded = std::dynamic_pointer_cast<CAdresse>(in.ReadObject());
    ASSERT_TRUE(in.IsOK()) << in.GetError();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, a);
    EXPECT_TRUE(in.AtEnd());

    // A cut-off address fails the archive instead of inventing fields.
    CArchive cut = CArchive::FromBytes(bytes.substr(0, bytes.size() - 2));
    // The two bytes cut off are the length and the letter of the last field. The error shows in
    // the archive's state, so the result is ignored.
    cut.ReadObject();
    EXPECT_FALSE(cut.IsOK());
}

TEST(SmallClasses, StacksPushPopAndArchive) {
    CStringStack s;
    EXPECT_EQ(s.Pop(), "");
    s.Push("a");
    s.Push("b");
    s.Push("\xc3\xa4");
    EXPECT_EQ(s.Top(), "\xc3\xa4");
    EXPECT_EQ(s.Pop(), "\xc3\xa4");
    s.Push("c");

    CObStack o;
    EXPECT_EQ(o.Pop(), nullptr);
    auto shared = std::make_shared<CAdresse>(Sample());
    o.Push(shared);
    o.Push(std::make_shared<CStringStack>(s));
    o.Push(shared); // the same object twice: written once, referenced after

    std::string bytes;
    {
        CArchive ar(bytes);
        ar.WriteObject(&o);
        ASSERT_TRUE(ar.IsOK());
    }
    CArchive in = CArchive::FromBytes(bytes);
    auto back = std::dynamic_pointer_cast<CObStack>(in.ReadObject(&CObStack::Class));
    ASSERT_TRUE(in.IsOK()) << in.GetError();
    ASSERT_TRUE(back);
    ASSERT_EQ(back->GetCount(), 3u);
    EXPECT_EQ(back->Items()[0], back->Items()[2]) << "one object, two references";
    auto addr = std::dynamic_pointer_cast<CAdresse>(back->Pop());
    ASSERT_TRUE(addr);
    EXPECT_EQ(*addr, Sample());
    auto strings = std::dynamic_pointer_cast<CStringStack>(back->Pop());
    ASSERT_TRUE(strings);
    EXPECT_EQ(strings->Items(), (CNorqStringArray{"a", "b", "c"}));
    EXPECT_EQ(strings->Pop(), "c");
}

TEST(SmallClasses, TreeNodes) {
    int a = 1, b = 2;
    CTree<int*>::CNode root(&a);
    // AddChild returns the new node, so a grandchild can be hung below it. A null value is stored
    // like another; a null from GetChild means an index past the end.
    CTree<int*>::CNode* child = root.AddChild(&b);
    child->AddChild(nullptr);
    EXPECT_EQ(root.GetChildCount(), 1u);
    EXPECT_EQ(root.GetChild(0)->GetValue(), &b);
    EXPECT_EQ(root.GetChild(0)->GetChild(0)->GetValue(), nullptr);
    EXPECT_EQ(root.GetChild(1), nullptr);
    EXPECT_EQ(&CTree<int*>::CNode::Empty(), &CTree<int*>::CNode::Empty());
    EXPECT_EQ(CTree<int*>::CNode::Empty().GetChildCount(), 0u);
}
