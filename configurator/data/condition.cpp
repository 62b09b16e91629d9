/*
 * Decides whether the rules of a configured product hold, by evaluating conditions stored in the
 * database. A complex condition is true when one of its sets is true, and a set is true when all
 * its members are; a member compares two operands, calls a script function or refers to another
 * complex condition. The server owns all three kinds in maps keyed by id, while complex conditions
 * and sets link to their parts by raw pointer. Sets are read on first use, and a depth count
 * passed down through Evaluate ends circular references. Evaluating a comparison writes to the
 * condition object itself, so one object must not be evaluated twice at the same time.
 */
#include "configurator/data/condition.h"

#include "configurator/data/record_text.h"
#include "configurator/data/relation.h"
#include "configurator/objectmodel/qv_range.h"
#include "database/db_server.h"
#include "database/record_set.h"
#include "foundation/app_services.h"
#include "foundation/debug_trace.h"
#include "foundation/log_file.h"
#include "foundation/qv_context.h"
#include "foundation/store.h"
#include "platform/regex_engine.h"
#include "script/cvval.h"
#include "script/engine.h"
#include "script/executer.h"

#include <atomic>
#include <cctype>
#include <list>
#include <set>

namespace {

bool g_debug = false;
bool g_ignoreUnassigned = false;
ScriptConditionRunner g_scriptRunner;

// The cast to unsigned char is needed because toupper is undefined for negative char values, which
// bytes above 127 can be.
CNorqString Upper(const CNorqString& text) {
    std::string s = text.c_str();
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The operator name table, filled once; unknown names are entered as equality.
std::map<CNorqString, int>& OperatorNames() {
    // Digits are stored codes and differ from the internal ones: "2" maps to 5 (not equal) and "5"
    // to 4 (greater or equal). Keys must be upper case, since ConditionOperatorCode upper-cases
    // the name before the lookup.
    static std::map<CNorqString, int> names = {
        {"=", 0},    {"1", 0},    {"LOG_EQ", 0}, {"<", 1},    {"3", 1},    {"LOG_LT", 1},
        {"<=", 2},   {"=<", 2},   {"4", 2},      {"LOG_LE", 2}, {">", 3},  {"6", 3},
        {"LOG_GT", 3}, {">=", 4}, {"=>", 4},     {"5", 4},    {"LOG_GE", 4}, {"!=", 5},
        {"<>", 5},   {"2", 5},    {"LOG_NE", 5}, {"LIKE", 6}, {"8", 6},    {"LOG_LIKE", 6},
    };
    return names;
}

// The array order must follow the codes in OperatorNames. Codes outside 0 to 6, such as the range
// operators if they lie there, print as "?".
const char* OperatorText(int code) {
    static const char* texts[] = {"==", "<", "<=", ">", ">=", "!=", "like"};
    return code >= 0 && code <= 6 ? texts[code] : "?";
}

const char* BoolText(bool b) {
    return b ? "true" : "false";
}

// Removes every trailing ",\n".
void TrimTrailingSeparators(CNorqString& text) {
    // Dumped entries end in "},\n", so "{ a },\n{ b },\n" becomes "{ a },\n{ b }" and the list can
    // be closed without a dangling comma.
    std::string s = text.c_str();
    while (s.size() >= 2 && s.compare(s.size() - 2, 2, ",\n") == 0)
        s.resize(s.size() - 2);
    text = s;
}

// Compiled like-patterns, bounded: the oldest goes when the cache is full. Patterns that do
// not compile or hit a match limit are logged once each.
class LikePatterns {
public:
    // The returned reference stays valid until a later Get evicts that pattern, so use it before
    // asking for another one. A pattern that fails to compile is cached too, which spares
    // compiling it again at each comparison.
    const platform::RegexPattern& Get(const std::string& pattern) {
        auto found = m_patterns.find(pattern);
        if (found != m_patterns.end())
            return *found->second;
        // Eviction goes by insertion order, and a hit does not renew an entry: with 256 patterns
        // held, the next new one drops the one entered first, however often it was used. m_order
        // and m_patterns must hold the same keys, or the size check and the eviction drift apart.
        if (m_patterns.size() >= MaxPatterns) {
            m_patterns.erase(m_order.front());
            m_order.pop_front();
        }
        auto compiled = std::make_unique<platform::RegexPattern>(pattern, 0u);
        if (!compiled->IsCompiled())
            LogOnce(pattern, "CCondition: like pattern '" + pattern +
                                 "' does not compile: " + compiled->ErrorMessage());
        m_order.push_back(pattern);
        return *(m_patterns[pattern] = std::move(compiled));
    }
    // m_logged is separate from the cache, so a pattern that was evicted and compiled again does
    // not produce a second log line.
    void LogOnce(const std::string& pattern, const std::string& line) {
        if (m_logged.insert(pattern).second)
            Log() << line;
    }

private:
    static constexpr size_t MaxPatterns = 256;
    std::map<std::string, std::unique_ptr<platform::RegexPattern>> m_patterns;
    std::list<std::string> m_order;
    std::set<std::string> m_logged;
};

LikePatterns& Patterns() {
    static LikePatterns patterns;
    return patterns;
}

// Evaluates "<function>()" in the running script's context after the script's own unit ran;
// keeps the truth of the last successful evaluation.
class CCorvelHandler : public QVB::ScriptCallback {
public:
    explicit CCorvelHandler(const CNorqString& call) : m_call(call) {}
    // Returns false when there is no engine or the call fails; m_result then keeps its earlier
    // value. m_ran stays false until one call has succeeded, so Result() is false if the function
    // never ran.
    bool OnRun(CCorvelExecuter* executer) override {
        CCorvelEngine* engine = CCorvelEngine::Get();
        QVB::CVVal value(0);
        if (!engine || !engine->EvalText(executer, value, m_call.c_str(), m_call.size(),
                                          CCorvelEngine::kEvalExpression))
            return false;
        m_result = value.ToBool();
        m_ran = true;
        return true;
    }
    bool Result() const { return m_ran && m_result; }

private:
    CNorqString m_call;
    bool m_result = false;
    bool m_ran = false;
};

CNorqString SessionPath(IQVContext* context) {
    return context ? context->GetSessionPath() : CNorqString();
}

} // namespace

int ConditionOperatorCode(const CNorqString& name) {
    // operator[] enters an unknown name with code 0: it compares for equality.
    return OperatorNames()[Upper(name)];
}

void SetScriptConditionRunner(ScriptConditionRunner runner) {
    // An empty runner brings back the path through the script engine in RunScriptCondition.
    g_scriptRunner = std::move(runner);
}

// An installed runner takes over completely. Otherwise the script is executed with a handler that
// calls the function in the same context, and both the script's own result and the function's
// result must be true. Without an engine the condition is false.
bool RunScriptCondition(const CNorqString& script, const CNorqString& function) {
    if (g_scriptRunner)
        return g_scriptRunner(script, function);
    CCorvelEngine* engine = CCorvelEngine::Get();
    if (!engine)
        return false;
    CNorqString session = GetApp()->GetCurrentSessionPath();
    if (session.empty())
        session = "SN";
    // Load strips "()" from the stored name and it is added back here, so "Check" and "Check()"
    // both lead to the call "Check()".
    CCorvelHandler handler(function + "()");
    QVB::CVVal result;
    engine->ExecScript(result, nullptr, session, script, nullptr, &handler);
    return result.ToBool() && handler.Result();
}
void SetConditionDebug(bool on) {
    g_debug = on;
}
void SetIgnoreUnassignedInConditions(bool on) {
    g_ignoreUnassigned = on;
}
bool IsIgnoreUnassignedInConditions() {
    return g_ignoreUnassigned;
}

namespace {
// Atomic, so the accessors below can be called from different threads without a data race.
// Evaluation in the condition classes does not consult either value.
std::atomic<uint32_t> g_effectMask{0};
std::atomic<bool> g_conditionSwitch{true};
} // namespace

uint32_t GetConditionEffectMask() {
    return g_effectMask;
}
void SetConditionEffectMask(uint32_t mask) {
    g_effectMask = mask;
}
bool IsConditionSwitchOn() {
    return g_conditionSwitch;
}
void SetConditionSwitch(bool on) {
    g_conditionSwitch = on;
}

// CCondition

CCondition::CCondition(CQVConditionServer* server) : m_server(server) {
    OperatorNames();
}

// Reads the current row only and does not advance the record set; at its end the condition is left
// unchanged and false is returned.
bool CCondition::Load(CDBRecSet& rs) {
    if (rs.IsEOF())
        return false;
    IRecSet* r = rs.Get();
    // The fields are read by position in the "SELECT *" of MembersQuery, where the columns of the
    // set table come first. A column added to that table, or a changed table order in the query,
    // shifts these numbers.
    Left = FieldText(r, 8);
    Right = FieldText(r, 10);
    Kind = FieldText(r, 12);
    ConditionRef = FieldText(r, 13);
    ScriptName = FieldText(r, 14);
    FunctionName = FieldText(r, 15);
    Operator = ConditionOperatorCode(FieldText(r, 9));
    EffectiveOperator = Operator;
    // The word "_undefined_", in any case, stands for "has no value". CompareValues then tests
    // only whether the left side is assigned and ignores the parsed literal.
    RightUndefined = Right.CompareNoCase("_undefined_") == 0;
    if (RightUndefined) {
        // A right side in dollar signs is a path to resolve: "$A$" has length 3 and becomes "A"
        // through Mid(1, 1). "$$" is too short to hold a name and stays a literal.
        RightIsLiteral = true;
    } else if (Right.size() >= 3 && Right.c_str()[0] == '$' && Right.c_str()[Right.size() - 1] == '$') {
        RightIsLiteral = false;
        Right = Right.Mid(1, static_cast<int32_t>(Right.size()) - 2);
    } else {
        RightIsLiteral = true;
    }
    Left.ReplaceAll("PARENT.", "OWNER.");
    Right.ReplaceAll("PARENT.", "OWNER.");
    FunctionName.ReplaceAll("()", "");
    return true;
}

// Kind selects the branch: a reference to a complex condition, a script call, or for any other
// text a comparison. Incomplete references and script entries are false. The depth is passed on
// unchanged because CConditionComplex::Evaluate does the counting.
bool CCondition::Evaluate(IQVContext* context, int depth) {
    if (Kind == "COND_NCC") {
        if (ConditionRef.empty() || !m_server)
            return false;
        return m_server->GetComplexCondition(ConditionRef)->Evaluate(context, depth);
    }
    if (Kind == "COND_FX") {
        if (ScriptName.empty() || FunctionName.empty())
            return false;
        return RunScriptCondition(ScriptName, FunctionName);
    }
    if (Right.Find(';') < 0)
        return EvaluateComparison(context, false);
    const CNorqString full = Right;
    // A right side with semicolons is a list. For equality and like one matching piece is enough;
    // for the other operators every piece must hold, so "!= A;B" means neither A nor B.
    const bool any = Operator == COND_OP_EQ || Operator == COND_OP_LIKE;
    bool result = !any;
    std::string rest = full.c_str();
    size_t start = 0;
    // The "<=" lets an empty last piece take part. With "A;B" (size 3) the pieces start at 0 and
    // 2, then start becomes 4 and the loop ends; with "A;" (size 2) start becomes 2 and an empty
    // piece is compared as well.
    while (start <= rest.size()) {
        size_t end = rest.find(';', start);
        if (end == std::string::npos)
            end = rest.size();
        // EvaluateComparison reads the member Right, so each piece is put there for its turn. The
        // full list must be restored after the loop, or the next evaluation would see only the
        // last piece tried.
        Right = rest.substr(start, end - start);
        const bool r = EvaluateComparison(context, true);
        start = end + 1;
        if (any && r) {
            result = true;
            break;
        }
        if (!any && !r) {
            result = false;
            break;
        }
    }
    Right = full;
    return result;
}

bool CCondition::EvaluateComparison(IQVContext* context, bool reparse) {
    // ResolveOperand may replace the effective operator by a range test, so it is reset before
    // each comparison; otherwise the range test would leak into the next one.
    EffectiveOperator = Operator;
    CVariant left;
    if (!ResolveOperand(Left, left, context) && g_debug)
        DebugTrace(GetTraceChannels(), 1000, "CFG_RULES",
                   "#Warning - CFG | 'CCondition::Evaluate': left-hand expression (%s) not "
                   "found. Check spelling!\n",
                   Left.c_str());
    // The left side is resolved first because its type decides how the literal is parsed. A single
    // literal is parsed once and kept, while list pieces are parsed each time because Right
    // changes between calls.
    if (RightIsLiteral) {
        if (!LiteralParsed || reparse) {
            RightLiteral = CVariant();
            RightLiteral.ParseText(Right, left.GetType(), false);
            LiteralParsed = true;
        }
        return CompareValues(left, RightLiteral);
    }
    CVariant right;
    if (!ResolveOperand(Right, right, context) && g_debug)
        DebugTrace(GetTraceChannels(), 1000, "CFG_RULES",
                   "#Warning - CFG | 'CCondition::Evaluate': right-hand expression (%s) not "
                   "found. Check spelling!\n",
                   Right.c_str());
    return CompareValues(left, right);
}

// Tries the sources in order: "%NAME%" reads a setting of the session, other expressions are
// looked up in the context's CFGDATA_THIS object, and what is not found there is sought in the
// global store below the session path. Returns false when nothing was found. Besides filling out,
// it can change EffectiveOperator.
bool CCondition::ResolveOperand(const CNorqString& expression, CVariant& out,
                                IQVContext* context) {
    const char* e = expression.c_str();
    const size_t n = expression.size();
    if (n >= 3 && e[0] == '%' && e[n - 1] == '%') {
        const CNorqString name = Upper(expression.Mid(1, static_cast<int32_t>(n) - 2));
        CNorqString text;
        // The name is upper-cased, so "%lang%" and "%LANG%" read the same entry below CFGSETTINGS.
        // A missing setting returns at once and does not fall through to the other sources.
        const CNorqString path = JoinDotted(JoinDotted(SessionPath(context), CNorqString("CFGSETTINGS")), name);
        if (!GetGlobalStore().GetString(path.c_str(), text))
            return false;
        out = CVariant(text);
        return true;
    }
    IQVObject* data = context ? context->GetObject("CFGDATA_THIS") : nullptr;
    if (data && data->GetValue(e, out, context)) {
        IQVObject* object = out.GetObject();
        if (out.GetType() != CVariant::TYPE_OBJECT || !object)
            return true;
        // Plain values have already returned, so from here on the operand is an object that must
        // be reduced to something comparable. Its ".RAW" text is fetched first because a non-empty
        // one decides several of the cases below.
        const CNorqString rawPath = expression + ".RAW";
        CNorqString raw;
        data->GetValueAsString(rawPath.c_str(), raw, static_cast<IFormat*>(nullptr), context);
        if (object->HasFlags(0x2)) {
            if (!raw.empty()) {
                out = CVariant();
                data->GetValue(rawPath.c_str(), out, context);
                return true;
            }
            // Without a raw value the whole range becomes the operand, and the comparison turns
            // into a membership test in InRange: equality asks whether the other side is checked,
            // any other operator whether it is not.
            out = CVariant(object->GetRange());
            EffectiveOperator =
                Operator == COND_OP_EQ ? COND_OP_RANGE_CHECKED : COND_OP_RANGE_UNCHECKED;
            return true;
        }
        auto* range = dynamic_cast<CQVRange*>(object->GetRange());
        CVariant own = object->GetOwnValue();
        // The object's own value is used if it has one, or if there is no range with exactly one
        // element to take a value from instead.
        if (own.HasFlags(CVariant::FLAG_HAS_VALUE) || !range || range->GetCount() != 1) {
            out = own;
            return true;
        }
        if (!raw.empty()) {
            out = CVariant();
            data->GetValue(rawPath.c_str(), out, context);
            return true;
        }
        CVariant element = range->At(0);
        // A range element may itself be an object; its own value is then what gets tested for the
        // checked flag and compared.
        if (IQVObject* o = element.GetObject())
            element = o->GetOwnValue();
        if (!element.HasFlags(CVariant::FLAG_CHECKED)) {
            // Not chosen: the type stays, the value is empty.
            CVariant empty;
            empty.ParseText(CNorqString(), element.GetType(), false);
            element = empty;
        }
        out = element;
        return true;
    }
    return GetGlobalStore().GetObjectAttribute(JoinDotted(SessionPath(context), expression).c_str(), out);
}

// The right side is a regular expression, not a wildcard text. A pattern that does not compile or
// runs into the match limit makes the comparison false.
bool CCondition::Like(const CVariant& left, const CVariant& right) {
    const std::string pattern = right.ToString().c_str();
    const platform::RegexPattern& compiled = Patterns().Get(pattern);
    if (!compiled.IsCompiled())
        return false;
    const std::string subject = left.ToString().c_str();
    platform::RegexMatch match;
    const platform::RegexStatus status = compiled.Match(subject, 0, match);
    if (status == platform::RegexStatus::LimitExceeded)
        Patterns().LogOnce(pattern, "CCondition: like pattern '" + pattern +
                                        "' hit the match limit; the comparison is false");
    return status == platform::RegexStatus::Matched;
}

// Either operand may be the range; the left one is taken if both are. A missing range and a value
// outside it count as not checked. With A checked and B unchecked, the checked test is true for A
// and false for B and C, and the unchecked test gives the opposite.
bool CCondition::InRange(const CVariant& left, const CVariant& right) {
    auto* lr = dynamic_cast<CQVRange*>(left.GetObject());
    auto* rr = lr ? nullptr : dynamic_cast<CQVRange*>(right.GetObject());
    CQVRange* range = lr ? lr : rr;
    const bool checked = EffectiveOperator == COND_OP_RANGE_CHECKED;
    if (!range)
        return !checked;
    const int at = range->IndexOf(lr ? right : left);
    if (at < 0)
        return !checked;
    const bool isChecked = range->At(at).HasFlags(CVariant::FLAG_CHECKED);
    return checked ? isChecked : !isChecked;
}

// Handles missing values before any operator is applied. An assigned left side differs from
// "_undefined_", so only "not equal" holds there; against a right side that has no value the
// comparison is true whatever the operator.
bool CCondition::CompareValues(const CVariant& left, const CVariant& right) {
    if (left.HasFlags(CVariant::FLAG_HAS_VALUE)) {
        if (RightUndefined)
            return EffectiveOperator == COND_OP_NE;
        if (!right.HasFlags(CVariant::FLAG_HAS_VALUE))
            return true;
        switch (EffectiveOperator) {
        case COND_OP_EQ: return left.Equals(right);
        case COND_OP_LT: return left.IsLess(right);
        case COND_OP_LE: return left.IsLessOrEqual(right);
        case COND_OP_GT: return left.IsGreater(right);
        case COND_OP_GE: return !left.IsLess(right);
        case COND_OP_NE: return !left.Equals(right);
        case COND_OP_LIKE: return Like(left, right);
        case COND_OP_RANGE_CHECKED:
        case COND_OP_RANGE_UNCHECKED: return InRange(left, right);
        default: return false;
        }
    }
    // From here the left side has no value. With the ignore switch on, such a comparison holds
    // whatever the operator, including one with "_undefined_".
    if (g_ignoreUnassigned)
        return true;
    // An unassigned left side equals "_undefined_" and differs from everything else, so "=
    // _undefined_" and "!= A" are true while "= A" and "< 5" are false.
    if (RightUndefined)
        return Operator == COND_OP_EQ;
    return Operator == COND_OP_NE;
}

// Appends one line with the current result. The result comes from a real evaluation, so dumping a
// COND_FX condition runs its script.
CNorqString& CCondition::Dump(CNorqString& out, IQVContext* context, int depth) {
    const bool value = Evaluate(context, depth);
    CNorqString line;
    if (Kind == "COND_NCC")
        line.Format("\t{ condref: '%s', val: %s },\n", ConditionRef.c_str(), BoolText(value));
    else if (Kind == "COND_FX")
        line.Format("\t{ script: '%s', function: '%s', val: %s },\n", ScriptName.c_str(),
                    FunctionName.c_str(), BoolText(value));
    else
        line.Format("\t{ cond: '%s %s %s', val: %s },\n", Left.c_str(), OperatorText(Operator),
                    Right.c_str(), BoolText(value));
    out += line;
    return out;
}

// CConditionSet

bool CConditionSet::Evaluate(IQVContext* context, int depth) {
    // Stops at the first false member, so later ones, including scripts, are not run. An empty set
    // is true.
    for (IQVCondition* member : Members)
        if (!member->Evaluate(context, depth))
            return false;
    return true;
}

CNorqString& CConditionSet::Dump(CNorqString& out, IQVContext* context, int depth) {
    CNorqString text = "{\ncondset:\n[\n";
    for (IQVCondition* member : Members) {
        member->Evaluate(context, depth);
        member->Dump(text, context, depth);
    }
    TrimTrailingSeparators(text);
    text += "\n],\n";
    text += CNorqString("val: ") + BoolText(Evaluate(context, depth)) + "\n},\n";
    out += text;
    return out;
}

// CConditionComplex

bool CConditionComplex::Evaluate(IQVContext* context, int depth) {
    // Sets are loaded on first use. If loading yields nothing, Sets stays empty, the condition is
    // false and the next evaluation queries the database again.
    if (Sets.empty() && !LoadSets(m_server, this))
        return false;
    // Each nested complex condition raises the depth by one, so levels 0 to 8 are evaluated and a
    // condition that refers back to itself ends as false instead of recursing without end.
    if (depth > 8)
        return false;
    for (IQVCondition* set : Sets)
        if (set->Evaluate(context, depth + 1))
            return true;
    return false;
}

CNorqString& CConditionComplex::Dump(CNorqString& out, IQVContext* context, int depth) {
    // A condition without sets, or one nested too deeply, adds no text at all; the limit also ends
    // the dump of circular references.
    if ((Sets.empty() && !LoadSets(m_server, this)) || depth >= 9)
        return out;
    CNorqString text = "{\ncondcompl:\n[\n";
    for (IQVCondition* set : Sets) {
        set->Evaluate(context, depth + 1);
        set->Dump(text, context, depth + 1);
    }
    TrimTrailingSeparators(text);
    text += "\n],\n";
    text += "ident: '" + m_id + "',\n";
    text += CNorqString("val: ") + BoolText(Evaluate(context, depth + 1)) + "\n},\n";
    out += text;
    return out;
}

// Turns the joined rows into linked objects. Sets and conditions go into the server's maps, and
// the complex condition receives only raw pointers. Returns false without a database or without
// rows, leaving Sets as it was.
bool CConditionComplex::LoadSets(CQVConditionServer* server, CConditionComplex* complex) {
    if (!server || !complex)
        return false;
    CDBServer* db = GetApp()->GetDBServer();
    CDatabase* database = db ? db->GetDefaultDatabase() : nullptr;
    if (!database)
        return false;
    CDBRecSet rs;
    const CNorqString sql = CQVConditionServer::MembersQuery(complex->GetID());
    const long rows = db->Select(database, sql.c_str(), rs.Inner(), 0);
    // A failed statement (a catalogue without the tables) is logged by the database server.
    if (rows < 1)
        return false;
    const int setColumn = rs.GetFieldIndex("SETID");
    const int condColumn = rs.GetFieldIndex("CONDID");
    CNorqString previousSet, previousCond;
    CConditionSet* current = nullptr;
    bool skipSet = false;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        const CNorqString setId = FieldText(rs.Get(), setColumn);
        // A new set starts where SETID changes. This relies on the query sorting by set id first:
        // were a set's rows scattered, its second run would be found in m_sets, linked again and
        // its remaining conditions skipped.
        if (setId != previousSet || !current) {
            previousSet = setId;
            auto found = server->m_sets.find(setId);
            if (found != server->m_sets.end()) {
                // A set already loaded (shared with another complex condition) is complete.
                complex->Sets.push_back(found->second.get());
                current = found->second.get();
                // The rest of this set's rows must be passed over, or its members would be
                // appended a second time to the shared set.
                skipSet = true;
                continue;
            }
            skipSet = false;
            current = (server->m_sets[setId] = std::make_unique<CConditionSet>()).get();
            complex->Sets.push_back(current);
        }
        if (skipSet)
            continue;
        const CNorqString condId = FieldText(rs.Get(), condColumn);
        // Repeated rows for the same condition follow each other and count once.
        if (condId == previousCond)
            continue;
        previousCond = condId;
        auto found = server->m_conditions.find(condId);
        // A condition already known to the server is linked rather than built again, so one object
        // serves each CONDID.
        if (found != server->m_conditions.end()) {
            current->Members.push_back(found->second.get());
            continue;
        }
        auto condition = std::make_unique<CCondition>(server);
        condition->Load(rs);
        current->Members.push_back(condition.get());
        server->m_conditions[condId] = std::move(condition);
    }
    return true;
}

// CQVConditionServer

CQVConditionServer::~CQVConditionServer() {
    // Sets and complex conditions point into these maps, and callers hold pointers from
    // GetComplexCondition; none of them may be used once the server is gone.
    m_conditions.clear();
    m_sets.clear();
    m_complex.clear();
}

// Both tables have a QVCR_ID column, so the aliases SETID and CONDID tell them apart. "*" must
// stay in front because CCondition::Load reads by position. The join returns no row for a set
// without conditions, so such a set is not loaded.
CNorqString CQVConditionServer::MembersQuery(const CNorqString& id) {
    return "SELECT *, QVTR_CFG_CONDITION_SET.QVCR_ID as SETID, QVTR_CFG_CONDITION.QVCR_ID as "
           "CONDID FROM QVTR_CFG_CONDITION_SET, QVTR_CFG_CONDITION WHERE "
           "QVTR_CFG_CONDITION_SET.QVCR_ID_CONDITION_COMPLEX=" +
           SqlQuoted(id) +
           " AND QVTR_CFG_CONDITION_SET.QVCR_ID=QVTR_CFG_CONDITION.QVCR_ID_CONDITION_SET ORDER "
           "BY QVTR_CFG_CONDITION_SET.QVCR_ID, QVTR_CFG_CONDITION_SET.QVCR_SORT, "
           "QVTR_CFG_CONDITION.QVCR_SORT";
}

// Never returns null: an unknown id gets an empty condition, without touching the database. The
// server keeps ownership, and repeated calls with the same id return the same object, which is
// what lets circular references be built.
CConditionComplex* CQVConditionServer::GetComplexCondition(const CNorqString& id) {
    auto& slot = m_complex[id];
    if (!slot)
        slot = std::make_unique<CConditionComplex>(this, id);
    return slot.get();
}

CConditionComplex* CQVConditionServer::LoadComplexCondition(const CNorqString& id) {
    CConditionComplex* complex = GetComplexCondition(id);
    // Loads now rather than at the first Evaluate. The condition is returned even if nothing could
    // be loaded, so callers recognise that case by its empty Sets.
    if (complex->Sets.empty())
        CConditionComplex::LoadSets(this, complex);
    return complex;
}
