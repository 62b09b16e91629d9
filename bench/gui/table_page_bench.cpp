// A page with one store table of 10 columns (a "table" dialog variable
// over a store array, drawn through a column description read from a
// SQLite catalogue database): the whole page build (mask read, dialog
// variables expanded, Dralo transform, page written) for 500, 1,000 and
// 2,000 rows. Prints the best of RUNS runs (default 5) of each in ms and
// the time per row; the goal is under 100 ms for 1,000 rows, growing
// linearly.
#include "database/db_server.h"
#include "foundation/app_services.h"
#include "foundation/file_utils.h"
#include "foundation/store.h"
#include "gui/dralo/dralo_transform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Builds one HTML page over and over from a table held in the global store and reports the
// quickest build per table size. Main first creates a scratch catalogue database and hands its
// server to the application object, then stores the markup mapping and writes a one-line mask. For
// each size the rows are replaced in the store and the same mask is transformed again, so only the
// row count changes between results. Catalogue, mapping and rows must all be in place before the
// first transform.
constexpr int kColumns = 10;

// Run in array order, so the tables exist before the inserts. The names in the last insert must
// agree with the rest of the program: BENCH is the mask id given to Run, ROWS_CONTENT is the
// placeholder in the mask text, DESC is the tid of the column rows, and DATA and ROWS form the
// store path that FillRows writes.
const char* const kSchema[] = {
    "CREATE TABLE SQL_STATEMENTS(id TEXT, sql_statement TEXT, DATENBANK TEXT)",
    "CREATE TABLE SQL_IN_VARS(SQL_ID TEXT, sql_in_var TEXT, prog_var TEXT, prog_context TEXT, "
    "format TEXT)",
    "CREATE TABLE MASK_VARS(DLG_ID TEXT, VALUE_CTRL_ID TEXT, UNIT_CTRL_ID TEXT, "
    "PROG_VAR_USAGE TEXT, PROG_VAR TEXT, DESCRIPTION_ID TEXT, PROG_CONTEXT TEXT, FORMAT TEXT)",
    "CREATE TABLE TDESC(tid TEXT, pos INTEGER, width INTEGER, value TEXT, format TEXT, "
    "col_style TEXT, alternate_col_style TEXT, control_type TEXT, col_index INTEGER, "
    "handler TEXT, USE_ASDEF INTEGER, visible TEXT, header TEXT, sort_value TEXT, "
    "filter_value TEXT, header_style TEXT)",
    "INSERT INTO SQL_STATEMENTS VALUES('DLG_IN_VARS', "
    "'SELECT * FROM MASK_VARS WHERE DLG_ID = :MASK', '')",
    "INSERT INTO SQL_IN_VARS VALUES('DLG_IN_VARS', ':MASK', 'AKTUELLE_MASKE', 'MASKE', 'TEXT')",
    "INSERT INTO SQL_STATEMENTS VALUES('TABELLEN_BESCHREIBUNG', "
    "'SELECT * FROM TDESC WHERE tid = :T ORDER BY pos', '')",
    "INSERT INTO SQL_IN_VARS VALUES('TABELLEN_BESCHREIBUNG', ':T', 'table_id', 'MASKE', 'TEXT')",
    "INSERT INTO MASK_VARS VALUES('BENCH', 'ROWS_CONTENT', '', 'table', 'ROWS', 'DESC', "
    "'DATA', '')",
};

// Stops at the first statement that fails and returns false. The file must not hold these tables
// yet, because a plain CREATE TABLE fails on an existing one.
bool MakeCatalogue(CDBServer& server, const std::string& file) {
    if (!server.InitDB("SQLITE;" + file, "STANDARD_DB", ""))
        return false;
    for (const char* sql : kSchema)
        if (!server.Exec(server.GetDefaultDatabase(), sql))
            return false;
    // Text, number and formatted columns, an edit and a check box, as a
    // product list has them.
    static const char* const kKinds[kColumns][3] = {
        {"name", "", ""},      {"code", "", ""},          {"price", "%.2f", ""},
        {"qty", "%d", "edit"}, {"on", "", "checkbox"},    {"size", "zahl", ""},
        {"colour", "", ""},    {"note", "%s", ""},        {"unit", "", ""},
        {"stock", "%d", ""},
    };
    // The loop index gives the position, the column index and the header number. For c = 2 the row
    // has pos 2, value "price", format "%.2f", no control type, col_index 2 and header "Column 2".
    // The formats go in as %s arguments, so snprintf copies their percent signs unchanged.
    for (int c = 0; c < kColumns; ++c) {
        char sql[512];
        std::snprintf(sql, sizeof sql,
                      "INSERT INTO TDESC VALUES('DESC', %d, 60, '%s', '%s', 'cell', 'alt', '%s', "
                      "%d, '', 0, '', 'Column %d', 'x', '', 'head')",
                      c, kKinds[c][0], kKinds[c][1], kKinds[c][2], c, c);
        if (!server.Exec(server.GetDefaultDatabase(), sql))
            return false;
    }
    return true;
}

// Deletes the whole DATA branch first, so the table holds exactly the requested rows and nothing
// from the size before.
void FillRows(int rows) {
    CQVSStore& store = GetGlobalStore();
    store.Delete("BENCHSN.DATA");
    for (int r = 0; r < rows; ++r) {
        const std::string row = "BENCHSN.DATA.ROWS[" + std::to_string(r) + "].";
        store.SetString(row + "name", "Product " + std::to_string(r) + " <special>");
        store.SetString(row + "code", "P-" + std::to_string(100000 + r));
        // std::to_string writes a double with six decimals, so row 3 stores "3.750000", which is
        // longer than the two decimals the column format asks for.
        store.SetString(row + "price", std::to_string(r * 1.25));
        // Quantities repeat from 0 to 16; row 20 gets 3.
        store.SetString(row + "qty", std::to_string(r % 17));
        store.SetString(row + "on", r % 2 ? "true" : "false");
        store.SetString(row + "size", "0.50");
        store.SetString(row + "colour", "anthracite grey");
        store.SetString(row + "note", "as ordered & delivered");
        store.SetString(row + "unit", "mm");
        store.SetString(row + "stock", std::to_string(r * 3));
    }
}

// Stores text under DRALO.table.key, for example DRALO.MAP_COMPONENTS.tr.
void Map(const char* table, const char* key, const char* text) {
    GetGlobalStore().SetString((std::string("DRALO.") + table + "." + key).c_str(), text);
}

// Gives markup for the dialog and pane of the mask and for the row, cell, edit and check box
// elements of the table. Only the td entry has a place for text.
void InstallMapping() {
    Map("MAP_COMPONENTS", "dialog", "<html><body>%components%</body></html>");
    Map("MAP_COMPONENTS", "pane", "<table %attributes%>%components%</table>");
    Map("MAP_COMPONENTS", "tr", "<tr %attributes%>%components%</tr>");
    Map("MAP_COMPONENTS", "td", "<td %attributes%>%text%%components%</td>");
    Map("MAP_COMPONENTS", "edit", "<input type=\"text\" %attributes%/>");
    Map("MAP_COMPONENTS", "checkbox", "<input type=\"checkbox\" %attributes%/>");
    for (const char* name : {"id", "style", "width", "checked", "name"}) {
        // Gives id="%v%" for the name id, and the same form for the others.
        const std::string text = std::string(name) + "=\"%v%\"";
        Map("MAP_ATTRIBUTES", name, text.c_str());
    }
    GetGlobalStore().SetString("CATALOG.UI.FORMATOUTPUT", "false");
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main() {
    namespace fs = std::filesystem;
    // atoi gives 0 for text that is not a number; the lower bound of 1 then still leaves one timed
    // run, so best is always measured.
    const int runs = std::getenv("RUNS") ? std::max(1, std::atoi(std::getenv("RUNS"))) : 5;
    // The process id keeps benchmarks running at the same time out of each other's database, mask
    // and page.
    const fs::path scratch = fs::temp_directory_path() / ("table-bench-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    CDBServer server;
    if (!MakeCatalogue(server, (scratch / "catalog.db").string())) {
        std::fprintf(stderr, "gui_table_page_bench: the catalogue database cannot be made\n");
        return 1;
    }
    GetApp()->SetDBServer(&server);
    InstallMapping();
    const std::string mask = "<dialog id=\"bench\"><pane id=\"T\">$ROWS_CONTENT$</pane></dialog>\n";
    const CNorqString maskPath = (scratch / "mask.xml").string();
    WriteBufferToFile(maskPath, mask.data(), mask.size());
    std::printf("Page with a store table of %d columns (best of %d runs)\n", kColumns, runs);
    for (int rows : {500, 1000, 2000}) {
        FillRows(rows);
        double best = 1e300;
        size_t size = 0;
        for (int r = 0; r < runs; ++r) {
            // Both paths are built before the clock starts. Every run writes the same page.htm, so
            // the size read below is that of the page just made.
            CNorqString in = maskPath, out = (scratch / "page.htm").string();
            const auto start = std::chrono::steady_clock::now();
            // Constructing the transform is part of the measured time; reading the file size
            // afterwards is not.
            irr::io::QVDraloTransform transform(GetGlobalStore());
            transform.Run(in, out, "BENCH", "BENCHSN", nullptr, nullptr);
            best = std::min(best, Ms(std::chrono::steady_clock::now() - start));
            size = static_cast<size_t>(fs::file_size(out.c_str()));
        }
        // Milliseconds times 1000 over rows gives microseconds per row: 80 ms for 1,000 rows
        // prints 80.0.
        std::printf("  %5d rows  %8.1f ms  %6.1f us/row  %8zu bytes\n", rows, best,
                    best * 1000.0 / rows, size);
    }
    // The application object holds a pointer to a local of main, so it is cleared before the
    // server closes. The scratch folder goes last, once the database in it has been closed.
    GetApp()->SetDBServer(nullptr);
    server.CloseAll();
    fs::remove_all(scratch);
    return 0;
}
