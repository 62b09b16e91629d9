#pragma once
// The object factory: every object of the model is made, copied and destroyed here by numeric
// type id.
//
// The classes of this library are known directly. Classes of the layers above (unit entries,
// technical values, z-tables, configurator objects) register a creator and a copier for their
// type ids when their layer starts, so that this library never points up.

#include "configurator/objectmodel/qv_object_base.h"

// The factory interface of a kind of object.
template <typename T> class ITQVFactory {
public:
    virtual ~ITQVFactory() = default;
    // Copy (object, no owner, mode 2).
    virtual T* CreateCopy(T* object) = 0;
    // Mode 0: a new empty object of the same class; 1: the same, an attribute also taking the
    // source's operator, flags and value type; 2: a full copy; 3: a proxy to the object. The
    // result gets the owner (which may be null); null for a null object or another mode.
    virtual T* Copy(T* object, T* owner, int mode) = 0;
    // A new default-constructed object of the type id; null for an unknown id.
    virtual T* Create(int typeId) = 0;
    virtual void Destroy(T* object) = 0;
};

// Copy modes.
inline constexpr int QVCOPY_EMPTY = 0;
inline constexpr int QVCOPY_EMPTY_TYPED = 1;
inline constexpr int QVCOPY_FULL = 2;
inline constexpr int QVCOPY_PROXY = 3;

class CQVObjectFactory : public ITQVFactory<IQVObject>, public IQVObjectFactory {
public:
    IQVObject* CreateCopy(IQVObject* object) override;
    IQVObject* Copy(IQVObject* object, IQVObject* owner, int mode) override;
    IQVObject* Create(int typeId) override;
    void Destroy(IQVObject* object) override { delete object; }
    // A copy made by the copy constructor of the class of the object's type id; null for a null
    // object or an id without a class.
    virtual IQVObject* Clone(IQVObject* object);

    // Storage XML: the data server's catalogue object and a new operator of a type for a name.
    IQVObject* GetCatalogObject(const char* name) override;
    IQVObject* CreateOperator(int typeId, const char* name) override;

    // A class of a layer above: its creator and its copier (which receives an object of that
    // type id and answers a copy, null when the object is not of the class).
    using Creator = IQVObject* (*)();
    using Copier = IQVObject* (*)(const IQVObject&);
    static void RegisterClass(int typeId, Creator create, Copier copy);
};

// The one factory of the process (made on first use, never replaced).
CQVObjectFactory& GetObjectFactory();

// The copy constructor of a registered class as a copier.
template <typename T> IQVObject* CopyAs(const IQVObject& object) {
    const T* typed = dynamic_cast<const T*>(&object);
    return typed ? new T(*typed) : nullptr;
}
template <typename T> IQVObject* CreateAs() {
    return new T();
}
