// Named SQL statements: reading them from SQL_STATEMENTS and filling the
// variables that SQL_IN_VARS declares for them.
//
// Variables are filled in one pass over the stored text: at each position
// the longest placeholder that matches is replaced, and the inserted value
// is never scanned again. So a value that happens to look like another
// placeholder stays inside its quotes.

#include "database/db_env.h"
#include "database/db_server.h"
#include "database/odbc_driver.h"
#include "foundation/key_path.h"
#include "foundation/norq_string.h"
#include "foundation/text_replacer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

struct Substitution {
    std::string placeholder;
    std::string value; // as it goes into the text (a literal)
    // A text value: in the bound form a "?" stands in the text and `raw` is
    // the parameter.
    bool bindable = false;
    std::string raw;
};

// Placeholders whose rows gave no value still take part in the matching and
// stand for themselves, so that a shorter placeholder never matches inside a
// longer one (":A" inside ":AB"). With `bound` the same pass also writes the
// bound form.
std::string ReplaceOnce(const std::string& text, std::vector<Substitution> subs,
                        const std::vector<std::string>& declared, CBoundStatement* bound) {
    for (const std::string& p : declared)
        subs.push_back({p, p, false, {}});
    if (bound) {
        bound->sql.clear();
        bound->params.clear();
    }
    // The first row for a placeholder wins, as if the rows were applied in
    // order; empty placeholders would match everywhere and are dropped.
    std::vector<Substitution> unique;
    for (Substitution& s : subs) {
        if (s.placeholder.empty())
            continue;
        bool seen = std::any_of(unique.begin(), unique.end(), [&](const Substitution& u) {
            return u.placeholder == s.placeholder;
        });
        if (!seen)
            unique.push_back(std::move(s));
    }
    if (unique.empty()) {
        if (bound)
            bound->sql = text;
        return text;
    }
    std::stable_sort(unique.begin(), unique.end(),
                     [](const Substitution& a, const Substitution& b) {
                         return a.placeholder.size() > b.placeholder.size();
                     });
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const Substitution* hit = nullptr;
        for (const Substitution& s : unique)
            if (text.compare(i, s.placeholder.size(), s.placeholder) == 0) {
                hit = &s;
                break;
            }
        if (hit) {
            out += hit->value;
            if (bound && hit->bindable) {
                bound->sql += '?';
                bound->params.push_back(CSqlParam::Text(hit->raw));
            } else if (bound) {
                bound->sql += hit->value;
            }
            i += hit->placeholder.size();
        } else {
            if (bound)
                bound->sql += text[i];
            out += text[i++];
        }
    }
    return out;
}

// A decimal number: optional sign, digits, optional point and digits.
bool IsDecimalNumber(const std::string& v) {
    size_t i = 0;
    if (i < v.size() && (v[i] == '+' || v[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])))
        ++i, ++digits;
    if (i < v.size() && v[i] == '.') {
        ++i;
        while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])))
            ++i, ++digits;
    }
    return digits > 0 && i == v.size();
}

// The substitution of a value: a text in quotes (bindable), anything else
// a checked decimal number (0 when it is none).
Substitution FillValue(const std::string& placeholder, const std::string& value,
                       const std::string& format) {
    if (format == "text")
        return {placeholder, SqlQuote(value), true, value};
    return {placeholder, IsDecimalNumber(value) ? value : std::string("0"), false, {}};
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Removes the tabs and every "--" comment up to and including its line
// break (the text replacer with "--" and a line break as delimiters and an
// empty value for every name).
void PrepareText(std::string& sql) {
    sql.erase(std::remove(sql.begin(), sql.end(), '\t'), sql.end());
    CNorqString text = sql;
    QVTextReplacer comments("--", "\n");
    comments.Replace(text, nullptr);
    sql = text;
}

// The data-store path of a context variable: base path, context and name
// joined, empty parts left out.
std::string JoinPath(const std::string& base, const std::string& context, const std::string& name) {
    CNorqString path;
    BuildStoragePath(base, context, name, path);
    return path;
}

struct VariableRow {
    std::string placeholder, variable, context, format;
};

std::vector<std::string> Placeholders(const std::vector<VariableRow>& rows) {
    std::vector<std::string> out;
    for (const VariableRow& r : rows)
        out.push_back(r.placeholder);
    return out;
}

// Reads the SQL_IN_VARS rows of a statement. False when the database runs
// no SQL.
bool ReadVariables(CDatabase* db, const std::string& id, std::vector<VariableRow>& rows) {
    if (!db || !db->SqlDriver())
        return false;
    CSQLiteRecSet rs;
    rs.QueryFormatted(db, "SELECT * FROM SQL_IN_VARS WHERE SQL_ID = ?", {CSqlParam::Text(id)});
    int placeholder = rs.GetFieldIndex("sql_in_var"), variable = rs.GetFieldIndex("prog_var"),
        context = rs.GetFieldIndex("prog_context"), format = rs.GetFieldIndex("format");
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
        rows.push_back({rs.GetString(placeholder), rs.GetString(variable), rs.GetString(context),
                        Lower(rs.GetString(format))});
    return true;
}

// The steps both builders start with: the text is prepared and the
// statement's variables are read. False when there is nothing to build on.
bool PrepareAndReadVariables(std::string& sql, CDatabase* db, const std::string& id,
                             std::vector<VariableRow>& rows) {
    if (!db || sql.empty())
        return false;
    PrepareText(sql);
    return ReadVariables(db, id, rows);
}

} // namespace

bool CSQLBuilder::Build(std::string& sql, CDatabase* db, const std::string& id,
                        const std::string& basePath, const CDBStringMap& maskValues,
                        CBoundStatement* bound) {
    std::vector<VariableRow> rows;
    if (!PrepareAndReadVariables(sql, db, id, rows))
        return false;
    std::vector<Substitution> subs;
    for (const VariableRow& row : rows) {
        if (row.context == "MASKE") {
            auto it = maskValues.find(row.variable);
            if (it == maskValues.end()) {
                DBLog("#Warning - 'CSQLBuilder::Build': Repl. String (" + row.variable +
                      ") not found in 'MASKE'\n");
                continue;
            }
            subs.push_back(FillValue(row.placeholder, it->second, row.format));
            continue;
        }
        std::string value;
        if (DBStoreGetText(JoinPath(basePath, row.context, row.variable), value)) {
            subs.push_back(FillValue(row.placeholder, value, row.format));
        } else if (row.format == "text") {
            subs.push_back(FillValue(row.placeholder, "", row.format));
        } else {
            DBLog("#Error - 'CSQLBuilder::Build': Context-Obj (" + row.context + ") not found\n");
            break;
        }
    }
    sql = ReplaceOnce(sql, std::move(subs), Placeholders(rows), bound);
    return true;
}

bool CDBServer::Build(std::string& sql, CDatabase* db, const std::string& id,
                      const CDBStringMap& variables, CBoundStatement* bound) {
    std::vector<VariableRow> rows;
    if (!PrepareAndReadVariables(sql, db, id, rows))
        return false;
    std::vector<Substitution> subs;
    for (const VariableRow& row : rows) {
        auto it = variables.find(row.variable);
        if (it == variables.end()) {
            if (DBDebugEnabled())
                DBTrace("SQL", "#Error - Building SQL ('CDBServer::Build') ID (" + id +
                                   "), variable (" + row.placeholder +
                                   ") not found.\nCheck spelling!");
            continue;
        }
        subs.push_back(FillValue(row.placeholder, it->second, row.format));
    }
    sql = ReplaceOnce(sql, std::move(subs), Placeholders(rows), bound);
    return true;
}

bool CDBServer::FillSearchVariables(std::string& sql, CDatabase* db, const std::string& id,
                                    IQVObject* search, const std::string& basePath,
                                    const std::vector<std::string>* verbatim) {
    std::vector<VariableRow> rows;
    if (!PrepareAndReadVariables(sql, db, id, rows))
        return false;
    std::vector<Substitution> subs;
    for (const VariableRow& row : rows) {
        CNorqString value;
        if (row.context == "MASKE") {
            if (!search)
                continue;
            search->GetValueAsString(row.variable.c_str(), value);
            if (verbatim && std::find(verbatim->begin(), verbatim->end(), row.variable) !=
                                verbatim->end()) {
                subs.push_back({row.placeholder, value, false, {}});
                continue;
            }
        } else {
            std::string stored;
            if (!DBStoreGetText(JoinPath(basePath, row.context, row.variable), stored))
                continue;
            value = stored;
        }
        subs.push_back(FillValue(row.placeholder, value, row.format));
    }
    sql = ReplaceOnce(sql, std::move(subs), Placeholders(rows), nullptr);
    return true;
}

std::string CDBServer::BuildSearchStatement(const std::string& id, const std::string& basePath,
                                            IQVObject* search, std::string& dbName,
                                            const std::vector<std::string>* verbatim) {
    CDatabase* db = GetDatabase(m_defaultName);
    std::string sql = GetStatement(db, id, dbName);
    if (sql.empty() || !FillSearchVariables(sql, db, id, search, basePath, verbatim))
        return {};
    return sql;
}

std::string CDBServer::GetStatement(CDatabase* db, const std::string& id, std::string& dbName) {
    if (!db)
        db = GetDatabase(m_defaultName);
    if (!db || !db->SqlDriver())
        return {};
    CSQLiteRecSet rs;
    rs.QueryFormatted(db, "SELECT * FROM SQL_STATEMENTS WHERE id = ?", {CSqlParam::Text(id)});
    if (rs.IsEOF())
        return {};
    // The two characters backslash and n stand for a line break.
    const std::string stored = rs.GetString("sql_statement");
    std::string sql;
    sql.reserve(stored.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] == '\\' && i + 1 < stored.size() && stored[i + 1] == 'n') {
            sql += '\n';
            ++i;
        } else {
            sql += stored[i];
        }
    }
    dbName = rs.GetString("DATENBANK");
    return sql;
}

std::string CDBServer::BuildStatement(CDatabase* db, const std::string& id,
                                      const std::string& basePath, const CDBStringMap& maskValues,
                                      std::string& dbName, CBoundStatement* bound) {
    if (!db)
        db = GetDatabase(m_defaultName);
    std::string sql = GetStatement(db, id, dbName);
    if (sql.empty() || !CSQLBuilder::Build(sql, db, id, basePath, maskValues, bound))
        return {};
    return sql;
}

std::string CDBServer::BuildStatementWithContext(CDatabase* db, const std::string& id,
                                                 const CDBStringMap& variables,
                                                 std::string& dbName, CBoundStatement* bound) {
    if (!db)
        db = GetDatabase(m_defaultName);
    std::string sql = GetStatement(db, id, dbName);
    if (sql.empty() || !Build(sql, db, id, variables, bound))
        return {};
    return sql;
}

std::string CDBServer::BuildStatementSQL(const std::string& id, const std::string& basePath,
                                         const CDBStringMap& maskValues, std::string& dbName) {
    return BuildStatement(GetDefaultDatabase(), id, basePath, maskValues, dbName);
}

CDatabase* CDBServer::StatementDatabase(const std::string& dbName) {
    return dbName.empty() ? GetDefaultDatabase() : GetDatabase(dbName);
}

namespace {

// The ODBC driver of a database, or null: ODBC sources run the bound form of
// a named statement, SQLite files its literals (which SQLite reads safely).
CODBCSqliteBase* OdbcDriverOf(CDatabase* db) {
    return db ? dynamic_cast<CODBCSqliteBase*>(db->SqlDriver()) : nullptr;
}

} // namespace

long CDBServer::SelectFilled(CDatabase* db, const std::string& sql, const CBoundStatement& bound,
                             IRecSet*& rs, int flag) {
    if (sql.empty() || !OdbcDriverOf(db))
        return Select(db, sql, rs, flag);
    delete rs;
    auto* set = new CSQLiteRecSet;
    rs = set;
    set->QueryBound(db, flag, bound.sql.c_str(), bound.params);
    return rs->GetRecordCount();
}

long CDBServer::SelectStatement(IRecSet*& rs, const std::string& id, const std::string& basePath,
                                const CDBStringMap& maskValues, int flag) {
    std::string dbName;
    CBoundStatement bound;
    std::string sql =
        BuildStatement(GetDatabase(m_defaultName), id, basePath, maskValues, dbName, &bound);
    return SelectFilled(StatementDatabase(dbName), sql, bound, rs, flag);
}

long CDBServer::SelectStatementWithContext(IRecSet*& rs, const std::string& id,
                                           const CDBStringMap& variables) {
    std::string dbName;
    CBoundStatement bound;
    std::string sql =
        BuildStatementWithContext(GetDatabase(m_defaultName), id, variables, dbName, &bound);
    return SelectFilled(StatementDatabase(dbName), sql, bound, rs, 0);
}

bool CDBServer::ExecuteStatement(const std::string& id, const std::string& basePath,
                                 const CDBStringMap& maskValues) {
    std::string dbName;
    CBoundStatement bound;
    std::string sql =
        BuildStatement(GetDatabase(m_defaultName), id, basePath, maskValues, dbName, &bound);
    // An unknown statement is a failure, not an empty success.
    if (sql.empty())
        return false;
    CDatabase* db = StatementDatabase(dbName);
    if (!db)
        return false;
    try {
        if (CODBCSqliteBase* odbc = OdbcDriverOf(db))
            return odbc->ExecFormatted(bound.sql, bound.params, true);
        return Exec(db, sql);
    } catch (const std::exception& e) {
        DBLogMasked(std::string("CDBServer::ExecuteStatement() SQLite-Exception ") + e.what() +
                    " statement=" + sql + "\n");
        return false;
    }
}
