// Attribute paths of the cfg functions: the owner and range-element notations.
#include "configurator/ui/cfg_conventions.h"

#include <gtest/gtest.h>

namespace {

TEST(CfgConventions, PathsNameTheOwnerAndRangeElements) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Color", "Color"},
        {"PARENT.Width", "OWNER.Width"},
        {"PARENT.Size[2]", "OWNER.Size.RANGE.2"},
        {"PARENT.PARENT.A[0].B[1]", "OWNER.OWNER.A.RANGE.0.B.RANGE.1"},
        // Each replacement runs over the whole text and nothing is checked.
        {"XPARENT.Y", "XOWNER.Y"},
        {"PARENT", "PARENT"},
        {"a]b[", "ab.RANGE."},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cfgui::NormalizeCFGPath(c.in), c.out) << c.in;
}

TEST(CfgConventions, SessionItemPathsSkipEmptyParts) {
    EXPECT_EQ(cfgui::SessionItemPath("S1", cfgui::kDataItem, "Color", "RAW"),
              "S1.CFGDATA_THIS.Color.RAW");
    EXPECT_EQ(cfgui::SessionItemPath("", cfgui::kConfigurationItem), "CFG_THIS");
    EXPECT_EQ(cfgui::SessionItemPath("S1", cfgui::kObjectItem, "", "STATUS"),
              "S1.CONFIGURATIONS_THIS.STATUS");
}

} // namespace
