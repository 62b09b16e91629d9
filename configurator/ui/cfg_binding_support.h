// What the configurator's script classes share: the session objects they
// attach to, the conversion of configurator values into script values, and
// the formatted text of a path.
#pragma once

#include "configurator/objectmodel/qv_objects.h"
#include "configurator/ui/cfg_conventions.h"
#include "foundation/key_path.h"
#include "script/cvval.h"

namespace QVB {

// The object at session.path (an alias such as CFG_THIS followed, a path
// into an object handed to the object) when it is a T; else null.
template <class T> T* StoredObject(const CNorqString& session, const CNorqString& path) {
    if (path.empty())
        return nullptr;
    return dynamic_cast<T*>(cfgui::StoreObject(JoinStoragePath(session, path)));
}

// A configurator value as a script value: booleans, the integer tags as
// integers, FLOAT and DOUBLE as doubles, texts as strings, anything else
// (and no value) the integer 0.
CVVal CfgScriptValue(const CVariant& value);

// The value of a dotted path of the object, converted; integer 0 for a null
// object or a path that does not resolve.
CVVal CfgValueAt(IQVObject* object, const CNorqString& path);

// The text of a dotted path formatted by the pattern (the object's default
// format when the pattern is empty); "" for a null object or a path that
// does not resolve.
CNorqString CfgTextAt(IQVObject* object, const CNorqString& path, const CNorqString& pattern);

// SetValueAsString on the object; false for a null object.
bool CfgSetTextAt(IQVObject* object, const CNorqString& path, const CNorqString& text);

} // namespace QVB
