// Input nested far past the nesting limit, run as a new user would: a
// command-line script run of the program. Each must end with the reader's
// error and an exit status, never with a signal or a hang.
#include "foundation/qv_crypt_compress.h"
#include "tests/support/golden_scripts.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_forms.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// A chain of objects 100,000 levels deep, in the variable o. (Long texts
// are made by doubling: 17 doublings nest 131,072 levels.)
const std::string kChain =
    "var o = {}; var c = o; for (var i = 0; i < 100000; i++) { c.n = {}; c = c.n; }\n";

// One script and how its run must end. In this table status 2 goes with a syntax error, 3 with a
// run-time error that ends the script, and 0 with a script that reaches its end. The name serves
// as the script's file name and as the name of the test, so it has to be unique and made of
// letters, digits and underscores.
struct DeepCase {
    const char* name;
    std::string script;
    int status;
    const char* output; // a part of standard output
};

class DeepInput : public ::testing::TestWithParam<DeepCase> {};

TEST_P(DeepInput, EndsWithAnErrorAndAStatus) {
    // The script is written into a scratch catalogue and run by the real program as a process of
    // its own. A crash therefore shows up as a wrong exit code and cannot take the test run down
    // with it.
    const DeepCase& c = GetParam();
    ScratchDir dir;
    dir.Write(std::string(c.name) + ".cv", c.script);
    const ProgramResult r = RunProgram(
        {kVarnelProgram, "--catalog=" + dir.path(), "--scriptexec=" + std::string(c.name) + ".cv"},
        {{"VARNEL_CATALOG", ""}}, 120);
    EXPECT_EQ(r.exitCode, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.output), std::string::npos) << r.out << r.err;
}

const char kTooDeep[] = "Syntax error, nesting too deep";

// The first entries nest in the parser, with or without brackets: a sum of 30,001 ones is a chain
// of operands inside operands. The later ones build the depth while running, in eval, JSON,
// objects, arrays or store paths. Doubling a text 17 times gives 2^17 = 131,072 copies, and
// joining p with itself by a dot 17 times gives a path of as many parts. The eval_sum case accepts
// either "ran" or "caught"; what counts is that the script gets to "after".
INSTANTIATE_TEST_SUITE_P(
    Scripts, DeepInput,
    ::testing::Values(
        DeepCase{"parentheses", "var x = " + Repeat("(", 100000) + "1" + Repeat(")", 100000) + ";\n",
                 2, "nesting too deep"},
        DeepCase{"sum", "var x = 1" + Repeat("+1", 30000) + ";\nprint(x);\n", 2, kTooDeep},
        DeepCase{"and_chain", "var x = 1" + Repeat("&&1", 60000) + ";\n", 2, kTooDeep},
        DeepCase{"assign_chain", "var a;\n" + Repeat("a = ", 60000) + "1;\n", 2, kTooDeep},
        DeepCase{"conditional_chain", "var x = " + Repeat("1 ? 2 : ", 60000) + "3;\n", 2,
                 kTooDeep},
        DeepCase{"call_chain",
                 "function f() { return f; }\nvar y = f()" + Repeat("()", 60000) + ";\n", 2,
                 kTooDeep},
        DeepCase{"index_chain", "var x = [];\nvar y = [x]" + Repeat("[0]", 60000) + ";\n", 2,
                 kTooDeep},
        DeepCase{"eval_sum", "var s = \"1\"; for (var i = 0; i < 30000; i++) s += \"+1\";\n"
                             "try { eval(s); print(\"ran\"); } catch (e) { print(\"caught\"); }\n"
                             "print(\"after\");\n",
                 0, "after"},
        DeepCase{"json_parse_arrays",
                 "var a = \"[\"; var b = \"]\";\n"
                 "for (var i = 0; i < 17; i++) { a = a + a; b = b + b; }\n"
                 "print(typeof JSON.parse(a + b));\n",
                 0, "undefined"},
        DeepCase{"endless_recursion", "function f(n) { return f(n + 1); }\nf(0);\n", 3,
                 "EXCEPTION_STACK_OVERFLOW!"},
        DeepCase{"endless_eval_recursion",
                 "function g() { return eval(\"g()\"); }\ng();\nprint(\"after\");\n", 0, "after"},
        DeepCase{"stringify_chain", kChain + "print(JSON.stringify(o).length);\n", 3,
                 "JSON.stringify: nesting too deep"},
        DeepCase{"copyobject_chain", kChain + "var d = copyobject(o);\n", 3,
                 "copyobject: nesting too deep"},
        DeepCase{"tostorage_chain", kChain + "o.toStorage(\"DEEP\");\n", 3,
                 "toStorage: nesting too deep"},
        DeepCase{"text_of_nested_arrays",
                 "var a = []; var c = a; for (var i = 0; i < 100000; i++) { c[0] = []; c = c[0]; }\n"
                 "print(\"text \" + (\"\" + a).length);\n",
                 0, "text 0"},
        DeepCase{"importxmlstring_nested",
                 "var a = \"<item>\"; var b = \"</item>\";\n"
                 "for (var i = 0; i < 17; i++) { a = a + a; b = b + b; }\n"
                 "importxmlstring(a + b, \"DEEPXML\", 0);\n"
                 "print(\"imported\");\n",
                 0, "imported"},
        DeepCase{"store_path_freed",
                 "var p = \"a\"; for (var i = 0; i < 80000; i++) p += \".a\";\n"
                 "setstring(p, \"DEEPPATH\", \"x\");\nprint(getstring(p, \"DEEPPATH\"));\n"
                 "delete \"a\", \"DEEPPATH\";\nprint(\"freed\");\n",
                 0, "x\nfreed"},
        DeepCase{"store_tree_written",
                 "var p = \"a\"; for (var i = 0; i < 17; i++) p = p + \".\" + p;\n"
                 "setstring(p, \"DEEPTREE\", \"x\");\ncopy(\"DEEPTREE.a\", \"DEEPTREE.b\");\n"
                 "savexml(\"tree.xml\", \"DEEPTREE\");\nvar t = exportxmlstring(\"DEEPTREE\");\n"
                 "exportplainxmlfile(\"plain.xml\", \"DEEPTREE\");\nprint(\"written\");\n"
                 "var o = {};\no.fromStorage(\"DEEPTREE\");\n",
                 3, "written\nRuntimeError\nfromStorage: nesting too deep"}),
    [](const ::testing::TestParamInfo<DeepCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A container file cut in the middle of a block: the script functions that
// read it answer their failure values and the run ends normally.
TEST(CutInput, ContainerCutInsideABlockIsAFailedRead) {
    ScratchDir dir;
    // A line has 24 characters, so the text is 96,000 bytes long. That is the length the script
    // must print for the undamaged file.
    const std::string plain = Repeat("product line 0123456789\n", 4000);
    QVCryptCompress crypt;
    // No key is set here, and the script's Crypt object gets none either, so the two sides agree
    // and whole.dat can be read.
    ASSERT_TRUE(crypt.EncryptToFile(dir / "whole.dat", plain.data(), plain.size()));
    const std::string whole = dir.Read("whole.dat");
    // The size is checked before it is halved, so that the cut file is really shorter than the
    // whole one and still holds a beginning.
    ASSERT_GT(whole.size(), 100u);
    dir.Write("cut.dat", whole.substr(0, whole.size() / 2 + 7));
    // The cut file is read first and the whole one last, in the same object. The final line shows
    // that the failed reads left it able to read a good file.
    dir.Write("cut.cv", "var c = new Crypt();\n"
                        "print(\"[\" + c.readFile(\"cut.dat\") + \"]\");\n"
                        "print(c.decryptFile(\"cut.dat\", \"out.txt\"));\n"
                        "print(c.isCryptedFile(\"cut.dat\", true));\n"
                        "print(\"[\" + c.readFile(\"whole.dat\").length + \"]\");\n");
    const ProgramResult r =
        RunProgram({kVarnelProgram, "--catalog=" + dir.path(), "--scriptexec=cut.cv"},
                   {{"VARNEL_CATALOG", ""}}, 120);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The whole output is compared: an empty text, two times false, then the length. Any extra
    // message on standard output would fail the test too.
    EXPECT_EQ(r.out, "[]\nfalse\nfalse\n[" + std::to_string(plain.size()) + "]\n") << r.err;
}

} // namespace
