#pragma once
// Makes the script engine create a Debugger when a script switches
// debugging on, and installs the interpreter's debugger hooks. The
// application calls it once at start-up.
void InstallEngineDebugger();
