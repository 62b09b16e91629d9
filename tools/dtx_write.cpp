// Writes the archive bytes of a text database from a line description, for
// tests:
//
//   dtx_write [--wide | --narrow] DESCRIPTION OUTPUT
//
// The description has one item a line ('#' starts a comment line):
//   version N      the first integer (default 5)
//   header N       the header value (default 0)
//   string TEXT    an entry of the database's string list
//   table NAME     starts a table
//   tstring TEXT   an entry of the current table's string list
//   columns A;B;C  the current table's column line
//   growth N       rows per block of the current table (default 1024)
//   row TEXT       a row line of the current table
// Strings are written in the 8-bit form when they are ASCII and in the wide
// form otherwise; --wide writes every string in the wide form, --narrow
// every string in the 8-bit form with its bytes as they stand (a file of a
// code-page build).
//
// The output holds the plain archive; the legacy scrambling tool turns it
// into the file form that the program reads. The object tags are laid out
// here by hand, apart from the archive's own object writer, so that the
// reader is checked against an independent layout.
#include "foundation/mfc_archive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Table {
    std::string name, columns;
    std::vector<std::string> strings, rows;
    int growth = 1024;
};

struct Description {
    int version = 5, header = 0;
    std::vector<std::string> strings;
    std::vector<Table> tables;
};

bool Parse(std::istream& in, Description& d, std::string& error) {
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        size_t sp = line.find(' ');
        std::string word = line.substr(0, sp);
        std::string rest = sp == std::string::npos ? std::string() : line.substr(sp + 1);
        Table* t = d.tables.empty() ? nullptr : &d.tables.back();
        if (word == "version")
            d.version = std::stoi(rest);
        else if (word == "header")
            d.header = std::stoi(rest);
        else if (word == "string")
            d.strings.push_back(rest);
        else if (word == "table") {
            d.tables.emplace_back();
            d.tables.back().name = rest;
        } else if (t && word == "tstring")
            t->strings.push_back(rest);
        else if (t && word == "columns")
            t->columns = rest;
        else if (t && word == "growth")
            t->growth = std::max(1, std::stoi(rest));
        else if (t && word == "row")
            t->rows.push_back(rest);
        else {
            error = "line " + std::to_string(n) + ": cannot read '" + line + "'";
            return false;
        }
    }
    return true;
}

void WriteStrings(CArchive& ar, const std::vector<std::string>& strings) {
    ar.WriteCount(strings.size());
    for (const std::string& s : strings)
        ar.WriteString(s);
}

void Write(CArchive& ar, const Description& d) {
    ar.WriteInt(d.version);
    ar.WriteInt(d.header);
    WriteStrings(ar, d.strings);
    ar.WriteCount(d.tables.size());
    for (size_t i = 0; i < d.tables.size(); ++i) {
        const Table& t = d.tables[i];
        if (i == 0) {
            // A new class: tag, schema, name. It takes index 1, the first
            // table index 2.
            ar.WriteWord(0xFFFF);
            ar.WriteWord(1);
            ar.WriteWord(10);
            ar.Write("CTextTable", 10);
        } else {
            ar.WriteWord(0x8001); // the class registered at index 1
        }
        WriteStrings(ar, t.strings);
        ar.WriteString(t.name);
        ar.WriteString(t.columns);
        const size_t rows = t.rows.size();
        const size_t growth = static_cast<size_t>(t.growth);
        const size_t blocks = rows == 0 ? 1 : (rows + growth - 1) / growth;
        ar.WriteInt(static_cast<int32_t>(rows));
        ar.WriteInt(static_cast<int32_t>(blocks));
        ar.WriteInt(t.growth);
        for (size_t b = 0; b < blocks; ++b) {
            size_t from = b * growth, to = std::min(rows, from + growth);
            ar.WriteCount(to - from);
            for (size_t r = from; r < to; ++r)
                ar.WriteString(t.rows[r]);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    CArchive::EStringForm form = CArchive::EStringForm::Auto;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        if (std::strcmp(argv[arg], "--wide") == 0)
            form = CArchive::EStringForm::Wide;
        else if (std::strcmp(argv[arg], "--narrow") == 0)
            form = CArchive::EStringForm::Narrow;
        else
            break;
    }
    if (argc - arg != 2) {
        std::fprintf(stderr, "usage: dtx_write [--wide | --narrow] DESCRIPTION OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[arg], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "dtx_write: cannot open %s\n", argv[arg]);
        return 1;
    }
    Description d;
    std::string error;
    try {
        if (!Parse(in, d, error)) {
            std::fprintf(stderr, "dtx_write: %s\n", error.c_str());
            return 1;
        }
    } catch (const std::exception&) {
        std::fprintf(stderr, "dtx_write: a number is expected\n");
        return 1;
    }
    std::string bytes;
    CArchive ar(bytes);
    ar.SetStringForm(form);
    Write(ar, d);
    std::ofstream out(argv[arg + 1], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "dtx_write: cannot write %s\n", argv[arg + 1]);
        return 1;
    }
    return 0;
}
