#pragma once
// Small services that touch the operating system outside files: starting
// programs, processes, the main window, a free-port probe, MAC addresses,
// the clipboard, GUID texts, the interface language, memory use and the
// file dialogs.
//
// Programs are started without a shell: an executable file (or a program
// name found in PATH) is started with its parameters split by the Windows
// command-line rules; any other file, a folder or a URL is handed to
// xdg-open, the desktop's "open" request.

#include "foundation/norq_string.h"
#include "platform/network.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// A new random GUID as 36 characters with dashes, lower-case hexadecimal
// ("0f8fad5b-d9cb-469f-a165-70867728950e"); empty when none can be made.
CNorqString CreateGuidString();

// Starts the file with the "open" request and does not wait. The folder is
// the child's working folder (when not empty); showMode is accepted for the
// callers' sake (windows are the started program's business). True when the
// program was started.
bool ShellOpen(const CNorqString& file, const CNorqString& parameters, const CNorqString& folder,
               int showMode);
// The same, then waits: without end for a negative timeout, otherwise in
// steps of 500 ms until the program has ended or timeoutMs have passed. A
// program that ended, also during the last step, gives true and its exit
// code is kept for the calling thread (GetShellExitCode). One still running
// when the time is up is killed, and the result is false (no code is kept).
bool ShellOpenAndWait(const CNorqString& file, const CNorqString& parameters,
                      const CNorqString& folder, int showMode, int timeoutMs);
// The exit code of the calling thread's last ShellOpenAndWait that saw its
// program end (0 before the first). A program ended by a signal reports
// 128 + the signal number.
int GetShellExitCode();

// The program's main window, the owner of its dialogs; null while the
// application shell has none.
void* GetMainWindowHandle();
// The id of the first process whose executable name equals the name without
// regard to ASCII case ("x.exe" also finds "x").
bool FindProcessByName(const CNorqString& name, pid_t& pid);
// The resident memory of this process in bytes; 0 when it cannot be read.
uint64_t GetProcessMemorySize();

// The first port from the given one upward that a loopback TCP socket can
// bind and listen on, probed below 65,535; 0 answers 0 at once. After a
// successful probe the thread pauses 100 ms so that the system releases the
// port before the caller binds it. When no port passes, or the system
// refuses sockets altogether, a log line says so and the result is 65,535.
// A negative start probes from port 1.
int FindFreeTcpPort(int port);

// The MAC addresses of the machine's physical Ethernet and wireless
// adapters: 12 lower-case hexadecimal digits each, with the flag followed by
// a blank and the adapter's name. Virtual adapters (no device behind them)
// and locally administered addresses are left out. The list is emptied
// first; true when it is not empty.
bool GetMacAddresses(std::vector<CNorqString>& list, bool withDescription);
// The selection behind GetMacAddresses over a given adapter list, with the
// device check made below sysfsRoot ("/sys" on a real machine).
bool SelectMacAddresses(const std::vector<platform::NetAdapter>& adapters,
                        const std::string& sysfsRoot, std::vector<CNorqString>& list,
                        bool withDescription);

// Clipboard. Each call empties the clipboard before it puts its text.
// False for an empty text or when the clipboard cannot be used.
bool CopyUnicodeTextToClipboard(const std::u16string& text);
bool CopyRtfToClipboard(const CNorqString& rtf);
bool CopyHtmlToClipboard(const CNorqString& fragment);
// The clipboard's text as it is; false when it holds none.
bool GetClipboardText(CNorqString& text);
bool GetClipboardUnicodeText(std::u16string& text);
// The clipboard's HTML text for a fragment: the "Version:1.0" header whose
// StartFragment is the offset of "<!--StartFragment-->" and EndFragment the
// length of the whole text, both "%08u".
CNorqString BuildHtmlClipboardText(const CNorqString& fragment);

// The two-letter ISO 639-1 code of the user's interface language, from the
// environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG); "C" for a language
// outside the table below or when none is set.
CNorqString GetUserUILanguageCode();
// The code of a Windows primary language identifier (7 "de", 9 "en", ...),
// "C" for the identifiers outside the table.
const char* LanguageCodeForPrimaryLanguage(int primaryLanguage);
// The code of a locale name ("de_DE.UTF-8" "de", "nb_NO" "no"), "C" for a
// language outside the table.
const char* LanguageCodeForLocaleName(const CNorqString& localeName);

// Shows an open (open true) or save dialog. The filter lists description
// and pattern joined by "|" ("Text|*.txt|All|*.*"), empty for none. When the
// user confirms, path receives the chosen file and the result is 1;
// otherwise 0 and path keeps its text.
int ShowFileDialog(CNorqString& path, bool open, const CNorqString& defaultExtension,
                   const CNorqString& initialFileName, const CNorqString& filter,
                   const CNorqString& initialFolder);
