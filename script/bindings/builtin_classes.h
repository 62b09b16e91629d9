// The registrations of the built-in native classes, in the order the
// registry's constructor makes them. Each bound class defines its own.
#pragma once

namespace QVB {

class ClassRegistry;

void RegisterRegExpClass(ClassRegistry& registry);
// Error and its six kinds, Array, Object.
void RegisterCoreClasses(ClassRegistry& registry);

} // namespace QVB
