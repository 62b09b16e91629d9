// The Corvel lexer.
//
// Two readers share the text and read position of the current script
// source: the token reader (ReadToken), which produces the tokens of the
// language with negative codes, and a table-driven scanner (TokScanner)
// that the parser uses for class declarations and text templates.
#pragma once

#include "foundation/norq_string.h"
#include "script/cvval.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class TreeNode;

namespace QVB {

// Token codes. A single character that starts no longer token is its own
// code ('(' 40, ')' 41 ...); the others are negative.
namespace Tok {
constexpr int32_t Alert = -127, AndAnd = -126, Assign = -125, LBrace = -124, BitAnd = -123,
                  AndAssign = -122, ShlBracket = -121, ShlAssign = -120, BitNotBracket = -119,
                  BitOr = -118, OrAssign = -117, Shr = -116, ShrAssign = -115, Ushr = -114,
                  UshrAssign = -113, BitXor = -112, XorAssign = -111, Break = -110,
                  Breakpoint = -109, Case = -108, Catch = -107, Const = -106, Continue = -105,
                  Debug = -104, Default = -103, Delete = -102, DivAssign = -101, Do = -100,
                  CorvelVersion = -99, Echo = -98, EchoBuffer = -97, Else = -96, RBrace = -95,
                  Eof = -94, Equal = -93, Error = -92, False = -91, Finally = -90, For = -89,
                  Function = -88, FunctionExec = -87, GreaterEqual = -86, Greater = -85, Shr2 = -84,
                  Identifier = -83, StrictEqual = -82, If = -81, In = -80, Include = -79,
                  Infinity = -78, Instanceof = -77, LessEqual = -76, Let = -75, Less = -74,
                  Shl = -73, Main = -72, Dot = -71, SubAssign = -70, Decrement = -69,
                  ModAssign = -68, MulAssign = -67, NaN = -66, NotEqual = -65, New = -64, Not = -63,
                  StrictNotEqual = -62, Null = -61, Number = -60, OrOr = -59, AddAssign = -58,
                  Increment = -57, Return = -56, ScriptExec = -55, CoScriptExec = -54,
                  SessionData = -53, SessionObject = -52, StartProfiling = -51, Step = -50,
                  StoConcat = -49, StopProfiling = -48, String = -47, Switch = -46, Throw = -45,
                  To = -44, True = -43, Try = -42, Typeof = -41, Undefined = -40, Var = -39,
                  While = -38;
} // namespace Tok

// The display name of a token code ("'{'", "identifier", "end of file" ...);
// a code without a name is shown as its character in single quotes.
CNorqString TokenDisplayName(int32_t code);

// Reads the number literal at the start of a NUL-terminated text into
// value and returns its length (0: no number). Integer literals are integer
// values; a fraction or an exponent makes a double; hexadecimal literals
// are integers.
int ReadNumberLiteral(const char* text, CVVal& value);

// One token: its number (number tokens), text, key (the key hash of an
// identifier of at most 19 characters, else -1), code and the read position
// just after it.
struct Token {
    CVVal value;
    CNorqString text;
    int32_t key = -1;
    int32_t code = Tok::Eof;
    uint32_t startPosition = 0; // where the token's first character stands
    uint32_t endPosition = 0;
};

// The text being read, with the read position and the option bytes of the
// token reader. The engine keeps the units of a script here; the parser
// keeps its stack of nodes that receive hoisted definitions.
struct ScriptSource {
    static constexpr uint32_t kEnd = 0xFFFFFFFFu;

    ScriptSource() = default;
    ScriptSource(const CNorqString& name, const CNorqString& text) : currentName(name) {
        SetText(text);
    }

    // Makes the text current and puts the reader at its start.
    void SetText(const CNorqString& newText) {
        text = newText;
        position = 0;
    }
    bool AtEnd() const { return position == kEnd || position >= text.size(); }

    std::vector<CNorqString> unitNames;       // run order, the main unit last
    CNorqString currentName;                  // the unit being read
    std::map<CNorqString, CNorqString> units; // unit name -> text
    std::vector<TreeNode*> nodeStack;         // hoisting targets of the parser
    CNorqString text;                         // the current text
    uint32_t position = 0;                    // kEnd once the end was reached
    uint8_t skipSemicolons = 1;
    uint8_t skipNewlines = 1;
    uint8_t dollarIdentifiers = 1;
    uint8_t inKeyword = 0;
};

// The token reader over a script source.
class CorvelLexer {
public:
    void Attach(ScriptSource* source) { m_source = source; }
    ScriptSource* Source() const { return m_source; }

    // Reads the next token. Without keepSource, reaching the end empties the
    // source's text.
    void ReadToken(Token& token, bool keepSource = true);
    // Reads the next token and puts the read position back.
    void ReadLookahead(Token& token);
    // The next character (after white space and comments when asked)
    // without moving the position; 0 at the end.
    int PeekChar(bool skipBlanks);
    // The character at the position, advancing; 0 (and the end mark) at or
    // beyond the end.
    int ReadChar();
    CNorqString CopyText(uint32_t position, uint32_t length) const;
    // True when only white space other than line feeds lies between the two
    // positions (both lie on one line).
    bool IsOnlyBlanksBetween(uint32_t from, uint32_t to) const;
    // White space by the option bytes, then comments, repeatedly.
    void SkipBlanksAndComments();
    // Only the white-space part of the skipping.
    void SkipBlanks();

private:
    int At(uint32_t i) const {
        return i < m_source->text.size() ? static_cast<unsigned char>(m_source->text[i]) : 0;
    }
    void ReadIdentifier(Token& token);
    void ReadNumber(Token& token);
    void ReadString(Token& token, char quote);
    int32_t ReadOperator(int c);

    ScriptSource* m_source = nullptr;
};

// ---------------------------------------------------------------------
// The table-driven scanner (class declarations and text templates).

// The character source of the scanner.
class ITokReader {
public:
    virtual ~ITokReader() = default;
    virtual void Attach(ScriptSource* source) = 0;
    virtual int ReadChar() = 0;
    virtual uint32_t GetPosition() const = 0;
    // Clamped to 0..length.
    virtual void SetPosition(uint32_t position) = 0;
    // Only while the position lies within the text.
    virtual void StepBack() = 0;
    virtual CNorqString CopyText(uint32_t position, uint32_t length) const = 0;
    virtual void SkipBlanks() = 0;
    virtual void SetText(const CNorqString& text) = 0;
    virtual bool AtEnd() const = 0;
};

// ITokReader over the current script source of the token reader.
class TokLexerReader final : public ITokReader {
public:
    void Attach(ScriptSource* source) override {
        m_source = source;
        m_lexer.Attach(source);
    }
    int ReadChar() override { return m_source ? m_lexer.ReadChar() : 0; }
    uint32_t GetPosition() const override { return m_source ? m_source->position : 0; }
    void SetPosition(uint32_t position) override;
    void StepBack() override;
    CNorqString CopyText(uint32_t position, uint32_t length) const override {
        return m_source ? m_lexer.CopyText(position, length) : CNorqString();
    }
    void SkipBlanks() override {
        if (m_source)
            m_lexer.SkipBlanks();
    }
    void SetText(const CNorqString& text) override {
        if (m_source)
            m_source->SetText(text);
    }
    bool AtEnd() const override { return !m_source || m_source->position == ScriptSource::kEnd; }

private:
    ScriptSource* m_source = nullptr;
    CorvelLexer m_lexer;
};

class TokScanner {
public:
    enum Kind { kEnd = 0, kIdentifier = 1, kNumber = 2, kOther = 3, kString = 4 };

    TokScanner() { SetDefaultConfiguration(); }
    void Attach(ScriptSource* source) { m_reader.Attach(source); }
    ITokReader& Reader() { return m_reader; }

    // Configuration: each list from a comma-separated text.
    void SetDefaultConfiguration();
    void SetLineComments(const char* list) { Split(list, m_lineComments); }
    void SetBlockComments(const char* openers, const char* closers) {
        Split(openers, m_blockOpeners);
        Split(closers, m_blockClosers);
    }
    void SetBlocks(const char* openers, const char* closers) {
        Split(openers, m_blockStart);
        Split(closers, m_blockEnd);
    }
    void SetStrings(const char* openers, const char* closers) {
        Split(openers, m_stringOpeners);
        Split(closers, m_stringClosers);
    }
    void SetEscapes(char escapeChar, const char* letters,
                    const std::vector<CNorqString>& replacements);
    void SetExtraIdentifierChars(const char* chars) { m_extraIdChars = chars ? chars : ""; }
    const CNorqString& ExtraIdentifierChars() const { return m_extraIdChars; }
    const std::vector<CNorqString>& BlockStart() const { return m_blockStart; }
    const std::vector<CNorqString>& BlockEnd() const { return m_blockEnd; }

    int NextToken(CNorqString& text, bool skipBlanks);
    void ReadIdentifier(CNorqString& text);
    void ReadNumber(CNorqString& text);
    bool ReadString(CNorqString& text, int stopChar, const CNorqString& closer,
                    bool* stopped = nullptr);
    // Index of the first entry that the text at the position begins with
    // (moving past it), or -1.
    int MatchAny(const std::vector<CNorqString>& list);
    void SkipCommentsAndBlanks();
    void StepBackText(const CNorqString& text);

private:
    static void Split(const char* list, std::vector<CNorqString>& out);
    bool IsIdStart(int c) const;
    bool IsIdChar(int c) const;
    void UpdateLookahead();

    TokLexerReader m_reader;
    std::vector<CNorqString> m_lineComments, m_blockOpeners, m_blockClosers;
    std::vector<CNorqString> m_blockStart, m_blockEnd;
    std::vector<CNorqString> m_stringOpeners, m_stringClosers;
    std::vector<CNorqString> m_escapeLetters, m_escapeReplacements;
    CNorqString m_extraIdChars;
    char m_escapeChar = '\\';
    size_t m_lookahead = 2;
};

} // namespace QVB
