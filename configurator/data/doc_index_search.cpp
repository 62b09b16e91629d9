/*
 * Turns a script's keyword text into SQL over the word index, runs it and puts the found products
 * into the data store. Parameters, intermediate results and the finished statement all live as
 * attributes of the search object, so the build steps hand data on through them rather than
 * through arguments. Building clears the computed attributes, sets the language, class and node
 * restrictions, then takes the AND or the OR path, and both end in the step that fills a named
 * statement and stores it in SQL. Executing uses that stored statement and builds it first only
 * when SQL is empty, so a changed parameter needs BUILD_SQL again.
 */
#include "configurator/data/doc_index_search.h"

#include "configurator/data/data_server.h"
#include "configurator/data/relation.h"
#include "configurator/objectmodel/qv_object_factory.h"
#include "database/db_server.h"
#include "database/record_set.h"
#include "foundation/app_services.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/store.h"

#include <cctype>
#include <memory>

namespace {

// Changes only the bytes A to Z; any other byte, such as part of an accented letter, stays as it
// is.
CNorqString LowerAscii(CNorqString text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// White space at both ends, then a leading and a trailing single quote, until
// nothing changes.
CNorqString TrimWord(CNorqString word) {
    // Each pass can uncover more to strip, hence the loop: "' x '" becomes " x " in the first pass
    // and "x" in the second, and the third changes nothing and returns. A pass only ever shortens
    // the word, so the loop ends.
    while (true) {
        const CNorqString before = word;
        size_t b = 0, e = word.size();
        while (b < e && std::isspace(static_cast<unsigned char>(word[b])))
            ++b;
        while (e > b && std::isspace(static_cast<unsigned char>(word[e - 1])))
            --e;
        word = word.substr(b, e - b);
        if (!word.empty() && word.front() == '\'')
            word.erase(0, 1);
        // Checked for empty again because a word that was a single quote has just lost its only
        // character.
        if (!word.empty() && word.back() == '\'')
            word.pop_back();
        if (word == before)
            return word;
    }
}

IQVObject* CreateDocIndexSearch() {
    auto* search = new CQVDocIndexSearch;
    // Names the result column that holds the product id. It is an ordinary attribute, so a script
    // can set another column before EXECUTE_SQL.
    search->SetValue("ResultCol_ProdID", CVariant(CNorqString("PRODUCTID")), nullptr);
    return search;
}

} // namespace

void RegisterDocIndexSearch() {
    // The function-local static makes the registration run once however often this is called; the
    // comma expression only gives the static a value.
    static const bool registered = (CQVObjectFactory::RegisterClass(QVOBJ_DOCINDEXSEARCH,
                                                                    &CreateDocIndexSearch,
                                                                    &CopyAs<CQVDocIndexSearch>),
                                    true);
    (void)registered;
}

// Known to the factory from the start in every program that links the search.
static const bool s_registered = (RegisterDocIndexSearch(), true);

CNorqString QuoteSqlList(const CNorqString& text) {
    std::vector<CNorqString> parts;
    text.Split(',', parts, true);
    CNorqString out;
    // Taken by value, since the loop strips the part in place.
    for (CNorqString part : parts) {
        while (!part.empty() && part.front() == '\'')
            part.erase(0, 1);
        while (!part.empty() && part.back() == '\'')
            part.pop_back();
        out += SqlQuoted(part) + ",";
    }
    // Drops the separator that was added after the last part; an empty list stays empty.
    while (!out.empty() && out.back() == ',')
        out.pop_back();
    return out;
}

// Only commas and double quotes separate words, blanks do not: red wine, "a,b" gives the two words
// red wine and a,b. Empty words are left out, so callers may read the first character of each
// result.
std::vector<CNorqString> SplitSearchKeywords(const CNorqString& text) {
    std::vector<CNorqString> words;
    CNorqString word;
    bool inWord = false;
    // Ends the current word: trims it, keeps it if anything is left and resets the state for the
    // next one.
    auto take = [&] {
        const CNorqString w = TrimWord(word);
        if (!w.empty())
            words.push_back(w);
        word.clear();
        inWord = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // A literal word up to the next double quote; the text since the last comma
            // is dropped.
            const size_t end = text.find('"', i + 1);
            word = text.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            take();
            // Without a closing quote the rest of the text was the last word.
            if (end == std::string::npos)
                return words;
            // Continues behind the closing quote, because the loop still adds one.
            i = end;
        } else if (c == ',') {
            if (inWord)
                take();
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        take();
    return words;
}

// BuildSql empties these names before each build and StoreStatement hands the same list to the
// statement builder, so a new computed attribute has to be added here to get both.
const std::vector<std::string>& CQVDocIndexSearch::ComputedVariables() {
    static const std::vector<std::string> names = {
        "Suchliste",  "SuchindexExtTabSrc", "SumAnzahl",          "NodeList",
        "LanguageList", "DocClassList",     "bLanguageDependant", "bDocClassDependant",
        "bNodeDependant"};
    return names;
}

CNorqString CQVDocIndexSearch::Text(const char* name) {
    CNorqString out;
    CQVContainer::GetValueAsString(name, out, nullptr, nullptr);
    return out;
}

bool CQVDocIndexSearch::SetText(const char* name, const CNorqString& text) {
    return SetValue(name, CVariant(text), nullptr);
}

bool CQVDocIndexSearch::Execute(const char* command, IQVContext* context) {
    // A null command matches none of the names below and is passed on to the container unchanged.
    const std::string c = command ? command : "";
    if (c == "BUILD_SQL")
        return BuildSql();
    if (c == "BUILD_SQL_DESCLIST")
        return BuildNodeRestriction();
    if (c == "EXECUTE_SQL")
        return ExecuteSql();
    return CQVContainer::Execute(command, context);
}

// Sets the flag bNodeDependant and, when a root node is given, the SQL in NodeList that selects
// the nodes related to it. No root means no restriction and counts as success; a root for which
// the relation gives no SQL returns false.
bool CQVDocIndexSearch::BuildNodeRestriction() {
    const CNorqString root = Text("ROOTNODE");
    if (root.empty()) {
        SetText("bNodeDependant", "0");
        return true;
    }
    SetText("bNodeDependant", "1");
    if (Text("TREL").empty())
        SetText("TREL", "TR_LEAVES");
    const CNorqString nodes = CRelation(Text("TREL"), "0", "10000").BuildSQL(root);
    return SetText("NodeList", nodes) && !nodes.empty();
}

bool CQVDocIndexSearch::BuildSql() {
    // The default is written back to the attribute, so the choice at the end sees it. Any value
    // other than LOG_AND leads to the OR search.
    if (Text("LOGOP").empty())
        SetText("LOGOP", "LOG_AND");
    // Every computed variable is recomputed: a search never reuses the last one's.
    for (const std::string& name : ComputedVariables())
        SetText(name.c_str(), "");
    const CNorqString languages = Text("LANGUAGES");
    SetText("bLanguageDependant", languages.empty() ? "0" : "1");
    if (!languages.empty())
        SetText("LanguageList", QuoteSqlList(languages));
    const CNorqString classes = Text("DOCCLASSES");
    SetText("bDocClassDependant", classes.empty() ? "0" : "1");
    if (!classes.empty())
        SetText("DocClassList", QuoteSqlList(classes));
    BuildNodeRestriction();
    return Text("LOGOP") == "LOG_AND" ? BuildAndSearch() : BuildOrSearch();
}

// Joins the word index to itself, one alias per word, so that a hit must contain all of them. For
// red,blue without per-letter tables the sources are "SUCHINDEX as SUCHINDEX0,SUCHINDEX as
// SUCHINDEX1", the condition asks for red in alias 0, blue in alias 1 and equal IDs, and the sum
// is "+SUCHINDEX1.ANZAHL".
bool CQVDocIndexSearch::BuildAndSearch() {
    const CNorqString keywords = Text("KEYWORDS");
    if (keywords.empty())
        return false;
    const std::vector<CNorqString> words = SplitSearchKeywords(LowerAscii(keywords));
    if (words.empty())
        return false;
    const std::map<char, CNorqString> tables = GetApp()->GetSearchIndexTables();
    CNorqString sources, condition, sums, part;
    for (size_t k = 0; k < words.size(); ++k) {
        const int n = static_cast<int>(k);
        // The first character picks the index table; one without its own table falls back to
        // SUCHINDEX. The alias is the same either way, so the condition need not know which was
        // used.
        auto table = tables.find(words[k][0]);
        if (table != tables.end())
            part.Format(k ? ",%s as SUCHINDEX%d" : "%s as SUCHINDEX%d", table->second.c_str(), n);
        else
            part.Format(k ? ",SUCHINDEX as SUCHINDEX%d" : "SUCHINDEX as SUCHINDEX%d", n);
        sources += part;
        // The word goes between single quotes in the condition, so its own quotes must be escaped.
        const CNorqString word = SqlEscapeQuotes(words[k]);
        // The first word is the anchor the others are joined to. It adds nothing to SumAnzahl,
        // which therefore stays empty for a single word.
        if (k == 0) {
            condition = "lower(SUCHINDEX0.WORT) ='" + word + "'";
            continue;
        }
        part.Format(" AND lower(SUCHINDEX%d.WORT) ='", n);
        condition += part + word;
        part.Format("' AND SUCHINDEX0.ID = SUCHINDEX%d.ID", n);
        condition += part;
        part.Format("+SUCHINDEX%d.ANZAHL", n);
        sums += part;
    }
    SetText("SuchindexExtTabSrc", sources);
    SetText("Suchliste", condition);
    SetText("SumAnzahl", sums);
    return StoreStatement("SEARCH_KEYWORDS_AND");
}

bool CQVDocIndexSearch::BuildOrSearch() {
    const CNorqString keywords = Text("KEYWORDS");
    if (keywords.empty())
        return false;
    // One quoted list instead of joins: Red,Blue becomes 'red','blue'. Double quotes have no
    // special meaning here, unlike in the AND search.
    SetText("Suchliste", QuoteSqlList(LowerAscii(keywords)));
    return StoreStatement("SEARCH_KEYWORDS_OR");
}

bool CQVDocIndexSearch::StoreStatement(const char* id) {
    CDBServer* db = GetApp()->GetDBServer();
    // The statement table lies in the default database, which the data server's start picks
    // for a command-line script.
    if (!db || !GetCatalogDataServer())
        return false;
    std::string dbName;
    const std::string sql =
        db->BuildSearchStatement(id, "Gaga", this, dbName, &ComputedVariables());
    // An empty statement counts as failure and leaves SQL untouched.
    return !sql.empty() && SetText("SQL", CNorqString(sql));
}

// Returns true only when rows were found, so a search without hits looks the same to the caller as
// one that failed.
bool CQVDocIndexSearch::ExecuteSql() {
    CDBServer* db = GetApp()->GetDBServer();
    // The found products are copies of the catalogue data server's objects; started on first
    // need, it also picks the default database of a command-line script.
    CDataServer* server = GetCatalogDataServer();
    if (!db || !server) {
        Log() << "[CQVDocIndexSearch: no catalogue data server for EXECUTE_SQL]\n";
        return false;
    }
    CNorqString sql = Text("SQL");
    if (sql.empty()) {
        if (!BuildSql())
            return false;
        sql = Text("SQL");
    }
    IRecSet* raw = nullptr;
    const long rows = db->Select(db->GetDefaultDatabase(), sql, raw, 1);
    // Takes ownership of the record set at once, so it is freed on each way out.
    std::unique_ptr<IRecSet> rs(raw);
    if (Text("RESULTS").empty())
        SetText("RESULTS", "RESULTS");
    const CNorqString path = Text("STO_SESSIONPATH") + "." + Text("RESULTS");
    CQVSStore& store = GetGlobalStore();
    // Removes the previous result even when nothing was found; otherwise the old products would
    // still be there after an empty search.
    store.Delete(path.c_str());
    if (rows > 0 && rs)
        server->PutRecordSetIntoStore(rs.get(), &store, path, Text("ResultCol_ProdID"));
    return rows > 0;
}
