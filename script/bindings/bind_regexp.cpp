// RegExp: script values in and out of CScriptRegExp.
#include "script/bindings/bind_regexp.h"

#include "script/bindings/builtin_classes.h"
#include "script/bindings/class_registry.h"
#include "script/executer.h"
#include "script/language_mode.h"
#include "script/symt.h"
#include "script/tree_node.h"

#include <string>
#include <string_view>

namespace QVB {

namespace {

// Makes the C++ object for a new expression; InitObjectBinding ties it to the node and table that
// CreateInstance then works with.
IObjectBind* Factory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    return InitObjectBinding(executer, node, table, new Bind_RegExp());
}

int32_t LastIndexAtom() {
    // The name is looked up once, on first use, because each exec and match needs it.
    static const int32_t atom = KeyToAtom("lastIndex");
    return atom;
}

} // namespace

// The pattern is evaluated before the flags, in the order written. Flags that are not given stay
// empty.
bool Bind_RegExp::CreateInstance(bool refill) {
    if (refill)
        return true; // compiled once, at creation
    if (!m_node || m_node->ChildCount() == 0)
        return false;
    SetValue(new QVBValue<Bind_RegExp*>(&m_self, false), false);
    CVVal source(*EvalArg(m_node->GetChild(1)));
    CNorqString flags;
    if (m_node->ChildCount() >= 2)
        flags = EvalArg(m_node->GetChild(2))->GetString(m_executer);
    // The property keeps the value the script passed, while Compile gets its text.
    m_table->SetOwnProperty(KeyToAtom("source"), source, 0);
    m_regexp.Compile(source.GetString(m_executer), flags);
    AddMethod("test", 1, MakeArgsFunctor(this, &Bind_RegExp::Test));
    AddMethod("_search", 1, MakeArgsFunctor(this, &Bind_RegExp::Search));
    AddMethod("exec", 1, MakeArgsFunctor(this, &Bind_RegExp::Exec));
    AddMethod("_match", 1, MakeArgsFunctor(this, &Bind_RegExp::Match));
    AddMethod("_split", 2, MakeArgsFunctor(this, &Bind_RegExp::Split));
    AddMethod("_replace", 2, MakeArgsFunctor(this, &Bind_RegExp::Replace));
    return true;
}

CVVal Bind_RegExp::NewArray() const {
    CVVal array;
    // The calling script's executer is used here, not the m_executer stored at creation, so the
    // array belongs to the script that receives it.
    array.NewObjectWithPrototype(GetAtoms().array, CallingExecuter());
    return array;
}

// Test and Search neither read nor write the lastIndex property; only exec and _match do.
bool Bind_RegExp::Test(ArgSymt& args) {
    return m_regexp.Test(ArgText(args, 0));
}

int Bind_RegExp::Search(ArgSymt& args) {
    return static_cast<int>(m_regexp.Search(ArgText(args, 0)));
}

CVVal Bind_RegExp::Exec(ArgSymt& args) {
    return ExecOrMatch(args, false);
}

CVVal Bind_RegExp::Match(ArgSymt& args) {
    return ExecOrMatch(args, true);
}

// Runs one step of the engine, records its end as lastIndex, and builds the result array from the
// parts. Exec and Match differ only in allWholeMatches.
CVVal Bind_RegExp::ExecOrMatch(ArgSymt& args, bool allWholeMatches) {
    // The saved match list walks on unless the script set lastIndex to 0.
    CVVal* lastIndex = m_table->FindOwnProperty(LastIndexAtom(), Symt::kOwnOnly);
    // A missing lastIndex counts like a nonzero one. An end of 5 stored by one call therefore
    // permits reuse in the next, and a stored 0 forbids it.
    const bool mayReuse = !lastIndex || lastIndex->ToInt() != 0;
    CScriptRegExp::ExecResult r = m_regexp.Exec(ArgText(args, 0), mayReuse, allWholeMatches);
    // The end is an integer value when it fits in 32 bits and stays a double beyond that, as with
    // 2147483648.
    CVVal end(static_cast<double>(r.end));
    if (r.end <= INT32_MAX)
        end.SetInt(static_cast<int32_t>(r.end));
    // Stored before the test for no match, so a failed search leaves lastIndex at 0 and the next
    // call starts afresh.
    m_table->SetOwnProperty(LastIndexAtom(), end, 0);
    if (r.end == 0)
        return NullValue();
    CVVal array = NewArray();
    Symt* t = array.GetObject();
    for (std::string& part : r.parts) {
        CVVal piece(part);
        t->PushTake(piece);
    }
    CVVal index(static_cast<int32_t>(r.index));
    t->SetOwnProperty(KeyToAtom("index"), index, Symt::kTake);
    // The same end value was already stored in the RegExp object, so both calls pass 0; index and
    // input are stored once and pass kTake.
    t->SetOwnProperty(LastIndexAtom(), end, 0);
    CVVal input;
    if (CVVal* v = args.FindEntry(0))
        input.Assign(*v, true);
    t->SetOwnProperty(KeyToAtom("input"), input, Symt::kTake);
    return array;
}

CVVal Bind_RegExp::Split(ArgSymt& args) {
    CVVal* limitValue = args.FindEntry(1);
    // A missing limit is passed as -1, which keeps it apart from a limit of 0.
    const int32_t limit = limitValue ? limitValue->ToInt() : -1;
    CVVal array = NewArray();
    Symt* t = array.GetObject();
    for (std::string& part : m_regexp.Split(ArgText(args, 0), limit)) {
        CVVal piece(part);
        t->PushTake(piece);
    }
    return array;
}

// A replacement that is not a function is handed to the engine as text, and a missing one as empty
// text. A function is called back to compute each replacement.
CVVal Bind_RegExp::Replace(ArgSymt& args) {
    const CNorqString text = ArgText(args, 0);
    CVVal* replacement = args.FindEntry(1);
    CVVal result;
    if (!replacement || !replacement->IsFunction()) {
        result.SetString(m_regexp.Replace(
            text, replacement ? std::string_view(replacement->GetString()) : std::string_view()));
        return result;
    }
    // Held in a value of its own while script code runs in the callbacks.
    CVVal function(*replacement);
    CCorvelExecuter* ex = CallingExecuter();
    auto call = [&](const platform::RegexMatch& m, std::string_view subject) -> std::string {
        // Arguments: the match, each group, the match start, the text.
        ArgSymt* list = new ArgSymt(GetAtoms().array, false);
        CVVal holder(list);
        // Group 0 is the whole match, and the upper bound is included: a pattern with two groups
        // pushes 3 pieces, and the function receives 5 arguments with the start and the text.
        for (int g = 0; g <= m.GroupCount(); ++g) {
            CVVal piece(std::string(m.Group(subject, g)));
            list->PushTake(piece);
        }
        CVVal start(static_cast<int32_t>(m.Start()));
        list->PushTake(start);
        CVVal whole(text);
        list->PushTake(whole);
        CVVal answer;
        if (!ex)
            return std::string();
        // The call takes its arguments as a node, so the list is wrapped for this one call and the
        // wrapper deleted after it.
        Node_ArgList* argumentList = new Node_ArgList(*list);
        ex->CallFunction(function.GetFunction(), answer, nullptr, argumentList);
        delete argumentList;
        // The answer need not be a string: a returned number 5 is inserted as "5".
        return answer.GetString(ex);
    };
    result.SetString(m_regexp.Replace(text, call));
    return result;
}

void RegisterRegExpClass(ClassRegistry& registry) {
    // Registered under the shared atom instead of a name, and without static methods.
    registry.RegisterClassAtom(GetAtoms().regexp, Factory);
}

} // namespace QVB
