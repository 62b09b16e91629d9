#pragma once
// Pre-conditions: whether a generated dialog shows an attribute at all.
//
// The rows of QVTR_PRECONDITIONS are grouped by QVCR_ID; a row without a value is an entry of
// the attribute list the dialog walks, a row with a value is kept per attribute. The condition
// type picks the handler: "" a simple condition (a BOOL text, or a "**." script expression),
// "SCRIPT" a script file scripts/<name>.b of the catalogue; any other type holds.
#include "foundation/norq_string.h"
#include "foundation/qv_context.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

class IQVObject;

struct CQVPreConditionItem {
    CNorqString Value, ConditionType, Condition;
};

class IPreCondition {
public:
    virtual ~IPreCondition() = default;
    // Reads the pre-conditions of an ident; above 0 when there are any.
    virtual int Load(const CNorqString& ident) = 0;
    // Has no caller; it holds.
    virtual bool Check(const CNorqString&, const CNorqString&, IQVObject*, IQVContext*) {
        return true;
    }
};

class IPreConditionHandler {
public:
    virtual ~IPreConditionHandler() = default;
    virtual bool Evaluate(const CNorqString& condition, IQVObject* target, IQVContext* context) = 0;
};

// "true"/"1" and the like, or a script expression that begins with "**.".
class CSimplePreConditionHandler : public IPreConditionHandler {
public:
    bool Evaluate(const CNorqString& condition, IQVObject* target, IQVContext* context) override;
};

// The script file scripts/<name>.b of the catalogue folder, evaluated in the context; true
// exactly when it gives the text "1". A name with a path separator or ".." is false.
class CBasicScriptPreConditionHandler : public IPreConditionHandler {
public:
    bool Evaluate(const CNorqString& name, IQVObject* target, IQVContext* context) override;
    CNorqString StorePrefix;
};

class CQVConfPreCondition : public IPreCondition {
public:
    using Entry = std::pair<CNorqString, CQVPreConditionItem*>;

    explicit CQVConfPreCondition(const CNorqString& sessionPath);
    int Load(const CNorqString& ident) override;
    // The entry's item through its handler, in the own context when context is null.
    virtual bool Evaluate(const Entry& entry, IQVObject* target, IQVContext* context);
    // No handler for the type: true.
    virtual bool EvaluateItem(const CNorqString& conditionType, const CNorqString& condition,
                              IQVObject* target, IQVContext* context);

    // Rows with a value by attribute (kept, not read by the dialog).
    std::map<CNorqString, std::vector<CQVPreConditionItem*>> ValueConditions;
    // Rows without a value in QVCR_SORT order: the list the dialog walks.
    std::vector<Entry> AttributeList;
    CContextInfo OwnContext;

private:
    void Clear();
    std::vector<std::unique_ptr<CQVPreConditionItem>> m_items;
};
