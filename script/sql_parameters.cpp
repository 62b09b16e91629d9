// SQL parameters from script arrays: the typed list that drivers bind, and
// the text form for logs and drivers without binding.
#include "database/sql_params.h"
#include "script/object_runtime.h"
#include "script/symt.h"

using QVB::CVVal;

// Turns script arrays into typed SQL parameter lists and, for BindSqlParameters, into finished SQL
// text. A parameter's position in the list equals its array index, so holes are filled with Null
// and later parameters do not move up. The output list is cleared first, so a false result comes
// with an empty list.
bool QVBObjRT::SqlParameterList(const CVVal& parameters, std::vector<CSqlParam>& out) {
    out.clear();
    Symt* table = parameters.GetObject();
    if (!table || !table->IsArrayLike())
        return false;
    const int32_t n = table->Length();
    out.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const CVVal* v = table->FindEntry(i);
        if (!v) {
            out.push_back(CSqlParam::Null()); // a hole reads as undefined
            continue;
        }
        switch (v->BaseType()) {
        case QVB::kTypeUndefined:
        case QVB::kTypeNull:
            out.push_back(CSqlParam::Null());
            break;
        case QVB::kTypeBool:
            out.push_back(CSqlParam::Bool(v->ToBool()));
            break;
        case QVB::kTypeInt:
            out.push_back(CSqlParam::Int(v->RawInt()));
            break;
        case QVB::kTypeDouble:
            out.push_back(CSqlParam::Double(v->RawDouble()));
            break;
        // Strings, and anything else without a case, are passed in their text form.
        default:
            out.push_back(CSqlParam::Text(v->GetString()));
            break;
        }
    }
    return true;
}

bool QVBObjRT::SqlParameterArray(const CVVal& value, std::vector<CSqlParam>& out) {
    const Symt* table = value.GetObject();
    // Stricter than SqlParameterList, which also accepts tables that are merely array-like.
    if (!table || !table->IsArray()) {
        out.clear();
        return false;
    }
    return SqlParameterList(value, out);
}

bool QVBObjRT::BindSqlParameters(const CVVal* parameters, const CVVal& sql, CVVal& out) {
    const CNorqString& text = sql.GetString();
    CSqlParamList list;
    const bool haveArray = parameters && SqlParameterList(*parameters, list);
    // With nothing to insert the SQL goes out unchanged. The result still tells the cases apart:
    // an empty array with "SELECT 1" gives true, no array at all gives false.
    if (list.empty() || text.empty()) {
        out.SetString(text);
        return haveArray && !text.empty();
    }
    out.SetString(FormatSqlParameters(text, list));
    return !out.GetString().empty();
}
