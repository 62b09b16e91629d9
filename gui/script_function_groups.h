#pragma once
// The group of built-in functions that lives in the GUI library: the
// session functions and the builders of GUI-description markup. The program
// hands it to the function library with ProvideGuiFunctionGroups before the
// library links its list (QVB::LinkScriptFunctions).

namespace QVB {

// createsession ... setsessiondialogid and buildid ... buildcbitems.
void RegisterSessionFunctions();
// draloxmlparser and replacealiases.
void RegisterPageRunFunctions();
// HtmlToAscii, registered by the presentation group in its place.
void RegisterHtmlToAsciiFunction();

} // namespace QVB

void ProvideGuiFunctionGroups();

namespace QVB {
class ClassRegistry;
// The script class TextReplacer.
void RegisterTextReplacerClass(ClassRegistry& registry);
} // namespace QVB

// Hands the GUI library's script classes to the class registry.
void ProvideGuiScriptClasses();
