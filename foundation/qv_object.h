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
class IQVContext; // evaluation context of the GUI description layer (foundation/qv_context.h)
class IFormat;    // value format of the units and formats layer (database/qv_format.h)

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

    // Unit system "SI" or "US": a technical value takes the unit its profile prescribes, a
    // container passes the call on to its children.
    virtual void SetUnitSystem(const char* /*system*/) {}
    // A technical value of this dimension (profile id) takes the unit; true when it did.
    virtual bool ChangeUnit(const char* /*dimension*/, const char* /*unit*/) { return false; }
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

// Every object-model object.
class IQVObject : public IQVSObject {
public:
    IQVObject* Clone() const override = 0;

    // The numeric object-factory type id (EQVObjectType and others).
    virtual int GetTypeId() const = 0;
    // The object's version number, written as "version" into storage XML.
    virtual int GetVersion() const { return 0; }
    // The nearest owner of the given type id (-1: any type), or null.
    virtual IQVObject* GetOwner(int /*typeId*/) { return nullptr; }
    // The direct owner; objects that keep none ignore it.
    virtual void SetOwner(IQVObject* /*owner*/) {}

    // The text of a path formatted by a format (null: none) in a context. Objects of the
    // object model override this one; the default asks the context-only read.
    using IQVSObject::GetValueAsString;
    virtual bool GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                                  IQVContext* context);
    // The object's own value (a unit's id, a container's id); empty by default.
    virtual CVariant GetOwnValue();
    // The variant that GetValue gives for the path (empty when it fails).
    virtual CVariant GetValueVariant(const char* path, IQVContext* context = nullptr);
    // A command of the object ("CLEAR", "UPDATE" of a z-table); false when unknown.
    virtual bool Execute(const char* /*command*/, IQVContext* /*context*/) { return false; }
    // Called by the storage-XML reader with the "version" read for the object.
    virtual void PromotePendingMultiValue(int /*level*/) {}
    // Storage-XML reader hooks: the id of an identifiable object, the name of a range and the
    // set flags of sets, ranges and intervals. Objects without them ignore the call.
    virtual void SetID(const char* /*id*/) {}
    virtual void SetObjectName(const char* /*name*/) {}
    virtual int GetSetFlags() const { return 0; }
    virtual void SetSetFlags(int /*flags*/) {}

    // Children of a container in container order (name order). Objects that are no containers
    // have none. `value` may be null when only the name is wanted.
    virtual int GetChildCount() const { return 0; }
    virtual bool GetChildAt(int /*position*/, CNorqString& /*name*/, CVariant* /*value*/) const {
        return false;
    }

    // An object proxy (type 50) answers the object it stands for; every other object null.
    virtual IQVObject* GetProxyTarget() { return nullptr; }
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
