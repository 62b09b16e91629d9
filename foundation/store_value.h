#pragma once
// Typed values of the data store.
//
// Every entry of a store node owns one IQVGeneralValue. QVGeneralValue<T> implements it for each
// payload type; the type codes below are the ones that scripts, storage XML and the rest of the
// program see.

#include "foundation/key_path.h"
#include "foundation/norq_string.h"
#include "foundation/smart_ptr.h"
#include "foundation/tech_value.h"

#include <cstdint>
#include <typeinfo>

class IQVSObject;
class QVGeneralStorageMap;

enum EQVSType : int {
    QVS_UNKNOWN = 0,
    QVS_MAP = 1,
    QVS_ARRAY = 2,
    QVS_TECHVAL = 3,
    QVS_BOOL = 4,
    QVS_INT = 5,
    QVS_DOUBLE = 6,
    QVS_STRING = 7,
    QVS_JSTYPE = 8,
    QVS_OBJECT = 20,
    QVS_ALIAS = 30,
};

// The script markers stored as type 8.
enum EQVSJsType : int {
    QVSJS_UNDEFINED = 4,
    QVSJS_NULL = 8,
};

// A child node, shared with the store handles that keep it open.
using QVSNodePtr = QVSmartPtr<QVGeneralStorageMap>;

// A symbolic link to another place of the store. A relative alias is resolved from the node that
// holds it, an absolute one from the root of the store.
class CQVSAlias {
public:
    CQVSAlias() = default;
    CQVSAlias(const char* target, bool absolute) : m_absolute(absolute) { SetTarget(target); }

    // Parses the target text (names registered, "ROOT" restarting the path).
    void SetTarget(const char* target) {
        m_text = target ? target : "";
        m_target = QVSKeyList(m_text.c_str(), true);
    }
    const QVSKeyList& GetTarget() const { return m_target; }
    const CNorqString& GetText() const { return m_text; }
    bool IsAbsolute() const { return m_absolute; }
    void SetAbsolute(bool absolute) { m_absolute = absolute; }

private:
    QVSKeyList m_target;
    CNorqString m_text;
    bool m_absolute = false;
};

class IQVGeneralValue {
public:
    virtual ~IQVGeneralValue() = default;
    // A new, independent copy (a node value copies its whole sub-tree).
    virtual IQVGeneralValue* Clone() const = 0;
    // The run-time type of the payload.
    virtual const std::type_info& GetTypeInfo() const = 0;
    virtual int GetType() const = 0;
    virtual bool IsScalar() const = 0;
    // The address of the payload (a T* for QVGeneralValue<T>).
    virtual void* GetData() = 0;
    virtual bool FromText(const char* text) = 0;
    // Replaces `out` with the text form.
    virtual bool ToText(CNorqString& out) const = 0;
};

// The text readers of the scalar types; each stores 0 (or false) when the text holds no number.
bool QVSReadBool(const char* text);     // "1", or "true" in any case
int32_t QVSReadInt(const char* text);   // a leading decimal integer
double QVSReadDouble(const char* text); // a leading floating-point number, C locale

// The store type that keeps a value of a CVariant type (CVariant::TYPE_...): QVS_BOOL,
// QVS_INT (every integer kind and conditions), QVS_DOUBLE, QVS_STRING or QVS_OBJECT;
// QVS_UNKNOWN for the types the store has no place for.
EQVSType QVSTypeOfVariant(int variantType);

// Per-payload behaviour of QVGeneralValue<T>; specialised below for every stored type.
template <class T> struct QVSValueTraits;

template <> struct QVSValueTraits<bool> {
    static constexpr int kType = QVS_BOOL;
    static constexpr bool kScalar = true;
    static bool FromText(bool& v, const char* text) { return v = QVSReadBool(text), true; }
    static bool ToText(const bool& v, CNorqString& out) {
        out = v ? "true" : "false";
        return true;
    }
};

template <> struct QVSValueTraits<int32_t> {
    static constexpr int kType = QVS_INT;
    static constexpr bool kScalar = true;
    static bool FromText(int32_t& v, const char* text) { return v = QVSReadInt(text), true; }
    static bool ToText(const int32_t& v, CNorqString& out);
};

template <> struct QVSValueTraits<double> {
    static constexpr int kType = QVS_DOUBLE;
    static constexpr bool kScalar = true;
    static bool FromText(double& v, const char* text) { return v = QVSReadDouble(text), true; }
    static bool ToText(const double& v, CNorqString& out);
};

template <> struct QVSValueTraits<CNorqString> {
    static constexpr int kType = QVS_STRING;
    static constexpr bool kScalar = true;
    static bool FromText(CNorqString& v, const char* text) {
        v = text ? text : "";
        return true;
    }
    static bool ToText(const CNorqString& v, CNorqString& out) {
        out = v;
        return true;
    }
};

template <> struct QVSValueTraits<EQVSJsType> {
    static constexpr int kType = QVS_JSTYPE;
    static constexpr bool kScalar = true;
    static bool FromText(EQVSJsType& v, const char* text);
    static bool ToText(const EQVSJsType& v, CNorqString& out) {
        out = v == QVSJS_NULL ? "null" : "undefined";
        return true;
    }
};

template <> struct QVSValueTraits<CQVSAlias> {
    static constexpr int kType = QVS_ALIAS;
    static constexpr bool kScalar = true;
    // A text makes the alias relative with the text as its target.
    static bool FromText(CQVSAlias& v, const char* text) {
        v.SetTarget(text);
        v.SetAbsolute(false);
        return true;
    }
    static bool ToText(const CQVSAlias& v, CNorqString& out) {
        out = v.GetText();
        return true;
    }
};

template <> struct QVSValueTraits<QVSTechValue> {
    static constexpr int kType = QVS_TECHVAL;
    static constexpr bool kScalar = false;
    static bool FromText(QVSTechValue& v, const char* text);
    static bool ToText(const QVSTechValue& v, CNorqString& out) {
        out = v->GetValueText();
        return true;
    }
};

// A stored value of payload type T.
template <class T> class QVGeneralValue final : public IQVGeneralValue {
public:
    QVGeneralValue() : m_value() {}
    explicit QVGeneralValue(T value) : m_value(std::move(value)) {}

    IQVGeneralValue* Clone() const override { return new QVGeneralValue(m_value); }
    const std::type_info& GetTypeInfo() const override { return typeid(T); }
    int GetType() const override { return QVSValueTraits<T>::kType; }
    bool IsScalar() const override { return QVSValueTraits<T>::kScalar; }
    void* GetData() override { return &m_value; }
    bool FromText(const char* text) override { return QVSValueTraits<T>::FromText(m_value, text); }
    bool ToText(CNorqString& out) const override { return QVSValueTraits<T>::ToText(m_value, out); }

    T& Value() { return m_value; }
    const T& Value() const { return m_value; }

private:
    T m_value;
};

// An object-model object (type 20). The value owns the object unless it was made borrowed (the
// object mirror map holds borrowed objects); Detach lets go of it without deleting it.
template <> class QVGeneralValue<IQVSObject*> final : public IQVGeneralValue {
public:
    explicit QVGeneralValue(IQVSObject* object, bool owned = true)
        : m_value(object), m_owned(owned) {}
    ~QVGeneralValue() override;
    QVGeneralValue(const QVGeneralValue&) = delete;
    QVGeneralValue& operator=(const QVGeneralValue&) = delete;

    IQVGeneralValue* Clone() const override;
    const std::type_info& GetTypeInfo() const override { return typeid(IQVSObject*); }
    int GetType() const override { return QVS_OBJECT; }
    bool IsScalar() const override { return false; }
    void* GetData() override { return &m_value; }
    // Sets the object's attribute "VALUE" from the text.
    bool FromText(const char* text) override;
    // The object's attribute "VALUE" as text.
    bool ToText(CNorqString& out) const override;

    IQVSObject* Value() const { return m_value; }
    IQVSObject* Detach() {
        IQVSObject* object = m_value;
        m_value = nullptr;
        return object;
    }

private:
    IQVSObject* m_value;
    bool m_owned;
};

// A child node (types 1 and 2). The type code is computed from the node's keys.
template <> class QVGeneralValue<QVSNodePtr> final : public IQVGeneralValue {
public:
    explicit QVGeneralValue(QVSNodePtr node) : m_value(std::move(node)) {}
    // Detaches the node from the tree (a store handle may keep it alive).
    ~QVGeneralValue() override;
    QVGeneralValue(const QVGeneralValue&) = delete;
    QVGeneralValue& operator=(const QVGeneralValue&) = delete;

    IQVGeneralValue* Clone() const override;
    const std::type_info& GetTypeInfo() const override { return typeid(QVSNodePtr); }
    int GetType() const override;
    bool IsScalar() const override { return false; }
    void* GetData() override { return &m_value; }
    bool FromText(const char*) override { return false; }
    bool ToText(CNorqString&) const override { return false; }

    const QVSNodePtr& Value() const { return m_value; }
    QVGeneralStorageMap* Node() const { return m_value.Get(); }

private:
    QVSNodePtr m_value;
};

using QVSNodeValue = QVGeneralValue<QVSNodePtr>;
using QVSObjectValue = QVGeneralValue<IQVSObject*>;

// The node held by a value, or null when the value is no node.
inline QVGeneralStorageMap* QVSNodeOf(IQVGeneralValue* value) {
    return value && value->GetTypeInfo() == typeid(QVSNodePtr)
               ? static_cast<QVSNodeValue*>(value)->Node()
               : nullptr;
}
// The object held by a value, or null when the value is no object.
inline IQVSObject* QVSObjectOf(IQVGeneralValue* value) {
    return value && value->GetType() == QVS_OBJECT ? static_cast<QVSObjectValue*>(value)->Value()
                                                   : nullptr;
}
