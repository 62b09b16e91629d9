// Extension lists of file-system references: split once, kept for the server's life.

#include "database/file_ext_server.h"

#include <gtest/gtest.h>

namespace {

using Parts = std::vector<CNorqString>;

TEST(FileExtServer, SplitsAtEveryCommaAndKeepsEachList) {
    CFileExtServer server;
    struct Case {
        const char* text;
        Parts parts;
    } cases[] = {
        {"jpg,png", {"jpg", "png"}},
        {"jpg,,png", {"jpg", "", "png"}},
        {"jpg,", {"jpg", ""}},
        {",", {"", ""}},
        {" .JPG , png", {" .JPG ", " png"}},
        {"gif", {"gif"}},
    };
    for (const Case& c : cases) {
        const Parts* list = server.GetExtensionList(c.text);
        ASSERT_NE(list, nullptr) << c.text;
        EXPECT_EQ(*list, c.parts) << c.text;
    }
    EXPECT_EQ(server.GetExtensionList(""), nullptr);

    // The same text gives the same list object; texts differing in case or blanks are separate.
    const Parts* first = server.GetExtensionList("jpg,png");
    EXPECT_EQ(server.GetExtensionList("jpg,png"), first);
    EXPECT_NE(server.GetExtensionList("JPG,png"), first);
    EXPECT_NE(server.GetExtensionList("jpg, png"), first);
    // Lists stay where they are while others are added.
    for (int i = 0; i < 100; ++i)
        server.GetExtensionList(CNorqString("e" + std::to_string(i)));
    EXPECT_EQ(server.GetExtensionList("jpg,png"), first);
    EXPECT_EQ(*first, (Parts{"jpg", "png"}));
}

} // namespace
