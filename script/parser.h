// The Corvel parser: a hand-written recursive-descent parser that turns the
// text of a script unit into a tree of TreeNode objects.
//
// Every node is bound to its interpreter operation when it is made, and
// calls of built-in global functions are resolved to their registrations,
// so running the tree needs no name lookups for them. The parser keeps its
// state (tokens, counters, the current source) itself; what it needs of the
// engine (built-in lookup, the parse cache, error reports) comes through
// ParserHost.
#pragma once

#include "script/lexer.h"
#include "script/syntax_report.h"
#include "script/tree_node.h"

#include <map>
#include <memory>
#include <utility>

namespace QVB {

class ParserHost {
public:
    virtual ~ParserHost() = default;
    // The built-in global function for a name and argument count, or null.
    virtual CorvelUserFn* FindUserFunction(const CNorqString& name, int32_t argumentCount) = 0;
    // The built-in registered as "first.second" (member-function map), or null.
    virtual CorvelUserFn* FindMemberFunction(int32_t firstKey, int32_t secondKey,
                                             int32_t argumentCount) = 0;
    // The built-in "script_obj" that object creations call.
    virtual CorvelUserFn* ScriptObjectFunction() = 0;
    // Reports a syntax error at the position (the parser's error position).
    virtual void ReportSyntaxError(const CNorqString& message, const CNorqString& scriptName,
                                   const CNorqString& text, int32_t position) = 0;
    // The default language mode of units without a "#mode(" line.
    virtual uint32_t DefaultLanguageMode() { return kModeLegacy; }
    virtual void SetLanguageMode(uint32_t word) { ApplyLanguageMode(word); }
    // The key atom of a unit's resolved name.
    virtual int32_t InternUnitName(const CNorqString& name) { return KeyToAtom(name); }
    // The parse cache: a unit's tree, or null; Store takes ownership.
    virtual TreeNode* CachedTree(const CNorqString&) { return nullptr; }
    virtual void StoreTree(const CNorqString&, TreeNode*) {}
    // The names of a unit's own include closure in run order, the unit last.
    virtual void IncludeClosure(const CNorqString& unit, std::vector<CNorqString>& names) {
        names.assign(1, unit);
    }
    // A breakpoint statement names a breakpoint in the script.
    virtual void RegisterBreakpoint(int32_t, const CNorqString&) {}
};

// A host for tools and tests: built-ins registered by name (any argument
// count), no parse cache, reports collected by a SyntaxErrorReporter.
class BasicParserHost : public ParserHost {
public:
    BasicParserHost();
    ~BasicParserHost() override;
    // Registers a stand-in built-in (its Run does nothing).
    void AddBuiltin(const char* name, int32_t argumentCount = -1);
    CorvelUserFn* FindUserFunction(const CNorqString& name, int32_t argumentCount) override;
    CorvelUserFn* FindMemberFunction(int32_t firstKey, int32_t secondKey,
                                     int32_t argumentCount) override;
    CorvelUserFn* ScriptObjectFunction() override { return m_scriptObj; }
    void ReportSyntaxError(const CNorqString& message, const CNorqString& scriptName,
                           const CNorqString& text, int32_t position) override;
    uint32_t DefaultLanguageMode() override { return defaultMode; }

    SyntaxErrorReporter reporter;
    uint32_t defaultMode = kModeLegacy;
    std::vector<CNorqString> messages; // every reported message, in order

private:
    std::vector<std::unique_ptr<CorvelUserFn>> m_owned;
    std::map<std::pair<int32_t, int32_t>, CorvelUserFn*> m_byKey; // (atom, count or -1)
    std::map<std::pair<int32_t, int32_t>, CorvelUserFn*> m_members;
    CorvelUserFn* m_scriptObj = nullptr;
};

class CorvelParser {
public:
    explicit CorvelParser(ParserHost* host);

    // Parses every unit of the source (includes first, the main unit last)
    // and returns the main unit's tree, or null.
    TreeNode* ParseScript(ScriptSource& source);
    // Makes the source current and reads its first token.
    void Begin(ScriptSource& source);
    // One unit (the grammar's program).
    TreeNode* ParseProgram();
    TreeNode* ParseBlock(bool unwrapSingle, bool noBraces);
    TreeNode* ParseStatement();
    TreeNode* ParseExpression();

    TreeNode* NewConstValueNode(const CVVal& value, int32_t position = -1);
    TreeNode* NewValueNode(const CVVal& value, int32_t position = -1);
    // Reports "Syntax error, expected: " + the token's display name when the
    // current token is not the code (and does not advance).
    bool Expect(int32_t code, TreeNode* node = nullptr);
    // Reports the message, deletes the node's subtree and returns an error
    // node at its position (or the current one).
    TreeNode* NewErrorNode(const CNorqString& message, TreeNode* node = nullptr);
    // Reports nesting past the limit, deletes the partial tree and ends the
    // parse; returns the error node.
    TreeNode* TooDeep(TreeNode* partial);
    // One more level of an operator or member chain; false past the limit.
    bool EnterTreeLevel();

    const Token& Current() const { return m_cur; }
    bool ParseOk() const { return m_parseOk; }
    int32_t ErrorPosition() const { return m_errorPosition; }
    int32_t OpenBraces() const { return m_openBraces; }
    int32_t CloseBraces() const { return m_closeBraces; }
    int32_t FunctionCount() const { return m_functionCount; }
    void ResetCounters() { m_openBraces = m_closeBraces = m_functionCount = 0; }

private:
    struct ReaderOptions {
        uint8_t skipSemicolons, skipNewlines, dollarIdentifiers, inKeyword;
    };
    ReaderOptions SaveOptions() const;
    void RestoreOptions(const ReaderOptions& o);

    void Next();
    void Report(const CNorqString& message);
    TreeNode* NewNode(NodeOp op, const char* name = nullptr);
    TreeNode* NewNamed(NodeOp op, int32_t key);
    TreeNode* Failed();
    bool IsLineEnd() const { return m_cur.code == '\n' || m_cur.code == ';'; }
    // Puts the reader right after the last token consumed, so the scanner
    // (or the template reader) goes on from there.
    void RewindToLastToken();

    TreeNode* ParseFunctionDefinition(bool keyword, bool allowName);
    TreeNode* FinishFunction(TreeNode* definition, bool named, uint32_t textStart);
    TreeNode* ParseParameterList();
    TreeNode* ParseMain(uint32_t textStart);
    TreeNode* ParseDeclaration();
    TreeNode* ParseFor();
    TreeNode* ParseTry();
    TreeNode* ParseBreakContinue(NodeOp op);
    TreeNode* ParseReturn();
    TreeNode* ParseExpressionListNode(NodeOp op, const char* name);
    TreeNode* ParseParenArguments(TreeNode* into);

    TreeNode* ParseAssignment();
    TreeNode* ParseConditional();
    TreeNode* ParseBinary(int level);
    TreeNode* ParseUnary();
    TreeNode* ParsePrimary();
    // The member chain after an operand: `.` members, and, after a value
    // (a call, a literal, a parenthesised expression, a member), calls of
    // the value `(args)` and indexes `[i]`.
    TreeNode* ParseMemberChain(TreeNode* object, bool value = false);
    TreeNode* ParseIdentifier();
    TreeNode* BuildPath(const CNorqString& text, uint32_t tokenStart, bool beforeCall);
    TreeNode* ParseCall(TreeNode* callee);
    TreeNode* ParseArgumentList();
    TreeNode* ParseStatementCall(TreeNode* callee);
    TreeNode* ParseNew();
    TreeNode* ParseObjectCreation(const CNorqString& className, uint32_t classStart,
                                  const char* objectName);
    TreeNode* MakeObjectCreation(const CNorqString& className, uint32_t classStart,
                                 const CNorqString& objectName);
    TreeNode* NewScriptObjectCall(int32_t classKey);
    TreeNode* ParseObjectLiteral();
    TreeNode* ParseArrayLiteral();
    TreeNode* ParseTextTemplate();
    TreeNode* ParseRegExp();
    TreeNode* ParseClassDeclaration();
    TreeNode* ClassError(const CNorqString& message);
    TreeNode* ParseClassMember(TreeNode* dataBlock, TreeNode* functions, int32_t classKey,
                               bool& done);

    ParserHost* m_host;
    ScriptSource* m_source = nullptr;
    CorvelLexer m_lexer;
    TokScanner m_scanner;
    Token m_cur;
    Token m_look;
    uint32_t m_lastEnd = 0; // end of the last token consumed
    int32_t m_errorPosition = -1;
    bool m_parseOk = true;
    int32_t m_letCount = 0;
    int32_t m_functionCount = 0;
    int32_t m_openBraces = 0;
    int32_t m_closeBraces = 0;
    int m_depth = 0;
    // Levels of the expression tree being built that operator and member
    // chains add (they are read by loops and right recursion, which m_depth
    // does not count), and the limit past which the parse fails.
    int32_t m_treeDepth = 0;
    int32_t m_treeLimit = 0;
    bool m_noIn = false; // reading a for head: "in" ends the first part
};

} // namespace QVB
