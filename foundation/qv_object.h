#pragma once
// The seam between the foundation and the object model.
//
// The data store keeps object-model objects as values (store type 20), the variant value points
// at them, and storage XML writes and reads them. The foundation only calls the operations
// declared here; the object model (containers, attributes, technical values, ranges, proxies)
// implements them in full in its own library. Paths handed to objects are dotted texts
// ("POS.2.NAME" for the store path POS[2].NAME).

class CNorqString;
class CVariant;
class IQVContext; // evaluation context (foundation/qv_context.h)
class IFormat;    // value format (configurator/objectmodel/qv_format_base.h)
class CConditionComplex; // availability condition of the configurator

#include <cstdint>
#include <vector>

// What the data store needs of an object it owns or reads through.
class IQVSObject {
public:
    virtual ~IQVSObject() = default;

    // A new, independent copy; the caller owns it.
    virtual IQVSObject* Clone() const = 0;

    // Attribute reads and writes by dotted path; the empty path addresses the object itself.
    virtual bool GetValueAsString(const char* path, CNorqString& out, IQVContext* context = nullptr,
                                  int flags = 0) = 0;
    virtual bool GetValue(const char* path, CVariant& out, IQVContext* context = nullptr) = 0;
    virtual bool SetValue(const char* path, const CVariant& value,
                          IQVContext* context = nullptr) = 0;
    virtual bool SetValueAsString(const char* path, const char* text,
                                  IQVContext* context = nullptr) = 0;

    // Unit-profile changes over a whole object tree: a technical value takes the unit that the
    // profile ("SI" or "US") prescribes, a container passes the call on to its children.
    virtual void UpdateUnitFromProfile(const char* /*profile*/) {}
    // A technical value of this dimension (profile id) takes the unit; the number of values
    // changed (a container adds up its children's counts).
    virtual int ChangeUnitProfileUnit(const char* /*dimension*/, const char* /*unit*/) { return 0; }
    // 2 for the value-carrying leaf attributes, 0 for every other class.
    virtual int GetKind() const { return 0; }
    // Called once the object has been loaded (storage XML passes the "version" read for it).
    virtual int OnLoaded(int /*level*/) { return 0; }
};

// Object-model type ids of the object factory that the foundation looks at.
enum EQVObjectType : int {
    QVOBJ_CONTAINER = 47,
    QVOBJ_ATTRIBUTE = 48,
    QVOBJ_TECHVALUE = 49,
    QVOBJ_PROXY = 50,
    QVOBJ_RANGE = 55,
    QVOBJ_ZTABLE = 59,
    QVOBJ_TECHVECTOR = 63,
    QVOBJ_SESSION = 67,
};

// Every object-model object. It knows its owner (null when it is free or owned by the store);
// the operations past the store's ones answer "nothing here" by default.
class IQVObject : public IQVSObject {
public:
    IQVObject() = default;
    // A copy is a new object: it has no owner until somebody takes it.
    IQVObject(const IQVObject&) : IQVSObject() {}
    IQVObject& operator=(const IQVObject&) { return *this; }

    IQVObject* Clone() const override = 0;

    // The numeric object-factory type id (EQVObjectType and others).
    virtual int GetTypeId() const = 0;
    // The object's version number, written as "version" into storage XML.
    virtual int GetVersion() const { return 0; }
    // With a negative type id the direct owner; otherwise the nearest object up the owner
    // chain (the direct owner first) of that type id. Null when there is none; a chain that
    // comes back on itself ends the walk.
    virtual IQVObject* GetOwner(int typeId = -1);
    virtual bool SetOwner(IQVObject* owner) {
        m_owner = owner;
        return true;
    }

    // The text of a path formatted by a format (null: the value's plain text; DefaultFormat: the
    // object's own format) in a context. The default asks the context-only read.
    using IQVSObject::GetValueAsString;
    virtual bool GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                                  IQVContext* context);
    // The object's own value (a container's identifier, an attribute's value); empty by default.
    virtual CVariant GetOwnValue();
    // The variant that GetValue gives for the path (empty when it fails).
    virtual CVariant GetValueVariant(const char* path, IQVContext* context = nullptr);
    // The texts of a list (a range's elements, a file reference's extensions).
    virtual bool GetValueList(const char* /*path*/, IFormat* /*format*/,
                              std::vector<CNorqString>& /*list*/, IQVContext* /*context*/) {
        return false;
    }
    // The value range: a factory copy with clone, owned by this object with own.
    virtual IQVObject* SetRange(IQVObject* /*range*/, bool /*clone*/, bool /*own*/) {
        return nullptr;
    }
    virtual IQVObject* GetRange() { return nullptr; }
    virtual IQVObject* GetExtraInfo() { return nullptr; }
    virtual bool SetExtraInfo(IQVObject* /*info*/, bool /*own*/) { return false; }
    // The low 16 bits of a mask are the object's own flags, the high 16 bits flags of its
    // value's type word. HasFlags is true only when every bit of the mask is set.
    virtual bool SetFlags(uint32_t /*mask*/, bool /*on*/) { return false; }
    virtual bool HasFlags(uint32_t /*mask*/) { return false; }
    // Whether a value has been set at the path.
    virtual bool HasValue(const char* /*path*/) { return false; }
    // A command of the object ("CLEAR", "UPDATE" of a z-table) with the context's parameters;
    // false when unknown.
    virtual bool Execute(const char* /*command*/, IQVContext* /*context*/) { return false; }
    virtual bool SetCondition(CConditionComplex* /*condition*/) { return false; }
    virtual CConditionComplex* GetCondition() { return nullptr; }
    // Selection of a value out of the object's range.
    virtual bool AutoSelectSingle() { return false; }
    virtual bool CheckRangeIndex(int /*index*/) { return false; }

    // Storage-XML reader hooks: the id of an identifiable object, the name of a range and the
    // set flags of sets, ranges and intervals. Objects without them ignore the call.
    virtual bool SetID(const char* /*id*/) { return false; }
    virtual void SetObjectName(const char* /*name*/) {}
    virtual int GetSetFlags() const { return 0; }
    virtual void SetSetFlags(int /*flags*/) {}

    // Children of a container in container order. Objects that are no containers have none.
    // `value` may be null when only the name is wanted.
    virtual int GetChildCount() const { return 0; }
    virtual bool GetChildAt(int /*position*/, CNorqString& /*name*/, CVariant* /*value*/) const {
        return false;
    }

    // An object proxy (type 50) answers the object it stands for; every other object null.
    virtual IQVObject* GetProxyTarget() { return nullptr; }

protected:
    IQVObject* m_owner = nullptr;
};

// The context that object reads get when the caller asks for the default one; null until the
// GUI description layer installs its own.
IQVContext* GetDefaultQVContext();
void SetDefaultQVContext(IQVContext* context);

// Creates object-model objects by type id (storage XML reads every <obj> through it). The
// object model installs its factory at start-up; without one nothing can be created.
class IQVObjectFactory {
public:
    virtual ~IQVObjectFactory() = default;
    // A new object of the type, owned by the caller, or null for an unknown type.
    virtual IQVObject* Create(int typeId) = 0;
    // What storage XML asks of the object model's data server: the catalogue object of a name
    // (objects marked "**DS"; owned by the data server, null when unknown) and a new operator
    // of an operator type id and name (owned by the caller, null when it cannot be made).
    virtual IQVObject* GetCatalogObject(const char* /*name*/) { return nullptr; }
    virtual IQVObject* CreateOperator(int /*typeId*/, const char* /*name*/) { return nullptr; }
};

IQVObjectFactory* GetQVObjectFactory();
void SetQVObjectFactory(IQVObjectFactory* factory);

class CBigNorqStringBuffer;

// Writes object values into storage XML as <obj> elements. The application hands one to the
// data store at start-up and takes it back at exit.
class ISerializator {
public:
    virtual ~ISerializator() = default;
    // out := the XML of the object (empty for a null object).
    virtual void Serialize(CNorqString& out, IQVObject* object) = 0;
    // Appends the same XML to a large text buffer; true on success.
    virtual bool SerializeToBuffer(IQVObject* object, CBigNorqStringBuffer& buffer) = 0;
};
