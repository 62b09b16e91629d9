// Data-set and search-profile built-ins: catalogue objects copied from the
// data server into the session's part of the store, their values read and
// changed, the product hierarchy walked, object-model objects created by type
// id, named SQL statements built and search profiles driven. Store paths are
// below the running script's session path.

#include "configurator/ui/presentation_functions.h"

#include "configurator/data/data_description_server.h"
#include "configurator/data/data_server.h"
#include "configurator/data/relation.h"
#include "configurator/data/search_profile_builder.h"
#include "configurator/objectmodel/qv_format_base.h"
#include "configurator/objectmodel/qv_object_base.h"
#include "configurator/objectmodel/qv_object_factory.h"
#include "configurator/objectmodel/qv_objects.h"
#include "database/db_server.h"
#include "database/record_set.h"
#include "database/tech_value.h"
#include "foundation/app_services.h"
#include "foundation/log_file.h"
#include "foundation/variant_value.h"
#include "gui/dialogvars/dialog_vars_transformer.h"
#include "script/functions/function_args.h"

#include <cmath>
#include <memory>
#include <vector>

namespace QVB {

namespace {

using fnargs::SessionPath;
using fnargs::Store;
using fnargs::Text;

// The catalogue data server, started on demand (a command-line run starts
// it on the database its script named as CATALOG.DEFAULTDATABASE.ID); null
// without one.
CDataServer* DataServer() {
    return GetCatalogDataServer();
}

// Goes through the exported function below, which asks for the data server first, so a server
// started on demand is up before its database is looked for.
CDatabase* DefaultDatabase() {
    return PresentationDefaultDatabase();
}

// The catalogue object of an ident: a cached one, else one the hierarchy
// names (loaded on demand). Null for an ident that the catalogue does not
// have, so that no empty object stands in for it.
CQVContainer* CatalogObject(CDataServer& server, const CNorqString& ident) {
    // An empty ident would match no real object, so it is answered here without a cache lookup or
    // a query.
    if (ident.empty())
        return nullptr;
    if (CQVContainer* cached = server.GetCachedObject(ident))
        return cached;
    CNorqString sql;
    // Both columns are searched because a product at the top of the hierarchy may appear as a
    // parent without being a child of anything. The ident comes from script text and stands inside
    // a quoted literal, so a quote in it has to be escaped or it would end the literal early.
    sql.Format("SELECT QVCR_CHILD FROM QVTR_HIERARCHY WHERE QVCR_CHILD='%s' OR QVCR_PARENT='%s'",
               SqlEscapeQuotes(ident).c_str(), SqlEscapeQuotes(ident).c_str());
    std::unique_ptr<IRecSet> rs;
    // A count below 1 covers no rows as well as a negative result. GetObject is reached just for
    // idents the hierarchy has confirmed.
    if (server.SelectDefault(sql, rs) < 1)
        return nullptr;
    return server.GetObject(ident);
}

// A number argument truncated to an integer (out-of-range values give 0).
int32_t TruncatedInt(const CVVal& value) {
    const double d = fnargs::Number(value);
    // The test must come before the cast, because converting a NaN, an infinity or a value outside
    // the target range to an integer is undefined in C++. So 3.9 gives 3, -3.9 gives -3, and
    // 3000000000 gives 0 instead of a wrapped number. Callers can't tell such a 0 from a real one.
    if (!std::isfinite(d) || d < INT32_MIN || d > INT32_MAX)
        return 0;
    return static_cast<int32_t>(d);
}

// The statement is built from its id, the session path and the posted values by the database
// server. The script gets the empty text when there is no database server or no default database.
QVB_USER_FN(dbbuildsql) {
    const std::string id = Text(executer, callNode, 1);
    CNorqString sql;
    CDBServer* db = GetApp()->GetDBServer();
    if (CDatabase* defaultDb = db ? DefaultDatabase() : nullptr) {
        std::string dbName;
        sql = db->BuildStatement(defaultDb, id, executer->GetSessionPath(),
                                 fnargs::PostedValues(executer), dbName);
    }
    fnargs::SetStringResult(callNode, sql);
}

QVB_USER_FN(dsqueryclassidfromident) {
    const CNorqString ident = Text(executer, callNode, 1);
    CDataServer* server = ident.empty() ? nullptr : DataServer();
    fnargs::SetStringResult(callNode, server ? server->QueryClassIdent(ident) : CNorqString());
}

QVB_USER_FN(dscopy) {
    const size_t count = ArgCount(callNode);
    // The table registers this built-in with any argument count, so the check is made here. A call
    // that is too short leaves the node's result as it was.
    if (count < 2)
        return;
    const CNorqString ident = Text(executer, callNode, 1);
    const CNorqString path = SessionPath(executer, Text(executer, callNode, 2));
    const CNorqString sql = count >= 3 ? Text(executer, callNode, 3) : CNorqString();
    CDataServer* server = DataServer();
    CQVContainer* source = server ? CatalogObject(*server, ident) : nullptr;
    // The script works on a clone, so that filling it from a record below does not change the
    // catalogue's own object. The unique_ptr owns the clone until it is handed to the store, so
    // the early return frees it.
    std::unique_ptr<IQVObject> clone(source ? source->Clone() : nullptr);
    // A dynamic_cast of null gives null, so the one test below covers a missing server, an unknown
    // ident and a clone that is no container.
    auto* copy = dynamic_cast<CQVContainer*>(clone.get());
    if (!copy) {
        callNode->GetResult().SetBool(false);
        return;
    }
    bool ok = true;
    if (!sql.empty()) {
        // Starts as null and stays so without a database server, which is why the test below looks
        // at the pointer as well as at the row count.
        IRecSet* raw = nullptr;
        CDBServer* db = GetApp()->GetDBServer();
        const long rows = db ? db->Select(DefaultDatabase(), sql, raw, 0) : 0;
        CDBRecSet rs(raw);
        // One record is enough: the copy is filled from the first row and further rows are not
        // read. With an SQL text that yields 0 rows the result turns false, but the function goes
        // on.
        if (rows > 0 && raw) {
            rs.MoveFirst();
            copy->FillFromRecord(rs);
        } else {
            ok = false;
        }
    }
    // The store takes over the clone here, also when the SQL found nothing. A false result can
    // therefore mean that nothing was stored (the early return) or that the copy was stored
    // without the record's values.
    Store().SetObject(path, clone.release(), false);
    callNode->GetResult().SetBool(ok);
}

// The related products of an ident stored as the elements 0, 1, ... below
// the path; their number.
long CopyRelated(CCorvelExecuter* executer, const CNorqString& ident, int kind,
                 const CNorqString& path) {
    CDataServer* server = DataServer();
    if (!server)
        return 0;
    std::vector<CQVContainer*> related;
    // The list holds pointers handed out by the server, not clones made here. The path is put
    // below the session path in the next call, so callers pass it just as the script gave it.
    server->GetRelatedObjects("PRODUCTS", ident, CRelation(kind), related);
    server->PutObjectsIntoStore(related, &Store(), SessionPath(executer, path));
    return static_cast<long>(related.size());
}

// Does the same as dscopybyrelation with the relation fixed to TR_CHILD. The number of products is
// dropped because the built-in is registered without a return value.
QVB_USER_FN(dscopychildren) {
    CopyRelated(executer, Text(executer, callNode, 1), CRelation::TR_CHILD,
                Text(executer, callNode, 2));
}

QVB_USER_FN(dscopybyrelation) {
    const CNorqString ident = Text(executer, callNode, 1);
    // A name that is not a relation's is taken as TR_CHILD.
    const int kind = CRelation::KindFromName(Text(executer, callNode, 2));
    // The number is that of the related products found, and 0 also stands for a missing data
    // server.
    const long n = CopyRelated(executer, ident, kind, Text(executer, callNode, 3));
    callNode->GetResult().SetDouble(static_cast<double>(n));
}

QVB_USER_FN(dsgettreedepth) {
    const CNorqString ident = Text(executer, callNode, 1);
    CDataServer* server = DataServer();
    callNode->GetResult().SetInt(server ? static_cast<int32_t>(server->GetTreeDepth(ident)) : 0);
}

// The path comes first and the ident second. It is a value path inside the catalogue object, not a
// store path, so it is not put below the session path. An unknown ident gives the empty text.
QVB_USER_FN(dsgetstring) {
    const CNorqString path = Text(executer, callNode, 1);
    const CNorqString ident = Text(executer, callNode, 2);
    CDataServer* server = DataServer();
    CNorqString text;
    if (CQVContainer* object = server ? CatalogObject(*server, ident) : nullptr)
        object->GetValueAsString(path.c_str(), text, &DefaultFormat, nullptr);
    fnargs::SetStringResult(callNode, text);
}

QVB_USER_FN(dssetstring) {
    const CNorqString path = Text(executer, callNode, 1);
    const CNorqString ident = Text(executer, callNode, 2);
    const CNorqString text = Text(executer, callNode, 3);
    CDataServer* server = DataServer();
    CQVContainer* object = server ? CatalogObject(*server, ident) : nullptr;
    // The value is set on the object the data server hands out, not on a clone as in dscopy, so
    // the change is not confined to the session's part of the store. 0 means that the ident is
    // unknown or that the object did not take the value.
    callNode->GetResult().SetInt(
        object && object->SetValueAsString(path.c_str(), text.c_str(), nullptr) ? 1 : 0);
}

// Reaches objects of the description server by type id and ident, where dssetstring reaches
// catalogue objects by ident alone. The argument order differs too: here the ident comes before
// the path. A type number out of range is looked up as 0.
QVB_USER_FN(DSsetStringEx) {
    const int32_t type = TruncatedInt(executer->EvalArg(callNode, 1));
    const CNorqString ident = Text(executer, callNode, 2);
    const CNorqString path = Text(executer, callNode, 3);
    const CNorqString text = Text(executer, callNode, 4);
    CDataServer* server = DataServer();
    CDataDescriptionServer* descriptions = server ? server->GetDescriptionServer() : nullptr;
    IQVObject* object = descriptions ? descriptions->Find(type, ident) : nullptr;
    callNode->GetResult().SetBool(object &&
                                  object->SetValueAsString(path.c_str(), text.c_str(), nullptr));
}

// Kept for old scripts: instance flags are not kept.
QVB_USER_FN(DSsetInstFlags) {
    callNode->GetResult().SetInt(0);
}

QVB_USER_FN(CopyOperator) {
    const CNorqString source = SessionPath(executer, Text(executer, callNode, 1));
    const CNorqString target = SessionPath(executer, Text(executer, callNode, 2));
    IQVSObject* from = nullptr;
    IQVSObject* to = nullptr;
    Store().GetNode(source, from);
    Store().GetNode(target, to);
    // Tested before the null check on the source. Two paths to the same node need no copy, and
    // putting a clone in the node's own place would replace the object for nothing. Two paths that
    // both yield null compare equal as well and also answer true.
    if (from == to) {
        callNode->GetResult().SetBool(true);
        return;
    }
    if (!from) {
        callNode->GetResult().SetBool(false);
        return;
    }
    // The target gets its own clone, so the source node and the target do not share one object and
    // a later change to one leaves the other alone.
    callNode->GetResult().SetBool(Store().SetObject(target, from->Clone(), false));
}

// createobject(relative path, ident, type id[, a4, a5, a6]).
QVB_USER_FN(createobject) {
    const size_t count = ArgCount(callNode);
    // The trailing arguments are optional, so the count is checked here and not by the table.
    // Without path, ident and type the call ends with no result set.
    if (count < 3)
        return;
    const CNorqString relPath = Text(executer, callNode, 1);
    const CNorqString ident = Text(executer, callNode, 2);
    const int32_t type = TruncatedInt(executer->EvalArg(callNode, 3));
    // Held by the unique_ptr until the store takes it at the end, so an exception on the way does
    // not leak it.
    std::unique_ptr<IQVObject> object(GetObjectFactory().Create(type));
    // The factory answers null for a type id it cannot create. An out-of-range number has become 0
    // by now and is logged as 0.
    if (!object) {
        Log() << "[createobject: no object of type " << type << "]\n";
        callNode->GetResult().SetDouble(0);
        return;
    }
    const CNorqString session = executer->GetSessionPath();
    // The ident and the two STO_ values are set on containers alone. For other kinds of object the
    // ident shows up just in the store path built at the end.
    if (auto* container = dynamic_cast<CQVContainer*>(object.get())) {
        container->SetID(ident.c_str());
        container->SetValue("STO_RELPATH", CVariant(relPath), nullptr);
        container->SetValue("STO_SESSIONPATH", CVariant(session), nullptr);
    }
    // The server is asked for just when a fourth argument can name an operator, so creating other
    // objects does not start it. For other types, and for calls with three arguments, it stays
    // null and the operator steps below are skipped.
    CDataServer* server = count >= 4 && (type == QVOBJ_ATTRIBUTE || type == QVOBJ_TECHVALUE)
                              ? DataServer()
                              : nullptr;
    CDataDescriptionServer* descriptions = server ? server->GetDescriptionServer() : nullptr;
    // For an attribute a4 is the operator's type id, a5 its name and a6 the RAW text. The first
    // two work as a pair, hence the test for five arguments; with four the operator is left unset.
    // A found object that is no operator fails the cast and is ignored, and RAW is still set.
    if (type == QVOBJ_ATTRIBUTE) {
        auto* attribute = dynamic_cast<CQVAttribute*>(object.get());
        if (attribute && count >= 5 && descriptions) {
            const int32_t opType = TruncatedInt(executer->EvalArg(callNode, 4));
            const CNorqString opName = Text(executer, callNode, 5);
            if (auto* op = dynamic_cast<IQVOperator*>(descriptions->Find(opType, opName)))
                attribute->SetOperator(op);
        }
        if (attribute && count >= 6)
            attribute->SetValueAsString("RAW", Text(executer, callNode, 6).c_str(), nullptr);
    } else if (type == QVOBJ_TECHVALUE) {
        // For a technical value the arguments shift by one: a4 is the operator's name, since its
        // type is fixed to QVOBJ_OP_TECHVALUE, a5 is the RAW text and a6 the unit. With five
        // arguments the value gets a RAW text and no unit. RAW and UNIT are set even when the
        // operator was not found.
        auto* value = dynamic_cast<CQVTechvalue*>(object.get());
        if (value && server) {
            const CNorqString opName = Text(executer, callNode, 4);
            if (auto* op =
                    dynamic_cast<IQVOperator*>(server->GetDescriptionObject(QVOBJ_OP_TECHVALUE, opName)))
                value->SetOperator(op);
        }
        if (value && count >= 5)
            value->SetValueAsString("RAW", Text(executer, callNode, 5).c_str(), nullptr);
        if (value && count >= 6)
            value->SetValueAsString("UNIT", Text(executer, callNode, 6).c_str(), nullptr);
    }
    CNorqString path;
    // The session path goes in as a separate part, so relPath must not be run through SessionPath
    // first.
    BuildStoragePath(session, relPath, ident, path);
    Store().SetObject(path, object.release(), false);
    callNode->GetResult().SetDouble(1);
}

QVB_USER_FN(dsquerysprofileid) {
    const CNorqString ident = Text(executer, callNode, 1);
    const long row = TruncatedInt(executer->EvalArg(callNode, 2));
    CDataServer* server = DataServer();
    CNorqString id;
    // The object itself is not used. The call checks that the catalogue has the ident, loading it
    // if need be, so that the profile query is skipped for an unknown one and the script gets the
    // empty text.
    if (server && CatalogObject(*server, ident))
        id = server->QuerySearchProfileId(ident, row);
    fnargs::SetStringResult(callNode, id);
}

QVB_USER_FN(dsquerycfgprofileident) {
    const CNorqString ident = Text(executer, callNode, 1);
    CDataServer* server = DataServer();
    fnargs::SetStringResult(callNode, server ? server->QueryCfgProfileIdent(ident) : CNorqString());
}

QVB_USER_FN(dsloadsubtree) {
    // The argument is evaluated inside the condition, so without a data server an expression
    // passed by the script is not run.
    if (CDataServer* server = DataServer())
        server->LoadSubtreeOf(Text(executer, callNode, 1));
}

// The search-profile builder of (class ident, profile id) from the
// process-wide cache, prepared with the session path and the posted values;
// created when missing only with create. The transformer that reaches the
// cache lives for one call.
class ProfileBuilderAccess {
public:
    // Copies the posted values into a member, because the transformer is given their address and
    // not a copy. Each built-in below creates one of these on its stack and keeps it in scope
    // while it uses the builder.
    ProfileBuilderAccess(CCorvelExecuter* executer, const CNorqString& classIdent)
        : m_variables(fnargs::DialogVars(executer)),
          m_transformer(executer->GetSessionPath(), &m_variables, classIdent, false),
          m_classIdent(classIdent) {}

    // Null for an empty class ident or profile id, without a data server, or when the builder is
    // missing and create is false. Callers have to test for it.
    CQVSProfileXMLBuilder* Builder(const CNorqString& profileId, bool create) {
        if (m_classIdent.empty() || profileId.empty() || !DataServer())
            return nullptr;
        CQVSProfileXMLBuilder* builder =
            create ? m_transformer.GetProfileBuilder(m_classIdent, profileId)
                   : m_transformer.FindProfileBuilder(m_classIdent, profileId);
        // Done on each access, also for a builder found in the cache: the cache is shared by the
        // whole process, so the last use may have come with another session path and other posted
        // values.
        if (builder)
            m_transformer.PrepareProfileBuilder(*builder);
        return builder;
    }

private:
    // Must stay declared before the transformer. Members are initialised in the order of their
    // declaration and destroyed in reverse, so the map exists for as long as the transformer holds
    // its address.
    CDialogVariableMap m_variables;
    CXMLDialogVarsTransformer m_transformer;
    CNorqString m_classIdent;
};

QVB_USER_FN(spbuildsql) {
    ProfileBuilderAccess access(executer, Text(executer, callNode, 1));
    // Looks the builder up without creating it, so the call does nothing until one exists for this
    // class and profile. The script gets no text back; spbuildsqlwhere is the one that returns a
    // condition.
    if (CQVSProfileXMLBuilder* builder = access.Builder(Text(executer, callNode, 2), false))
        builder->BuildTreeSearchSql();
}

QVB_USER_FN(spbuildsqlwhere) {
    ProfileBuilderAccess access(executer, Text(executer, callNode, 1));
    CQVSProfileXMLBuilder* builder = access.Builder(Text(executer, callNode, 2), false);
    const CNorqString criterion = Text(executer, callNode, 3);
    CNorqString where;
    // A failed build may have left part of a condition in the text. Clearing it gives the script
    // either a whole condition or the empty text.
    if (!builder || criterion.empty() || !builder->BuildPlainCondition(criterion, where, false))
        where.clear();
    fnargs::SetStringResult(callNode, where);
}

QVB_USER_FN(spexecsql) {
    ProfileBuilderAccess access(executer, Text(executer, callNode, 1));
    // Of the search-profile built-ins here this is the one that creates a missing builder; the
    // others find nothing until it or other code has put one into the cache.
    CQVSProfileXMLBuilder* builder = access.Builder(Text(executer, callNode, 2), true);
    const CNorqString resultPath = Text(executer, callNode, 3);
    const CNorqString tableClass = Text(executer, callNode, 4);
    // The result path is passed on as the script gave it, since the builder has received the
    // session path when it was prepared. 0 rows also stands for no builder.
    const long rows = builder ? builder->ExecuteSearch(resultPath, tableClass) : 0;
    callNode->GetResult().SetInt(static_cast<int32_t>(rows));
}

QVB_USER_FN(spsetvalue) {
    ProfileBuilderAccess access(executer, Text(executer, callNode, 1));
    CQVSProfileXMLBuilder* builder = access.Builder(Text(executer, callNode, 2), false);
    const CNorqString key = Text(executer, callNode, 3);
    const CNorqString value = Text(executer, callNode, 4);
    // The log line is about the key alone. When there is no builder the value is dropped without a
    // message.
    if (builder && !builder->SetParameter(key, value))
        Log() << "[spsetvalue: unknown setting " << key << "]\n";
}

// Each entry gives the script name, whether a value is returned and the argument count; kAnyCount
// is for functions that check the count themselves or ignore it. The order of the entries is free,
// as registration follows kListOrder in presentation_functions.cpp. A new built-in needs its name
// there too, spelled with the same case, or it is not registered.
const PresentationBuiltin kBuiltins[] = {
    Builtin<QVBUserFn_dbbuildsql>("dbbuildsql", kReturnsValue, 1),
    Builtin<QVBUserFn_dscopy>("dscopy", kVoid, kAnyCount),
    Builtin<QVBUserFn_dsqueryclassidfromident>("dsqueryclassidfromident", kReturnsValue, 1),
    Builtin<QVBUserFn_dscopychildren>("dscopychildren", kVoid, 2),
    Builtin<QVBUserFn_dscopybyrelation>("dscopybyrelation", kReturnsValue, 3),
    Builtin<QVBUserFn_dsgettreedepth>("dsgettreedepth", kReturnsValue, 1),
    Builtin<QVBUserFn_dsgetstring>("dsgetstring", kReturnsValue, 2),
    Builtin<QVBUserFn_dssetstring>("dssetstring", kReturnsValue, 3),
    Builtin<QVBUserFn_DSsetStringEx>("DSsetStringEx", kReturnsValue, 4),
    Builtin<QVBUserFn_DSsetInstFlags>("DSsetInstFlags", kReturnsValue, kAnyCount),
    Builtin<QVBUserFn_CopyOperator>("CopyOperator", kReturnsValue, 2),
    Builtin<QVBUserFn_spbuildsql>("spbuildsql", kVoid, 2),
    Builtin<QVBUserFn_spbuildsqlwhere>("spbuildsqlwhere", kReturnsValue, 3),
    Builtin<QVBUserFn_spexecsql>("spexecsql", kReturnsValue, 4),
    Builtin<QVBUserFn_spsetvalue>("spsetvalue", kVoid, 4),
    Builtin<QVBUserFn_dsquerysprofileid>("dsquerysprofileid", kReturnsValue, 2),
    Builtin<QVBUserFn_dsloadsubtree>("dsloadsubtree", kVoid, 1),
    Builtin<QVBUserFn_createobject>("createobject", kReturnsValue, kAnyCount),
    Builtin<QVBUserFn_dsquerycfgprofileident>("dsquerycfgprofileident", kReturnsValue, 1),
};

} // namespace

CDatabase* PresentationDefaultDatabase() {
    // Called for its effect, with the result ignored: it may start the data server. Asking for the
    // default database first could miss one that this start sets up.
    DataServer();
    CDBServer* db = GetApp()->GetDBServer();
    return db ? db->GetDefaultDatabase() : nullptr;
}

std::span<const PresentationBuiltin> DataSetBuiltins() {
    // The span points into the constant table, which lives as long as the program, so callers may
    // keep pointers to its entries.
    return kBuiltins;
}

} // namespace QVB
