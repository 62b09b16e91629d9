// The registrations of the single configurator script classes, called by
// RegisterCFGScriptClasses in their order.
#pragma once

namespace QVB {

class ClassRegistry;

void RegisterZTableClass(ClassRegistry& registry);
// CCFGData, then CCFGObject.
void RegisterCfgNodeClasses(ClassRegistry& registry);
void RegisterConfigurationScriptClass(ClassRegistry& registry);
void RegisterSystemClass(ClassRegistry& registry);

} // namespace QVB
