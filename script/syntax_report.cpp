// Syntax error reports.
#include "script/syntax_report.h"

#include "foundation/log_file.h"

#include <algorithm>
#include <cstdio>

namespace QVB {

// Turns an error offset into a row and column, quotes the source around it and delivers the
// finished text. Report counts the error, and for the first one has BuildSyntaxErrorReport scan
// the script once into a table of line starts, which GetSourceLine then searches for the error row
// and for each quoted line. The result goes to the show hook, or to LogScriptError when no hook is
// set. A line feed that ends the text opens no further row, so an offset at the very end stays on
// the last line.
void BuildLineTable(const CNorqString& text, std::vector<uint32_t>& lineStarts) {
    lineStarts.clear();
    lineStarts.push_back(0);
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && i + 1 < text.size())
            lineStarts.push_back(static_cast<uint32_t>(i + 1));
}

int32_t GetSourceLine(const CNorqString& text, const std::vector<uint32_t>& lineStarts,
                      int32_t position, int32_t& column, CNorqString& lineText,
                      int32_t lineOffset) {
    if (position < 0 || static_cast<size_t>(position) > text.size() || lineStarts.empty())
        return 0;
    // The last line start at or before the position.
    auto it =
        std::upper_bound(lineStarts.begin(), lineStarts.end(), static_cast<uint32_t>(position));
    // The table begins with 0, so upper_bound never returns the first entry and the subtraction
    // cannot wrap. With "ab\ncd" the starts are 0 and 3; position 4 gives line index 1, column 2
    // and row 2.
    size_t line = static_cast<size_t>(it - lineStarts.begin()) - 1;
    column = position - static_cast<int32_t>(lineStarts[line]) + 1;
    int64_t wanted = static_cast<int64_t>(line) + lineOffset;
    // The column is already set here, even when the wanted line does not exist.
    if (wanted < 0 || wanted >= static_cast<int64_t>(lineStarts.size()))
        return 0;
    size_t start = lineStarts[static_cast<size_t>(wanted)];
    size_t end =
        static_cast<size_t>(wanted) + 1 < lineStarts.size() ? lineStarts[wanted + 1] : text.size();
    while (end > start && (text[end - 1] == '\n' || text[end - 1] == '\r'))
        --end;
    lineText.assign(text, start, end - start);
    return static_cast<int32_t>(wanted + 1);
}

CNorqString BuildSyntaxErrorReport(const CNorqString& scriptName, const CNorqString& text,
                                   int32_t position, const CNorqString& message, int32_t* rowOut,
                                   int32_t* columnOut) {
    std::vector<uint32_t> lines;
    BuildLineTable(text, lines);
    int32_t column = 0;
    CNorqString lineText;
    int32_t row = GetSourceLine(text, lines, position, column, lineText, 0);
    if (rowOut)
        *rowOut = row;
    if (columnOut)
        *columnOut = column;
    CNorqString report = "Corvel error in file " + scriptName + ":\n" + message + "\n";
    char buf[96];
    std::snprintf(buf, sizeof buf, "Position:\t row=%d\t col= %d\n\n", row, column);
    report += buf;
    // Row 0 means the position lies outside the text, so there is nothing to quote and the header
    // shows row 0 and column 0.
    if (row == 0)
        return report;
    // Near either end of the script the missing lines return 0 and are skipped, so an error in row
    // 3 is quoted from row 1 to row 13 at most.
    for (int32_t offset = -10; offset <= 10; ++offset) {
        int32_t ignored = 0;
        int32_t n = GetSourceLine(text, lines, position, ignored, lineText, offset);
        if (n == 0)
            continue;
        std::snprintf(buf, sizeof buf, "%d", n);
        report += buf;
        report += offset == 0 ? "=>\t:" : "\t:";
        // Quoted lines keep the secrets of connect texts hidden (see MaskSecrets).
        report += MaskSecrets(lineText);
        report += "\n";
    }
    return report;
}

void LogScriptError(const CNorqString& report) {
    Log() << "[CORVEL: "
          << "*************************************\n"
          << report << "]\n"
          << LogFlushIfEnabled;
}

void SyntaxErrorReporter::Report(const CNorqString& scriptName, const CNorqString& text,
                                 int32_t position, const CNorqString& message) {
    ++errorCount;
    parseOk = false;
    // Later errors still count and clear parseOk. A first error that was counted while messages
    // were off also uses up the one report until Reset.
    if (errorCount != 1 || !showErrorMessages)
        return;
    int32_t row = 0, column = 0;
    lastReport = BuildSyntaxErrorReport(scriptName, text, position, message, &row, &column);
    lastOpenFileLine.clear();
    CNorqString path;
    if (resolveFile && resolveFile(scriptName, path)) {
        std::replace(path.begin(), path.end(), '\\', '/');
        lastOpenFileLine.Format("OPEN FILE\t%s\tROW\t%d\tCOL\t%d\t", path.c_str(), row, column);
    }
    if (scriptExecMode) {
        lastStatus = 2;
        std::fputs("SyntaxError\n", stdout);
        std::fwrite(lastReport.data(), 1, lastReport.size(), stdout);
        std::fflush(stdout);
    }
    if (showScriptError)
        showScriptError(lastReport, lastOpenFileLine);
    else
        LogScriptError(lastReport);
}

} // namespace QVB
