// Registration of the configurator's script classes and their shared
// value conversions.
#include "configurator/ui/cfg_script_classes.h"

#include "configurator/ui/cfg_binding_support.h"
#include "configurator/ui/cfg_bindings.h"
#include "database/qv_format.h"
#include "script/bindings/class_registry.h"

namespace QVB {

// Values pass here between configuration objects and scripts, and the script classes are
// registered. Booleans, integers, floating-point numbers and strings keep their kind, while any
// other type becomes the number 0. The path helpers accept a null object and answer 0, empty text
// or false.
CVVal CfgScriptValue(const CVariant& value) {
    CVVal out;
    const int tag = value.GetType();
    if (tag == CVariant::TYPE_BOOL)
        return CVVal::FromBool(value.ToBool());
    // This range test relies on the integer type tags lying next to each other.
    if (tag >= CVariant::TYPE_CHAR && tag <= CVariant::TYPE_ULONG)
        out.SetInt(value.ToInt());
    else if (tag == CVariant::TYPE_FLOAT || tag == CVariant::TYPE_DOUBLE)
        out.SetDouble(value.ToDouble());
    else if (tag == CVariant::TYPE_STRING)
        out.SetString(value.ToString());
    else
        out.SetInt(0);
    return out;
}

CVVal CfgValueAt(IQVObject* object, const CNorqString& path) {
    CVariant value;
    // A failed read gives 0, which a script cannot tell from a stored 0.
    if (!object || !object->GetValue(path.c_str(), value, nullptr)) {
        CVVal zero;
        zero.SetInt(0);
        return zero;
    }
    return CfgScriptValue(value);
}

CNorqString CfgTextAt(IQVObject* object, const CNorqString& path, const CNorqString& pattern) {
    CNorqString out;
    if (!object)
        return out;
    // An empty pattern selects the default format.
    if (pattern.empty()) {
        object->GetValueAsString(path.c_str(), out, &DefaultFormat, nullptr);
    } else {
        CFormatString format(pattern);
        object->GetValueAsString(path.c_str(), out, &format, nullptr);
    }
    return out;
}

bool CfgSetTextAt(IQVObject* object, const CNorqString& path, const CNorqString& text) {
    return object && object->SetValueAsString(path.c_str(), text.c_str(), nullptr);
}

} // namespace QVB

// Classes are registered in this fixed order.
void RegisterCFGScriptClasses(QVB::ClassRegistry& registry) {
    QVB::RegisterZTableClass(registry);
    QVB::RegisterCfgNodeClasses(registry);
    QVB::RegisterConfigurationScriptClass(registry);
    QVB::RegisterSystemClass(registry);
}

// Only the function's address is handed over; registration runs when a registry is made.
void ProvideConfiguratorScriptClasses() {
    QVB::ProvideClasses(&RegisterCFGScriptClasses);
}
