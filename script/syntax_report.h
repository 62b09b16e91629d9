// Syntax error reports of the script engine.
//
// The report text is fixed: the file name, the message, the row and
// column, and the source lines around the error with the error line
// marked. Only the first error of a parse is reported.
#pragma once

#include "foundation/norq_string.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace QVB {

// Offsets of the line starts of a text.
void BuildLineTable(const CNorqString& text, std::vector<uint32_t>& lineStarts);

// The 1-based row of the line that holds the position, or 0 when the
// position is below 0 or beyond the text. column = position - line start
// + 1; the line lineOffset lines away (when it exists) goes to lineText
// without its line feed and carriage return.
int32_t GetSourceLine(const CNorqString& text, const std::vector<uint32_t>& lineStarts,
                      int32_t position, int32_t& column, CNorqString& lineText, int32_t lineOffset);

// "Corvel error in file <name>:\n<message>\nPosition:\t row=<r>\t col= <c>\n\n"
// followed by the lines from ten before to ten after the error line, each
// "<n>\t:<text>\n", the error line "<n>=>\t:<text>\n".
CNorqString BuildSyntaxErrorReport(const CNorqString& scriptName, const CNorqString& text,
                                   int32_t position, const CNorqString& message,
                                   int32_t* row = nullptr, int32_t* column = nullptr);

// The error counting and output of syntax reports.
class SyntaxErrorReporter {
public:
    // Counts the error and reports the first one of a parse: the report
    // and its open-file line go to the show hook (log, debugger, message
    // box), and in script-exec mode "SyntaxError\n" + report to standard
    // output. Every counted error clears parseOk, so a broken tree never
    // runs.
    void Report(const CNorqString& scriptName, const CNorqString& text, int32_t position,
                const CNorqString& message);
    // A new parse: the counter starts again.
    void Reset() {
        errorCount = 0;
        parseOk = true;
    }

    int32_t errorCount = 0;
    bool parseOk = true;
    bool showErrorMessages = true;
    bool scriptExecMode = false;
    int32_t lastStatus = 0;
    CNorqString lastReport;
    CNorqString lastOpenFileLine;
    // The file behind a script name (backslashes as slashes), when it
    // resolves to one. Unset: no open-file line.
    std::function<bool(const CNorqString& name, CNorqString& path)> resolveFile;
    // Shows a report (log line, debugger, message box). Unset: the log.
    std::function<void(const CNorqString& report, const CNorqString& openFileLine)> showScriptError;
};

// The default show hook: "*************************************\n" +
// report + "]\n" to the log, flushed.
void LogScriptError(const CNorqString& report);

} // namespace QVB
