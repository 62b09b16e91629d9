// The built-in Object.fromDatabase: the rows of an SQL query as an array
// of objects (one member per column) or of arrays (columns by position).
#include "database/db_server.h"
#include "foundation/app_services.h"
#include "script/executer.h"
#include "script/object_runtime.h"
#include "script/symt.h"
#include "script/tree_node.h"

#include <cctype>
#include <cstdlib>
#include <memory>

namespace QVB {

namespace {

// A decimal integer: leading blanks and a sign, digits up to the first
// other character; 0 without digits. Wider values wrap as 32-bit ones.
int32_t ReadDecimalInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Unsigned arithmetic keeps overflow defined, and the sign is applied at the end: "-5" gives
    // 0u - 5, which converts to -5, while "4294967297" wraps to 1.
    uint32_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// One named field of the record set. The index is its field number there, which can be higher than
// its place in the column list because nameless fields are left out.
struct Column {
    int index;
    int type;
    int32_t key;
};

class QVBObject_fromDatabase final : public CorvelUserFn {
public:
    QVBObject_fromDatabase() : CorvelUserFn("Object.fromDatabase", true, -1, false) {}

    void Run(CCorvelExecuter* executer, TreeNode* callNode) override {
        const size_t argc = callNode->ChildCount();
        if (argc < 2) {
            // Too few arguments give null before anything is evaluated, unlike a query without
            // rows, which gives an empty array.
            CVVal none;
            none.SetAtom(GetValueAtoms().nullAtom);
            callNode->SetResult(none);
            return;
        }
        const CNorqString database = executer->EvalArg(callNode, 1).GetString(executer);
        const CNorqString sql = executer->EvalArg(callNode, 2).GetString(executer);
        size_t next = 3;
        CVVal parameters;
        bool haveParameters = false;
        // The third argument decides the layout: an array holds the query parameters and moves the
        // two flags to arguments 4 and 5, else they are arguments 3 and 4.
        if (argc >= 3) {
            CVVal& third = executer->EvalArg(callNode, 3);
            if (third.GetObject() && third.GetObject()->IsArray()) {
                parameters = third;
                haveParameters = true;
                next = 4;
            }
        }
        // Argument 3 was evaluated once already when it is no array.
        auto flagArg = [&](size_t n) {
            if (n > argc)
                return false;
            return (n == 3 ? callNode->GetChild(3)->GetResult() : executer->EvalArg(callNode, n))
                .ToBool();
        };
        const bool asArrays = flagArg(next);
        const bool qualifiedNames = flagArg(next + 1);

        const ValueAtoms& atoms = GetValueAtoms();
        CVVal result;
        // Made before the query, so a missing server or a count of zero or less still returns an
        // array, just without elements.
        result.NewObjectWithPrototype(atoms.arrayAtom, executer);
        Symt* rows = result.GetObject();

        CDBServer* server = GetApp()->GetDBServer();
        IRecSet* rs = nullptr;
        long count = 0;
        if (server) {
            if (haveParameters) {
                CSqlParamList list;
                QVBObjRT::SqlParameterList(parameters, list);
                count = server->SelectFormatted(database, sql, &list, rs);
            } else {
                count = server->SelectSQL(database, sql, rs, qualifiedNames ? 1 : 0);
            }
        }
        // Takes ownership whatever the count was, so the record set is deleted on every way out
        // from here.
        std::unique_ptr<IRecSet> owned(rs);
        if (count > 0 && rs) {
            std::vector<Column> columns;
            for (int i = 0, n = rs->GetFieldCount(); i < n; ++i) {
                std::string name = rs->GetFieldName(i);
                // Skipping closes the gap in array rows: fields "a", "", "b" land at positions 0
                // and 1, though "b" is still read from field 2.
                if (name.empty())
                    continue;
                const int type = rs->GetColumnType(i);
                // A dot would separate members in a script path, so "t.id" becomes the member
                // t_id.
                for (char& c : name)
                    if (c == '.')
                        c = '_';
                columns.push_back({i, type, KeyToAtom(name)});
            }
            std::string text;
            for (int32_t row = 0; !rs->IsEOF(); ++row, rs->MoveNext()) {
                CVVal record;
                record.NewObjectWithPrototype(asArrays ? atoms.arrayAtom : atoms.objectAtom,
                                              executer);
                Symt* table = record.GetObject();
                for (size_t c = 0; c < columns.size(); ++c) {
                    const Column& col = columns[c];
                    CVVal cell;
                    // The buffer is shared by all cells; clearing it keeps one cell's text from
                    // showing up in the next.
                    text.clear();
                    rs->GetValueFromIdx(col.index, text);
                    // Tested before the conversions, which would turn the empty text of a null
                    // field into 0 or an empty string.
                    if (col.type == 0 || rs->IsNullFromIdx(col.index)) {
                        cell.SetNull();
                    } else if (col.type == 1 || col.type == 3 || col.type == 4) {
                        // Only the leading integer counts: "12.7" gives 12.
                        cell.SetInt(ReadDecimalInt(text));
                    } else if (col.type == 5 || col.type == 6) {
                        cell.SetDouble(std::strtod(text.c_str(), nullptr));
                    } else {
                        cell.SetString(text);
                    }
                    // Keys from 0 up are element positions, so the column's place in the list
                    // serves directly as the key of an array row.
                    table->SetOwnProperty(asArrays ? static_cast<int32_t>(c) : col.key, cell,
                                          Symt::kTake);
                }
                rows->SetOwnProperty(row, record, Symt::kTake);
            }
        }
        callNode->SetResult(result);
    }
};

// Calls share this one object; Run keeps its state in locals, so an argument that itself calls the
// function does no harm.
QVBObject_fromDatabase s_fromDatabase;

} // namespace

// Empty on purpose: a call to it makes the linker take this object file from a static library, and
// with it the object above, which no other file can name.
void LinkFromDatabaseBuiltin() {}

} // namespace QVB
