// The archive reader with text databases (".dtx"): the file is loaded and
// every table's rows and columns are read.
#include "database/text_db.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CNorqString& file = fuzz::WriteInputFile(data, size, "dtx");
    CTextDB db;
    if (!db.Load(file))
        return 0;
    for (const auto& table : db.GetTables()) {
        for (int32_t row = 0; row < table->GetRowCount() && row < 1000; ++row) {
            table->MoveTo(row);
            for (int32_t column = -1; column <= table->GetColumnCount() && column < 64; ++column)
                table->GetString(column);
            table->GetRowLine();
        }
        table->FindColumn("a", true);
        table->Lookup("a");
    }
    return 0;
}
