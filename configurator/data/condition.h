#pragma once
// Configurator conditions: whether an attribute or a value is available in the current state
// of a configuration.
//
// The catalogue describes them in three levels: a complex condition is true when any of its
// condition sets is true, a set when all of its conditions are, and a condition is one
// comparison of a left operand (a path in the current data node "CFGDATA_THIS", a
// "%setting%" or a store path) with a right operand (a literal, alternatives "A;B", a
// "$path$" or "_undefined_"), a reference to another complex condition (COND_NCC) or a call of
// a script function (COND_FX). The condition server loads them on first evaluation and owns
// them all; the same database id always gives the same object.
#include "configurator/objectmodel/qv_object_base.h"
#include "foundation/norq_string.h"
#include "foundation/variant_value.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

class CDBRecSet;
class CQVConditionServer;
class IQVContext;

class IQVCondition {
public:
    virtual ~IQVCondition() = default;
    // Callers start with depth 0; complex conditions nest to depth 8.
    virtual bool Evaluate(IQVContext* context, int depth) = 0;
    // Appends a readable trace of the evaluation; the out text.
    virtual CNorqString& Dump(CNorqString& out, IQVContext* context, int depth) = 0;
};

// Operator codes of a comparison; 7 and 8 are set internally for range operands.
enum ECondOperator : int {
    COND_OP_EQ = 0,
    COND_OP_LT = 1,
    COND_OP_LE = 2,
    COND_OP_GT = 3,
    COND_OP_GE = 4,
    COND_OP_NE = 5,
    COND_OP_LIKE = 6,
    COND_OP_RANGE_CHECKED = 7,
    COND_OP_RANGE_UNCHECKED = 8,
};

// The operator code of a name ("=", "3", "log_lt", ...; upper-cased first); an unknown name
// means equality.
int ConditionOperatorCode(const CNorqString& name);

class CCondition : public IQVCondition {
public:
    explicit CCondition(CQVConditionServer* server);
    bool Evaluate(IQVContext* context, int depth) override;
    CNorqString& Dump(CNorqString& out, IQVContext* context, int depth) override;
    virtual bool CompareValues(const CVariant& left, const CVariant& right);
    virtual bool ResolveOperand(const CNorqString& expression, CVariant& out,
                                IQVContext* context);
    // Reads the current row of the members query by column position; false at the end.
    virtual bool Load(CDBRecSet& rs);
    // One comparison, Right taken as it stands (reparse: parse a literal again).
    bool EvaluateComparison(IQVContext* context, bool reparse);

    CNorqString Left, Right, Kind, ConditionRef, ScriptName, FunctionName;
    CVariant RightLiteral;
    bool RightIsLiteral = true;
    bool RightUndefined = false;
    bool LiteralParsed = false;
    int Operator = COND_OP_EQ;
    int EffectiveOperator = COND_OP_EQ;

private:
    bool Like(const CVariant& left, const CVariant& right);
    bool InRange(const CVariant& left, const CVariant& right);

    CQVConditionServer* m_server;
};

// All conditions must hold; the members belong to the server.
class CConditionSet : public IQVCondition {
public:
    bool Evaluate(IQVContext* context, int depth) override;
    CNorqString& Dump(CNorqString& out, IQVContext* context, int depth) override;
    std::vector<IQVCondition*> Members;
};

// Any set must hold. An empty set list means "not loaded yet": the first evaluation loads it.
class CConditionComplex : public IQVCondition, public IIdentifiable {
public:
    explicit CConditionComplex(CQVConditionServer* server, const CNorqString& id)
        : m_server(server), m_id(id) {}
    bool Evaluate(IQVContext* context, int depth) override;
    CNorqString& Dump(CNorqString& out, IQVContext* context, int depth) override;
    CNorqString GetID() const override { return m_id; }
    bool SetID(const char* id) override {
        m_id = id ? id : "";
        return true;
    }
    // Loads the sets and conditions of the complex condition; false for null or no rows.
    static bool LoadSets(CQVConditionServer* server, CConditionComplex* complex);
    std::vector<IQVCondition*> Sets;

private:
    CQVConditionServer* m_server;
    CNorqString m_id;
};

// A script condition: the script runs by name in the current session (under the engine's
// lock and call-depth limit), then "<function>()" is evaluated in its context; true only when
// both the script's result and the call are true. False without an engine or on any error.
bool RunScriptCondition(const CNorqString& script, const CNorqString& function);
// Replaces the engine run (tests and embedders); an empty runner restores it.
using ScriptConditionRunner = std::function<bool(const CNorqString&, const CNorqString&)>;
void SetScriptConditionRunner(ScriptConditionRunner runner);

// The start-up switches of conditions: CATALOG.DEBUG (warnings about unresolved operands on
// the trace channel "CFG_RULES") and CATALOG.CONFIG.IGNOREUNASSIGNEDATTRIBUTESINCONDITIONS
// (a left operand without value satisfies every comparison).
void SetConditionDebug(bool on);
void SetIgnoreUnassignedInConditions(bool on);
bool IsIgnoreUnassignedInConditions();

class CQVConditionServer {
public:
    CQVConditionServer() = default;
    virtual ~CQVConditionServer();
    CQVConditionServer(const CQVConditionServer&) = delete;
    CQVConditionServer& operator=(const CQVConditionServer&) = delete;

    // The complex condition of an id, created empty (loaded on first evaluation) when new.
    CConditionComplex* GetComplexCondition(const CNorqString& id);
    // The same, its members loaded at once when it has none.
    CConditionComplex* LoadComplexCondition(const CNorqString& id);

    // The members query of a complex condition id (quotes doubled).
    static CNorqString MembersQuery(const CNorqString& id);

private:
    friend class CConditionComplex;
    std::map<CNorqString, std::unique_ptr<CCondition>> m_conditions;
    std::map<CNorqString, std::unique_ptr<CConditionSet>> m_sets;
    std::map<CNorqString, std::unique_ptr<CConditionComplex>> m_complex;
};

// The process-wide condition effect mask: 0x4000000 hides, 0x400000 disables what a false
// condition names. 0 until the first configuration sets it.
uint32_t GetConditionEffectMask();
void SetConditionEffectMask(uint32_t mask);
// The condition switch, on at start (off when CATALOG.CONFIG.DISABLECONDITIONS is "false"):
// while on, the automatic selection applies the value conditions after each value it selects.
bool IsConditionSwitchOn();
void SetConditionSwitch(bool on);
