/*
 * Resolves a dotted path: the part before the first dot is looked up in the context's own map, the
 * rest is read from the object found there.
 */
#include "foundation/qv_context.h"

#include "foundation/qv_object.h"

#include <cstring>

IQVObject* CContextInfo::GetObject(const char* path) {
    const char* p = path ? path : "";
    const char* dot = std::strchr(p, '.');
    const CNorqString head = dot ? CNorqString(p, static_cast<size_t>(dot - p)) : CNorqString(p);
    // A lookup never creates a slot.
    auto it = m_objects.find(head);
    // GetObjectRef may have left a null slot, which counts as not found.
    if (it == m_objects.end() || !it->second)
        return nullptr;
    if (!dot)
        return it->second;
    CVariant v;
    if (!it->second->GetValue(dot + 1, v, nullptr) || v.GetType() != CVariant::TYPE_OBJECT)
        return nullptr;
    return v.GetObject();
}
