// The function listing of a Varnel run (corvelversion(true)) shows the
// built-ins of this library under their script names, with their argument
// letters and whether they return a value.
#include "tests/support/golden_scripts.h"
#include "tests/support/scratch_dir.h"

namespace {

// The listing line of a built-in: the call padded to 57 columns, then the kind.
std::string ListingLine(const std::string& call, bool returnsValue) {
    std::string line = call;
    line.resize(std::max<size_t>(line.size(), 57), ' ');
    return "\n" + line + (returnsValue ? " // ret. value" : " // void fn.") + "\n";
}

TEST(FunctionListing, ShowsTheBuiltinsByScriptNameAndKind) {
    ScratchDir dir;
    dir.Write("listing.cv", "alert(corvelversion(true));\n");
    ProgramResult r =
        RunProgram({kVarnelProgram, "--catalog=" + dir.path(), "--scriptexec=listing.cv"},
                   {{"VARNEL_CATALOG", ""}});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const auto& [call, returnsValue] : std::vector<std::pair<std::string, bool>>{
             {"sprintf( ... )", true},
             {"findex( a, b, c, d )", true},
             {"Match( a, b )", true},
             {"translate2( a, b )", true},
             {"int( a )", true},
             {"rand( )", true},
             {"logtrace( a )", false},
             {"logtraceflush( )", false},
             {"startnetlogtrace( ... )", true},
         }) {
        EXPECT_NE(r.out.find(ListingLine(call, returnsValue)), std::string::npos) << call;
    }
    // Registrations written with capitals and the lower-case option are
    // listed lower-cased only; names beginning with "_" are hidden.
    EXPECT_EQ(r.out.find("\nTranslate2("), std::string::npos);
    EXPECT_EQ(r.out.find("\nInt("), std::string::npos);
    EXPECT_EQ(r.out.find("\n_"), std::string::npos);
}

} // namespace
