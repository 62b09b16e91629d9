// Cell value formats and the read-only check of stored SQL texts.
#include "gui/common/cell_format.h"

#include "foundation/app_services.h"
#include "foundation/number_text.h"
#include "foundation/printf_format.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <strings.h>

namespace gui {

namespace {

void TranslateInPlace(CNorqString& value) {
    CNorqString translated;
    GetApp()->Translate(translated, value, 1);
    value = translated;
}

// Formats into a separate string, so that a refused format leaves value untouched.
void ApplyFormat(CNorqString& value, const std::string& format, const PrintfArg& arg) {
    CNorqString formatted;
    if (FormatPrintfChecked(format, std::span<const PrintfArg>(&arg, 1), formatted))
        value = formatted;
}

} // namespace

void FormatCellValue(CNorqString& value, const std::string& format, bool raw) {
    // This test must come before the one for a bare "%", which "%s" would also satisfy.
    if (format.find("%s") != std::string::npos) {
        if (!raw)
            TranslateInPlace(value);
        ApplyFormat(value, format, PrintfArg::String(value));
    } else if (format.find('%') != std::string::npos) {
        if (format.find_first_of("fg") != std::string::npos)
            ApplyFormat(value, format, PrintfArg::Double(StringToDouble(value.c_str())));
        else
            ApplyFormat(value, format,
                        PrintfArg::Int(static_cast<int64_t>(std::strtoll(value.c_str(), nullptr, 10))));
    } else if (strcasecmp(format.c_str(), "zahl") == 0) {
        char buffer[64];
        // "%g" keeps six significant digits: "1234567" becomes "1.23457e+06".
        std::snprintf(buffer, sizeof buffer, "%g", StringToDouble(value.c_str()));
        value = buffer;
    } else if (!raw) {
        TranslateInPlace(value);
    }
}

// Builds an upper-case copy of the text in which quoted parts and punctuation are blanks, then
// looks for whole words in it. The underscore stays part of a word, so a column last_update
// becomes LAST_UPDATE and does not match " UPDATE ".
bool IsReadOnlyQuery(const std::string& sql) {
    std::string words;
    words.reserve(sql.size() + 2);
    words += ' ';
    bool inQuote = false;
    char quote = 0;
    // Cuts trailing blanks and semicolons, so "SELECT 1;" still counts as one statement; a text of
    // nothing else is refused.
    const size_t end = sql.find_last_not_of(" \t\r\n;");
    if (end == std::string::npos)
        return false;
    for (size_t i = 0; i <= end; ++i) {
        const char c = sql[i];
        if (inQuote) {
            // A doubled quote, as in 'it''s', closes here and opens again at the next character,
            // so the text after it stays skipped.
            if (c == quote)
                inQuote = false;
            words += ' ';
            continue;
        }
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            inQuote = true;
            quote = c == '[' ? ']' : c;
            words += ' ';
            continue;
        }
        // Quoted semicolons were consumed above, so this one separates two statements.
        if (c == ';')
            return false;
        words += std::isalnum(static_cast<unsigned char>(c)) || c == '_'
                     ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                     : ' ';
    }
    // The blanks at both ends let the first and last words match patterns that have a space on
    // each side.
    words += ' ';
    const size_t first = words.find_first_not_of(' ');
    if (words.compare(first, 7, "SELECT ") != 0 && words.compare(first, 5, "WITH ") != 0)
        return false;
    // The words count anywhere outside quotes, so a call of the function replace(...) is refused
    // as well. INTO is listed because SELECT ... INTO can create a table.
    for (const char* verb : {" INSERT ", " UPDATE ", " DELETE ", " REPLACE ", " DROP ",
                             " ALTER ", " CREATE ", " ATTACH ", " DETACH ", " PRAGMA ",
                             " VACUUM ", " REINDEX ", " INTO "})
        if (words.find(verb) != std::string::npos)
            return false;
    return true;
}

} // namespace gui
