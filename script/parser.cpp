// The Corvel parser.
#include "script/parser.h"

#include "foundation/key_hash.h"
#include "foundation/nesting_limit.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace QVB {

namespace {

// Deeper nesting than this is refused, so that hostile or broken texts
// cannot exhaust the stack of the parsing thread.
constexpr int kMaxDepth = 256;

// True for a token that is more than one plain name. Both "::" and "->" need their two characters,
// so a lone ":" or "-" does not count: `a.b`, `a[1]` and `A::m` are paths, `a` is not. Callers use
// it to keep paths out of places where one name must stand, such as labels, declared variables and
// `ClassName objectName`.
bool IsNamePathChar(const CNorqString& text) {
    return text.find_first_of(".[") != std::string::npos || text.find("::") != std::string::npos ||
           text.find("->") != std::string::npos;
}

// String tokens are excluded because their text may begin with a letter too. Keywords pass, so a
// function or an object literal's key may be called like a keyword, as in `{if: 1}`.
bool IsWordToken(const Token& t) {
    // Identifiers and keywords: tokens whose text is a name.
    return !t.text.empty() &&
           (std::isalpha(static_cast<unsigned char>(t.text[0])) || t.text[0] == '_' ||
            t.text[0] == '$') &&
           t.code != Tok::String && t.code != Tok::Number;
}

// A function object whose Run does nothing. It lets the parser bind call nodes to built-ins, and
// so build the same kinds of nodes, when no executer is there to run them.
class StandInBuiltin final : public CorvelUserFn {
public:
    StandInBuiltin(const char* name, int32_t argCount)
        : CorvelUserFn(name, true, argCount, false) {}
    void Run(CCorvelExecuter*, TreeNode*) override {}
};

} // namespace

// ---------------------------------------------------------------------
// BasicParserHost

BasicParserHost::BasicParserHost() {
    AddBuiltin("script_obj");
    // Must directly follow the AddBuiltin call, since it takes whatever function was appended
    // last.
    m_scriptObj = m_owned.back().get();
}

BasicParserHost::~BasicParserHost() = default;

// Registers a function under its full name and argument count. A dotted name is entered a second
// time under the pair before and after its first dot, which is the form FindMemberFunction asks
// for: "Object.fromDatabase" is found as (Object, fromDatabase). The maps hold plain pointers,
// while m_owned owns the functions through unique_ptr, so growth of m_owned does not move them.
void BasicParserHost::AddBuiltin(const char* name, int32_t argumentCount) {
    m_owned.push_back(std::make_unique<StandInBuiltin>(name, argumentCount));
    CorvelUserFn* fn = m_owned.back().get();
    const char* dot = std::strchr(name, '.');
    if (dot) {
        int32_t first = KeyToAtom(name, static_cast<int32_t>(dot - name));
        m_members[{first, KeyToAtom(dot + 1)}] = fn;
    }
    // A second registration with the same name and count replaces the first one here, although the
    // earlier function stays owned.
    m_byKey[{KeyToAtom(name), argumentCount}] = fn;
}

// An entry for the exact argument count wins over one registered with -1, which serves any count.
// A null answer is no error: ParseCall and ParseStatementCall then build an ordinary Call node
// that is resolved by name at run time.
CorvelUserFn* BasicParserHost::FindUserFunction(const CNorqString& name, int32_t argumentCount) {
    // The maps are filled with KeyToAtom and searched with HashStringKey, so the lookup depends on
    // both giving the same number for the same name.
    int32_t atom = HashStringKey(name);
    auto it = m_byKey.find({atom, argumentCount});
    if (it == m_byKey.end())
        it = m_byKey.find({atom, -1});
    return it == m_byKey.end() ? nullptr : it->second;
}

// The argument count is ignored here: a member built-in matches on its two names alone.
CorvelUserFn* BasicParserHost::FindMemberFunction(int32_t firstKey, int32_t secondKey, int32_t) {
    auto it = m_members.find({firstKey, secondKey});
    return it == m_members.end() ? nullptr : it->second;
}

// Keeps the bare message in the list and hands the full position data to the reporter. Nothing is
// thrown, so the parser carries on after an error.
void BasicParserHost::ReportSyntaxError(const CNorqString& message, const CNorqString& scriptName,
                                        const CNorqString& text, int32_t position) {
    messages.push_back(message);
    reporter.Report(scriptName, text, position, message);
}

// ---------------------------------------------------------------------
// Parser state

CorvelParser::CorvelParser(ParserHost* host) : m_host(host) {}

// The four switches decide how the reader treats the next characters, so a change affects tokens
// read afterwards and not the one already in m_cur. The parse methods use this on purpose: they
// change a switch, call Next, and restore the switches while still looking at a token read under
// the changed ones.
CorvelParser::ReaderOptions CorvelParser::SaveOptions() const {
    return {m_source->skipSemicolons, m_source->skipNewlines, m_source->dollarIdentifiers,
            m_source->inKeyword};
}

void CorvelParser::RestoreOptions(const ReaderOptions& o) {
    m_source->skipSemicolons = o.skipSemicolons;
    m_source->skipNewlines = o.skipNewlines;
    m_source->dollarIdentifiers = o.dollarIdentifiers;
    m_source->inKeyword = o.inKeyword;
}

// Moves on by one token. Braces are counted when they are left, not when they are read, so a token
// dropped by RewindToLastToken or seen by a lookahead is not counted. The end of the token being
// left goes to m_lastEnd before m_cur is overwritten; the checks for blanks between two tokens and
// the text range of functions rely on it.
void CorvelParser::Next() {
    if (m_cur.code == Tok::LBrace)
        ++m_openBraces;
    else if (m_cur.code == Tok::RBrace)
        ++m_closeBraces;
    m_lastEnd = m_cur.endPosition;
    m_lexer.ReadToken(m_cur, true);
    // The reader now stands behind the new token, and this is the position that errors and newly
    // made nodes get.
    m_errorPosition = static_cast<int32_t>(m_source->position);
}

// Gives the token in m_cur back, so that the character scanner can continue right behind the last
// consumed token. The parser reads one token ahead; without this step the scanner would miss that
// token, for example the word after a method's closing brace in a class.
void CorvelParser::RewindToLastToken() {
    m_source->position = m_lastEnd;
    m_cur = Token();
    m_cur.code = 0;
    m_cur.endPosition = m_lastEnd;
}

// Attaches both readers to one source, so they share its position and can take turns. The end
// position is set before the first Next, because Next copies it to m_lastEnd. That first token
// stays uncounted until it is left, which is why ParseProgram can still zero the brace counters
// afterwards.
void CorvelParser::Begin(ScriptSource& source) {
    m_source = &source;
    m_lexer.Attach(&source);
    m_scanner.Attach(&source);
    m_parseOk = true;
    m_depth = 0;
    m_treeDepth = 0;
    m_treeLimit = nesting::Limit();
    m_cur = Token();
    m_cur.code = 0;
    m_cur.endPosition = source.position;
    Next();
}

// Marks the parse as failed but does not stop it. Callers must return some node and make progress
// themselves.
void CorvelParser::Report(const CNorqString& message) {
    m_parseOk = false;
    m_host->ReportSyntaxError(message, m_source->currentName, m_source->text, m_errorPosition);
}

TreeNode* CorvelParser::NewNode(NodeOp op, const char* name) {
    return new TreeNode(op, name ? KeyToAtom(name) : 0, m_errorPosition);
}

TreeNode* CorvelParser::NewNamed(NodeOp op, int32_t key) {
    return new TreeNode(op, key, m_errorPosition);
}

// Stands for an expression or statement that could not be read. It reports nothing by itself: the
// caller does so, or ParseStatement does when it finds this node as a whole expression.
TreeNode* CorvelParser::Failed() {
    TreeNode* node = new TreeNode(NodeOp::Failed, 0, m_errorPosition);
    node->AddFlags(kNodeFixedResult);
    return node;
}

TreeNode* CorvelParser::NewConstValueNode(const CVVal& value, int32_t position) {
    return new Node_ConstValue(value, position < 0 ? m_errorPosition : position);
}

TreeNode* CorvelParser::NewValueNode(const CVVal& value, int32_t position) {
    return new Node_Value(value, position < 0 ? m_errorPosition : position);
}

// Consumes the token only when it matches. On a mismatch the token stays for the caller, so loops
// must not count on Expect for their progress. A node that is passed in takes its name from the
// current token before the check, and so gets it even when the check fails.
bool CorvelParser::Expect(int32_t code, TreeNode* node) {
    if (node && !m_cur.text.empty())
        node->SetNameKey(KeyToAtom(m_cur.text));
    if (m_cur.code == code) {
        Next();
        return true;
    }
    Report("Syntax error, expected: " + TokenDisplayName(code));
    return false;
}

// Takes over the node it is given: it is deleted and its position passes to the error node. The
// position must therefore be read before the delete. The caller must not touch the node
// afterwards.
TreeNode* CorvelParser::NewErrorNode(const CNorqString& message, TreeNode* node) {
    Report(message);
    int32_t position = node ? node->GetPosition() : m_errorPosition;
    delete node;
    return new TreeNode(NodeOp::Error, 0, position);
}

// Ends the parse after too deep nesting. Setting the reader to the end and the current token to
// Eof makes the loops of the callers further up stop instead of descending into the rest of the
// text. The partial tree is deleted through NewErrorNode.
TreeNode* CorvelParser::TooDeep(TreeNode* partial) {
    TreeNode* error = NewErrorNode("Syntax error, nesting too deep", partial);
    m_source->position = ScriptSource::kEnd;
    m_cur.code = Tok::Eof;
    return error;
}

// Counts the depth of the tree, whereas m_depth counts the recursion of blocks, statements and
// unary expressions. Both are needed: `a + b + c` is built in a loop without recursion, yet each
// operator puts the tree one level deeper. A refusal takes its own increment back, so callers give
// back just the levels that were granted.
bool CorvelParser::EnterTreeLevel() {
    if (++m_treeDepth <= m_treeLimit && !nesting::StackLow())
        return true;
    --m_treeDepth;
    return false;
}

// ---------------------------------------------------------------------
// Units and programs

namespace {
// The mode a "#mode(" line at the text start or after a line feed selects.
bool ModeLine(const CNorqString& text, uint32_t& mode) {
    // Goes from line start to line start and stops at the first mode line. A text that ends in a
    // line feed leaves `at` equal to the length, which compare still accepts; the find after it
    // then ends the loop. Without a mode line `mode` keeps the default the caller put there.
    size_t at = 0;
    for (;;) {
        if (text.compare(at, 6, "#mode(") == 0) {
            const char* p = text.c_str() + at + 6;
            // The names are compared as prefixes and without regard to case. Anything else after
            // "#mode(" selects the legacy mode, so a misspelt name does not fall back to the
            // host's default.
            if (strncasecmp(p, "full-ecma", 9) == 0)
                mode = kModeFullEcma;
            else if (strncasecmp(p, "ecma", 4) == 0)
                mode = kModeEcma;
            else
                mode = kModeLegacy;
            return true;
        }
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            return false;
        at = nl + 1;
    }
}
} // namespace

// Parses the units in the order of unitNames and returns the tree of the last one, the main unit.
// A unit the host has cached is not parsed again but still counts as part of the run.
TreeNode* CorvelParser::ParseScript(ScriptSource& source) {
    m_source = &source;
    m_parseOk = true;
    // A source without a unit list is treated as a run of one unit made of its current name and
    // text.
    if (source.unitNames.empty()) {
        source.unitNames.push_back(source.currentName);
        source.units[source.currentName] = source.text;
    }
    const CNorqString mainName = source.unitNames.back();
    const int32_t mainKey = m_host->InternUnitName(mainName);
    std::vector<CNorqString> runNames;
    TreeNode* mainTree = nullptr;
    bool ok = true;
    for (size_t i = 0; i < source.unitNames.size(); ++i) {
        const CNorqString unit = source.unitNames[i];
        const bool last = i + 1 == source.unitNames.size();
        TreeNode* tree = m_host->CachedTree(unit);
        if (!tree) {
            source.currentName = unit;
            source.SetText(source.units[unit]);
            // The previous unit's parse may have left the reader's switches changed, so each unit
            // starts from the same settings.
            source.skipSemicolons = source.skipNewlines = source.dollarIdentifiers = 1;
            source.inKeyword = 0;
            // Each unit starts from the host's default mode again, so a mode line holds for its
            // own unit alone. The mode must be set before the parse starts, since ParseProgram and
            // the methods below it branch on it.
            uint32_t mode = m_host->DefaultLanguageMode();
            ModeLine(source.text, mode);
            m_host->SetLanguageMode(mode);
            // Begin sets m_parseOk to true, so an earlier unit's failure is put back here.
            // Together with `ok` this makes one broken unit fail the whole run, while the units
            // after it are still parsed and their errors reported. Cached units leave the result
            // as it is.
            bool okBefore = m_parseOk;
            Begin(source);
            m_parseOk = okBefore && m_parseOk;
            tree = ParseProgram();
            ok = ok && m_parseOk;
            if (!tree)
                continue;
            m_host->StoreTree(unit, tree);
            // An included unit gets the names of its include closure as first child. The main unit
            // is left out here because its first child is filled below. An error tree has no
            // children and so nothing to replace.
            if (!last && tree->ChildCount() > 0) {
                std::vector<CNorqString> closure;
                m_host->IncludeClosure(unit, closure);
                TreeNode* list = new TreeNode(NodeOp::IdList, 0, -1);
                for (const CNorqString& name : closure)
                    list->AppendChild(new Node_Value(CVVal(name), -1));
                tree->ReplaceChild(1, list);
            }
        }
        runNames.push_back(unit);
        if (last)
            mainTree = tree;
    }
    m_parseOk = ok;
    // When the main unit failed with an error node there is no first child to replace, and the
    // node is returned as it is.
    if (!mainTree || mainTree->ChildCount() == 0)
        return mainTree;
    // The main tree's first child names every unit of the run, in order.
    TreeNode* names = new TreeNode(NodeOp::IdList, 0, -1);
    for (const CNorqString& unit : runNames)
        names->AppendChild(new Node_Value(CVVal(unit), -1));
    names->SetScriptKey(mainKey);
    mainTree->ReplaceChild(1, names);
    return mainTree;
}

// The root has three children with fixed places: 1 the unit names, 2 the main function, 3 the
// block of the top-level items. The first two start as placeholders, so the places hold even for a
// text without main: child 2 is then the Failed node.
TreeNode* CorvelParser::ParseProgram() {
    TreeNode* root = NewNode(NodeOp::Program, "program");
    root->AddFlags(kNodeFixedResult);
    root->AppendChild(new TreeNode(NodeOp::IdList, 0, m_errorPosition));
    root->AppendChild(Failed());
    TreeNode* block = root->AppendChild(new Node_Block(KeyToAtom("block"), m_errorPosition));
    m_functionCount = m_openBraces = m_closeBraces = 0;

    TreeNode* hoist = nullptr;
    // In full ECMA mode function definitions are collected in this node while it is on top of the
    // stack. It is later put at the front of the block, so functions are defined before the other
    // items run and may be used above their definition.
    if (IsFullEcmaMode()) {
        hoist = new Node_BlockInit(m_errorPosition);
        m_source->nodeStack.push_back(hoist);
    }
    bool hasMain = false;
    // A surplus closing brace ends the loop. It is consumed after the loop and counted by Next, so
    // that `a }` ends with 0 opening and 1 closing brace and gives the bracket error below.
    while (m_cur.code != Tok::RBrace) {
        if (IsLineEnd()) {
            Next();
            continue;
        }
        if (m_cur.code == Tok::Eof)
            break;
        // Remembered to see at the end of the round whether the item consumed anything; see the
        // check that closes the loop.
        const uint32_t before = m_source->position;
        const uint32_t start = m_cur.startPosition;
        TreeNode* item = nullptr;
        if (m_cur.code == Tok::LBrace) {
            // In legacy mode the first bare block is the main function. It gets the usual three
            // parts of a definition, with name key 0 and an empty parameter list. A later bare
            // block, or one in another mode, is an ordinary item of the program.
            if (IsLegacyMode() && !hasMain) {
                TreeNode* def = NewNode(NodeOp::FunctionDefinition);
                TreeNode* body = ParseBlock(false, false);
                def->AppendChild(new TreeNode(NodeOp::Identifier, 0, def->GetPosition()));
                def->AppendChild(new TreeNode(NodeOp::IdList, 0, def->GetPosition()))
                    ->AddFlags(kNodeFixedResult);
                def->AppendChild(body);
                ++m_functionCount;
                root->ReplaceChild(2, def);
                hasMain = true;
            } else {
                item = ParseBlock(false, false);
                item->AddFlags(kNodeResultUnused);
            }
        } else if (m_cur.code == Tok::Main ||
                   (m_cur.code == Tok::Function &&
                    (m_lexer.ReadLookahead(m_look), m_look.code == Tok::Main))) {
            // The lookahead left m_cur on `function`, while ParseMain expects to start on `main`.
            if (m_cur.code == Tok::Function)
                Next();
            TreeNode* def = ParseMain(start);
            // The second main has been parsed in full before it is dropped, so its tokens are
            // consumed and the loop goes on behind it.
            if (hasMain) {
                delete def;
                Report("syntax error: second main block in " + m_source->currentName);
            } else {
                root->ReplaceChild(2, def);
                hasMain = true;
            }
        } else if (m_cur.code == Tok::Function) {
            TreeNode* def = ParseFunctionDefinition(true, true);
            // An anonymous function standing alone: its value is not used.
            if (def->RuntimeType() == NodeClass::Function)
                def->AddFlags(kNodeResultUnused);
            // With a collecting node on the stack the definition goes there and `item` stays null.
            // Otherwise it is placed among the other items in text order, wrapped in a
            // Node_ExecMute.
            if (!m_source->nodeStack.empty()) {
                m_source->nodeStack.back()->AppendChild(def);
            } else {
                item = new Node_ExecMute(def->GetPosition());
                item->AppendChild(def);
            }
        } else if (m_cur.code == Tok::Identifier &&
                   (m_cur.text == "class" || m_cur.text == "object")) {
            item = ParseClassDeclaration();
        } else if (m_cur.code == Tok::Identifier && IsLegacyMode()) {
            // In legacy mode a top-level item that begins with a name is a function definition
            // without the keyword, as in `name(a) { ... }`. Expression statements that begin with
            // a name are thus read inside blocks and not here.
            TreeNode* def = ParseFunctionDefinition(false, true);
            item = new Node_ExecMute(def->GetPosition());
            item->AppendChild(def);
        } else {
            item = ParseStatement();
        }
        if (item)
            block->AppendChild(item);
        if (m_source->position == before && m_cur.code != Tok::Eof && m_cur.code != Tok::RBrace)
            Next(); // never stand still on a token nothing consumed
    }
    if (hoist) {
        m_source->nodeStack.pop_back();
        // A node that collected nothing is deleted, so blocks without functions carry no extra
        // child.
        if (hoist->ChildCount())
            block->PrependChild(hoist);
        else
            delete hoist;
    }
    root->SetScriptKey(m_host->InternUnitName(m_source->currentName));
    if (m_cur.code == Tok::RBrace)
        Next();
    // The counters cover the unit since ParseProgram started. On a difference the whole tree is
    // thrown away: NewErrorNode deletes the root, and an Error node without children is returned.
    if (m_openBraces != m_closeBraces) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "Bracket/block error: %d x {   but   %d x }", m_openBraces,
                      m_closeBraces);
        // At the end of the text there may be no usable position. The message then points at the
        // last item, or at 1 when there is none.
        if (m_errorPosition < 0) {
            TreeNode* lastItem = block->LastChild();
            m_errorPosition =
                lastItem && lastItem->GetPosition() >= 0 ? lastItem->GetPosition() : 1;
        }
        TreeNode* error = NewErrorNode(buf, root);
        error->SetScriptKey(m_host->InternUnitName(m_source->currentName));
        return error;
    }
    return root;
}

// Called with m_cur on `main`. The parameter list may be left out, in which case an empty one
// takes its place, so that the definition has the same three children as in
// ParseFunctionDefinition: name, parameters, body.
TreeNode* CorvelParser::ParseMain(uint32_t textStart) {
    (void)textStart;
    TreeNode* def = NewNode(NodeOp::FunctionDefinition, "main");
    Next(); // main
    def->AppendChild(NewNode(NodeOp::Identifier, "main"));
    if (m_cur.code == '(') {
        def->AppendChild(ParseParameterList());
    } else {
        def->AppendChild(NewNode(NodeOp::IdList))->AddFlags(kNodeFixedResult);
    }
    def->AppendChild(ParseBlock(false, false));
    ++m_functionCount;
    return def;
}

// ---------------------------------------------------------------------
// Blocks and statements

TreeNode* CorvelParser::ParseBlock(bool unwrapSingle, bool noBraces) {
    // Reads a braced block, or a single statement in place of one. With unwrapSingle a block
    // holding one statement is replaced by that statement, which loop and if bodies use. With
    // noBraces the opening brace is optional and the closing one is consumed outside legacy mode
    // only.
    if (++m_depth > kMaxDepth) {
        --m_depth;
        return TooDeep(nullptr);
    }
    Node_Block* block = new Node_Block(KeyToAtom("block"), m_errorPosition);
    // `let` declarations are counted per block. The outer count is set aside and restored at the
    // end, so an inner block's declarations are not charged to the block around it.
    const int32_t outerLets = m_letCount;
    m_letCount = 0;
    bool braced = true;
    if (noBraces) {
        // A closing brace or the end of the text is sent to Expect as well. It reports the missing
        // opening brace there, instead of ParseStatement complaining about a wrong statement; the
        // loop below then stops at once.
        if (m_cur.code == Tok::LBrace)
            Next();
    } else if (m_cur.code == Tok::LBrace || m_cur.code == Tok::RBrace || m_cur.code == Tok::Eof) {
        Expect(Tok::LBrace);
    } else {
        braced = false;
        block->AppendChild(ParseStatement());
        if (IsLineEnd())
            Next();
    }
    if (braced) {
        TreeNode* hoist = nullptr;
        if (IsFullEcmaMode()) {
            hoist = new Node_BlockInit(m_errorPosition);
            m_source->nodeStack.push_back(hoist);
        }
        for (;;) {
            if (IsLineEnd()) {
                Next();
                continue;
            }
            if (m_cur.code == Tok::RBrace || m_cur.code == Tok::Eof || m_cur.code == Tok::Error)
                break;
            const uint32_t before = m_source->position;
            if (m_cur.code == Tok::LBrace) {
                TreeNode* inner = ParseBlock(false, false);
                inner->AddFlags(kNodeResultUnused);
                block->AppendChild(inner);
            } else {
                block->AppendChild(ParseStatement());
            }
            // The same guard as in ParseProgram: an item that consumed nothing would otherwise be
            // read again for ever.
            if (m_source->position == before && m_cur.code != Tok::Eof && m_cur.code != Tok::RBrace)
                Next();
        }
        if (hoist) {
            m_source->nodeStack.pop_back();
            if (hoist->ChildCount())
                block->PrependChild(hoist);
            else
                delete hoist;
        }
        // The token after the closing brace is read with ";" significant.
        ReaderOptions saved = SaveOptions();
        m_source->skipSemicolons = 0;
        if (!noBraces)
            Expect(Tok::RBrace);
        else if (m_cur.code == Tok::RBrace && !IsLegacyMode())
            Expect(Tok::RBrace);
        RestoreOptions(saved);
    }
    TreeNode* result = block;
    // A block with `let` stays a block even when it has one child, because the count has to be
    // kept on a block node. Otherwise `{ x = 1 }` with unwrapSingle yields the assignment itself,
    // detached first so that deleting the block leaves it alive.
    if (m_letCount > 0) {
        block->m_letCount = m_letCount;
    } else if (unwrapSingle && block->ChildCount() == 1) {
        result = block->DetachChild(1);
        result->AddFlags(kNodeResultUnused);
        delete block;
    }
    m_letCount = outerLets;
    --m_depth;
    return result;
}

// Called with m_cur on the keyword. The list may be empty, and it ends at a line end, a closing
// brace or the end of the text. The same test runs after each comma, so a trailing comma adds no
// child.
TreeNode* CorvelParser::ParseExpressionListNode(NodeOp op, const char* name) {
    TreeNode* node = NewNode(op, name);
    Next();
    for (;;) {
        if (IsLineEnd() || m_cur.code == Tok::Eof || m_cur.code == Tok::RBrace)
            break;
        node->AppendChild(ParseAssignment());
        if (m_cur.code != ',')
            break;
        Next();
    }
    return node;
}

// Appends the arguments to a node the caller made. The test for ")" is repeated after each comma,
// so `f(a, )` has one argument. When the "(" is missing this is reported and nothing is added.
TreeNode* CorvelParser::ParseParenArguments(TreeNode* into) {
    if (Expect('(')) {
        while (m_cur.code != ')' && m_cur.code != Tok::Eof) {
            into->AppendChild(ParseAssignment());
            if (m_cur.code != ',')
                break;
            Next();
        }
        Expect(')');
    }
    return into;
}

TreeNode* CorvelParser::ParseBreakContinue(NodeOp op) {
    TreeNode* node = NewNode(op);
    ReaderOptions saved = SaveOptions();
    // Line feeds and semicolons must be visible while the next token is read. Otherwise `break`, a
    // new line and `foo()` would take `foo` as the label.
    m_source->skipNewlines = 0;
    m_source->skipSemicolons = 0;
    Next();
    if (m_cur.code == Tok::Identifier) {
        node->AppendChild(NewNamed(NodeOp::Identifier, KeyToAtom(m_cur.text)));
        Next();
    }
    RestoreOptions(saved);
    if (IsLineEnd())
        Next();
    return node;
}

// A value must begin on the line of `return`, so the token after it is read with line ends
// visible. The switches are restored before the value is parsed, so the rest of the expression may
// run over several lines. Without a value the node has no child.
TreeNode* CorvelParser::ParseReturn() {
    TreeNode* node = NewNode(NodeOp::Return);
    ReaderOptions saved = SaveOptions();
    m_source->skipNewlines = 0;
    m_source->skipSemicolons = 0;
    Next();
    RestoreOptions(saved);
    if (IsLineEnd()) {
        Next();
        return node;
    }
    if (m_cur.code == Tok::RBrace || m_cur.code == Tok::Eof)
        return node;
    node->AppendChild(ParseExpression());
    if (IsLineEnd())
        Next();
    return node;
}

// The children are in order the tried block, the name of the caught value, the handler block and,
// when present, the finally block. `catch` is required; its absence is reported.
TreeNode* CorvelParser::ParseTry() {
    TreeNode* node = NewNode(NodeOp::Try);
    Next();
    node->AppendChild(ParseBlock(false, false));
    if (Expect(Tok::Catch)) {
        Expect('(');
        TreeNode* name =
            NewNamed(NodeOp::Identifier, m_cur.code == Tok::Identifier ? KeyToAtom(m_cur.text) : 0);
        if (m_cur.code == Tok::Identifier)
            Next();
        else
            Report("Syntax error, expected: " + TokenDisplayName(Tok::Identifier));
        node->AppendChild(name);
        Expect(')');
        node->AppendChild(ParseBlock(false, false));
    }
    if (m_cur.code == Tok::Finally) {
        Next();
        node->AppendChild(ParseBlock(false, false));
    }
    return node;
}

TreeNode* CorvelParser::ParseFor() {
    Next(); // for
    if (m_cur.code == '(') {
        // Semicolons separate the parts of the head, so they must be tokens here, and `in` must be
        // read as a keyword. The saved switches are restored before the closing parenthesis is
        // consumed, so the body's first token is read in the normal way.
        ReaderOptions saved = SaveOptions();
        m_source->skipSemicolons = 0;
        m_source->inKeyword = 1;
        Next(); // (
        TreeNode* init;
        if (m_cur.code == ';') {
            init = new Node_NOOP(NodeOp::None, m_errorPosition);
        } else {
            // Keeps ParseBinary from taking `in` as its operator. Without it `for (k in o)` would
            // be read as the one expression `k in o`, and the loop could not be told from a
            // counting head.
            m_noIn = true;
            init = ParseExpression();
            m_noIn = false;
        }
        m_source->inKeyword = 0;
        if (m_cur.code == Tok::In) {
            TreeNode* node = NewNode(NodeOp::ForIn);
            Next();
            // The children are the loop variable or its declaration, the object and the body.
            node->AppendChild(init);
            node->AppendChild(ParseExpression());
            RestoreOptions(saved);
            Expect(')');
            node->AppendChild(ParseBlock(true, false));
            return node;
        }
        TreeNode* node = NewNode(NodeOp::For);
        node->AppendChild(init);
        Expect(';');
        // An empty condition becomes the constant true, and empty first and last parts become
        // Node_NOOP nodes. A For node therefore has four children in every case, `for (;;)`
        // included: start, condition, step, body.
        if (m_cur.code == ';')
            node->AppendChild(NewConstValueNode(CVVal::FromBool(true)));
        else
            node->AppendChild(ParseExpression());
        Expect(';');
        RestoreOptions(saved);
        if (m_cur.code == ')')
            node->AppendChild(new Node_NOOP(NodeOp::None, m_errorPosition));
        else
            node->AppendChild(ParseExpression());
        Expect(')');
        node->AppendChild(ParseBlock(true, false));
        return node;
    }
    // The counting loop: for i = a to b [step s] body.
    TreeNode* node = NewNode(NodeOp::ForTo);
    // The children are variable, start, end, the optional step and the body. With a step there are
    // five instead of four, so the body has to be looked for as the last child.
    if (m_cur.code == Tok::Identifier) {
        node->AppendChild(BuildPath(m_cur.text, m_cur.startPosition, false));
        Next();
    } else {
        Report("Syntax error, expected: " + TokenDisplayName(Tok::Identifier));
        node->AppendChild(Failed());
    }
    Expect(Tok::Assign);
    node->AppendChild(ParseExpression());
    Expect(Tok::To);
    node->AppendChild(ParseExpression());
    if (m_cur.code == Tok::Step) {
        Next();
        node->AppendChild(ParseExpression());
    }
    node->AppendChild(ParseBlock(true, false));
    return node;
}

// Builds pairs of children, name and then value: `var a = 1, b` gives a, 1, b, undefined. The
// undefined constant keeps the pairs complete for names without a value. Also reached from
// ParseExpression, which is how a `for` head can declare its variable.
TreeNode* CorvelParser::ParseDeclaration() {
    const int32_t code = m_cur.code;
    NodeOp op = code == Tok::Var ? NodeOp::Var : code == Tok::Let ? NodeOp::Let : NodeOp::Const;
    TreeNode* node = NewNode(op);
    // Counts the statement and not its names: `let a, b` adds 1. A count above zero is what makes
    // ParseBlock keep the block node.
    if (op == NodeOp::Let)
        ++m_letCount;
    uint32_t flags = op == NodeOp::Const ? kNodeReadOnly : 0;
    ReaderOptions saved = SaveOptions();
    m_source->skipSemicolons = 0;
    Next();
    // `var const x` and `let const x` are accepted and make the variable read-only, as `const x`
    // does. The flag is set on the declaration and on each value node.
    if (op != NodeOp::Const && m_cur.code == Tok::Const) {
        flags |= kNodeReadOnly;
        Next();
    }
    node->AddFlags(flags);
    for (;;) {
        if (m_cur.code != Tok::Identifier || IsNamePathChar(m_cur.text)) {
            // The switches are restored first, because NewErrorNode ends the declaration here and
            // nothing further down would do it.
            RestoreOptions(saved);
            return NewErrorNode("id expected", node);
        }
        const int32_t key = KeyToAtom(m_cur.text);
        node->AppendChild(NewNamed(NodeOp::Identifier, key));
        Next();
        TreeNode* init;
        if (m_cur.code == Tok::Assign) {
            Next();
            init = ParseAssignment();
            // A value without a name of its own takes the variable's name. One that already has a
            // name keeps it.
            if (init->GetNameKey() == 0)
                init->SetNameKey(key);
        } else {
            init = NewConstValueNode(UndefinedValue());
        }
        init->AddFlags(flags);
        node->AppendChild(init);
        if (m_cur.code != ',')
            break;
        Next();
    }
    RestoreOptions(saved);
    return node;
}

// Reads one statement and marks its node as having an unused result. Statements without a keyword
// of their own, declarations among them, arrive in the default branch and are parsed as
// expressions. Nested statements and blocks share m_depth, so deep nesting ends in TooDeep and not
// in an exhausted stack.
TreeNode* CorvelParser::ParseStatement() {
    if (++m_depth > kMaxDepth) {
        --m_depth;
        return TooDeep(nullptr);
    }
    TreeNode* node = nullptr;
    switch (m_cur.code) {
    case Tok::Alert:
        node = ParseExpressionListNode(NodeOp::Alert, "alert");
        break;
    case Tok::Echo:
        node = ParseExpressionListNode(NodeOp::Echo, "echo");
        break;
    case Tok::Break:
        node = ParseBreakContinue(NodeOp::Break);
        break;
    case Tok::Continue:
        node = ParseBreakContinue(NodeOp::Continue);
        break;
    case Tok::Breakpoint: {
        Next();
        Expect('(');
        // The text is copied before Next overwrites the token. The name is kept as the node's
        // result, and an optional second argument becomes its child. The host learns of the
        // breakpoint while parsing, before the script runs.
        CNorqString name = m_cur.code == Tok::String ? m_cur.text : CNorqString();
        if (m_cur.code == Tok::String)
            Next();
        else
            Report("Syntax error, expected: " + TokenDisplayName(Tok::String));
        node = new Node_NOOP(NodeOp::Breakpoint, m_errorPosition);
        node->SetResult(CVVal(name));
        if (m_cur.code == ',') {
            Next();
            node->AppendChild(ParseAssignment());
        }
        Expect(')');
        m_host->RegisterBreakpoint(KeyToAtom(name), m_source->currentName);
        break;
    }
    // A label does not enclose its statements. `case 1: a; b;` yields three neighbours in the
    // block of the switch: the label, a and b. `default:` works in the same way.
    case Tok::Case:
        Next();
        node = new Node_NOOP(NodeOp::CaseLabel, m_errorPosition);
        node->AppendChild(ParseExpression());
        Expect(':');
        break;
    case Tok::Default:
        Next();
        node = new Node_NOOP(NodeOp::DefaultLabel, m_errorPosition);
        Expect(':');
        break;
    case Tok::Debug:
        node = NewNode(NodeOp::Debug);
        Next();
        ParseParenArguments(node);
        break;
    case Tok::Do:
        node = NewNode(NodeOp::DoWhile);
        Next();
        node->AppendChild(ParseBlock(true, false));
        Expect(Tok::While);
        node->AppendChild(ParseExpression());
        break;
    case Tok::For:
        node = ParseFor();
        break;
    case Tok::If:
        node = NewNode(NodeOp::If);
        Next();
        // The condition is an ordinary expression, and its parentheses are consumed by ParseUnary.
        // The optional else branch becomes a third child.
        node->AppendChild(ParseExpression());
        node->AppendChild(ParseBlock(true, false));
        if (m_cur.code == Tok::Else) {
            Next();
            node->AppendChild(ParseBlock(true, false));
        }
        break;
    case Tok::Return:
        node = ParseReturn();
        break;
    case Tok::Switch:
        node = NewNode(NodeOp::Switch);
        Next();
        node->AppendChild(ParseExpression());
        // The block is kept even when it has a single child, so the second child of a switch is a
        // block holding the labels.
        node->AppendChild(ParseBlock(false, false));
        break;
    case Tok::Throw:
        node = NewNode(NodeOp::Throw);
        Next();
        node->AppendChild(ParseExpression());
        break;
    case Tok::Try:
        node = ParseTry();
        break;
    case Tok::While:
        node = NewNode(NodeOp::While);
        Next();
        node->AppendChild(ParseExpression());
        node->AppendChild(ParseBlock(true, false));
        break;
    // A closing brace cannot begin a statement. It is consumed all the same, so that the caller's
    // loop makes progress.
    case Tok::RBrace: {
        CNorqString text = m_cur.text;
        Report("Incorrect statement :" + text);
        Next();
        node = Failed();
        break;
    }
    case Tok::LBrace:
        Report("Begin without matching end");
        Next();
        node = Failed();
        break;
    case Tok::Identifier: {
        // Telling a label from an expression takes one more token, which is read without moving
        // m_cur. For a label two tokens are then skipped, the name and the colon, and the labelled
        // statement becomes the child.
        m_lexer.ReadLookahead(m_look);
        if (m_look.code == ':' && !IsNamePathChar(m_cur.text)) {
            node = NewNamed(NodeOp::Label, KeyToAtom(m_cur.text));
            Next();
            Next();
            node->AppendChild(ParseStatement());
            break;
        }
        [[fallthrough]];
    }
    default: {
        // Must be noted before ParseExpression moves on. Afterwards it shows whether the
        // expression was nothing but this one name, which is the condition for the two short forms
        // below.
        const bool startsWithName = m_cur.code == Tok::Identifier && !IsNamePathChar(m_cur.text);
        const CNorqString firstText = m_cur.text;
        node = ParseExpression();
        if (node->GetOp() == NodeOp::Failed) {
            Report("syntax error in expression!");
            break;
        }
        const bool plainName = startsWithName && node->GetOp() == NodeOp::Identifier &&
                               node->ChildCount() == 0 &&
                               node->GetNameKey() == KeyToAtom(firstText);
        // Line feeds and semicolons are normally skipped as blanks, so `a` and `b` on two lines
        // would look like `a b`. The short forms are accepted only when real blanks alone stand
        // between the two tokens.
        const bool sameLine =
            m_cur.code != Tok::Eof && m_lexer.IsOnlyBlanksBetween(m_lastEnd, m_cur.startPosition);
        if (plainName && sameLine && !IsFullEcmaMode() && m_cur.code == Tok::Identifier &&
            !IsNamePathChar(m_cur.text)) {
            // ClassName objectName: an object creation without the `new`.
            delete node;
            // Copied because Next replaces the token. MakeObjectCreation then reads optional
            // arguments behind the object's name, as in `Foo bar(1)`. The class start may be 0,
            // since a plain class name has no index expression to be read again from the source.
            const CNorqString objectName = m_cur.text;
            Next();
            node = MakeObjectCreation(firstText, 0, objectName);
        } else if (plainName && sameLine &&
                   (m_cur.code == Tok::String || m_cur.code == Tok::Number ||
                    m_cur.code == Tok::SessionData)) {
            // name a, b; a call without parentheses.
            node = ParseStatementCall(node);
        }
        break;
    }
    }
    node->AddFlags(kNodeResultUnused);
    --m_depth;
    return node;
}

// ---------------------------------------------------------------------
// Functions

TreeNode* CorvelParser::ParseParameterList() {
    // The list node is returned on errors too, so a definition keeps its second child. The loop
    // stops at the first token that is no name, and Expect reports it when it is not the closing
    // parenthesis.
    TreeNode* params = NewNode(NodeOp::IdList);
    params->AddFlags(kNodeFixedResult);
    if (!Expect('('))
        return params;
    while (m_cur.code == Tok::Identifier) {
        params->AppendChild(NewNamed(NodeOp::Identifier, KeyToAtom(m_cur.text)));
        Next();
        if (m_cur.code != ',')
            break;
        Next();
    }
    Expect(')');
    return params;
}

TreeNode* CorvelParser::ParseFunctionDefinition(bool keyword, bool allowName) {
    // Taken before the keyword is skipped, so the stored text of an anonymous function includes
    // `function`.
    const uint32_t textStart = m_cur.startPosition;
    TreeNode* def = NewNode(NodeOp::FunctionDefinition);
    if (keyword)
        Next();
    bool named = false;
    // Keywords are accepted as function names here. Without a name the key stays 0, and the first
    // child is an identifier with key 0.
    if (allowName && IsWordToken(m_cur) && m_cur.code != '(') {
        def->SetNameKey(KeyToAtom(m_cur.text));
        named = true;
        Next();
    }
    def->AppendChild(NewNamed(NodeOp::Identifier, def->GetNameKey()));
    def->AppendChild(ParseParameterList());
    def->AppendChild(ParseBlock(false, false));
    ++m_functionCount;
    return FinishFunction(def, named, textStart);
}

// A named function becomes a Var node that binds its name to the definition. An anonymous one
// becomes a Node_Function that also keeps where its text begins and ends. ParseProgram tells the
// two apart by the node class.
TreeNode* CorvelParser::FinishFunction(TreeNode* def, bool named, uint32_t textStart) {
    TreeNode* result;
    if (named) {
        result = new TreeNode(NodeOp::Var, 0, def->GetPosition());
        result->AppendChild(NewNamed(NodeOp::Identifier, def->GetNameKey()));
        result->AppendChild(def);
    } else {
        Node_Function* fn = new Node_Function(def->GetPosition());
        fn->m_textStart = static_cast<int32_t>(textStart);
        // The token behind the closing brace has been read already, so m_lastEnd is the end of the
        // brace itself.
        fn->m_textEnd = static_cast<int32_t>(m_lastEnd);
        fn->AppendChild(def);
        result = fn;
    }
    // `function() { ... }(1)` calls the function at once. The parenthesis must follow with blanks
    // alone between, or one that begins the next statement would be taken as the argument list.
    if (m_cur.code == '(' && m_lexer.IsOnlyBlanksBetween(m_lastEnd, m_cur.startPosition)) {
        // Called at once.
        TreeNode* call = NewNode(NodeOp::ExpressionCall);
        call->AppendChild(result);
        call->AppendChild(ParseArgumentList());
        result = call;
    }
    return result;
}

// ---------------------------------------------------------------------
// Expressions

TreeNode* CorvelParser::ParseExpression() {
    // Top of the expression levels: declarations, then the comma operator, then assignments.
    // Argument lists and literals call ParseAssignment instead, because there a comma separates
    // items.
    if (m_cur.code == Tok::Var || m_cur.code == Tok::Let || m_cur.code == Tok::Const)
        return ParseDeclaration();
    TreeNode* first = ParseAssignment();
    if (m_cur.code != ',')
        return first;
    // `a, b` becomes a block of its items. ParseUnary looks for this block to take the arguments
    // of `delete(a, b)` apart.
    TreeNode* list = new Node_Block(KeyToAtom("block"), m_errorPosition);
    list->AppendChild(first);
    while (m_cur.code == ',') {
        Next();
        list->AppendChild(ParseAssignment());
    }
    return list;
}

namespace {
struct CompoundOp {
    int32_t code;
    NodeOp op;
    const char* name;
};
// Pairs each assigning token with the operator node it applies. Plain "=" is not in the table, as
// ParseAssignment handles it on its own.
const CompoundOp kCompoundOps[] = {
    {Tok::AddAssign, NodeOp::Add, "add"},
    {Tok::SubAssign, NodeOp::Subtract, "sub"},
    {Tok::MulAssign, NodeOp::Multiply, "mul"},
    {Tok::DivAssign, NodeOp::Divide, "div"},
    {Tok::ModAssign, NodeOp::Modulo, "mod"},
    {Tok::AndAssign, NodeOp::BitAnd, "[&]"},
    {Tok::XorAssign, NodeOp::BitXor, "[^]"},
    {Tok::OrAssign, NodeOp::BitOr, "[|]"},
    {Tok::ShlAssign, NodeOp::ShiftLeft, "[<<]"},
    {Tok::ShrAssign, NodeOp::ShiftRight, "[>>]"},
    {Tok::UshrAssign, NodeOp::ShiftRightUnsigned, "[>>>]"},
};

// Matches the three-child Call that BuildPath and ParseMemberChain make of `x.length`: method,
// object, arguments. ParseAssignment uses it to recognise a length as the target of an assignment.
bool IsLengthCall(const TreeNode* node) {
    if (node->GetOp() != NodeOp::Call || node->ChildCount() != 3)
        return false;
    int32_t key = node->GetChild(1)->GetNameKey();
    return key == HashStringKey("length") || key == HashStringKey("lengthUtf8");
}
} // namespace

TreeNode* CorvelParser::ParseAssignment() {
    // Noted before parsing, since m_cur has moved on afterwards. An expression that begins with
    // another token is returned as it is, and a "=" behind it is left to the caller.
    const bool lvalueStart = m_cur.code == Tok::Identifier || m_cur.code == Tok::SessionData ||
                             m_cur.code == Tok::SessionObject;
    TreeNode* left = ParseConditional();
    if (!lvalueStart)
        return left;
    if (m_cur.code == Tok::Assign) {
        Next();
        if (IsLengthCall(left)) {
            // `a.length = 5` makes no Assign node: the value becomes the argument of the length
            // call, so the target is a call `a.length(5)`.
            if (!EnterTreeLevel())
                return TooDeep(left);
            left->LastChild()->AppendChild(ParseAssignment());
            --m_treeDepth;
            return left;
        }
        // The recursion makes assignment right-associative: `a = b = 1` sets b first. ParseUnary
        // has given its m_depth back by now, so a long chain of assignments is bounded by the tree
        // level entered here.
        if (!EnterTreeLevel())
            return TooDeep(left);
        TreeNode* node = NewNode(NodeOp::Assign, "=");
        node->AppendChild(left);
        node->AppendChild(ParseAssignment());
        --m_treeDepth;
        return node;
    }
    for (const CompoundOp& c : kCompoundOps) {
        if (m_cur.code != c.code)
            continue;
        Next();
        TreeNode* opNode = NewNode(c.op, c.name);
        // The children are target, value and the operator node, which has no operands of its own.
        // Whether that operator has a fast kind decides between the two node kinds.
        TreeNode* node =
            NewNode(opNode->FastKind() ? NodeOp::CompoundAssignFast : NodeOp::CompoundAssign);
        node->AppendChild(left);
        // The value is read one level below assignment, so a further assignment is not taken in:
        // `a += b = 1` stops before the second "=".
        node->AppendChild(ParseConditional());
        node->AppendChild(opNode);
        return node;
    }
    return left;
}

TreeNode* CorvelParser::ParseConditional() {
    TreeNode* cond = ParseBinary(0);
    if (m_cur.code != '?')
        return cond;
    // Both branches are read as assignments, so `a ? b : c ? d : e` nests to the right. Such a
    // chain is bounded by this tree level, for the same reason as in ParseAssignment.
    if (!EnterTreeLevel())
        return TooDeep(cond);
    TreeNode* node = NewNode(NodeOp::Conditional);
    Next();
    node->AppendChild(cond);
    node->AppendChild(ParseAssignment());
    Expect(':');
    node->AppendChild(ParseAssignment());
    --m_treeDepth;
    return node;
}

namespace {
struct BinaryOp {
    int32_t code;
    NodeOp op;
    const char* name;
};
// Binary levels from the lowest precedence up; all left-associative.
const BinaryOp kLevel0[] = {{Tok::OrOr, NodeOp::Or, "||"}};
const BinaryOp kLevel1[] = {{Tok::AndAnd, NodeOp::And, "&&"}};
const BinaryOp kLevel2[] = {{Tok::BitOr, NodeOp::BitOr, "[|]"}};
const BinaryOp kLevel3[] = {{Tok::BitXor, NodeOp::BitXor, "[^]"}};
const BinaryOp kLevel4[] = {{Tok::BitAnd, NodeOp::BitAnd, "[&]"}};
// The order of this row matters: ParseBinary refers to `in` as entry 4, and to the row itself as
// level 5. A new operator belongs at the end, and a new level before this one has to be followed
// there.
const BinaryOp kLevel5[] = {{Tok::Equal, NodeOp::Equal, "=="},
                            {Tok::NotEqual, NodeOp::NotEqual, "!="},
                            {Tok::StrictEqual, NodeOp::StrictEqual, "==="},
                            {Tok::StrictNotEqual, NodeOp::StrictNotEqual, "!=="},
                            {Tok::In, NodeOp::In, "in"},
                            {Tok::Instanceof, NodeOp::Instanceof, "instanceof"}};
const BinaryOp kLevel6[] = {{Tok::Less, NodeOp::Less, "<"},
                            {Tok::LessEqual, NodeOp::LessEqual, "<="},
                            {Tok::Greater, NodeOp::Greater, ">"},
                            {Tok::GreaterEqual, NodeOp::GreaterEqual, ">="}};
const BinaryOp kLevel7[] = {{Tok::Shl, NodeOp::ShiftLeft, "[<<]"},
                            {Tok::ShlBracket, NodeOp::ShiftLeft, "[<<]"},
                            {Tok::Shr, NodeOp::ShiftRight, "[>>]"},
                            {Tok::Ushr, NodeOp::ShiftRightUnsigned, "[>>>]"}};
// Between two operands "~" joins paths; in front of one, ParseUnary takes it as the bitwise
// complement. The last entry opens an index, and ParseBinary reads its right side up to the
// closing bracket.
const BinaryOp kLevel8[] = {{'+', NodeOp::Add, "add"},
                            {'-', NodeOp::Subtract, "sub"},
                            {'~', NodeOp::PathConcat, "stoConcat"},
                            {Tok::StoConcat, NodeOp::PathIndex, "stoIndex"}};
const BinaryOp kLevel9[] = {
    {'*', NodeOp::Multiply, "mul"}, {'/', NodeOp::Divide, "div"}, {'%', NodeOp::Modulo, "mod"}};

struct Level {
    const BinaryOp* ops;
    size_t count;
};
#define QVB_LEVEL(l)                                                                               \
    { l, sizeof(l) / sizeof(l[0]) }
// The place in this table is the precedence: ParseBinary(n) handles row n and takes its operands
// from row n + 1. For `1 + 2 * 3` row 8 reads 1, then asks row 9 for its right side and gets `2 *
// 3` as one node.
const Level kLevels[] = {QVB_LEVEL(kLevel0), QVB_LEVEL(kLevel1), QVB_LEVEL(kLevel2),
                         QVB_LEVEL(kLevel3), QVB_LEVEL(kLevel4), QVB_LEVEL(kLevel5),
                         QVB_LEVEL(kLevel6), QVB_LEVEL(kLevel7), QVB_LEVEL(kLevel8),
                         QVB_LEVEL(kLevel9)};
#undef QVB_LEVEL
constexpr int kLevelCount = sizeof(kLevels) / sizeof(kLevels[0]);
} // namespace

TreeNode* CorvelParser::ParseBinary(int level) {
    // Past the last row the operands themselves are read.
    if (level >= kLevelCount)
        return ParseUnary();
    // The left side is read once and then wrapped in a loop, which makes the operators
    // left-associative: `a - b - c` becomes `(a - b) - c`.
    TreeNode* left = ParseBinary(level + 1);
    // Each operator of a chain puts the tree one level deeper.
    int32_t levels = 0;
    for (;;) {
        const Level& l = kLevels[level];
        const BinaryOp* found = nullptr;
        for (size_t i = 0; i < l.count; ++i) {
            if (m_cur.code == l.ops[i].code && !(m_noIn && m_cur.code == Tok::In)) {
                found = &l.ops[i];
                break;
            }
        }
        // Outside a for head "in" is an ordinary word, recognised here.
        if (!found && level == 5 && m_cur.code == Tok::Identifier && m_cur.text == "in")
            found = &kLevel5[4];
        // Both ways out give back the tree levels this loop has entered. Without an operator the
        // finished tree is returned. With one that would go past the limit, the tree built so far
        // is handed to TooDeep, which deletes it.
        if (!found || !EnterTreeLevel()) {
            m_treeDepth -= levels;
            return found ? TooDeep(left) : left;
        }
        ++levels;
        TreeNode* node = NewNode(found->op, found->name);
        Next();
        node->AppendChild(left);
        if (found->op == NodeOp::PathIndex) {
            // An index is a full expression and not an operand of the next level, because its
            // closing bracket delimits it.
            node->AppendChild(ParseExpression());
            Expect(']');
        } else if (found->op == NodeOp::Instanceof && IsLegacyMode() &&
                   m_cur.code == Tok::Identifier &&
                   (m_cur.text == "Number" || m_cur.text == "Array" || m_cur.text == "Function" ||
                    m_cur.text == "String" || m_cur.text == "Object")) {
            // Legacy mode compares with the class name's key.
            node->AppendChild(NewConstValueNode(CVVal(KeyToAtom(m_cur.text))));
            Next();
        } else {
            // The right side comes from the next higher level, so an operator of the same level is
            // left for this loop and not swallowed by the recursion.
            node->AppendChild(ParseBinary(level + 1));
        }
        left = node;
    }
}

TreeNode* CorvelParser::ParseUnary() {
    // Parentheses, literals and chains of prefix operators come back through this method, so this
    // is where the recursion of nested expressions is limited.
    if (++m_depth > kMaxDepth) {
        --m_depth;
        return TooDeep(nullptr);
    }
    TreeNode* node = nullptr;
    switch (m_cur.code) {
    case Tok::Not:
        node = NewNode(NodeOp::Not);
        Next();
        node->AppendChild(ParseUnary());
        break;
    case '~':
    case Tok::BitNotBracket:
        node = NewNode(NodeOp::BitNot);
        Next();
        node->AppendChild(ParseUnary());
        break;
    case '-': {
        const int32_t position = m_errorPosition;
        Next();
        TreeNode* operand = ParseUnary();
        // `-5` becomes the constant -5 without a Negate node. The constant belongs to the operand,
        // so the operand is deleted after its last use.
        const CVVal* constant = operand->GetConstant();
        if (constant && constant->IsNumber()) {
            // A constant operand is folded.
            CVVal negated(0);
            negated.Subtract(*constant);
            // Subtracting from 0 would lose the sign of a zero: 0 - 0.0 is 0.0, while the direct
            // negation gives -0.0.
            if (constant->IsDouble())
                negated.SetDouble(-constant->RawDouble());
            node = NewConstValueNode(negated, operand->GetPosition());
            delete operand;
        } else {
            node = new TreeNode(NodeOp::Negate, 0, position);
            node->AppendChild(operand);
        }
        break;
    }
    case '+':
        Next();
        node = ParseUnary();
        break;
    case '(': {
        Next();
        TreeNode* inner = ParseExpression();
        Expect(')');
        // What stands in parentheses is a value, so a call or an index may follow it directly, as
        // in `(f)(1)`.
        node = ParseMemberChain(inner, true);
        break;
    }
    case '[':
        node = ParseMemberChain(ParseArrayLiteral(), true);
        break;
    case Tok::LBrace:
        node = ParseMemberChain(ParseObjectLiteral(), true);
        break;
    case Tok::Delete: {
        TreeNode* args = ParseExpressionListNode(NodeOp::IdList, nullptr);
        // Written as a call, `delete(a, b)` reads its list as one comma
        // expression in parentheses; its items are the arguments, so that
        // the form means the same as `delete a, b`.
        if (args->ChildCount() == 1 && args->FirstChild()->GetOp() == NodeOp::Block) {
            TreeNode* list = args->DetachChild(1);
            while (list->ChildCount())
                args->AppendChild(list->DetachChild(1));
            delete list;
        }
        const int32_t argc = static_cast<int32_t>(args->ChildCount());
        // When the host has a built-in for this number of arguments, they become direct children
        // of the BuiltinCall. Otherwise an ordinary call of the name `delete` is built, with the
        // list as its third child.
        if (CorvelUserFn* fn = m_host->FindUserFunction("delete", argc)) {
            node = NewNode(NodeOp::BuiltinCall, "delete");
            node->SetFunction(new UserFnCall(fn));
            while (args->ChildCount())
                node->AppendChild(args->DetachChild(1));
            delete args;
        } else {
            node = NewNode(NodeOp::Call);
            node->AppendChild(NewNode(NodeOp::Identifier, "delete"));
            node->AppendChild(NewNode(NodeOp::None));
            node->AppendChild(args);
        }
        break;
    }
    case Tok::Typeof:
        node = NewNode(NodeOp::Typeof);
        Next();
        node->AppendChild(ParseUnary());
        break;
    case Tok::New:
        node = ParseNew();
        break;
    default:
        node = ParsePrimary();
        break;
    }
    --m_depth;
    return node;
}

TreeNode* CorvelParser::ParseArgumentList() {
    TreeNode* args = NewNode(NodeOp::IdList);
    ParseParenArguments(args);
    return args;
}

TreeNode* CorvelParser::ParsePrimary() {
    // A reference and not a copy: after Next it shows the following token. What is needed of the
    // current one has to be taken before, as the step, the class name and the constants below are.
    const Token& t = m_cur;
    switch (t.code) {
    case Tok::Increment:
    case Tok::Decrement: {
        TreeNode* node = NewNode(NodeOp::PreIncrement);
        const int step = t.code == Tok::Increment ? 1 : -1;
        ReaderOptions saved = SaveOptions();
        // With semicolons visible `++;` ends here with a Failed node, instead of taking the first
        // name of the next statement as its operand. ParseStatement then reports the Failed node.
        m_source->skipSemicolons = 0;
        Next();
        TreeNode* operand = nullptr;
        if (m_cur.code == Tok::Identifier || m_cur.code == Tok::SessionData ||
            m_cur.code == Tok::SessionObject)
            operand = ParsePrimary();
        RestoreOptions(saved);
        if (!operand) {
            delete node;
            return Failed();
        }
        node->AppendChild(operand);
        // The step is +1 or -1, so one node kind serves both operators. ParseIdentifier builds the
        // same three children for the form behind the name.
        node->AppendChild(NewConstValueNode(CVVal(step)));
        node->AppendChild(NewNode(NodeOp::IncrementStep));
        return node;
    }
    case Tok::Undefined:
    case Tok::Null:
    case Tok::True:
    case Tok::False: {
        TreeNode* node = NewConstValueNode(CVVal::FromAtom(KeyToAtom(t.text)));
        Next();
        return node;
    }
    case Tok::NaN: {
        TreeNode* node = NewConstValueNode(CVVal(std::numeric_limits<double>::quiet_NaN()));
        Next();
        return node;
    }
    case Tok::Infinity: {
        TreeNode* node = NewConstValueNode(CVVal(std::numeric_limits<double>::infinity()));
        Next();
        return node;
    }
    case Tok::Number: {
        TreeNode* node = NewConstValueNode(t.value);
        Next();
        return node;
    }
    case Tok::String: {
        TreeNode* node = NewConstValueNode(CVVal(t.text));
        Next();
        // A text may be followed by a member, a call or an index, as in `"abc".length` or
        // `"abc"[1]`. Numbers return without this step.
        return ParseMemberChain(node, true);
    }
    case Tok::SessionData: {
        TreeNode* node = NewNode(NodeOp::SessionData);
        Next();
        if (m_cur.code == Tok::Identifier) {
            node->AppendChild(ParseIdentifier());
        } else {
            Report("Syntax error, expected: " + TokenDisplayName(Tok::Identifier));
            node->AppendChild(Failed());
        }
        node->AppendChild(NewValueNode(CVVal(0)));
        return node;
    }
    case Tok::SessionObject: {
        TreeNode* node = NewNode(NodeOp::SessionObject);
        Next();
        if (m_cur.code == Tok::Dot) {
            Next();
            node->AppendChild(ParsePrimary());
        }
        return node;
    }
    case Tok::Function: {
        TreeNode* fn = ParseFunctionDefinition(true, true);
        if (!m_source->nodeStack.empty() && fn->GetOp() == NodeOp::Var) {
            m_source->nodeStack.back()->AppendChild(fn);
            return new Node_NOOP(NodeOp::None, m_errorPosition);
        }
        return fn;
    }
    case Tok::Shl:
        // The same token is the shift operator between two operands. ParseBinary takes it there,
        // so it arrives here only where an operand has to begin.
        return ParseTextTemplate();
    case Tok::ScriptExec:
    case Tok::CoScriptExec: {
        TreeNode* node =
            NewNode(t.code == Tok::ScriptExec ? NodeOp::ScriptExec : NodeOp::CoScriptExec);
        Next();
        if (Expect('(')) {
            node->AppendChild(ParseAssignment());
            if (m_cur.code == ',') {
                Next();
                // The arguments after the first go into a list of their own. Without a comma the
                // node has one child and no list.
                TreeNode* args = node->AppendChild(NewNode(NodeOp::IdList));
                while (m_cur.code != ')' && m_cur.code != Tok::Eof) {
                    args->AppendChild(ParseAssignment());
                    if (m_cur.code != ',')
                        break;
                    Next();
                }
            }
            Expect(')');
        }
        return ParseMemberChain(node, true);
    }
    case Tok::FunctionExec: {
        TreeNode* node = NewNode(NodeOp::FunctionExec);
        Next();
        if (Expect('(')) {
            node->AppendChild(ParseAssignment());
            // The function to run is the first child. The second is a prepared Call with the three
            // children of an ordinary call, whose method and object carry no name yet; the
            // remaining arguments go into its list.
            TreeNode* call = node->AppendChild(NewNode(NodeOp::Call));
            call->AppendChild(NewNode(NodeOp::Identifier));
            call->AppendChild(NewNode(NodeOp::Identifier));
            TreeNode* args = call->AppendChild(NewNode(NodeOp::IdList));
            while (m_cur.code == ',') {
                Next();
                args->AppendChild(ParseAssignment());
            }
            Expect(')');
        }
        return ParseMemberChain(node, true);
    }
    case Tok::CorvelVersion: {
        TreeNode* node = NewNode(NodeOp::Version);
        Next();
        node->AppendChild(ParseArgumentList());
        return ParseMemberChain(node, true);
    }
    case Tok::StartProfiling:
    case Tok::StopProfiling: {
        TreeNode* node = NewNode(NodeOp::Nop, t.code == Tok::StartProfiling ? "startProfiling"
                                                                            : "stopProfiling");
        Next();
        ParseParenArguments(node);
        return node;
    }
    case Tok::EchoBuffer: {
        TreeNode* node = NewNode(NodeOp::EchoBuffer, "echoBuffer");
        Next();
        if (Expect('(')) {
            if (m_cur.code != ')')
                node->AppendChild(ParseAssignment());
            Expect(')');
        }
        return ParseMemberChain(node, true);
    }
    case '/':
    case Tok::DivAssign:
        // Where an operand has to begin, a slash cannot be a division. "/=" arrives here as well,
        // since a pattern may begin with an equals sign.
        return ParseRegExp();
    case Tok::Identifier: {
        if ((t.text == "Object" || t.text == "Array") &&
            (m_lexer.ReadLookahead(m_look), m_look.code == '(')) {
            TreeNode* node = NewNode(NodeOp::NewObject);
            // Copied because ParseObjectCreation moves on to the next token while still using the
            // name. `Object(...)` and `Array(...)` without `new` give the same tree as with it.
            const CNorqString className = t.text;
            node->AppendChild(ParseObjectCreation(className, t.startPosition, "__qvb_tmp_param"));
            return ParseMemberChain(node);
        }
        return ParseIdentifier();
    }
    default: {
        // Tokens made of a single character may carry no text, so the message shows their code as
        // a character. The token is then skipped, so that the caller does not meet it again.
        CNorqString text = m_cur.text;
        if (text.empty() && m_cur.code > 0)
            text.assign(1, static_cast<char>(m_cur.code));
        Report("Illegal char/token in expression: '" + text + "'");
        if (m_cur.code != Tok::Eof)
            Next();
        return Failed();
    }
    }
}

TreeNode* CorvelParser::ParseIdentifier() {
    // Text and start are copied before Next. The token behind the path must be known first,
    // because BuildPath treats the last part in another way when a "(" follows.
    const CNorqString text = m_cur.text;
    const uint32_t start = m_cur.startPosition;
    Next();
    TreeNode* node = BuildPath(text, start, m_cur.code == '(');
    if (m_cur.code == Tok::Increment || m_cur.code == Tok::Decrement) {
        TreeNode* inc = NewNode(NodeOp::PostIncrement);
        inc->AppendChild(node);
        inc->AppendChild(NewConstValueNode(CVVal(m_cur.code == Tok::Increment ? 1 : -1)));
        inc->AppendChild(NewNode(NodeOp::IncrementStep));
        Next();
        return inc;
    }
    if (m_cur.code == '(')
        return ParseMemberChain(ParseCall(node), true);
    // Without the value flag a "(" or "[" does not continue a bare name: a call has been handled
    // just above, and the index brackets of a path are part of its token. A dot still continues
    // it.
    return ParseMemberChain(node);
}

// Wraps the object from the inside out as long as links follow: `f(1).a[0]` becomes a member of a
// member of the call. `value` says whether a call or an index may come next; after the first link
// it holds for the rest of the chain.
TreeNode* CorvelParser::ParseMemberChain(TreeNode* object, bool value) {
    const int32_t lengthKey = HashStringKey("length");
    const int32_t lengthUtf8Key = HashStringKey("lengthUtf8");
    // Each member, call or index of a chain puts the tree one level deeper.
    int32_t levels = 0;
    for (;;) {
        // The level is entered before it is known whether a "(" or "[" really continues the chain.
        // If it does not, the level is part of `levels` and is given back with the others.
        if (m_cur.code == Tok::Dot || (value && (m_cur.code == '(' || m_cur.code == '['))) {
            if (!EnterTreeLevel()) {
                m_treeDepth -= levels;
                return TooDeep(object);
            }
            ++levels;
        }
        if (m_cur.code == Tok::Dot) {
            TreeNode* member = NewNode(NodeOp::Member);
            Next();
            member->AppendChild(object);
            if (m_cur.code == Tok::Identifier) {
                const CNorqString text = m_cur.text;
                const uint32_t start = m_cur.startPosition;
                Next();
                // One token can hold several names, so in `f().a.b` the part behind the dot is
                // itself a path with the child b.
                TreeNode* part = BuildPath(text, start, m_cur.code == '(');
                if (m_cur.code == '(') {
                    part = ParseCall(part);
                } else if (part->GetOp() == NodeOp::Identifier && part->ChildCount() == 0 &&
                           (part->GetNameKey() == lengthKey ||
                            part->GetNameKey() == lengthUtf8Key)) {
                    // e.length, as a path's length: a call of the length
                    // method on the value.
                    TreeNode* call = NewNode(NodeOp::Call);
                    call->AppendChild(part);
                    call->AppendChild(NewNode(NodeOp::None));
                    call->AppendChild(NewNode(NodeOp::IdList));
                    part = call;
                }
                member->AppendChild(part);
            } else {
                member->AppendChild(ParsePrimary());
            }
            object = member;
        } else if (value && (m_cur.code == '(' || m_cur.code == '[') &&
                   !m_lexer.IsOnlyBlanksBetween(m_lastEnd, m_cur.startPosition)) {
            // Semicolons and line feeds are skipped as blanks: a `(` or `[`
            // after one starts the next statement, not a call or an index.
            m_treeDepth -= levels;
            return object;
        } else if (value && m_cur.code == '(') {
            // f(1)(2), o.m()(x): the value is called.
            TreeNode* call = NewNode(NodeOp::ExpressionCall);
            call->AppendChild(object);
            call->AppendChild(ParseArgumentList());
            object = call;
        } else if (value && m_cur.code == '[') {
            // f()[i], [1, 2][0], "abc"[1]: a member named by the index.
            TreeNode* member = NewNode(NodeOp::Member);
            member->AppendChild(object);
            Next();
            TreeNode* index = member->AppendChild(NewNode(NodeOp::None));
            index->AppendChild(ParseExpression());
            Expect(']');
            object = member;
        } else {
            m_treeDepth -= levels;
            return object;
        }
        value = true;
    }
}

TreeNode* CorvelParser::BuildPath(const CNorqString& fullText, uint32_t tokenStart,
                                  bool beforeCall) {
    // Turns one path token into a tree: the first name is the root and the later parts are its
    // children in order, so `a.b[1]` becomes a with the children b and an index node holding 1.
    // With beforeCall the last part is the method, which ParseCall detaches again.
    CNorqString text = fullText;
    // Math.max(...) calls the built-in max.
    if (beforeCall && text.compare(0, 5, "Math.") == 0 && !IsNamePathChar(text.substr(5)) &&
        text.size() > 5) {
        text = text.substr(5);
        tokenStart += 5;
    }
    if (!IsNamePathChar(text))
        return NewNamed(NodeOp::Identifier, KeyToAtom(text));

    const int32_t lengthKey = HashStringKey("length");
    const int32_t lengthUtf8Key = HashStringKey("lengthUtf8");
    std::vector<TreeNode*> parts;
    TreeNode* lengthCall = nullptr;
    // ":" and "-" separate only as the pairs "::" and "->"; one of them alone stays part of the
    // name.
    auto isSeparator = [&](size_t i) {
        return text[i] == '.' || text[i] == '[' ||
               (text[i] == ':' && i + 1 < text.size() && text[i + 1] == ':') ||
               (text[i] == '-' && i + 1 < text.size() && text[i + 1] == '>');
    };
    auto readName = [&](size_t& i) {
        size_t begin = i;
        while (i < text.size() && !isSeparator(i))
            ++i;
        return CNorqString(text.substr(begin, i - begin));
    };
    auto addPart = [&](TreeNode* part) {
        // Parts behind a length no longer belong to the path before it, so they are appended to
        // the length call.
        if (lengthCall) {
            lengthCall->AppendChild(part);
            return;
        }
        parts.push_back(part);
        const int32_t key = part->GetNameKey();
        // The name must have something in front of it, so a variable called `length` stays a
        // variable. In `a.b.length` the parts a and b become one path, the object of a new call:
        // the children are length, a with its child b, and an empty argument list. With beforeCall
        // this is left to ParseCall, which builds the call with the arguments written.
        if (parts.size() > 1 && !beforeCall && part->ChildCount() == 0 &&
            (key == lengthKey || key == lengthUtf8Key)) {
            // The path so far becomes a call of its length.
            parts.pop_back();
            TreeNode* rest = parts.front();
            for (size_t k = 1; k < parts.size(); ++k)
                rest->AppendChild(parts[k]);
            parts.clear();
            lengthCall = NewNode(NodeOp::Call);
            lengthCall->AppendChild(part);
            lengthCall->AppendChild(rest);
            lengthCall->AppendChild(NewNode(NodeOp::IdList));
        }
    };
    size_t i = 0;
    CNorqString first = readName(i);
    addPart(NewNamed(NodeOp::Identifier, KeyToAtom(first)));
    bool globalRoot = false;
    while (i < text.size()) {
        if (text[i] == '.') {
            ++i;
            addPart(NewNamed(NodeOp::Identifier, KeyToAtom(readName(i))));
        } else if (text[i] == '-' || text[i] == ':') {
            // "->" means the same as a dot. "::" first adds a "__qvb_parent_call" node that
            // carries the name in front of it, and then the method's name.
            const bool parentCall = text[i] == ':';
            i += 2;
            if (parentCall && !lengthCall && !parts.empty()) {
                TreeNode* before = parts.back();
                TreeNode* call = NewNode(NodeOp::Identifier, "__qvb_parent_call");
                call->AppendChild(NewNamed(NodeOp::Identifier, before->GetNameKey()));
                // A path that begins with the class, such as `A::m`, has no object to start from.
                // The root becomes "_global" with the children A, the parent call node and m. In
                // `a.B::m` the root stays a.
                if (parts.size() == 1)
                    globalRoot = true;
                parts.push_back(call);
            }
            addPart(NewNamed(NodeOp::Identifier, KeyToAtom(readName(i))));
        } else { // '['
            size_t open = i;
            int depth = 0;
            size_t close = i;
            // Counting the depth finds the bracket that belongs to the first one: in `a[b[1]]` it
            // goes 1, 2, 1, 0 and ends at the last bracket. An index without its closing bracket
            // takes the rest of the text.
            for (; close < text.size(); ++close) {
                if (text[close] == '[')
                    ++depth;
                else if (text[close] == ']' && --depth == 0)
                    break;
            }
            // The index expression, read from the source where it stands.
            Token savedCur = m_cur;
            // The token behind the path may have been read already, so the whole reading state is
            // saved, the index is parsed at its place in the source, and the state is put back.
            // The brace counters are part of it, so braces inside an index leave the balance check
            // of ParseProgram unchanged.
            const uint32_t savedPos = m_source->position;
            const uint32_t savedLast = m_lastEnd;
            const int32_t savedError = m_errorPosition;
            const int32_t savedOpen = m_openBraces, savedClose = m_closeBraces;
            m_source->position = tokenStart + static_cast<uint32_t>(open) + 1;
            m_cur = Token();
            m_cur.code = 0;
            Next();
            TreeNode* index = ParseExpression();
            m_cur = savedCur;
            m_source->position = savedPos;
            m_lastEnd = savedLast;
            m_errorPosition = savedError;
            m_openBraces = savedOpen;
            m_closeBraces = savedClose;
            i = close < text.size() ? close + 1 : close;
            TreeNode* part = NewNamed(NodeOp::None, KeyToAtom(readName(i)));
            part->AppendChild(index);
            addPart(part);
        }
    }
    if (lengthCall)
        return lengthCall;
    TreeNode* root;
    size_t from;
    if (globalRoot) {
        root = NewNode(NodeOp::Identifier, "_global");
        from = 0;
    } else {
        root = parts.front();
        from = 1;
    }
    // The parts were kept apart until here because a length or a "::" can change which node
    // becomes the root.
    for (size_t k = from; k < parts.size(); ++k)
        root->AppendChild(parts[k]);
    return root;
}

// Takes over the callee and reads the arguments. A built-in, looked up by name and argument count,
// gives a BuiltinCall with the arguments as direct children. Any other call gives a Call with
// three children: method, object and argument list.
TreeNode* CorvelParser::ParseCall(TreeNode* callee) {
    TreeNode* args = ParseArgumentList();
    const int32_t argc = static_cast<int32_t>(args->ChildCount());
    CorvelUserFn* fn = nullptr;
    int32_t nameKey = 0;
    if (callee->GetOp() == NodeOp::Identifier && callee->ChildCount() == 0) {
        fn = m_host->FindUserFunction(AtomToKey(callee->GetNameKey()), argc);
        nameKey = callee->GetNameKey();
    } else if (callee->GetOp() == NodeOp::Identifier && callee->ChildCount() == 1 &&
               callee->FirstChild()->GetOp() == NodeOp::Identifier &&
               callee->FirstChild()->ChildCount() == 0) {
        // A path of exactly two names may be a member built-in. The node is then named after the
        // function's full name, since the callee is deleted.
        fn = m_host->FindMemberFunction(callee->GetNameKey(), callee->FirstChild()->GetNameKey(),
                                        argc);
        if (fn)
            nameKey = KeyToAtom(fn->m_name);
    }
    if (fn) {
        TreeNode* node = NewNamed(NodeOp::BuiltinCall, nameKey);
        node->SetFunction(new UserFnCall(fn));
        while (args->ChildCount())
            node->AppendChild(args->DetachChild(1));
        delete args;
        delete callee;
        return node;
    }
    TreeNode* node = NewNode(NodeOp::Call);
    if (callee->ChildCount() > 0 && callee->GetOp() == NodeOp::Identifier) {
        // The last part of the path is the method and what is left is the object: `a.b.c(1)` gives
        // c, then a with its child b, then the list. A call without an object gets an empty None
        // node, so the list stays the third child.
        TreeNode* method = callee->DetachChild(callee->ChildCount());
        node->AppendChild(method);
        node->AppendChild(callee);
    } else {
        node->AppendChild(callee);
        node->AppendChild(NewNode(NodeOp::None));
    }
    node->AppendChild(args);
    return node;
}

// Reads the arguments of a call without parentheses, with m_cur on the first one. Semicolons are
// visible so that the list ends there, and that semicolon is consumed. The callee is a plain name,
// so the lookup of member built-ins in ParseCall has no counterpart here.
TreeNode* CorvelParser::ParseStatementCall(TreeNode* callee) {
    TreeNode* args = NewNode(NodeOp::IdList);
    ReaderOptions saved = SaveOptions();
    m_source->skipSemicolons = 0;
    for (;;) {
        args->AppendChild(ParseAssignment());
        if (m_cur.code != ',')
            break;
        Next();
    }
    RestoreOptions(saved);
    if (m_cur.code == ';')
        Next();
    const int32_t argc = static_cast<int32_t>(args->ChildCount());
    if (CorvelUserFn* fn = m_host->FindUserFunction(AtomToKey(callee->GetNameKey()), argc)) {
        TreeNode* node = NewNamed(NodeOp::BuiltinCall, callee->GetNameKey());
        node->SetFunction(new UserFnCall(fn));
        while (args->ChildCount())
            node->AppendChild(args->DetachChild(1));
        delete args;
        delete callee;
        return node;
    }
    TreeNode* node = NewNode(NodeOp::Call);
    node->AppendChild(callee);
    node->AppendChild(NewNode(NodeOp::None));
    node->AppendChild(args);
    return node;
}

TreeNode* CorvelParser::NewScriptObjectCall(int32_t classKey) {
    TreeNode* node = NewNamed(NodeOp::BuiltinCall, classKey);
    // A host without this function leaves the node unbound; the shape of the tree stays the same.
    if (CorvelUserFn* fn = m_host->ScriptObjectFunction())
        node->SetFunction(new UserFnCall(fn));
    return node;
}

TreeNode* CorvelParser::ParseObjectCreation(const CNorqString& className, uint32_t classStart,
                                            const char* objectName) {
    // The name has to be a copy held by the caller, as Next overwrites the current token.
    Next(); // the class name
    return MakeObjectCreation(className, classStart, objectName);
}

TreeNode* CorvelParser::MakeObjectCreation(const CNorqString& className, uint32_t classStart,
                                           const CNorqString& objectName) {
    // The first child is the class with the argument list below it, an empty one when none was
    // written. The second is the object's name. When the class is named by a path, that path is
    // parsed as well and put below the object's name, which is why the start of the class name in
    // the source is needed.
    TreeNode* node = NewScriptObjectCall(KeyToAtom(className));
    node->AddFlags(kNodeObjectCreation);
    TreeNode* cls = node->AppendChild(NewNamed(NodeOp::Identifier, KeyToAtom(className)));
    if (m_cur.code == '(')
        cls->AppendChild(ParseArgumentList());
    else
        cls->AppendChild(NewNode(NodeOp::IdList));
    TreeNode* obj = node->AppendChild(NewNamed(NodeOp::Identifier, KeyToAtom(objectName)));
    if (IsNamePathChar(className))
        obj->AppendChild(BuildPath(className, classStart, false));
    return node;
}

TreeNode* CorvelParser::ParseNew() {
    Next(); // new
    if (m_cur.code != Tok::Identifier) {
        Report("Syntax error, expected: " + TokenDisplayName(Tok::Identifier));
        return Failed();
    }
    const CNorqString name = m_cur.text;
    // `new Number(5)` is read exactly as `Number(5)`: a call and not an object creation.
    if (name == "Number" || name == "String" || name == "Boolean")
        return ParseIdentifier();
    TreeNode* node = NewNode(NodeOp::NewObject);
    node->AppendChild(ParseObjectCreation(name, m_cur.startPosition, "__qvb_tmp_param"));
    return ParseMemberChain(node);
}

TreeNode* CorvelParser::ParseObjectLiteral() {
    // Each entry is an identifier with the key as its name and the value as its one child.
    TreeNode* node = NewNode(NodeOp::ObjectLiteral, "JSONObject");
    Next(); // {
    for (;;) {
        if (IsLineEnd()) {
            Next();
            continue;
        }
        if (m_cur.code == Tok::RBrace || m_cur.code == Tok::Eof)
            break;
        if (!(IsWordToken(m_cur) || m_cur.code == Tok::String || m_cur.code == Tok::Number)) {
            Report("Syntax error, expected: " + TokenDisplayName(Tok::Identifier));
            break;
        }
        const int32_t key = KeyToAtom(m_cur.text);
        TreeNode* entry = node->AppendChild(NewNamed(NodeOp::Identifier, key));
        Next();
        Expect(':');
        TreeNode* value;
        // A plain constant that is followed by a comma or a closing bracket is taken directly,
        // which spares the walk through the expression levels for large data literals. The comma
        // expression exists to run the lookahead in the middle of the condition. `"a" + b` fails
        // the test and goes to ParseAssignment.
        if ((m_cur.code == Tok::String || m_cur.code == Tok::Number) &&
            (m_lexer.ReadLookahead(m_look), true) &&
            (m_look.code == ',' || m_look.code == Tok::RBrace || m_look.code == ']')) {
            value = NewConstValueNode(m_cur.code == Tok::String ? CVVal(m_cur.text) : m_cur.value);
            Next();
        } else {
            value = ParseAssignment();
        }
        // A value without a name takes its key as the name, as in a declaration.
        if (value->GetNameKey() == 0)
            value->SetNameKey(key);
        entry->AppendChild(value);
        if (m_cur.code != ',')
            break;
        Next();
    }
    Expect(Tok::RBrace);
    return node;
}

TreeNode* CorvelParser::ParseArrayLiteral() {
    TreeNode* node = NewNode(NodeOp::ArrayLiteral, "JSONArray");
    Next(); // [
    for (;;) {
        if (m_cur.code == ']' || m_cur.code == Tok::Eof)
            break;
        // A comma where an element should stand is a gap and adds undefined, so `[1, , 2]` has
        // three elements. A comma before the closing bracket adds nothing: `[1, ]` has one.
        if (m_cur.code == ',') {
            node->AppendChild(NewConstValueNode(UndefinedValue()));
            Next();
            continue;
        }
        TreeNode* element;
        if ((m_cur.code == Tok::String || m_cur.code == Tok::Number) &&
            (m_lexer.ReadLookahead(m_look), true) &&
            (m_look.code == ',' || m_look.code == Tok::RBrace || m_look.code == ']')) {
            element =
                NewConstValueNode(m_cur.code == Tok::String ? CVVal(m_cur.text) : m_cur.value);
            Next();
        } else {
            element = ParseAssignment();
        }
        node->AppendChild(element);
        if (m_cur.code != ',')
            break;
        Next();
    }
    Expect(']');
    return node;
}

TreeNode* CorvelParser::ParseRegExp() {
    // The token already contains the opening slash, and with "/=" also the first character of the
    // pattern, which is put back here.
    CNorqString pattern = m_cur.code == Tok::DivAssign ? "=" : "";
    const int32_t position = m_errorPosition;
    // The pattern runs to the next unescaped "/".
    m_source->position = m_cur.endPosition;
    bool closed = false;
    for (;;) {
        int c = m_lexer.ReadChar();
        if (!c)
            break;
        if (c == '/') {
            closed = true;
            break;
        }
        pattern.push_back(static_cast<char>(c));
        // An escaped character is copied together with its backslash and not examined, so `\/`
        // does not end the pattern.
        if (c == '\\') {
            int e = m_lexer.ReadChar();
            if (!e)
                break;
            pattern.push_back(static_cast<char>(e));
        }
    }
    if (!closed) {
        // The pattern ran to the end of the text (or to a NUL byte, where
        // the reader stops): nothing after it can be read, so the parse
        // ends here. Reading on from a fresh token would start the text
        // over and never end.
        TreeNode* error = NewErrorNode("Syntax error, expected: '/'");
        m_source->position = ScriptSource::kEnd;
        m_cur = Token();
        m_cur.code = Tok::Eof;
        return error;
    }
    TreeNode* node = new TreeNode(NodeOp::RegexpLiteral, 0, position);
    node->AppendChild(NewConstValueNode(CVVal(pattern), position));
    CNorqString flags;
    // Letters directly behind the closing slash are the flags. Without any the node has the
    // pattern as its only child.
    while (std::isalpha(m_lexer.PeekChar(false)))
        flags.push_back(static_cast<char>(m_lexer.ReadChar()));
    if (!flags.empty())
        node->AppendChild(NewConstValueNode(CVVal(flags), position));
    // The characters were read past the token reader, so it is started afresh behind them. The end
    // position is set because Next copies it to m_lastEnd.
    m_cur = Token();
    m_cur.code = 0;
    m_cur.endPosition = m_source->position;
    Next();
    return node;
}

TreeNode* CorvelParser::ParseTextTemplate() {
    TreeNode* node = NewNode(NodeOp::TextTemplate);
    // The reader stands right after "<<"; further "<" are skipped.
    m_source->position = m_cur.endPosition;
    while (m_lexer.PeekChar(false) == '<')
        m_lexer.ReadChar();
    ReaderOptions saved = SaveOptions();
    // The scanner is set up to read raw text: no quotes, and "$" opens an inserted expression.
    // Names inside an insertion are read without dollar signs, so `$a$b` is two insertions. Both
    // settings are undone after the loop on success and on error.
    m_scanner.SetStrings("", "");
    m_scanner.SetEscapes('\\', "$", {"$"});
    m_source->dollarIdentifiers = 0;
    CNorqString terminator;
    TreeNode* result = node;
    if (m_scanner.NextToken(terminator, true) != TokScanner::kIdentifier) {
        result = NewErrorNode("Syntax error, expected: " + TokenDisplayName(Tok::Identifier), node);
    } else {
        for (;;) {
            CNorqString piece;
            bool stopped = false;
            // Reads text up to a "$", which sets `stopped`, or up to the terminating word, which
            // ends the template. The children thus alternate between text and expression: "Dear
            // $name!" gives "Dear ", name and "!".
            if (!m_scanner.ReadString(piece, '$', terminator, &stopped)) {
                result = NewErrorNode("Syntax error, expected: '" + terminator + "'", node);
                // Without the terminating word the text has been read to its end, so the parse
                // finishes here.
                m_source->position = ScriptSource::kEnd;
                break;
            }
            node->AppendChild(NewConstValueNode(CVVal(piece)));
            if (!stopped)
                break;
            m_cur = Token();
            m_cur.code = 0;
            m_cur.endPosition = m_source->position;
            Next();
            node->AppendChild(ParseAssignment());
            // The expression was read with one token of lookahead, which is really template text.
            // It is given back so that the next piece starts right behind the expression.
            RewindToLastToken();
        }
    }
    m_scanner.SetDefaultConfiguration();
    RestoreOptions(saved);
    m_cur = Token();
    m_cur.code = 0;
    m_cur.endPosition = m_source->position == ScriptSource::kEnd ? 0 : m_source->position;
    // At the end of the text Next is not called: an Eof token is set up by hand, and errors
    // reported from here on have no position.
    if (m_source->position == ScriptSource::kEnd) {
        m_cur.code = Tok::Eof;
        m_cur.endPosition = ScriptSource::kEnd;
        m_errorPosition = -1;
    } else {
        Next();
    }
    return result;
}

// ---------------------------------------------------------------------
// Class and object declarations

TreeNode* CorvelParser::ClassError(const CNorqString& message) {
    // The scanner reads without tokens: the error stands where it stopped.
    uint32_t at = m_scanner.Reader().GetPosition();
    m_errorPosition = at == ScriptSource::kEnd ? -1 : static_cast<int32_t>(at);
    return NewErrorNode(message);
}

TreeNode* CorvelParser::ParseClassDeclaration() {
    // A class body is read word by word with the scanner; the token reader takes over for
    // declarations, parameters and method bodies. The braces around the class body are not seen by
    // Next, neither the opening nor the closing one, so the brace balance is unaffected.
    if (!m_source)
        return NewErrorNode("No lexer!");
    const int32_t position = m_errorPosition;
    m_source->position = m_cur.endPosition;
    // With "~" as an identifier character `~Name` is read as one word.
    m_scanner.SetExtraIdentifierChars("_~");
    CNorqString word;
    // Every way out after this point goes through here: the scanner gets its default settings
    // back, and the token reader starts again behind what the scanner has read.
    auto finish = [&](TreeNode* result) {
        m_scanner.SetDefaultConfiguration();
        m_cur = Token();
        m_cur.code = 0;
        m_cur.endPosition = m_source->position == ScriptSource::kEnd ? 0 : m_source->position;
        if (m_source->position == ScriptSource::kEnd) {
            m_cur.code = Tok::Eof;
            m_cur.endPosition = ScriptSource::kEnd;
        } else {
            Next();
        }
        return result;
    };
    auto isIn = [](const CNorqString& w, const std::vector<CNorqString>& list) {
        for (const CNorqString& e : list)
            if (e == w)
                return true;
        return false;
    };
    if (m_scanner.NextToken(word, true) != TokScanner::kIdentifier)
        return finish(ClassError("Invalid Id"));
    const int32_t classKey = KeyToAtom(word);
    TreeNode* parents = NewNode(NodeOp::IdList, "parent list");
    int kind = m_scanner.NextToken(word, true);
    if (word == ":" || word == "extends") {
        for (;;) {
            kind = m_scanner.NextToken(word, true);
            // The block start ends the parent list. The words between the names, such as "," and
            // "public", are skipped without being recorded, so `: public A, B` gives the parents A
            // and B. The end of the text is no identifier and ends the loop as an error.
            if (isIn(word, m_scanner.BlockStart()))
                break;
            if (word == "," || word == "public" || word == "private" || word == "extends")
                continue;
            if (kind != TokScanner::kIdentifier) {
                delete parents;
                return finish(ClassError("Error in object parent list"));
            }
            parents->AppendChild(NewNamed(NodeOp::Identifier, KeyToAtom(word)));
        }
    } else if (!isIn(word, m_scanner.BlockStart())) {
        delete parents;
        return finish(ClassError("Syntax error, expected: " + TokenDisplayName(Tok::LBrace)));
    }
    Node_Block* data = new Node_Block(KeyToAtom("script_obj_data"), m_errorPosition);
    TreeNode* functions = NewNode(NodeOp::Identifier, "script_obj_fn");
    bool done = false;
    TreeNode* error = nullptr;
    // ParseClassMember is called until it meets the end of the block or an error. It may add
    // nothing in a round, for example at a semicolon.
    while (!done && !error)
        error = ParseClassMember(data, functions, classKey, done);
    // Parents, data and functions are not attached to a tree yet, so they have to be deleted here.
    if (error) {
        delete parents;
        delete data;
        delete functions;
        return finish(error);
    }
    // The declaration holds one script object call with three children: the body with an empty
    // list, a call with the data block and the parent list, and a call with the functions.
    TreeNode* decl = new TreeNode(NodeOp::ClassDeclaration, classKey, position);
    TreeNode* outer = decl->AppendChild(NewScriptObjectCall(classKey));
    TreeNode* body = outer->AppendChild(NewNode(NodeOp::Identifier, "script_obj_body"));
    body->AppendChild(NewNode(NodeOp::IdList));
    TreeNode* dataCall = outer->AppendChild(NewScriptObjectCall(classKey));
    dataCall->AppendChild(data);
    dataCall->AppendChild(parents);
    TreeNode* fnCall = outer->AppendChild(NewScriptObjectCall(classKey));
    fnCall->AppendChild(functions);
    return finish(decl);
}

// Reads one member; returns an error node on failure, null otherwise.
TreeNode* CorvelParser::ParseClassMember(TreeNode* data, TreeNode* functions, int32_t classKey,
                                         bool& done) {
    CNorqString word;
    int kind = m_scanner.NextToken(word, true);
    if (kind == TokScanner::kEnd) {
        done = true;
        return ClassError("Syntax error, expected: " + TokenDisplayName(Tok::RBrace));
    }
    // A quoted text may consist of the same character as the block end, so strings are excluded
    // before the comparison.
    if (kind != TokScanner::kString && [&] {
            for (const CNorqString& e : m_scanner.BlockEnd())
                if (e == word)
                    return true;
            return false;
        }()) {
        done = true;
        return nullptr;
    }
    if (word == ";" || word == ",")
        return nullptr;
    uint32_t flags = 0;
    // The word is dropped, and the function behind it is read by the next call.
    if (word == "override")
        return nullptr;
    // Access sections are accepted as syntax and leave nothing in the tree.
    if (word == "public" || word == "private") {
        m_scanner.NextToken(word, true);
        if (word != ":")
            return ClassError("Syntax error, expected: ':'");
        return nullptr;
    }
    // The scanner has consumed the keyword, but ParseDeclaration needs it as the current token, so
    // the position goes back over it. Afterwards the token read ahead is given back, so that the
    // scanner continues directly behind the declaration.
    auto readDeclaration = [&](const CNorqString& keyword) {
        m_scanner.StepBackText(keyword);
        m_cur = Token();
        m_cur.code = 0;
        Next();
        TreeNode* decl = ParseDeclaration();
        RewindToLastToken();
        return decl;
    };
    if (word == "static") {
        // The flag goes onto the declaration of a static variable or, through `flags`, onto the
        // method node. Behind `static` nothing but var or function is accepted.
        flags |= kNodeStatic;
        m_scanner.NextToken(word, true);
        if (word == "var") {
            TreeNode* decl = readDeclaration(word);
            decl->AddFlags(kNodeStatic);
            data->AppendChild(decl);
            return nullptr;
        }
        if (word != "function")
            return ClassError("Syntax error, var/function expected");
    }
    if (word == "var" || word == "const") {
        data->AppendChild(readDeclaration(word));
        return nullptr;
    }
    CNorqString name;
    bool needParen = false;
    if (word == "meta") {
        m_scanner.NextToken(word, true);
        if (word != "function")
            return ClassError("Syntax error, expected: " + TokenDisplayName(Tok::Function));
        m_scanner.NextToken(word, true);
        // The word becomes part of the name, so a meta function and an ordinary one of the same
        // name have different keys.
        name = "meta " + word;
    } else if (word == "function") {
        m_scanner.NextToken(word, true);
        name = word;
        if (word == "get" || word == "set") {
            CNorqString next;
            // `function get x()` is a getter for x, whereas `function get()` is a method called
            // get. The next word decides; when it is no identifier, the position is restored and
            // the word itself stays the name.
            const uint32_t at = m_scanner.Reader().GetPosition();
            if (m_scanner.NextToken(next, true) == TokScanner::kIdentifier) {
                flags |= word == "get" ? kNodeGetter : kNodeSetter;
                name = next;
            } else {
                m_scanner.Reader().SetPosition(at);
            }
        }
    } else if (kind == TokScanner::kIdentifier ||
               (kind == TokScanner::kOther && !word.empty() && word[0] == '~')) {
        // Methods may be written without the keyword, such as one named like the class. `~Name` is
        // stored as `_Name`. Since a lone word could be anything, a parenthesis is required behind
        // it.
        name = word;
        needParen = true;
        if (name[0] == '~')
            name[0] = '_';
    } else {
        return ClassError("Syntax error, var/function expected");
    }
    // Parameters and body are read by the token reader.
    m_cur = Token();
    m_cur.code = 0;
    // Hands over from the scanner to the token reader. The end position makes m_lastEnd fit the
    // place where reading resumes.
    m_cur.endPosition = m_scanner.Reader().GetPosition();
    Next();
    if (needParen && m_cur.code != '(')
        return ClassError("Syntax error, expected: '('");
    TreeNode* method = NewNamed(NodeOp::Identifier, KeyToAtom(name));
    method->AddFlags(flags);
    method->AppendChild(ParseParameterList());
    method->AppendChild(ParseBlock(false, false));
    ++m_functionCount;
    // Hands back to the scanner: the token behind the method's closing brace belongs to the next
    // member.
    RewindToLastToken();
    TreeNode* wrapper = NewScriptObjectCall(classKey);
    wrapper->AppendChild(method);
    // Each method gets a script object call of its own and goes to the front, so the list holds
    // the methods in reverse order of their declaration.
    functions->PrependChild(wrapper);
    return nullptr;
}

} // namespace QVB
