#pragma once
// Small helpers shared by the configuration's files (not part of its interface).
#include "configurator/objectmodel/qv_object_base.h"
#include "configurator/objectmodel/qv_object_factory.h"
#include "configurator/objectmodel/qv_objects.h"
#include "configurator/objectmodel/qv_operators.h"

class CDataServer;

namespace cfgconf {

// Switches the observer notification off for a scope and on again at its end, whatever the
// outcome (a nested scope switches it on at its own end).
class NotificationOff {
public:
    NotificationOff() { SetObserverNotification(false); }
    ~NotificationOff() { SetObserverNotification(true); }
    NotificationOff(const NotificationOff&) = delete;
    NotificationOff& operator=(const NotificationOff&) = delete;
};

CNorqString TextOf(IQVObject* object, const char* path);
// A number read from the text at path; false when the text is not one.
bool NumberAt(IQVObject* object, const char* path, long& out);
long LongAt(IQVObject* object, const char* path);
bool CfgDebug();
// The data server of the running catalogue, or null.
CDataServer* DataServer();
void SetProxy(CQVContainer* holder, const char* name, IQVObject* target);

// A full copy of a definition with the owner, when it is of the class asked for.
template <typename T> T* CopyOf(IQVObject* definition, IQVObject* owner) {
    if (!definition)
        return nullptr;
    IQVObject* copy = GetObjectFactory().Copy(definition, owner, QVCOPY_FULL);
    auto* typed = dynamic_cast<T*>(copy);
    if (!typed)
        delete copy;
    return typed;
}

} // namespace cfgconf
