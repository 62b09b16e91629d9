// The token reader and the table-driven scanner.
#include "script/lexer.h"

#include "foundation/key_hash.h"

#include <gtest/gtest.h>

#include <vector>

using namespace QVB;

namespace {

// Runs short script texts through CorvelLexer and TokScanner and compares the codes, texts, keys
// and values that come out. LexAll carries most of the lexer tests: it builds a source, attaches a
// lexer and gathers the tokens into three parallel vectors with one index. Tests that need other
// source flags, or that look at the read position, build their own ScriptSource and attach it
// before the first read. A source holds the position its reader moves, so the order of reads
// within a test matters.
struct Lexed {
    std::vector<int32_t> codes;
    std::vector<CNorqString> texts;
    std::vector<Token> tokens;
};

// Eof ends the loop and is not stored, so empty vectors mean the first read already met the end.
// The guard stops a lexer that never reaches the end after 200 tokens, which also cuts off longer
// texts without a failure.
Lexed LexAll(const char* text, uint32_t mode = kModeLegacy) {
    uint32_t saved = LanguageMode();
    ApplyLanguageMode(mode);
    ScriptSource source("unit", text);
    CorvelLexer lexer;
    lexer.Attach(&source);
    Lexed out;
    for (int guard = 0; guard < 200; ++guard) {
        Token t;
        lexer.ReadToken(t);
        if (t.code == Tok::Eof)
            break;
        out.codes.push_back(t.code);
        out.texts.push_back(t.text);
        out.tokens.push_back(t);
    }
    // The language mode outlives this call, so without the restore a test using another mode would
    // change how later tests read keywords.
    ApplyLanguageMode(saved);
    return out;
}

} // namespace

TEST(Lexer, CompoundIdentifiers) {
    Lexed a = LexAll("a.b[c+1].d");
    ASSERT_EQ(a.codes.size(), 1u);
    EXPECT_EQ(a.texts[0], "a.b[c+1].d");
    // The dot is a token of its own here, although a.b above stays whole.
    Lexed t = LexAll("trueValue.x");
    EXPECT_EQ(t.texts, (std::vector<CNorqString>{"trueValue", ".", "x"}));
    EXPECT_EQ(t.codes[1], Tok::Dot);
    // "[&]" is read as one operator, so the bracket does not open an index on x.
    Lexed b = LexAll("x[&]y");
    EXPECT_EQ(b.codes, (std::vector<int32_t>{Tok::Identifier, Tok::BitAnd, Tok::Identifier}));
    Lexed p = LexAll("Base::run a->b c-d e:f");
    // "::" and "->" join names into one identifier, while a single "-" or ":" separates them.
    EXPECT_EQ(p.texts,
              (std::vector<CNorqString>{"Base::run", "a->b", "c", "-", "d", "e", ":", "f"}));
    Lexed n = LexAll("a[b[1]][2].c");
    EXPECT_EQ(n.texts[0], "a[b[1]][2].c");
}

TEST(Lexer, KeysOfIdentifiers) {
    Lexed a = LexAll("abc abcdefghijklmnopqrs abcdefghijklmnopqrst");
    EXPECT_EQ(a.tokens[0].key, HashStringKey("abc"));
    EXPECT_EQ(a.tokens[1].key, HashStringKey("abcdefghijklmnopqrs")); // 19 characters
    // A key of -1 carries nothing of the name, so such a token can only be told apart by its text.
    EXPECT_EQ(a.tokens[2].key, -1);                                   // 20 characters
}

TEST(Lexer, Keywords) {
    Lexed a = LexAll("while in print alert begin end or and not to step If");
    // Several words share a code: print and alert, or begin and an opening brace. Case counts, so
    // "If" is a plain identifier, and so is "in" unless the source asks for it.
    EXPECT_EQ(a.codes, (std::vector<int32_t>{Tok::While, Tok::Identifier, Tok::Alert, Tok::Alert,
                                             Tok::LBrace, Tok::RBrace, Tok::OrOr, Tok::AndAnd,
                                             Tok::Not, Tok::To, Tok::Step, Tok::Identifier}));
    Lexed f = LexAll("begin end or", kModeFullEcma);
    EXPECT_EQ(f.codes, (std::vector<int32_t>{Tok::Identifier, Tok::Identifier, Tok::Identifier}));
    ScriptSource source("unit", "in");
    // LexAll builds its own source, so this flag needs one made by hand.
    source.inKeyword = 1;
    CorvelLexer lexer;
    lexer.Attach(&source);
    Token t;
    lexer.ReadToken(t);
    EXPECT_EQ(t.code, Tok::In);
}

// Most rows list an operator before its own prefixes: were ">>>=" matched too short, the row would
// yield extra tokens. Brackets can change the code: "[>>]" equals ">>", but "[<<]" and "[~]" have
// codes of their own.
TEST(Lexer, Operators) {
    struct Case {
        const char* text;
        std::vector<int32_t> codes;
    } cases[] = {
        {"a<<b", {Tok::Identifier, Tok::Shl, Tok::Identifier}},
        {"[<<]", {Tok::ShlBracket}},
        {"[>>] [>>>] [^] [|] [~]",
         {Tok::Shr, Tok::Ushr, Tok::BitXor, Tok::BitOr, Tok::BitNotBracket}},
        {"!== != ! === == =",
         {Tok::StrictNotEqual, Tok::NotEqual, Tok::Not, Tok::StrictEqual, Tok::Equal, Tok::Assign}},
        {">>>= >>> >>= >> >= >",
         {Tok::UshrAssign, Tok::Ushr, Tok::ShrAssign, Tok::Shr, Tok::GreaterEqual, Tok::Greater}},
        {"<<= << <= <", {Tok::ShlAssign, Tok::Shl, Tok::LessEqual, Tok::Less}},
        {"*= *. ** * %= %",
         {Tok::MulAssign, Tok::SessionData, Tok::SessionObject, '*', Tok::ModAssign, '%'}},
        {"++ += + -- -= -> - . /= /",
         {Tok::Increment, Tok::AddAssign, '+', Tok::Decrement, Tok::SubAssign, Tok::Dot, '-',
          Tok::Dot, Tok::DivAssign, '/'}},
        {"&& &= & || |= | ^= ^ ~[ ~",
         {Tok::AndAnd, Tok::AndAssign, Tok::BitAnd, Tok::OrOr, Tok::OrAssign, Tok::BitOr,
          Tok::XorAssign, Tok::BitXor, Tok::StoConcat, '~'}},
        {"[x", {'[', Tok::Identifier}},
        {"[&x", {'&', Tok::Identifier}},
        {"[<x", {Tok::Eof}},
        {"( ) , : ? ] @", {'(', ')', ',', ':', '?', ']', '@'}},
    };
    for (const Case& c : cases) {
        Lexed l = LexAll(c.text);
        // A lone Eof in the table marks a text that yields no tokens; LexAll never stores Eof, so
        // comparing the lists would fail.
        if (c.codes.size() == 1 && c.codes[0] == Tok::Eof)
            EXPECT_TRUE(l.codes.empty()) << c.text;
        else
            EXPECT_EQ(l.codes, c.codes) << c.text;
    }
}

TEST(Lexer, BlanksAndComments) {
    Lexed a = LexAll("\xEF\xBB\xBF a; b\n# comment ; c\n// more\nd /* x\ny */ e #include \"x\"\nf");
    EXPECT_EQ(a.texts, (std::vector<CNorqString>{"a", "b", "d", "e", "f"}));
    ScriptSource source("unit", "a;\nb");
    // With both flags at zero, semicolons and line ends arrive as tokens whose code is the
    // character itself.
    source.skipSemicolons = 0;
    source.skipNewlines = 0;
    CorvelLexer lexer;
    lexer.Attach(&source);
    std::vector<int32_t> codes;
    Token t;
    for (lexer.ReadToken(t); t.code != Tok::Eof; lexer.ReadToken(t))
        codes.push_back(t.code);
    EXPECT_EQ(codes, (std::vector<int32_t>{Tok::Identifier, ';', '\n', Tok::Identifier}));
}

TEST(Lexer, Numbers) {
    Lexed a = LexAll("12 0.5 .5 1e3 0x1F 4294967296 007");
    ASSERT_EQ(a.tokens.size(), 7u);
    EXPECT_EQ(a.tokens[0].value.BaseType(), QVB::kTypeInt);
    EXPECT_EQ(a.tokens[0].value.RawInt(), 12);
    EXPECT_EQ(a.tokens[1].value.BaseType(), QVB::kTypeDouble);
    EXPECT_DOUBLE_EQ(a.tokens[2].value.RawDouble(), 0.5);
    EXPECT_EQ(a.tokens[3].value.BaseType(), QVB::kTypeDouble); // an exponent makes a double
    EXPECT_DOUBLE_EQ(a.tokens[3].value.RawDouble(), 1000);
    EXPECT_EQ(a.tokens[4].value.BaseType(), QVB::kTypeInt);
    EXPECT_EQ(a.tokens[4].value.RawInt(), 31);
    // 4294967296 is 2 to the power 32, one more than 32 bits can hold, so the value becomes a
    // double instead of wrapping to 0.
    EXPECT_EQ(a.tokens[5].value.BaseType(), QVB::kTypeDouble); // beyond 32 bits
    EXPECT_EQ(a.tokens[6].value.RawInt(), 7);
}

TEST(Lexer, Strings) {
    Lexed a = LexAll(R"('\u00e9' "a\"b\\c\/d\n" "\u20ac" "\u0000x" "\u41" more" "\uZZZZ")");
    ASSERT_EQ(a.texts.size(), 6u);
    EXPECT_EQ(a.texts[0], "\xC3\xA9");
    EXPECT_EQ(a.texts[1], "a\"b\\c/d\n");
    EXPECT_EQ(a.texts[2], "\xE2\x82\xAC");
    EXPECT_EQ(a.texts[3], "x");
    EXPECT_EQ(a.texts[4], " more"); // "\u41" dropped the closing quote
    EXPECT_EQ(a.texts[5], "ZZZZ");  // four characters that are not hexadecimal stay
    // An unknown escape loses both the backslash and its letter.
    Lexed b = LexAll(R"("a\qb")");
    EXPECT_EQ(b.texts, (std::vector<CNorqString>{"ab"}));
    Lexed c = LexAll("'open");
    EXPECT_TRUE(c.codes.empty()); // end of file
}

TEST(Lexer, DisplayNames) {
    EXPECT_EQ(TokenDisplayName(Tok::LBrace), "'{'");
    EXPECT_EQ(TokenDisplayName(Tok::Eof), "end of file");
    EXPECT_EQ(TokenDisplayName(Tok::Identifier), "identifier");
    EXPECT_EQ(TokenDisplayName(Tok::Dot), "'.' (member op.)");
    EXPECT_EQ(TokenDisplayName(Tok::Equal), "'='");
    EXPECT_EQ(TokenDisplayName(Tok::While), "'while'");
    // Tokens written as print show this name too, since they have the same code.
    EXPECT_EQ(TokenDisplayName(Tok::Alert), "'alert'");
    EXPECT_EQ(TokenDisplayName('('), "'('");
}

TEST(Lexer, PeekAndLookahead) {
    ScriptSource source("unit", "  a  b\nc");
    CorvelLexer lexer;
    lexer.Attach(&source);
    EXPECT_EQ(lexer.PeekChar(true), 'a');
    // Still the first blank: the peek before it skipped blanks without moving the position.
    EXPECT_EQ(lexer.PeekChar(false), ' ');
    Token t, look;
    lexer.ReadToken(t);
    lexer.ReadLookahead(look);
    EXPECT_EQ(look.text, "b");
    EXPECT_TRUE(lexer.IsOnlyBlanksBetween(t.endPosition, look.startPosition));
    // The lookahead consumed nothing, so b is read again.
    lexer.ReadToken(t);
    EXPECT_EQ(t.text, "b");
    lexer.ReadToken(look);
    // Between b and c lies a line end, which does not count as a blank.
    EXPECT_FALSE(lexer.IsOnlyBlanksBetween(t.endPosition, look.startPosition));
    EXPECT_EQ(lexer.ReadChar(), 0);
    EXPECT_EQ(source.position, ScriptSource::kEnd);
}

TEST(TokScanner, TokensAndStrings) {
    ScriptSource source("unit", "  name_1 1e5-3 0x1fg 'it\\'s' \"open # c\n{");
    TokScanner scanner;
    scanner.Attach(&source);
    CNorqString text;
    EXPECT_EQ(scanner.NextToken(text, true), TokScanner::kIdentifier);
    EXPECT_EQ(text, "name_1");
    EXPECT_EQ(scanner.NextToken(text, true), TokScanner::kNumber);
    // A sign after the exponent's digits is still taken into the number, so this is one token and
    // not a subtraction.
    EXPECT_EQ(text, "1e5-3");
    EXPECT_EQ(scanner.NextToken(text, true), TokScanner::kNumber);
    EXPECT_EQ(text, "0x1f");
    EXPECT_EQ(scanner.NextToken(text, true), TokScanner::kIdentifier);
    EXPECT_EQ(text, "g");
    // The escaped quote is replaced and then also closes the string.
    EXPECT_EQ(scanner.NextToken(text, true), TokScanner::kString);
    EXPECT_EQ(text, "it");
    EXPECT_EQ(scanner.NextToken(text, true), TokScanner::kIdentifier);
    EXPECT_EQ(text, "s");
    // The last quote is never closed: it stands alone.
    EXPECT_EQ(scanner.NextToken(text, true), TokScanner::kOther);
    EXPECT_EQ(text, "'");
}

TEST(TokScanner, UnterminatedStringIsItsQuote) {
    ScriptSource source("unit", "\"open");
    TokScanner scanner;
    scanner.Attach(&source);
    CNorqString text;
    EXPECT_EQ(scanner.NextToken(text, true), TokScanner::kOther);
    EXPECT_EQ(text, "\"");
    // Only the quote was consumed, so reading resumes right behind it.
    EXPECT_EQ(scanner.NextToken(text, true), TokScanner::kIdentifier);
    EXPECT_EQ(text, "open");
}

TEST(TokScanner, MatchAnyTakesTheFirstEntry) {
    ScriptSource source("unit", "beginning");
    TokScanner scanner;
    scanner.Attach(&source);
    // List order decides, not length: "b" wins over "begin" and moves the position by one. A
    // longer entry must stand before its own prefix to be found.
    EXPECT_EQ(scanner.MatchAny({"b", "begin"}), 0);
    EXPECT_EQ(source.position, 1u);
    EXPECT_EQ(scanner.MatchAny({"x", "eg"}), 1);
    // Matching "eg" moved the position from 1 to 3; stepping back takes off the text's two
    // characters.
    scanner.StepBackText("eg");
    EXPECT_EQ(source.position, 1u);
}
