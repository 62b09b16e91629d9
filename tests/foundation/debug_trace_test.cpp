/*
 * Sends trace calls to a scratch file and to a desktop that records message boxes, so both outputs
 * of one call can be compared. A channel's number works as a set of bits: 1 raises a box, 2 writes
 * a line to the file, 3 does both. The fixture keeps its own CTraceChannels and installs its
 * desktop globally for the length of one test. The last test uses the shared channels and log
 * instead, so it has to switch both off again.
 */
#include "foundation/debug_trace.h"
#include "foundation/desktop.h"
#include "foundation/log_file.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

class RecordingDesktop : public CHeadlessDesktop {
public:
    int MessageBox(const CNorqString& text, const CNorqString&, uint32_t type) override {
        boxes.push_back(text);
        // Answering at once from the box type lets the traced code go on as if a user had clicked.
        return DefaultMessageBoxAnswer(type);
    }
    std::vector<CNorqString> boxes;
};

class DebugTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        channels_.SetFileName((dir_ / "trace.txt").c_str());
        SetDesktop(&desktop_);
    }
    // The desktop is a member of the fixture, so the global pointer must be cleared before the
    // fixture dies.
    void TearDown() override { SetDesktop(nullptr); }
    std::string File() {
        // Closing comes first so that nothing is still buffered when the file is read.
        channels_.CloseFile();
        return dir_.Read("trace.txt");
    }
    ScratchDir dir_;
    RecordingDesktop desktop_;
    CTraceChannels channels_;
};

} // namespace

TEST_F(DebugTraceTest, FlagsChooseBoxAndFile) {
    DebugTrace(&channels_, 1000000, "SQL", "#Info - SQL | 'X::Y': %d", 1);
    EXPECT_TRUE(desktop_.boxes.empty());
    EXPECT_EQ(File(), "") << "a channel never switched on writes nothing";

    channels_.Set("SQL", 2);
    channels_.Set("CFG", 3);
    channels_.Set("XML", 1);
    DebugTrace(&channels_, 1, "SQL", "#Warning - SQL | 'CSqlBuilder::Build': %s unknown", "$A$");
    DebugTrace(&channels_, 1000, "sql", "case matters");
    DebugTrace(&channels_, 1, "CFG", "both %s", "ways");
    DebugTrace(&channels_, 1, "XML", "box only");
    DebugTrace(nullptr, 1, "SQL", "no holder");
    // SQL has only bit 2 and so raises no box; "sql" matches no channel, and a null holder drops
    // the text.
    EXPECT_EQ(desktop_.boxes, (std::vector<CNorqString>{"both ways", "box only"}));
    EXPECT_EQ(File(), "#Warning - SQL | 'CSqlBuilder::Build': $A$ unknown\nboth ways\n");

    channels_.Set("SQL", 0);
    EXPECT_EQ(channels_.Get("SQL"), 0u);
    DebugTrace(&channels_, 1, "SQL", "removed");
    EXPECT_EQ(File(), "#Warning - SQL | 'CSqlBuilder::Build': $A$ unknown\nboth ways\n");
}

TEST_F(DebugTraceTest, LongTextIsCutAndUnopenableFileRetried) {
    channels_.Set("SQL", 2);
    const std::string big(5000, 'x');
    DebugTrace(&channels_, 1, "SQL", "%s", big.c_str());
    // 5000 characters are cut to 2047 and the newline is added after the cut, so the line still
    // ends properly.
    EXPECT_EQ(File(), std::string(2047, 'x') + "\n");

    channels_.SetFileName((dir_ / "missing/trace.txt").c_str());
    DebugTrace(&channels_, 1, "SQL", "dropped");
    // Creating the folder lets the next trace succeed: the open is tried again, but the text
    // dropped earlier is not made up for.
    dir_.Write("missing/keep", "");
    DebugTrace(&channels_, 1, "SQL", "kept");
    channels_.CloseFile();
    EXPECT_EQ(dir_.Read("missing/trace.txt"), "kept\n");
}

TEST(DebugTraceHeadless, BoxBecomesALogLineWithoutBlocking) {
    ScratchDir dir;
    CLogFile* log = GetLogFile();
    log->SetFileName((dir / "log.txt").c_str());
    log->SetEnabled(true);
    EnableServerMessage("CFG", 1);
    const auto t0 = std::chrono::steady_clock::now();
    DebugTrace(GetTraceChannels(), 1, "CFG", "#Error - CFG | 'A::B': %s", "broken");
    // The time limit catches a box that waits for an answer.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EnableServerMessage("CFG", 0);
    DebugTrace(GetTraceChannels(), 1, "CFG", "after switch-off");
    log->Close();
    log->SetEnabled(false);
    const std::string text = dir.Read("log.txt");
    EXPECT_NE(text.find("[MessageBox: #Error - CFG | 'A::B': broken]\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("after switch-off"), std::string::npos);
}
