// The registrations of the built-in native classes, in the order the
// registry's constructor makes them. Each bound class defines its own
// RegisterXxxClass (a factory ending in InitObjectBinding, and a static
// initialiser when the class has static methods) and adds one line to
// ClassRegistry::ClassRegistry; the explicit calls also link the class's
// file into the program.
#pragma once

namespace QVB {

class ClassRegistry;

void RegisterStorageClass(ClassRegistry& registry);
void RegisterTechValClass(ClassRegistry& registry);
void RegisterPostVarsClass(ClassRegistry& registry);
void RegisterSaxXMLParserClass(ClassRegistry& registry);
void RegisterCryptClass(ClassRegistry& registry);
void RegisterRegExpClass(ClassRegistry& registry);
void RegisterDateClass(ClassRegistry& registry);
// Error and its six kinds, Array, Object.
void RegisterCoreClasses(ClassRegistry& registry);
// The database classes: the static DBServer and the record set DBRecSet.
void RegisterDBServerClass(ClassRegistry& registry);
void RegisterDBRecSetClass(ClassRegistry& registry);
void RegisterFileStreamClass(ClassRegistry& registry);
void RegisterFileNameClass(ClassRegistry& registry);
void RegisterFindFilesClass(ClassRegistry& registry);
void RegisterBigStringClass(ClassRegistry& registry);
// The plug-in classes: compress_plugin, decompress_plugin, saprfc_plugin,
// ftp_plugin and dyn_plugin (plugin_host/bind_plugins.cpp).
void RegisterPluginClasses(ClassRegistry& registry);

} // namespace QVB
