// The configurator's native script classes: ZTable (a data table filled by
// SQL), CCFGData and CCFGObject (the data and definition side of one
// configured object), Configuration (a whole configuration of a session)
// and System (the static getFreeDiskSpace).
//
// Every binding holds its object weakly: the data store owns the objects,
// and when it deletes one (a configuration made anew, child nodes reset, an
// entry replaced) the binding answers as unattached. Only a private ZTable
// belongs to its binding and goes with it.
#pragma once

namespace QVB {
class ClassRegistry;
}

// Registers "ZTable", "CCFGData", "CCFGObject", "Configuration" and
// "System", in this order.
void RegisterCFGScriptClasses(QVB::ClassRegistry& registry);

// Hands the registration to every class registry the engine makes; call
// once before the engine starts.
void ProvideConfiguratorScriptClasses();
