#include "foundation/qv_object.h"

#include "foundation/norq_string.h"
#include "foundation/variant_value.h"

#include <algorithm>

// Process-wide seams, set once at start-up by the layers that implement them.
static IQVContext* s_defaultContext = nullptr;
static IQVObjectFactory* s_objectFactory = nullptr;

IQVContext* GetDefaultQVContext() {
    return s_defaultContext;
}
void SetDefaultQVContext(IQVContext* context) {
    s_defaultContext = context;
}

IQVObjectFactory* GetQVObjectFactory() {
    return s_objectFactory;
}
void SetQVObjectFactory(IQVObjectFactory* factory) {
    s_objectFactory = factory;
}

bool IQVObject::GetValueAsString(const char* path, CNorqString& out, IFormat*,
                                 IQVContext* context) {
    return GetValueAsString(path, out, context, 0);
}

CVariant IQVObject::GetOwnValue() {
    return CVariant();
}

CVariant IQVObject::GetValueVariant(const char* path, IQVContext* context) {
    CVariant v;
    GetValue(path, v, context);
    return v;
}

IQVObject* IQVObject::GetOwner(int typeId) {
    if (typeId < 0)
        return m_owner;
    // Owner chains are short; one that comes back on itself would never end, so the walk stops
    // when it meets an object it has seen.
    std::vector<IQVObject*> seen;
    for (IQVObject* o = m_owner; o; o = o->GetOwner(-1)) {
        if (std::find(seen.begin(), seen.end(), o) != seen.end())
            return nullptr;
        if (o->GetTypeId() == typeId)
            return o;
        seen.push_back(o);
    }
    return nullptr;
}
