// What the reports library hands to the script layer: the script class
// RTFTemplate and the rtf* built-ins (with utf8tortf, clearalltempfiles and
// cleartempfiles). The program calls this before the function library
// links its list.
#pragma once

namespace QVB {
class ClassRegistry;
void RegisterRTFTemplateClass(ClassRegistry& registry);
void RegisterReportFunctions();
} // namespace QVB

void ProvideReportScriptInterface();
