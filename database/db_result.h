#pragma once
// The in-memory form of a query result, as the drivers fill it and the
// SQLite record set reads it.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Orders and finds column names without regard to ASCII case.
struct CNoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

// Column name to column index, or to column type code (4 integer,
// 6 floating-point, 8 anything else).
using CDBColumnMap = std::map<std::string, int, CNoCaseLess>;

enum : int { DB_TYPE_INTEGER = 4, DB_TYPE_DOUBLE = 6, DB_TYPE_OTHER = 8 };

// One cell: a shared, immutable text. An empty pointer reads as the empty
// text; the process-wide null marker stands for SQL NULL when the driver's
// null_data option is on.
using CDBCell = std::shared_ptr<const std::string>;
const CDBCell& DBNullMarker();

struct CDBRow {
    std::vector<CDBCell> cells;
    // The row's texts, built by GetRowValues.
    std::unique_ptr<std::vector<std::string>> texts;
};

using CDBRows = std::vector<std::unique_ptr<CDBRow>>;

// What a driver's Select delivers: the three parts stay null when a SQLite
// query returned no row.
struct CDBQueryResult {
    std::unique_ptr<CDBColumnMap> columns;
    std::unique_ptr<CDBColumnMap> types;
    std::unique_ptr<CDBRows> rows;

    void Clear() {
        columns.reset();
        types.reset();
        rows.reset();
    }
    // Creates the three parts (on the first row).
    void Create() {
        columns = std::make_unique<CDBColumnMap>();
        types = std::make_unique<CDBColumnMap>();
        rows = std::make_unique<CDBRows>();
    }
};

// Stores a cell value in a row being filled. A value byte-for-byte equal to
// the same column of the previous row shares that row's text. Counts every
// call (and every shared cell) for the statistics line.
void FillRowCell(CDBRow& row, int index, const char* bytes, size_t length, const CDBRow* previous);

// Process-wide statistics of the cell sharing.
struct CDBCellCounters {
    std::atomic<uint64_t> shared{0};
    std::atomic<uint64_t> total{0};
};
CDBCellCounters& DBCellCounters();
