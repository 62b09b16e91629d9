/*
 * Turns typed parameter values into SQL literals and puts them into statement text.
 * FormatSqlParameters scans the statement once, copies quoted sections and comments untouched, and
 * asks SqlLiteral for the text of each value, which in turn uses SqlQuote for strings.
 */
#include "database/sql_params.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

std::string SqlQuote(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (char c : text) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

std::string SqlLiteral(const CSqlParam& p) {
    char buf[64];
    switch (p.type) {
    case CSqlParam::EType::Null:
        return "NULL";
    case CSqlParam::EType::Bool:
        return p.intValue ? "1" : "0";
    case CSqlParam::EType::Int:
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(p.intValue));
        return buf;
    case CSqlParam::EType::Double: {
        // The program's number text (%.15g), or %.17g when that would lose
        // bits; the C locale's decimal point is the one SQL understands (the
        // program never switches LC_NUMERIC).
        std::snprintf(buf, sizeof buf, "%.15g", p.doubleValue);
        // 0.1 survives the short form, but 0.1 + 0.2 prints as 0.3, reads back differently and is
        // written as 0.30000000000000004.
        if (std::strtod(buf, nullptr) != p.doubleValue)
            std::snprintf(buf, sizeof buf, "%.17g", p.doubleValue);
        return buf;
    }
    case CSqlParam::EType::Text:
        return SqlQuote(p.text);
    }
    return "NULL";
}

std::string FormatSqlParameters(const std::string& sql, const CSqlParamList& params) {
    if (params.empty() || sql.empty())
        return sql;
    std::string out;
    out.reserve(sql.size() + 64 * params.size());
    size_t i = 0, n = sql.size(), next = 0;
    while (i < n && std::isspace(static_cast<unsigned char>(sql[i])))
        ++i;
    while (i < n) {
        char c = sql[i];
        // A doubled quote needs no case of its own: 'it''s' is copied as two adjacent sections,
        // 'it' and 's'. An unclosed section runs to the end of the text.
        if (c == '\'' || c == '"') {
            size_t end = sql.find(c, i + 1);
            end = end == std::string::npos ? n : end + 1;
            out.append(sql, i, end - i);
            i = end;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            size_t end = sql.find_first_of("\r\n", i);
            // Stops before the line break, which the main loop then copies.
            end = end == std::string::npos ? n : end;
            out.append(sql, i, end - i);
            i = end;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            size_t end = sql.find("*/", i + 2);
            end = end == std::string::npos ? n : end + 2;
            out.append(sql, i, end - i);
            i = end;
        } else if (c == '?' && next < params.size()) {
            // The literal goes straight to the output, so a "?" inside a value does not take up a
            // parameter.
            out += SqlLiteral(params[next++]);
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}
