// The registration functions of the built-in groups, called in this order
// by LinkScriptFunctions. Each registers its functions in the order of its
// group; a group whose functions sit in more than one place of the list
// has one function per block.
#pragma once

namespace QVB {

// The data-store built-ins from getstring to EnableChangeUSInObj.
void RegisterStoreFunctions();
// loadxml to savezxml.
void RegisterXmlFunctions();
// arraypath and sortarray.
void RegisterStoreArrayFunctions();
// importxmlfile to exportplainxmlfile.
void RegisterXmlImportFunctions();
// Text functions: strlen ... strerase; stringtoarray, sprintf and
// formatstring; chr ... MatchBehind.
void RegisterStringFunctions();
void RegisterStringFormatFunctions();
void RegisterStringCompareFunctions();

// translate and transformchars; base64encode ... utf8pathtoshortpath;
// translate2.
void RegisterTranslateFunctions();
void RegisterEncodingFunctions();
void RegisterTranslate2Function();

// sin ... random.
void RegisterMathFunctions();
// logtracestate ... logtracefilesize, startnetlogtrace among them.
void RegisterLogTraceFunctions();

// The database functions (dbbuildtable to dbdisconnect).
void RegisterDatabaseFunctions();

// exitapp ... getlastsyserror; getinipath ... killstate; readfile ...
// getdirectory.
void RegisterApplicationFunctions();
void RegisterIniStateFunctions();
void RegisterFileFunctions();

// startnetlogtrace: kept for old scripts; it does nothing.
void RegisterStartNetLogTrace();

// getregvalue ... getclipboardtext.
void RegisterSystemFunctions();

// The groups whose functions reach libraries above this one (the catalogue
// runtime, the server, the GUI description). Those libraries hand in their
// registration functions with ProvideGroup before LinkScriptFunctions runs;
// LinkScriptFunctions calls each in its place of the list, so the list keeps
// its order whichever library a group lives in.
enum class ProvidedGroup {
    BrowserWindow,   // saveframesource, injectjs, getwindowparam: before the list's own
    PageRun,         // draloxmlparser and replacealiases
    Sessions,        // createsession ... buildcbitems
    RuntimeServices, // specialexec ... GetAbsPath
    Reports,         // rtfread ... utf8tortf, clearalltempfiles, cleartempfiles
    DialogVariables, // isdlgvar ... cleardlgvars
    Sockets,         // socketrequest ... urldecode
    Presentation,    // the configurator presentation's functions (HtmlToAscii ...), last
    Count
};
void ProvideGroup(ProvidedGroup group, void (*registration)());

} // namespace QVB
