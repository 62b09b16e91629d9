// The Corvel token reader and the table-driven scanner.
#include "script/lexer.h"

#include "foundation/key_hash.h"
#include "foundation/log_file.h"

#include <cctype>
#include <cstring>
#include <string_view>

namespace QVB {

namespace {

// TokenDisplayName indexes this table with code + 127, so entry order must follow the token codes
// exactly: 'alert' is code -127 at index 0 and 'while' is code -38 at index 89. Inserting or
// moving one text shifts the names of all the codes after it without any compile error, as long as
// the count stays the same.
const char* const kDisplayNames[] = {
    // -127 .. -38
    "'alert'",
    "'&&'",
    "'='",
    "'{'",
    "'&'",
    "'&='",
    "'<<'",
    "'<<='",
    "'~'",
    "'|'",
    "'|='",
    "'>>'",
    "'>>='",
    "'>>>'",
    "'>>>='",
    "'^'",
    "'^='",
    "'break'",
    "'breakpoint'",
    "'case'",
    "'catch'",
    "'const'",
    "'continue'",
    "'debug'",
    "'default'",
    "'delete'",
    "'/='",
    "'do'",
    "'corvelversion'",
    "'echo'",
    "'echoBuffer'",
    "'else'",
    "'}'",
    "end of file",
    "'='",
    "error token",
    "'false'",
    "'finally'",
    "'for'",
    "'function'",
    "'functionexec'",
    "'>='",
    "'>'",
    "'>>'",
    "identifier",
    "'==='",
    "'if'",
    "'in'",
    "'#include'",
    "'Infinity'",
    "'instanceof'",
    "'<='",
    "'let'",
    "'<'",
    "'<<'",
    "'main'",
    "'.' (member op.)",
    "'-='",
    "'--'",
    "'%='",
    "'*='",
    "'NaN'",
    "'!='",
    "'new'",
    "'!'",
    "'!=='",
    "'null'",
    "Number",
    "'||'",
    "'+='",
    "'++'",
    "'return'",
    "'scriptexec'",
    "'coscriptexec'",
    "'*.' (session data)",
    "'**.' or _session()",
    "'startProfiling'",
    "'step'",
    "'~[' (store array concat)",
    "'stopProfiling'",
    "'String'",
    "'switch'",
    "'throw'",
    "'to'",
    "'true'",
    "'try'",
    "'typeof'",
    "'undefined'",
    "'var'",
    "'while'",
};
// -38 - (-127) + 1 = 90. A new token code has to extend this count, the table and the range test
// in TokenDisplayName together, or that function would read outside the array.
static_assert(sizeof(kDisplayNames) / sizeof(kDisplayNames[0]) == 90, "codes -127 to -38");

bool IsLetter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}
// The '$' sign is not included; a leading '$' is accepted separately in ReadToken, depending on
// the source's dollarIdentifiers flag.
bool IsIdentChar(int c) {
    return IsLetter(c) || IsDigit(c) || c == '_';
}
// The line feed is left out on purpose of the callers: SkipBlanks decides about it by a flag. The
// carriage return counts as blank, so a CR LF pair leaves one '\n' to be seen.
bool IsBlank(int c) {
    return c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

// The keyword code of an identifier key, or 0. Keywords are compared by
// their key hash, as every name in the system is.
int32_t KeywordCode(int32_t key, bool inKeyword) {
    // The case labels are hashes computed at compile time, so two keywords with the same key would
    // be rejected as duplicate labels. "print" shares the code of "alert", which means the parser
    // cannot tell them apart by code.
    switch (key) {
    case HashStringKey("alert"):
    case HashStringKey("print"):
        return Tok::Alert;
    case HashStringKey("break"):
        return Tok::Break;
    case HashStringKey("breakpoint"):
        return Tok::Breakpoint;
    case HashStringKey("case"):
        return Tok::Case;
    case HashStringKey("catch"):
        return Tok::Catch;
    case HashStringKey("const"):
        return Tok::Const;
    case HashStringKey("continue"):
        return Tok::Continue;
    case HashStringKey("debug"):
        return Tok::Debug;
    case HashStringKey("default"):
        return Tok::Default;
    case HashStringKey("delete"):
        return Tok::Delete;
    case HashStringKey("do"):
        return Tok::Do;
    case HashStringKey("corvelversion"):
        return Tok::CorvelVersion;
    case HashStringKey("echo"):
        return Tok::Echo;
    case HashStringKey("echoBuffer"):
        return Tok::EchoBuffer;
    case HashStringKey("else"):
        return Tok::Else;
    case HashStringKey("false"):
        return Tok::False;
    case HashStringKey("finally"):
        return Tok::Finally;
    case HashStringKey("for"):
        return Tok::For;
    case HashStringKey("function"):
        return Tok::Function;
    case HashStringKey("functionexec"):
        return Tok::FunctionExec;
    case HashStringKey("if"):
        return Tok::If;
    case HashStringKey("in"):
        // With inKeyword off, "in" leaves here at once with 0 and ReadIdentifier keeps it as a
        // plain identifier.
        return inKeyword ? Tok::In : 0;
    case HashStringKey("Infinity"):
        return Tok::Infinity;
    case HashStringKey("instanceof"):
        return Tok::Instanceof;
    case HashStringKey("let"):
        return Tok::Let;
    case HashStringKey("main"):
        return Tok::Main;
    case HashStringKey("NaN"):
        return Tok::NaN;
    case HashStringKey("new"):
        return Tok::New;
    case HashStringKey("null"):
        return Tok::Null;
    case HashStringKey("return"):
        return Tok::Return;
    case HashStringKey("scriptexec"):
        return Tok::ScriptExec;
    case HashStringKey("coscriptexec"):
        return Tok::CoScriptExec;
    case HashStringKey("startProfiling"):
        return Tok::StartProfiling;
    case HashStringKey("stopProfiling"):
        return Tok::StopProfiling;
    case HashStringKey("switch"):
        return Tok::Switch;
    case HashStringKey("throw"):
        return Tok::Throw;
    case HashStringKey("true"):
        return Tok::True;
    case HashStringKey("try"):
        return Tok::Try;
    case HashStringKey("typeof"):
        return Tok::Typeof;
    case HashStringKey("undefined"):
        return Tok::Undefined;
    case HashStringKey("var"):
        return Tok::Var;
    case HashStringKey("while"):
        return Tok::While;
    default:
        break;
    }
    // The legacy words, outside full ECMA mode.
    if (IsFullEcmaMode())
        return 0;
    // These words return the codes of their symbol forms, so a parser sees no difference between
    // "begin" and '{' or "and" and '&&'. They are reached in legacy mode and in plain ECMA mode,
    // since only full ECMA has bit 28 set; under full ECMA they are ordinary names.
    switch (key) {
    case HashStringKey("or"):
        return Tok::OrOr;
    case HashStringKey("and"):
        return Tok::AndAnd;
    case HashStringKey("not"):
        return Tok::Not;
    case HashStringKey("begin"):
        return Tok::LBrace;
    case HashStringKey("end"):
        return Tok::RBrace;
    case HashStringKey("to"):
        return Tok::To;
    case HashStringKey("step"):
        return Tok::Step;
    default:
        return 0;
    }
}

// Encodes one code point in one to three bytes, which is enough for its caller: four hex digits
// give at most 0xFFFF. For example 0xE9 becomes 0xC3 0xA9, and 0x20AC becomes 0xE2 0x82 0xAC.
void AppendUtf8(CNorqString& out, uint32_t cp) {
    if (cp == 0)
        return;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

// Codes from -127 to -38 have a fixed text; any other code is taken as a character that stands for
// itself, so the code of '+' gives a plus sign in single quotes.
CNorqString TokenDisplayName(int32_t code) {
    if (code >= -127 && code <= -38)
        return kDisplayNames[code + 127];
    CNorqString s("'");
    s.push_back(static_cast<char>(code));
    s.push_back('\'');
    return s;
}

// ---------------------------------------------------------------------
// Reading characters

int CorvelLexer::ReadChar() {
    // The end is sticky: the first read at or past the end of the text stores kEnd, and later
    // reads return 0 until someone sets the position again. Bytes go through unsigned char so that
    // values of 0x80 and above stay positive and cannot be confused with negative token codes.
    ScriptSource& s = *m_source;
    if (s.position == ScriptSource::kEnd || s.position >= s.text.size()) {
        s.position = ScriptSource::kEnd;
        return 0;
    }
    return static_cast<unsigned char>(s.text[s.position++]);
}

CNorqString CorvelLexer::CopyText(uint32_t position, uint32_t length) const {
    const CNorqString& t = m_source->text;
    // A position at or behind the end gives an empty string; testing it first matters because
    // substr throws for a start beyond the size. A length that reaches too far is merely cut.
    if (position >= t.size())
        return CNorqString();
    return CNorqString(t.substr(position, length));
}

bool CorvelLexer::IsOnlyBlanksBetween(uint32_t from, uint32_t to) const {
    // A line feed between the two positions makes the result false, as it is not a blank. An empty
    // or reversed range gives true, and an end past the text is pulled back to its size.
    const CNorqString& t = m_source->text;
    if (to > t.size())
        to = static_cast<uint32_t>(t.size());
    for (uint32_t i = from; i < to; ++i) {
        int c = static_cast<unsigned char>(t[i]);
        if (!IsBlank(c))
            return false;
    }
    return true;
}

void CorvelLexer::SkipBlanks() {
    ScriptSource& s = *m_source;
    if (s.position == ScriptSource::kEnd)
        return;
    const CNorqString& t = s.text;
    uint32_t p = s.position;
    // A UTF-8 byte order mark is stepped over once per call, before the blanks and at whatever
    // position the call starts, not just at the start of the text.
    if (p + 2 < t.size() && static_cast<unsigned char>(t[p]) == 0xEF &&
        static_cast<unsigned char>(t[p + 1]) == 0xBB &&
        static_cast<unsigned char>(t[p + 2]) == 0xBF)
        p += 3;
    while (p < t.size()) {
        int c = static_cast<unsigned char>(t[p]);
        // Line feeds and semicolons are skipped only while the source's flags say so. Otherwise
        // they stop the loop and come out of ReadOperator as tokens of their own character.
        if (IsBlank(c) || (c == '\n' && s.skipNewlines) || (c == ';' && s.skipSemicolons))
            ++p;
        else
            break;
    }
    s.position = p;
}

void CorvelLexer::SkipBlanksAndComments() {
    ScriptSource& s = *m_source;
    // Blanks and comments may alternate freely, so each skipped comment starts the round again;
    // the loop ends at the first character that belongs to neither, or at the end.
    for (;;) {
        SkipBlanks();
        if (s.position == ScriptSource::kEnd)
            return;
        const CNorqString& t = s.text;
        uint32_t p = s.position;
        if (p < t.size() && (t[p] == '#' || (t[p] == '/' && p + 1 < t.size() && t[p + 1] == '/'))) {
            // The line feed that closes the comment is consumed with it, so it gives no token of
            // its own even when skipNewlines is off. A comment on the last line runs to the end of
            // the text.
            size_t nl = t.find('\n', p);
            s.position = nl == std::string::npos ? static_cast<uint32_t>(t.size())
                                                 : static_cast<uint32_t>(nl + 1);
            continue;
        }
        if (p + 1 < t.size() && t[p] == '/' && t[p + 1] == '*') {
            size_t close = t.find("*/", p + 2);
            s.position = close == std::string::npos ? static_cast<uint32_t>(t.size())
                                                    : static_cast<uint32_t>(close + 2);
            continue;
        }
        return;
    }
}

// Looks at the next character without consuming anything: the position is put back even if blanks
// and comments were skipped to find it. The result is 0 when the position is kEnd.
int CorvelLexer::PeekChar(bool skipBlanks) {
    uint32_t saved = m_source->position;
    if (skipBlanks)
        SkipBlanksAndComments();
    int c = m_source->position == ScriptSource::kEnd ? 0 : At(m_source->position);
    m_source->position = saved;
    return c;
}

// ---------------------------------------------------------------------
// Tokens

void CorvelLexer::ReadToken(Token& token, bool keepSource) {
    ScriptSource& s = *m_source;
    token.text.clear();
    // -1 marks a token without a name key. Only ReadIdentifier replaces it, and only for short
    // texts, so the key of the previous token cannot leak into this one. token.value is not reset
    // and is meaningful only after a Number.
    token.key = -1;
    SkipBlanksAndComments();
    // Taken after the skipping, so the range from startPosition to endPosition covers the token
    // itself and no leading blanks.
    token.startPosition = s.position;
    if (s.position == ScriptSource::kEnd || s.position >= s.text.size()) {
        s.position = ScriptSource::kEnd;
        token.code = Tok::Eof;
        token.endPosition = s.position;
        // At the end the source text is emptied unless the caller asks to keep it. After that,
        // earlier positions no longer lead to any text, so a caller that wants to go back or copy
        // from it must pass keepSource.
        if (!keepSource)
            s.text.clear();
        return;
    }
    int c = At(s.position);
    // The order of the tests decides the kind: a '.' starts a number only if a digit follows, so
    // ".5" is a number while ".x" goes to ReadOperator and gives Tok::Dot.
    if (IsLetter(c) || c == '_' || (c == '$' && s.dollarIdentifiers)) {
        ReadIdentifier(token);
    } else if (IsDigit(c) || (c == '.' && IsDigit(At(s.position + 1)))) {
        ReadNumber(token);
    } else if (c == '"' || c == '\'') {
        // ReadString expects the position behind the opening quote, and gets the quote character
        // so that the other kind may appear unescaped inside the string.
        ++s.position;
        ReadString(token, static_cast<char>(c));
    } else {
        uint32_t start = s.position;
        token.code = ReadOperator(c);
        if (s.position != ScriptSource::kEnd && s.position > start)
            token.text = s.text.substr(start, s.position - start);
        else if (start < s.text.size())
            token.text = s.text.substr(start);
    }
    token.endPosition = s.position;
}

void CorvelLexer::ReadLookahead(Token& token) {
    // Reads a token and then rewinds, so the next ReadToken delivers the same one again. The
    // source text must be kept for that, hence the true, as a lookahead that hits the end would
    // otherwise empty it.
    uint32_t saved = m_source->position;
    ReadToken(token, true);
    uint32_t length = static_cast<uint32_t>(m_source->text.size());
    m_source->position = saved == ScriptSource::kEnd ? ScriptSource::kEnd : std::min(saved, length);
}

// An identifier here is a whole access path, not a single name: dots, "->", "::" and bracketed
// parts are taken into one token. "a.b[i+1].c" is thus one Identifier, and the expression in the
// brackets is left in its text.
void CorvelLexer::ReadIdentifier(Token& token) {
    ScriptSource& s = *m_source;
    const CNorqString& t = s.text;
    const uint32_t start = s.position;
    uint32_t p = start + 1;
    // "true" and "false" never take a dotted part (trueValue.x is three
    // tokens).
    const bool noDots = t.compare(start, 4, "true") == 0 || t.compare(start, 5, "false") == 0;
    for (;;) {
        int c = At(p);
        if (IsIdentChar(c)) {
            ++p;
        } else if (c == '.' && !noDots && (IsIdentChar(At(p + 1)) || At(p + 1) == '$')) {
            p += 1;
        } else if ((c == '-' && At(p + 1) == '>') || (c == ':' && At(p + 1) == ':')) {
            p += 2;
        } else if (c == '[') {
            // A bracketed operator ends the identifier before its "[".
            static const char* const kOps[] = {"[&]", "[|]", "[^]", "[~]", "[<<]", "[>>]", "[>>>]"};
            bool isOp = false;
            for (const char* op : kOps) {
                if (t.compare(p, std::strlen(op), op) == 0) {
                    isOp = true;
                    break;
                }
            }
            if (isOp)
                break;
            // Counts nested brackets so that "a[b[0]]" ends at the outer ']': depth goes 1, 2, 1,
            // 0. If the brackets never balance, the identifier takes the rest of the text.
            int depth = 0;
            while (p < t.size()) {
                char ch = t[p++];
                if (ch == '[')
                    ++depth;
                else if (ch == ']' && --depth == 0)
                    break;
            }
        } else {
            break;
        }
    }
    s.position = p;
    token.text = t.substr(start, p - start);
    token.code = Tok::Identifier;
    // Longer texts are not hashed: they keep key -1 and are never keywords. The longest keyword,
    // "startProfiling", has 14 characters and is well within the limit; a longer keyword than 19
    // would need this number raised.
    if (token.text.size() <= 19) {
        token.key = HashStringKey(token.text.c_str(), static_cast<uint32_t>(token.text.size()));
        // A keyword changes only the code; text and key stay filled in, so a parser can still use
        // the word as a name.
        if (int32_t kw = KeywordCode(token.key, s.inKeyword))
            token.code = kw;
    }
}

// Returns how many characters the literal took, or 0 if there is none. Whole numbers written
// without '.' or exponent are turned into integers when they fit 32 bits: "42" becomes an integer,
// while "42.0", "4e1" and "3000000000" stay doubles.
int ReadNumberLiteral(const char* text, CVVal& value) {
    const int used = value.ParseNumberPrefix(text);
    if (used <= 0)
        return 0;
    const std::string_view lit(text, static_cast<size_t>(used));
    const bool hex = lit.find_first_of("xX") != std::string_view::npos;
    // In a hex literal an 'e' is a digit, not an exponent, so the hex test has to come first;
    // otherwise 0x1E would be kept as a double.
    const bool fraction = !hex && lit.find_first_of(".eE") != std::string_view::npos;
    const double d = value.RawDouble();
    if (!fraction && CVVal::IsExactInt32(d))
        value.SetInt(static_cast<int32_t>(d));
    return used;
}

void CorvelLexer::ReadNumber(Token& token) {
    ScriptSource& s = *m_source;
    const int used = ReadNumberLiteral(s.text.c_str() + s.position, token.value);
    if (used <= 0) {
        // The offending character is consumed as a one-character Error token. If the position
        // stayed where it is, the next read would fail at the same place for ever.
        token.code = Tok::Error;
        token.text = s.text.substr(s.position, 1);
        ++s.position;
        return;
    }
    token.text = s.text.substr(s.position, static_cast<size_t>(used));
    s.position += static_cast<uint32_t>(used);
    token.code = Tok::Number;
}

void CorvelLexer::ReadString(Token& token, char quote) {
    ScriptSource& s = *m_source;
    const CNorqString& t = s.text;
    CNorqString& out = token.text;
    uint32_t p = s.position;
    // Appends the decoded characters to token.text, which ReadToken has emptied. A raw line feed
    // is an ordinary character here, so strings may span lines.
    for (;;) {
        if (p >= t.size()) {
            // Not closed before the end of the text.
            s.position = ScriptSource::kEnd;
            // The token then has code Eof rather than String, with the part read so far still in
            // its text.
            token.code = Tok::Eof;
            return;
        }
        char c = t[p++];
        if (c == quote)
            break;
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        // A backslash as the last character has nothing to escape; going round again runs into the
        // end test above and treats the string as not closed.
        if (p >= t.size())
            continue;
        char e = t[p++];
        switch (e) {
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case '"':
        case '\'':
        case '/':
        case '\\':
            out.push_back(e);
            break;
        case 'u': {
            uint32_t q = p;
            int n = 0;
            while (n < 4 && q < t.size() && IsIdentChar(static_cast<unsigned char>(t[q])) &&
                   t[q] != '_') {
                ++q;
                ++n;
            }
            if (n == 4) {
                bool hex = true;
                uint32_t cp = 0;
                for (uint32_t i = p; i < q; ++i) {
                    int h = static_cast<unsigned char>(t[i]);
                    if (!std::isxdigit(h)) {
                        hex = false;
                        break;
                    }
                    cp = cp * 16 +
                         static_cast<uint32_t>(IsDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
                }
                if (hex)
                    AppendUtf8(out, cp);
                else
                    out.append(t, p, 4);
                p = q;
            } else {
                // Fewer than four: dropped with the character that ended them.
                p = q < t.size() ? q + 1 : q;
            }
            break;
        }
        default:
            // Both the backslash and the unknown letter are left out of the string, and reading
            // goes on; only the log tells of it.
            Log() << "[CORVEL: "
                  << "Unrecognized escape char " << '\\' << e << " in stringconstant, skipping!]\n"
                  << LogFlushIfEnabled;
            break;
        }
    }
    s.position = p;
    token.code = Tok::String;
}

int32_t CorvelLexer::ReadOperator(int c) {
    ScriptSource& s = *m_source;
    ++s.position;
    // Consumes the next character only if it is the expected one, so a failed try leaves the
    // position for the next alternative. The size test stops it from matching past the end of the
    // text.
    auto next = [&](int expected) {
        if (At(s.position) == expected && s.position < s.text.size()) {
            ++s.position;
            return true;
        }
        return false;
    };
    // Each case tries the longer forms before falling back to the shorter: ">>>=" passes '>', '>',
    // '>' and '=' to give UshrAssign, while ">>5" stops after the second '>' and gives Shr.
    switch (c) {
    case '!':
        if (next('='))
            return next('=') ? Tok::StrictNotEqual : Tok::NotEqual;
        return Tok::Not;
    case '%':
        return next('=') ? Tok::ModAssign : '%';
    case '&':
        if (next('&'))
            return Tok::AndAnd;
        return next('=') ? Tok::AndAssign : Tok::BitAnd;
    case '*':
        if (next('='))
            return Tok::MulAssign;
        if (next('.'))
            return Tok::SessionData;
        if (next('*'))
            return Tok::SessionObject;
        return '*';
    case '+':
        if (next('+'))
            return Tok::Increment;
        return next('=') ? Tok::AddAssign : '+';
    case '-':
        if (next('-'))
            return Tok::Decrement;
        if (next('='))
            return Tok::SubAssign;
        // "->" has the same code as '.', so both mean member access to the parser.
        if (next('>'))
            return Tok::Dot;
        return '-';
    case '.':
        return Tok::Dot;
    case '/':
        return next('=') ? Tok::DivAssign : '/';
    case '<':
        if (next('='))
            return Tok::LessEqual;
        if (next('<'))
            return next('=') ? Tok::ShlAssign : Tok::Shl;
        return Tok::Less;
    case '=':
        if (next('='))
            return next('=') ? Tok::StrictEqual : Tok::Equal;
        return Tok::Assign;
    case '>':
        if (next('='))
            return Tok::GreaterEqual;
        if (next('>')) {
            if (next('>'))
                return next('=') ? Tok::UshrAssign : Tok::Ushr;
            return next('=') ? Tok::ShrAssign : Tok::Shr;
        }
        return Tok::Greater;
    case '^':
        return next('=') ? Tok::XorAssign : Tok::BitXor;
    case '{':
        return Tok::LBrace;
    case '}':
        return Tok::RBrace;
    case '|':
        if (next('='))
            return Tok::OrAssign;
        return next('|') ? Tok::OrOr : Tok::BitOr;
    case '~':
        return next('[') ? Tok::StoConcat : '~';
    case '[': {
        // Only looked at, not consumed: for an ordinary bracket such as "[1]" the default case
        // returns '[' and leaves the '1' for the next token.
        int inner = At(s.position);
        int32_t code = 0;
        switch (inner) {
        case '&':
            code = Tok::BitAnd;
            break;
        case '^':
            code = Tok::BitXor;
            break;
        case '|':
            code = Tok::BitOr;
            break;
        case '~':
            code = Tok::BitNotBracket;
            break;
        case '<':
        case '>':
            break;
        default:
            return '[';
        }
        ++s.position;
        if (code) {
            // Not closed: the inner character stands alone.
            return next(']') ? code : inner;
        }
        // The shift forms need all their characters: "[<<]", "[>>]" and "[>>>]". As soon as one is
        // missing the result is Tok::Eof, and the characters matched so far remain consumed.
        if (inner == '<')
            return next('<') && next(']') ? Tok::ShlBracket : Tok::Eof;
        if (!next('>'))
            return Tok::Eof;
        if (next(']'))
            return Tok::Shr;
        return next('>') && next(']') ? Tok::Ushr : Tok::Eof;
    }
    default:
        // Any other character is its own token code. Named tokens lie between -127 and -38, so
        // they cannot collide with these values from 0 to 255.
        return c;
    }
}

// ---------------------------------------------------------------------
// Table-driven scanner

void TokLexerReader::SetPosition(uint32_t position) {
    // A position past the end becomes the text length. Setting a position also brings the reader
    // back from the kEnd state, which TokScanner relies on when it rewinds after running out of
    // text.
    if (!m_source)
        return;
    uint32_t length = static_cast<uint32_t>(m_source->text.size());
    m_source->position = position > length ? length : position;
}

void TokLexerReader::StepBack() {
    // Undoes one ReadChar. It does nothing once the end state is reached, because the read that
    // returned 0 took no character.
    if (m_source && m_source->position != ScriptSource::kEnd && m_source->position > 0 &&
        m_source->position <= m_source->text.size())
        --m_source->position;
}

void TokScanner::Split(const char* list, std::vector<CNorqString>& out) {
    out.clear();
    CNorqString(list ? list : "").Split(',', out, false);
}

void TokScanner::SetEscapes(char escapeChar, const char* letters,
                            const std::vector<CNorqString>& replacements) {
    // Letters and replacements are paired by index, so both lists must keep the same order. A
    // letter without a partner is replaced by nothing.
    m_escapeChar = escapeChar;
    Split(letters, m_escapeLetters);
    m_escapeReplacements = replacements;
    UpdateLookahead();
}

void TokScanner::SetDefaultConfiguration() {
    // Openers and closers are matched up by their place in the lists: '{' goes with '}' and
    // "begin" with "end", just as each quote closes with itself.
    SetLineComments("#,//");
    SetBlockComments("/*", "*/");
    SetBlocks("{,begin", "},end");
    SetExtraIdentifierChars("_");
    SetStrings("\",'", "\",'");
    SetEscapes('\\', "r,n,t,f,',\",\\", {"\r", "\n", "\t", "\f", "'", "\"", "\\"});
}

void TokScanner::UpdateLookahead() {
    // The length of the longest configured delimiter, at least 1 even with empty lists; with the
    // default lists that is "begin", so 5. It has to be worked out again whenever one of these
    // lists changes.
    size_t longest = 1;
    for (const auto* list : {&m_lineComments, &m_blockOpeners, &m_blockClosers, &m_blockStart,
                             &m_blockEnd, &m_stringOpeners, &m_stringClosers})
        for (const CNorqString& s : *list)
            longest = std::max(longest, s.size());
    m_lookahead = longest;
}

bool TokScanner::IsIdStart(int c) const {
    return IsLetter(c) || (c && m_extraIdChars.find(static_cast<char>(c)) != std::string::npos);
}

bool TokScanner::IsIdChar(int c) const {
    return IsIdStart(c) || IsDigit(c);
}

int TokScanner::MatchAny(const std::vector<CNorqString>& list) {
    // The first entry in list order wins, not the longest, so an entry that is the beginning of
    // another must stand behind it. A match is consumed; without one the position stays and the
    // result is -1.
    uint32_t pos = m_reader.GetPosition();
    for (size_t i = 0; i < list.size(); ++i) {
        const CNorqString& entry = list[i];
        // An empty entry would match everywhere without moving the position, and a caller looping
        // on matches would not get ahead.
        if (entry.empty())
            continue;
        if (m_reader.CopyText(pos, static_cast<uint32_t>(entry.size())) == entry) {
            m_reader.SetPosition(pos + static_cast<uint32_t>(entry.size()));
            return static_cast<int>(i);
        }
    }
    return -1;
}

void TokScanner::SkipCommentsAndBlanks() {
    for (;;) {
        m_reader.SkipBlanks();
        if (m_reader.AtEnd())
            return;
        if (MatchAny(m_lineComments) >= 0) {
            int c;
            while ((c = m_reader.ReadChar()) != 0 && c != '\n') {
            }
            continue;
        }
        int opener = MatchAny(m_blockOpeners);
        if (opener >= 0) {
            const CNorqString closer = static_cast<size_t>(opener) < m_blockClosers.size()
                                           ? m_blockClosers[opener]
                                           : CNorqString("*/");
            while (!m_reader.AtEnd() && MatchAny({closer}) < 0) {
                if (!m_reader.ReadChar())
                    break;
            }
            continue;
        }
        return;
    }
}

void TokScanner::StepBackText(const CNorqString& text) {
    // Gives a token's text back to the reader by its length, so it fits only texts that are
    // exactly as long as what was read, not strings whose escapes were replaced. At the end state
    // nothing happens.
    uint32_t pos = m_reader.GetPosition();
    if (pos == ScriptSource::kEnd)
        return;
    m_reader.SetPosition(pos >= text.size() ? pos - static_cast<uint32_t>(text.size()) : 0);
}

void TokScanner::ReadIdentifier(CNorqString& text) {
    // The caller has already put the first character into text. Unlike the CorvelLexer method,
    // this one knows no dots or brackets, so "a.b" gives three tokens.
    for (;;) {
        int c = m_reader.ReadChar();
        if (!c)
            return;
        if (!IsIdChar(c)) {
            m_reader.StepBack();
            return;
        }
        text.push_back(static_cast<char>(c));
    }
}

void TokScanner::ReadNumber(CNorqString& text) {
    bool dot = false, hex = false, exponent = false, sign = false;
    for (;;) {
        int c = m_reader.ReadChar();
        if (!c)
            return;
        bool take = false;
        if (IsDigit(c)) {
            take = true;
        } else if (c == '.' && !dot) {
            // Order matters in this chain: an 'x' is accepted only as the second character, as in
            // "0x1F", and the hex digits are tried before the exponent so that 'e' in a hex number
            // is a digit. In "1e-5" the 'e' sets exponent, which in turn lets the '-' in.
            dot = take = true;
        } else if ((c == 'x' || c == 'X') && text.size() == 1 && !hex) {
            hex = take = true;
        } else if (hex && std::strchr("abcedefABCDEF", c)) {
            take = true;
        } else if ((c == 'e' || c == 'E') && !hex && !exponent) {
            exponent = take = true;
        } else if ((c == '+' || c == '-') && exponent && !sign) {
            sign = take = true;
        }
        if (!take) {
            m_reader.StepBack();
            return;
        }
        text.push_back(static_cast<char>(c));
    }
}

bool TokScanner::ReadString(CNorqString& text, int stopChar, const CNorqString& closer,
                            bool* stopped) {
    if (stopped)
        *stopped = false;
    // Remembered so that a string without an end can be undone: the position returns to here and
    // the result is false, although text keeps what was collected.
    const uint32_t start = m_reader.GetPosition();
    if (!stopChar && closer.empty())
        return false;
    for (;;) {
        int c = m_reader.ReadChar();
        if (!c) {
            m_reader.SetPosition(start);
            return false;
        }
        // The stop character is consumed but not added to text, and stopped tells the caller that
        // it ended the read rather than the closer.
        if (stopChar && c == stopChar) {
            if (stopped)
                *stopped = true;
            return true;
        }
        if (c == m_escapeChar) {
            int e = m_reader.ReadChar();
            bool replaced = false;
            for (size_t i = 0; e && i < m_escapeLetters.size(); ++i) {
                if (m_escapeLetters[i].size() == 1 &&
                    m_escapeLetters[i][0] == static_cast<char>(e)) {
                    text.append(i < m_escapeReplacements.size() ? m_escapeReplacements[i]
                                                                : CNorqString());
                    replaced = true;
                    break;
                }
            }
            if (!replaced) {
                // An unknown escape is not dropped as in CorvelLexer: the escape character stays
                // in the text, and the one behind it is given back and read in the normal way in
                // the next round.
                text.push_back(static_cast<char>(c));
                if (e)
                    m_reader.StepBack();
            }
        } else {
            text.push_back(static_cast<char>(c));
        }
        // The closer may have several characters, so it is recognised at the tail of the collected
        // text and then cut off again.
        if (!closer.empty() && text.size() >= closer.size() &&
            text.compare(text.size() - closer.size(), closer.size(), closer) == 0) {
            text.resize(text.size() - closer.size());
            return true;
        }
    }
}

int TokScanner::NextToken(CNorqString& text, bool skipBlanks) {
    text.clear();
    if (skipBlanks)
        SkipCommentsAndBlanks();
    const uint32_t start = m_reader.GetPosition();
    int c = m_reader.ReadChar();
    if (!c)
        return kEnd;
    if (IsIdStart(c)) {
        text.push_back(static_cast<char>(c));
        ReadIdentifier(text);
        // A word that begins with one of the extra characters is read in full but reported as
        // kOther: "_x1" is kOther, "x_1" is kIdentifier.
        return IsLetter(c) ? kIdentifier : kOther;
    }
    if (IsDigit(c) || (c == '.' && IsDigit(m_reader.CopyText(m_reader.GetPosition(), 1)[0]))) {
        text.push_back(static_cast<char>(c));
        ReadNumber(text);
        return kNumber;
    }
    // The first character is given back because an opener may be longer than one character and
    // MatchAny has to compare it from its start.
    m_reader.SetPosition(start);
    int opener = MatchAny(m_stringOpeners);
    if (opener >= 0) {
        const CNorqString closer = static_cast<size_t>(opener) < m_stringClosers.size()
                                       ? m_stringClosers[opener]
                                       : m_stringOpeners[opener];
        if (ReadString(text, 0, closer))
            return kString;
        // Unterminated: the quote alone.
        m_reader.SetPosition(start);
        c = m_reader.ReadChar();
    } else {
        m_reader.ReadChar();
    }
    // Everything left over comes out one character at a time, so "==" gives two kOther tokens and
    // joining them is up to the caller. The assignment also discards the partial text of an
    // unterminated string.
    text.assign(1, static_cast<char>(c));
    return kOther;
}

} // namespace QVB
