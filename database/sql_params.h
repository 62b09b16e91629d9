#pragma once
// Typed values for the "?" parameters of an SQL text.
//
// The database layer takes parameters as a plain list of typed values; the
// script runtime turns a script array into such a list. Drivers with a
// binding call of their own (SQLite 3) bind the values; drivers without one
// (SQLite 2) and the log use the text form, FormatSqlParameters.

#include <cstdint>
#include <string>
#include <vector>

struct CSqlParam {
    enum class EType { Null, Bool, Int, Double, Text };
    EType type = EType::Null;
    int64_t intValue = 0; // Bool (0 or 1) and Int
    double doubleValue = 0;
    std::string text;

    static CSqlParam Null() { return {}; }
    static CSqlParam Bool(bool b) { return {EType::Bool, b ? 1 : 0, 0, {}}; }
    static CSqlParam Int(int64_t v) { return {EType::Int, v, 0, {}}; }
    static CSqlParam Double(double v) { return {EType::Double, 0, v, {}}; }
    static CSqlParam Text(std::string s) { return {EType::Text, 0, 0, std::move(s)}; }
};

using CSqlParamList = std::vector<CSqlParam>;

// The description of one "?" of a prepared statement (ODBC): the SQL data
// type, column size, decimal digits, nullable (1 = nullable) and whether it
// is an output parameter. The script layer reads and writes them as objects
// with the properties dataType, paramSize, decimalDigits, nullable and
// outParam.
struct CSqlParamType {
    int16_t dataType = 0;
    uint32_t paramSize = 0;
    int16_t decimalDigits = 0;
    int16_t nullable = 1;
    bool outParam = false;

    bool operator==(const CSqlParamType&) const = default;
};

using CSqlParamTypeList = std::vector<CSqlParamType>;

// The value as an SQL literal: NULL, 1/0, the number, or the text in single
// quotes with each single quote doubled.
std::string SqlLiteral(const CSqlParam& p);
// A text as an SQL string literal (single quotes, inner quotes doubled).
std::string SqlQuote(const std::string& text);

// Fills each "?" of the SQL text with the next parameter as a literal.
// White space at the very start is dropped; a "?" inside a quoted section
// ('...' or "..."), a "--" comment (to the end of its line) or a /* */
// comment is kept as it is, and so is a "?" for which no parameter is left.
// Each inserted value is copied once and never scanned again.
std::string FormatSqlParameters(const std::string& sql, const CSqlParamList& params);
