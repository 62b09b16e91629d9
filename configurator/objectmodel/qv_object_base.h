#pragma once
// The kernel of the object model: type ids, the path helpers, the identifiable and observer
// interfaces, the common object base, the operator interface and the services that the
// catalogue's data server lends the model.
//
// Every catalogue class, configuration node, bill, range and operator is an IQVObject read and
// written through dotted paths: each level splits the path at its first "." into a head and a
// rest and hands the rest to the object the head names. Failure is an answer (false, empty
// text, null), never an exception, and unknown paths change nothing.

#include "configurator/objectmodel/qv_format_base.h"
#include "foundation/norq_string.h"
#include "foundation/qv_context.h"
#include "foundation/qv_object.h"
#include "foundation/variant_value.h"

#include <cstddef>
#include <vector>

class CQVContainer;

// Object-factory type ids beyond those in foundation/qv_object.h.
enum EQVObjectTypeMore : int {
    QVOBJ_UNITINPROFILE = 10,
    QVOBJ_DIMENSION = 12,
    QVOBJ_TRANSLATOR = 51,
    QVOBJ_FSREFERENCE = 52,
    QVOBJ_DEREFERENCER = 53,
    QVOBJ_OP_TECHVALUE = 54,
    QVOBJ_INTERVALL = 56,
    QVOBJ_INTERVALL_STEP = 57,
    QVOBJ_UNITINPROFILE2 = 58,
    QVOBJ_DOCINDEXSEARCH = 60,
    QVOBJ_CFGOBJECT = 64,
    QVOBJ_CFGDATA = 66,
    QVOBJ_CONFIGURATION = 67,
    QVOBJ_CFGBOM = 68,
    QVOBJ_SEQCONTAINER = 69,
    QVOBJ_TEXTREPLACER = 70,
};

// Splits a dotted path at its first '.'; rest is empty when there is none (also for a
// trailing '.').
void SplitObjectPath(const char* path, CNorqString& head, CNorqString& rest);

// Whether a path head is the canonical decimal text of a position below count ("0", "1", ...
// without sign, leading zeros or spaces); index receives the position.
bool IsIndexWord(const CNorqString& head, size_t count, size_t& index);

// Whether a path is empty (null counts as empty): the path that addresses the object itself.
inline bool IsEmptyPath(const char* path) {
    return !path || !*path;
}

// A numeric value of a tag with the has-value flag (an UINT count, an INT type id).
CVariant TypedNumber(int n, int tag);

// Null and the shared default format both mean "no particular format".
bool IsNoFormat(IFormat* format);

// Formats a variant by a format, or by its own text when the format is none (IsNoFormat).
CNorqString FormatVariant(const CVariant& value, IFormat* format);

// Destroys the object held by a variant (tag 100) and empties the variant.
void DeleteObjectValue(CVariant& value);

// The process-wide observer-notification switch, off at start: attributes notify their
// owner's observer only while it is on. The configuration switches it off while it builds
// objects in bulk.
bool IsObserverNotification();
void SetObserverNotification(bool on);

// An object with a text identifier.
class IIdentifiable {
public:
    virtual ~IIdentifiable() = default;
    virtual CNorqString GetID() const = 0;
    virtual bool SetID(const char* id) = 0;
};

// Watches one subject (the bill of materials watches its configuration's values).
class IQVObserver {
public:
    virtual ~IQVObserver() = default;
    virtual int OnNotify(int event, IQVObject* object) = 0;
    virtual int OnEvent(IQVObject* object) = 0;
};

// A subject with one observer.
class IQVSubject {
public:
    virtual ~IQVSubject() = default;
    virtual void SetObserver(IQVObserver* observer) = 0;
    virtual void DetachObserver(IQVObserver* observer) = 0;
    virtual void ResetObserver() = 0;
    virtual int NotifyEvent(IQVObject* object) = 0;
    virtual int Notify(int event, IQVObject* object) = 0;
};

// The common base: the context-only text read of the data store routed to the formatted one,
// which by default formats what GetValue answers.
class CQVObjectBase : public IQVObject {
public:
    using IQVObject::GetValueAsString;
    bool GetValueAsString(const char* path, CNorqString& out, IQVContext* context,
                          int flags) override;
    bool GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                          IQVContext* context) override;
    using IQVSObject::GetValue;
    IQVObject* GetDirectOwner() const { return m_owner; }

protected:
    // The two whole-path words every object answers alike: "" is the object itself (tag 100),
    // "TYPE" its type id as an INT. False for any other path.
    bool ReadSelfOrType(const char* path, CVariant& out);
};

// An operator presents an attribute's value: translation, dereferencing, file reference, unit
// conversion. Operators are shared by many attributes and never deleted by them.
class IQVOperator : public CQVObjectBase {
public:
    // A mode-dependent transformation of the value itself (-8 plain translation "TRANS", -23
    // translation keyed by the attribute name "TRANS_A", -6 translation with GUI escaping).
    // Operators without one answer true and leave the value.
    virtual bool TransformInPlace(int mode, CVariant& value, IQVContext* context,
                                  IQVObject* attribute);
    // The same into out (out left as it is by operators without one).
    virtual bool Transform(int mode, const CVariant& value, CVariant& out, IQVContext* context,
                           IQVObject* attribute);
    // The operator's presentation of the value, in place; false by default.
    virtual bool EvaluateInPlace(CVariant& value, IQVContext* context);
    // The operator's presentation of the value into out (an attribute's "VALUE").
    virtual bool Evaluate(const CVariant& value, CVariant& out, IQVContext* context,
                          IQVObject* attribute);
    bool SetValue(const char*, const CVariant&, IQVContext*) override { return false; }
    bool SetValueAsString(const char*, const char*, IQVContext*) override { return false; }
};

// The field access that a container's fill from a record needs of a record set.
class IQVRecordFields {
public:
    virtual ~IQVRecordFields() = default;
    // The column of a name, -1 when there is none.
    virtual int GetFieldIndex(const char* name) = 0;
    virtual bool GetValueFromIdx(int index, std::string& out) = 0;
};

// What the object model asks of the catalogue's data server. The data server installs itself;
// without one the answers are null and formats are not found.
class IQVModelServices {
public:
    virtual ~IQVModelServices() = default;
    // The format server's format of a pattern text (null for the empty text).
    virtual IFormat* FindFormat(const CNorqString& text) = 0;
    // The catalogue object of an ident, owned by the data server; null when unknown.
    virtual IQVObject* GetCatalogObject(const CNorqString& ident) = 0;
    // The catalogue parent of an ident, owned by the data server; null when there is none.
    virtual CQVContainer* GetParentObject(const CNorqString& ident) = 0;
    // The complex condition of a condition text, owned by the condition server; null when the
    // text names none.
    virtual CConditionComplex* LoadComplexCondition(const CNorqString& text) = 0;
    // A new operator of an operator type for a name (a profile id for type 54), owned by the
    // caller; null when it cannot be made.
    virtual IQVObject* CreateOperator(int typeId, const CNorqString& name) = 0;
};

IQVModelServices* GetQVModelServices();
void SetQVModelServices(IQVModelServices* services);
