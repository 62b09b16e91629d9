// The object factory.

#include "configurator/objectmodel/qv_object_factory.h"

#include "configurator/objectmodel/qv_operators.h"
#include "configurator/objectmodel/qv_seq_container.h"

#include <map>
#include <new>

namespace {

// Makes and copies model objects by numeric type id: Create and Clone each try a switch over the
// classes known here and then the registry that other layers fill through RegisterClass. Copy
// builds on both and sets the new owner last. A class added to one switch needs its case in the
// other too, or its objects can be made but not copied. Catalogue objects and operators by name
// come from the installed model services, and without services the answer is null.
struct RegisteredClass {
    CQVObjectFactory::Creator create = nullptr;
    CQVObjectFactory::Copier copy = nullptr;
};

// The map is made on first use, so a class may register while other static objects are still being
// initialised.
std::map<int, RegisteredClass>& Registry() {
    static std::map<int, RegisteredClass> classes;
    return classes;
}

// Ids that name a class of the model but make nothing here.
bool IsReservedId(int typeId) {
    return typeId == 61 || typeId == 62 || typeId == 65;
}

} // namespace

// A second registration of the same id replaces the first. The ids in the switches of Create and
// Clone are matched before the registry, so registering one of them has no effect there.
void CQVObjectFactory::RegisterClass(int typeId, Creator create, Copier copy) {
    Registry()[typeId] = RegisteredClass{create, copy};
}

CQVObjectFactory& GetObjectFactory() {
    static CQVObjectFactory factory;
    return factory;
}

IQVObject* CQVObjectFactory::Create(int typeId) {
    switch (typeId) {
    case QVOBJ_DIMENSION:
        return new (std::nothrow) CQVDimension();
    case QVOBJ_CONTAINER:
        return new (std::nothrow) CQVContainer();
    case QVOBJ_ATTRIBUTE:
        return new (std::nothrow) CQVAttribute();
    case QVOBJ_PROXY:
        return new (std::nothrow) CObjProxy();
    case QVOBJ_TRANSLATOR:
        return new (std::nothrow) COpTranslator();
    case QVOBJ_FSREFERENCE:
        return new (std::nothrow) COpFSReference();
    case QVOBJ_DEREFERENCER:
        return new (std::nothrow) COpDereferencer();
    case QVOBJ_RANGE:
        return new (std::nothrow) CQVRange();
    case QVOBJ_INTERVALL:
        return new (std::nothrow) CQVIntervall();
    case QVOBJ_INTERVALL_STEP:
        return new (std::nothrow) CQVIntervallStep();
    case QVOBJ_SEQCONTAINER:
        return new (std::nothrow) CQVSeqContainer();
    case QVOBJ_TEXTREPLACER:
        return new (std::nothrow) COpTextReplacer();
    default:
        break;
    }
    // Reserved ids are turned away before the lookup, so they yield null even if a class was
    // registered for them.
    if (IsReservedId(typeId))
        return nullptr;
    auto it = Registry().find(typeId);
    return it != Registry().end() && it->second.create ? it->second.create() : nullptr;
}

namespace {

// The checked cast makes the result null when the object reports a type id but is not of the class
// that belongs to it. The copy has exactly the class T.
template <typename T> IQVObject* CopyOf(IQVObject* object) {
    auto* typed = dynamic_cast<T*>(object);
    return typed ? new (std::nothrow) T(*typed) : nullptr;
}

} // namespace

IQVObject* CQVObjectFactory::Clone(IQVObject* object) {
    if (!object)
        return nullptr;
    const int typeId = object->GetTypeId();
    switch (typeId) {
    case QVOBJ_DIMENSION:
        return CopyOf<CQVDimension>(object);
    case QVOBJ_CONTAINER:
        return CopyOf<CQVContainer>(object);
    case QVOBJ_ATTRIBUTE:
        return CopyOf<CQVAttribute>(object);
    case QVOBJ_PROXY:
        return CopyOf<CObjProxy>(object);
    case QVOBJ_TRANSLATOR:
        return CopyOf<COpTranslator>(object);
    case QVOBJ_FSREFERENCE:
        return CopyOf<COpFSReference>(object);
    case QVOBJ_DEREFERENCER:
        return CopyOf<COpDereferencer>(object);
    case QVOBJ_RANGE:
        return CopyOf<CQVRange>(object);
    case QVOBJ_INTERVALL:
        return CopyOf<CQVIntervall>(object);
    case QVOBJ_INTERVALL_STEP:
        return CopyOf<CQVIntervallStep>(object);
    case QVOBJ_SEQCONTAINER:
        return CopyOf<CQVSeqContainer>(object);
    case QVOBJ_TEXTREPLACER:
        return CopyOf<COpTextReplacer>(object);
    default:
        break;
    }
    if (IsReservedId(typeId))
        return nullptr;
    auto it = Registry().find(typeId);
    return it != Registry().end() && it->second.copy ? it->second.copy(*object) : nullptr;
}

IQVObject* CQVObjectFactory::CreateCopy(IQVObject* object) {
    return Copy(object, nullptr, QVCOPY_FULL);
}

// The type id decides the class in every mode but the proxy, which wraps the object whatever its
// id is. The owner is set after the copying, so it replaces an owner that a copy constructor took
// over from the source.
IQVObject* CQVObjectFactory::Copy(IQVObject* object, IQVObject* owner, int mode) {
    if (!object)
        return nullptr;
    IQVObject* result = nullptr;
    switch (mode) {
    case QVCOPY_EMPTY:
        result = Create(object->GetTypeId());
        break;
    case QVCOPY_EMPTY_TYPED: {
        result = Create(object->GetTypeId());
        // When either side is not an attribute, both casts do not succeed together and the result
        // is simply the empty object of mode 0.
        auto* to = dynamic_cast<CQVAttribute*>(result);
        auto* from = dynamic_cast<CQVAttribute*>(object);
        if (to && from) {
            // Same operator, flags and value type, but no value.
            to->SetOperator(from->GetOperator());
            to->SetFlagWord(from->GetFlags());
            // The mask keeps the low 16 bits and the top two bits of the type word and drops bits
            // 16 to 29, where the has-value flag would claim a value that the copy lacks. A word
            // of 0x80010003, for instance, becomes 0x80000003.
            const uint32_t word = from->GetRawValue().GetTypeWord() & 0xC000FFFFu;
            CVariant& value = to->RawValue();
            value = CVariant();
            value.SetType(static_cast<int>(word & CVariant::TYPE_MASK));
            value.SetFlags(word & 0xC0000000u, true);
        }
        break;
    }
    case QVCOPY_FULL:
        result = Clone(object);
        break;
    case QVCOPY_PROXY:
        result = new (std::nothrow) CObjProxy(object);
        break;
    default:
        return nullptr;
    }
    if (result)
        result->SetOwner(owner);
    return result;
}

IQVObject* CQVObjectFactory::GetCatalogObject(const char* name) {
    IQVModelServices* services = GetQVModelServices();
    // A null name is passed on as the empty ident.
    return services ? services->GetCatalogObject(name ? name : "") : nullptr;
}

IQVObject* CQVObjectFactory::CreateOperator(int typeId, const char* name) {
    IQVModelServices* services = GetQVModelServices();
    return services ? services->CreateOperator(typeId, name ? name : "") : nullptr;
}
