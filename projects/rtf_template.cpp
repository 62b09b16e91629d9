// The template engine: loading, the placeholder pass, rows, expressions,
// joining and writing. Value formatting and conversion are in
// rtf_format.cpp, pictures in rtf_pictures.cpp.
#include "projects/rtf_template.h"

#include "database/db_server.h"
#include "database/record_set.h"
#include "foundation/app_services.h"
#include "foundation/file_utils.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/number_text.h"
#include "foundation/store.h"
#include "foundation/tmp_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kInitialCapacity = 262144;
constexpr size_t npos = CNorqString::npos;
// A value that reproduces its own placeholder would be scanned forever, and
// MASKE values that name each other would recurse without end.
constexpr int kMaxRescans = 32;
constexpr int kMaxDepth = 32;

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

void MarkIterators(CNorqString& document) {
    document.ReplaceAll("$*$", "$*:$");
}

// The random generator is seeded once per process, however many templates
// are made.
void SeedRandomOnce() {
    static std::once_flag once;
    std::call_once(once, [] { std::srand(static_cast<unsigned>(std::time(nullptr))); });
}

bool IsEqualNoCase(const CNorqString& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

} // namespace

CNorqString ParsePlaceholderName(const char* text, size_t size, size_t open, size_t& stop) {
    CNorqString name;
    size_t i = open + 1;
    if (i < size && text[i] == '$') {
        stop = i;
        return name;
    }
    int opened = 0, closed = 0;
    bool inWord = false;
    for (; i + 1 < size && text[i] != '$'; ++i) {
        const char c = text[i];
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == ' ') {
            inWord = false;
            continue;
        }
        if (c == '\\') {
            inWord = true;
            continue;
        }
        if (c == '{') {
            ++opened;
            continue;
        }
        if (c == '}') {
            ++closed;
            continue;
        }
        if (!inWord)
            name.push_back(c);
    }
    stop = i < size ? i : size - 1;
    if (stop >= size || text[stop] != '$' || opened != closed)
        name.clear();
    return name;
}

// ---------------------------------------------------------------------------
// Construction

RTFTemplate::RTFTemplate(const CNorqString& basePath, PostedValues* posted)
    : m_basePath(basePath), m_posted(posted) {
    m_document.reserve(kInitialCapacity);
    SeedRandomOnce();
    CNorqString encoding;
    GetGlobalStore().GetString("CATALOG.ENCODING.RTF", encoding);
    m_utf8Output = IsEqualNoCase(encoding, "utf-8");
    LoadExternalVariables();
}

RTFTemplate::~RTFTemplate() = default;
RTFTemplate::RTFTemplate(const RTFTemplate& other) = default;
RTFTemplate& RTFTemplate::operator=(const RTFTemplate& other) = default;

void RTFTemplate::LoadExternalVariables() {
    CAppServices* app = GetApp();
    CDBServer* server = app ? app->GetDBServer() : nullptr;
    if (!server)
        return;
    CDatabase* db = server->GetDefaultDatabase();
    if (!db) {
        // A command-line run opens no catalogue databases; its scripts name
        // the default one themselves.
        CNorqString name;
        if (GetGlobalStore().GetString("CATALOG.DEFAULTDATABASE.ID", name) && !name.empty())
            db = server->GetDatabase(name);
    }
    if (!db)
        return;
    IRecSet* rs = nullptr;
    auto column = [&](const char* name) {
        std::string out;
        if (rs->GetFieldIndex(name) >= 0)
            rs->GetValue(name, out);
        return CNorqString(out);
    };
    server->Select(db, "SELECT * FROM QVTR_EXTERNAL_VARS", rs, 0);
    if (rs && rs->GetFieldCount() > 0 && rs->GetFieldIndex("QVCR_VARIABLE") >= 0) {
        m_currentTable = true;
        for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext())
            m_externals[column("QVCR_VARIABLE")] = {column("QVCR_PROG_CONTEXT"),
                                                    column("QVCR_PROG_VAR"),
                                                    column("QVCR_FORMAT"), column("QVCR_FLAG")};
    } else {
        server->Select(db, "SELECT * FROM EXTERNAL_VARS", rs, 0);
        if (rs && rs->GetFieldCount() > 0 && rs->GetFieldIndex("variable") >= 0)
            for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext())
                m_externals[column("variable")] = {column("prog_context"), column("prog_var"),
                                                   column("format"), CNorqString()};
    }
    delete rs;
}

// ---------------------------------------------------------------------------
// Loading and simple operations

void RTFTemplate::setDoc(const CNorqString& text) {
    clear(true);
    m_document = text;
    MarkIterators(m_document);
}

bool RTFTemplate::read(const CNorqString& fileName) {
    clear(true);
    CNorqString text;
    if (!ReadFileToString(fileName, text)) {
        Log() << "[RTFTemplate: read error: '" << fileName << "']\n";
        return false;
    }
    m_document = std::move(text);
    MarkIterators(m_document);
    return true;
}

bool RTFTemplate::readTemplate(const CNorqString& fileName) {
    if (!read(fileName))
        return false;
    const size_t start = m_document.find("$__start__$");
    const size_t end = m_document.find("$__end__$");
    if (start == npos || end == npos)
        return false;
    const size_t close = m_document.find('}', start);
    const size_t open = m_document.rfind('{', end);
    const size_t from = close == npos ? m_document.size() : close + 1;
    const size_t to = open == npos ? 0 : open;
    m_document = from < to ? CNorqString(m_document.substr(from, to - from)) : CNorqString();
    return true;
}

void RTFTemplate::clear(bool clearDocument) {
    if (clearDocument)
        m_document.clear();
    m_pictureBytes = 0;
}

bool RTFTemplate::replace(const CNorqString& search, const CNorqString& replacement) {
    const size_t at = search.empty() ? npos : m_document.find(search);
    if (at == npos)
        return false;
    m_document.replace(at, search.size(), replacement);
    return true;
}

// ---------------------------------------------------------------------------
// Placeholders and rows over the whole document

bool RTFTemplate::FindNextPlaceholder(CNorqString& name, size_t& pos, size_t& length,
                                      const CNorqString& search) const {
    const size_t at = m_document.find(search.empty() ? CNorqString("$") : search, pos);
    if (at == npos) {
        pos = npos;
        length = 0;
        return false;
    }
    pos = at;
    size_t stop = 0;
    name = ParsePlaceholderName(m_document.data(), m_document.size(), at, stop);
    length = stop - at;
    return m_document[stop] == '$';
}

bool RTFTemplate::FindRow(size_t p, size_t& start, size_t& end) const {
    if (!m_rtfMode)
        return false;
    const size_t before = m_document.rfind("\\row", p);
    const size_t after = m_document.find("\\row", p);
    if (before == npos || after == npos || before == after)
        return false;
    start = before + 4;
    while (start < m_document.size() && !IsWhite(m_document[start]))
        ++start;
    end = after + 4;
    while (end < m_document.size() && !IsWhite(m_document[end]))
        ++end;
    return start <= end;
}

size_t RTFTemplate::RemoveRowAt(size_t p) {
    if (!m_rtfMode) {
        const size_t dollar = m_document.find('$', p);
        return dollar == npos ? m_document.size() : dollar + 1;
    }
    size_t start = 0, end = 0;
    if (!FindRow(p, start, end))
        return p + 1;
    m_document.erase(start, end - start);
    return start;
}

// One copy per row and pass: the search goes on behind the row, so a row
// with a second marker is not copied again (and again) for it.
size_t RTFTemplate::ExpandIteratorRow(size_t p) {
    size_t start = 0, end = 0;
    if (!FindRow(p, start, end))
        return p + 1;
    CNorqString copy = m_document.substr(start, end - start);
    copy.ReplaceAll("$*:", "$:");
    m_document.insert(start, copy);
    return end + copy.size();
}

bool RTFTemplate::killTabRowIterators() {
    if (!m_rtfMode)
        return true;
    for (size_t pos = m_document.find("$*:"); pos != npos; pos = m_document.find("$*:", pos))
        pos = RemoveRowAt(pos);
    return true;
}

// ---------------------------------------------------------------------------
// The replacement pass. The document is consumed from the front: finished
// text goes to a new buffer and the rest waits in the old one, so that each
// replacement costs the length of its value, not of the document.

namespace {

// The last place of a needle in a text that grows at its end: each call
// searches only what was added since the call before.
class LastFinder {
public:
    explicit LastFinder(const char* needle) : m_needle(needle), m_length(std::strlen(needle)) {}
    size_t In(const std::string& text) {
        for (size_t from = m_scanned >= m_length ? m_scanned - m_length + 1 : 0;;) {
            const size_t f = text.find(m_needle, from);
            if (f == npos)
                break;
            m_last = f;
            from = f + 1;
        }
        m_scanned = text.size();
        return m_last;
    }
    // Forgets what lies at or behind index from (the text was cut there or
    // behind it); that part is searched again.
    void Cut(size_t from) {
        m_scanned = std::min(m_scanned, from);
        if (m_last != npos && m_last >= from)
            m_last = npos;
    }

private:
    const char* m_needle;
    size_t m_length;
    size_t m_scanned = 0;
    size_t m_last = npos;
};

// The first place of a needle at or after an index of a text that is read
// from the front; a later index reuses the place found before.
class NextFinder {
public:
    explicit NextFinder(const char* needle) : m_needle(needle), m_length(std::strlen(needle)) {}
    size_t At(const std::string& text, size_t k) {
        if (m_valid && m_from <= k && (m_found == npos || m_found >= k))
            return m_found;
        m_found = text.find(m_needle, k);
        m_from = k;
        m_valid = true;
        return m_found;
    }
    // length bytes now stand at index at of the text, in front of the
    // former text from index oldAt on: the first place is in the new bytes
    // (or across their end), or the one known before, moved with the text.
    void Inserted(const std::string& text, size_t at, size_t length, size_t oldAt) {
        const size_t f = std::string_view(text).substr(at, length + m_length - 1).find(m_needle);
        if (f != npos) {
            m_found = at + f;
        } else if (m_valid && m_from <= oldAt && (m_found == npos || m_found >= oldAt)) {
            if (m_found != npos)
                m_found = m_found - oldAt + at + length;
        } else {
            m_valid = false;
            return;
        }
        m_from = at;
        m_valid = true;
    }

private:
    const char* m_needle;
    size_t m_length;
    size_t m_found = npos;
    size_t m_from = 0;
    bool m_valid = false;
};

} // namespace

class RTFTemplate::Scan {
public:
    explicit Scan(CNorqString& document) : m_in(std::move(document)) {
        m_out.reserve(m_in.size() + m_in.size() / 4 + 1024);
    }

    std::string m_in;
    size_t m_at = 0;
    CNorqString m_out;

    // Moves n pending bytes to the finished text.
    void Keep(size_t n) {
        m_out.append(m_in, m_at, n);
        m_at += n;
    }
    void Drop(size_t n) { m_at += n; }
    // The text goes in front of the pending text, to be scanned again.
    void Insert(const CNorqString& text) {
        const size_t oldAt = m_at;
        if (text.size() <= m_at) {
            m_at -= text.size();
            m_in.replace(m_at, text.size(), text);
        } else {
            std::string rebuilt = text;
            rebuilt.append(m_in, m_at, npos);
            m_in.swap(rebuilt);
            m_at = 0;
        }
        m_nextRow.Inserted(m_in, m_at, text.size(), oldAt);
        m_nextMark.Inserted(m_in, m_at, text.size(), oldAt);
    }

    // The last "\row" of the finished text.
    size_t LastRow() { return m_lastRow.In(m_out); }
    // The first "\row" of the pending text at or after index k of it.
    size_t NextRow(size_t k) { return m_nextRow.At(m_in, k); }

    // Whether the pending position lies inside a row that holds "$*:".
    bool InTemplateRow() {
        const size_t before = LastRow();
        const size_t after = NextRow(m_at);
        if (before == npos || after == npos)
            return false;
        // Only marks at or behind the last "\row" count; that row only moves
        // forward, and a removed row cuts the finished text behind it.
        if (const size_t mark = m_lastMark.In(m_out); mark != npos && mark >= before)
            return true;
        if (const size_t mark = m_nextMark.At(m_in, m_at); mark != npos && mark < after)
            return true;
        const std::string seam = m_out.substr(m_out.size() > 2 ? m_out.size() - 2 : 0) +
                                 m_in.substr(m_at, 2);
        return seam.find("$*:") != npos;
    }

    // Removes the row around the pending position (its start in the
    // finished text, its end in the pending text). Without a row nothing
    // changes and the answer is false: the scan goes on at the same place,
    // so that no "$" is passed over and taken for an opening one later.
    bool RemoveRow() {
        const size_t before = LastRow();
        const size_t after = NextRow(m_at);
        if (before == npos || after == npos)
            return false;
        size_t end = after + 4;
        while (end < m_in.size() && !IsWhite(m_in[end]))
            ++end;
        size_t start = before + 4;
        while (start < m_out.size() && !IsWhite(m_out[start]))
            ++start;
        if (start < m_out.size()) {
            m_out.resize(start);
            m_lastRow.Cut(before);
            m_lastMark.Cut(before);
        } else {
            // The row starts in the pending text.
            size_t k = m_at;
            while (k < after && !IsWhite(m_in[k]))
                ++k;
            Keep(k - m_at);
        }
        m_at = end;
        return true;
    }

    // Counts the values scanned again inside the text that the first of
    // them put in (a value may bring its own placeholder back at a later
    // place); false past the limit. Called behind the placeholder.
    bool MayRescan() {
        const size_t remaining = m_in.size() - m_at;
        if (m_regionRest != npos && remaining >= m_regionRest) {
            if (++m_rescans > kMaxRescans)
                return false;
        } else {
            m_regionRest = remaining;
            m_rescans = 1;
        }
        return true;
    }

    CNorqString Finish() {
        m_out.append(m_in, m_at, npos);
        return std::move(m_out);
    }

private:
    LastFinder m_lastRow{"\\row"};
    LastFinder m_lastMark{"$*:"};
    NextFinder m_nextRow{"\\row"};
    NextFinder m_nextMark{"$*:"};
    // The length of the pending text behind the inserted text.
    size_t m_regionRest = npos;
    int m_rescans = 0;
};

namespace {

// The number-format pattern "%.?[0-9]*[f,g]": a '%', at most one character
// of any kind, digits, then 'f', ',' or 'g'.
bool HasNumberFormat(const CNorqString& format) {
    for (size_t i = format.find('%'); i != npos; i = format.find('%', i + 1)) {
        for (size_t skip = 0; skip <= 1; ++skip) {
            size_t j = i + 1 + skip;
            while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])))
                ++j;
            if (j < format.size() && (format[j] == 'f' || format[j] == ',' || format[j] == 'g'))
                return true;
        }
    }
    return false;
}

bool IsPostedContext(const CNorqString& context) {
    return context == "MASKE" || context == "VARMAP" || context == "DLGVAR";
}

} // namespace

bool RTFTemplate::parseAndReplace(const CNorqString& iteratorName) {
    m_iteratorMarker = iteratorName.empty() ? CNorqString("$*:$") : "$*:" + iteratorName + "$";
    CNorqString name;
    size_t pos = 0, length = 0;
    while (pos < m_document.size() && FindNextPlaceholder(name, pos, length, m_iteratorMarker))
        pos = m_rtfMode ? ExpandIteratorRow(pos) : pos + m_iteratorMarker.size();
    ReplacePlaceholders(m_document);
    return true;
}

bool RTFTemplate::parseAndReplaceEach(const CNorqString& iteratorName, size_t steps,
                                      const std::function<void(size_t)>& prepare) {
    if (steps == 0)
        return true;
    prepare(0);
    parseAndReplace(iteratorName);
    if (!m_rtfMode) {
        // Without rows there is nothing to copy; later passes only see what
        // the first one left.
        for (size_t step = 1; step < steps; ++step) {
            prepare(step);
            parseAndReplace(iteratorName);
        }
        return true;
    }
    // The template rows as the first pass left them, each with the copies
    // of the later steps that go in front of it.
    struct Row {
        size_t start, end;
        CNorqString copies;
    };
    std::vector<Row> rows;
    for (size_t pos = m_document.find(m_iteratorMarker); pos != npos;) {
        size_t start = 0, end = 0;
        if (!FindRow(pos, start, end)) {
            pos = m_document.find(m_iteratorMarker, pos + 1);
            continue;
        }
        rows.push_back({start, end, CNorqString()});
        pos = m_document.find(m_iteratorMarker, end);
    }
    for (size_t step = 1; step < steps; ++step) {
        prepare(step);
        for (Row& row : rows) {
            // Filled behind a "\row" of its own: within the document the
            // copy follows the row before it, which a condition that
            // removes the copy needs to find.
            CNorqString copy = "\\row" + m_document.substr(row.start, row.end - row.start);
            copy.ReplaceAll("$*:", "$:");
            ReplacePlaceholders(copy);
            row.copies.append(copy, 4, npos);
        }
    }
    if (rows.empty())
        return true;
    CNorqString joined;
    size_t total = m_document.size();
    for (const Row& row : rows)
        total += row.copies.size();
    joined.reserve(total);
    size_t from = 0;
    for (const Row& row : rows) {
        joined.append(m_document, from, row.start - from);
        joined += row.copies;
        from = row.start;
    }
    joined.append(m_document, from, npos);
    m_document = std::move(joined);
    return true;
}

void RTFTemplate::ReplacePlaceholders(CNorqString& text) {
    Scan scan(text);
    for (;;) {
        const size_t k = scan.m_in.find('$', scan.m_at);
        if (k == npos)
            break;
        size_t stop = 0;
        CNorqString placeholder = ParsePlaceholderName(scan.m_in.data(), scan.m_in.size(), k, stop);
        if (scan.m_in[stop] != '$')
            break;
        scan.Keep(k - scan.m_at);
        const size_t span = stop - k + 1;
        // A placeholder that closes on the document's last character is
        // replaced like any other.
        if (m_rtfMode && scan.InTemplateRow()) {
            scan.Keep(span);
            continue;
        }
        CNorqString format;
        if (const size_t colon = placeholder.find(':'); colon != npos) {
            format = placeholder.substr(colon + 1);
            placeholder.resize(colon);
        }
        m_currentFormat.clear();
        m_usedPosted = false;

        const auto found = m_externals.find(placeholder);
        if (found == m_externals.end()) {
            m_rawValue = false;
            CNorqString value = placeholder;
            bool posted = false;
            if (ResolveStarReference(value)) {
                FormatValue(value, format);
            } else if (m_posted && m_posted->count(placeholder)) {
                value = (*m_posted)[placeholder];
                posted = true;
                FormatValue(value, format);
            }
            scan.Drop(span);
            scan.m_out += ConvertValue(value, true, posted);
            continue;
        }

        const ExternalVariable& ext = found->second;
        if (format.empty())
            format = ext.format;
        bool convert = true;
        if (m_currentTable)
            convert = !HasNumberFormat(format) && !(std::atoi(ext.flag.c_str()) & 2);

        // A value that is scanned again from its own position.
        auto rescan = [&](CNorqString value, bool posted) {
            CNorqString fmt = format.empty() ? m_currentFormat : format;
            FormatValue(value, fmt);
            const CNorqString text = ConvertValue(value, convert, posted);
            scan.Drop(span);
            if (scan.MayRescan()) {
                scan.Insert(text);
            } else {
                Log() << "[RTFTemplate: placeholder '" << placeholder
                      << "' expands again and again; its text stays]\n";
                scan.m_out += text;
            }
        };

        if (IsPostedContext(ext.context) && m_posted) {
            rescan(EvaluateExpression(placeholder), true);
            continue;
        }
        if (FindComparisonOperator(ext.variable) != 0) {
            CNorqString value = EvaluateExpression(ext.variable);
            if (placeholder.find('*') == npos) {
                rescan(value, m_usedPosted);
            } else if (value != "0" || !scan.RemoveRow()) {
                // Kept, or no row to remove: only the placeholder goes.
                scan.Drop(span);
            }
            continue;
        }
        CNorqString value;
        const bool exists = GetStoreValue(value, ext.context, ext.variable, format);
        scan.Drop(span);
        scan.m_out += ConvertValue(exists ? value : CNorqString(), convert, false);
        if (!exists && m_killRowOnUndefined)
            scan.RemoveRow();
    }
    text = scan.Finish();
}

// ---------------------------------------------------------------------------
// Values and expressions

bool RTFTemplate::ResolveStarReference(CNorqString& text) const {
    if (text.size() <= 2 || text.compare(0, 2, "*.") != 0)
        return false;
    CNorqString value;
    GetGlobalStore().GetString(JoinStoragePath(m_basePath, text.substr(2)).c_str(), value);
    text = value;
    return true;
}

bool RTFTemplate::GetStoreValue(CNorqString& value, const CNorqString& context,
                                const CNorqString& variable, CNorqString format) {
    CNorqString path;
    BuildStoragePath(m_basePath, context, variable, path);
    CQVSStore& store = GetGlobalStore();
    if (!store.Exists(path.c_str()))
        return false;
    store.GetString(path.c_str(), value);
    FormatValue(value, format);
    return true;
}

size_t RTFTemplate::FindComparisonOperator(const CNorqString& text) {
    for (const char* op : {"==", ">", "<", "<=", ">=", "!="}) {
        const size_t at = text.find(op);
        if (at != npos)
            return at;
    }
    return 0;
}

CNorqString RTFTemplate::EvaluateExpression(const CNorqString& expression) {
    return EvaluateAt(expression, 0);
}

CNorqString RTFTemplate::EvaluateAt(const CNorqString& expression, int depth) {
    if (depth > kMaxDepth) {
        Log() << "[RTFTemplate: expression nests too deep: '" << expression << "']\n";
        return expression;
    }
    CNorqString text;
    text.reserve(expression.size());
    for (const char c : expression)
        if (c != ' ')
            text.push_back(c);
    const size_t o = FindComparisonOperator(text);
    const size_t q = text.find('?');
    const size_t c = text.find(':', q == npos ? 0 : q);
    if (o > 0 || q != npos || c != npos) {
        bool truth = false;
        if (o > 0 && q != npos && o < q) {
            CNorqString op(1, text[o]);
            if (o + 1 < text.size() && text[o + 1] == '=')
                op.push_back('=');
            const size_t right = o + op.size();
            const CNorqString a = EvaluateAt(text.substr(0, o), depth + 1);
            const CNorqString b =
                EvaluateAt(right < q ? CNorqString(text.substr(right, q - right)) : "", depth + 1);
            if (op == "==")
                truth = a == b;
            else if (op == "!=")
                truth = a != b;
            else if (op != "=" && op != "!") {
                const double x = StringToDouble(a.c_str()), y = StringToDouble(b.c_str());
                truth = op == "<" ? x < y : op == "<=" ? x <= y : op == ">" ? x > y : x >= y;
            }
        }
        CNorqString thenPart, elsePart;
        if (q != npos && c != npos)
            thenPart = text.substr(q + 1, c - q - 1);
        if (c != npos)
            elsePart = text.substr(c + 1);
        return EvaluateAt(truth ? thenPart : elsePart, depth + 1);
    }
    if (text.empty())
        return text;
    if (text[0] == '\'')
        return text.size() >= 2 ? CNorqString(text.substr(1, text.size() - 2)) : CNorqString();
    const auto found = m_externals.find(text);
    if (found == m_externals.end()) {
        m_currentFormat.clear();
        return text;
    }
    const ExternalVariable& ext = found->second;
    if (ext.context == "DLGVAR" && m_posted) {
        m_usedPosted = true;
        const auto at = m_posted->find(ext.variable);
        return at == m_posted->end() ? CNorqString() : at->second;
    }
    if (ext.context == "MASKE" && m_posted) {
        m_usedPosted = true;
        const auto at = m_posted->find(ext.variable);
        return EvaluateAt(at == m_posted->end() ? CNorqString() : at->second, depth + 1);
    }
    if (FindComparisonOperator(ext.variable) != 0)
        return EvaluateAt(ext.variable, depth + 1);
    m_currentFormat = ext.format;
    CNorqString value;
    GetStoreValue(value, ext.context, ext.variable, CNorqString());
    return value;
}

// ---------------------------------------------------------------------------
// Joining

CNorqString RTFTemplate::GetBody() const {
    CNorqString text = m_document;
    text.ReplaceAll("\r\n", "");
    const size_t last = text.rfind('}');
    if (last != npos && last + 4 >= text.size())
        text.resize(last);
    for (const char* group : {"{\\pnsecl", "{\\headerl", "{\\headerf", "{\\headerr",
                              "{\\footerf", "{\\footerr", "{\\stylesheet"}) {
        const size_t at = text.find(group);
        if (at == npos)
            continue;
        const size_t end = text.find("}}", at);
        text.erase(0, end == npos ? text.size() : end + 2);
    }
    if (const size_t at = text.find("{\\colortbl"); at != npos) {
        const size_t end = text.find('}', at);
        text.erase(0, end == npos ? text.size() : end + 1);
    }
    if (const size_t at = text.find("{\\fonttbl"); at != npos) {
        const size_t end = text.find("}}", at);
        text.erase(0, end == npos ? text.size() : end + 2);
    }
    if (const size_t at = text.find("\\pard\\plain"); at != npos)
        text.erase(0, at);
    return text;
}

void RTFTemplate::append(const RTFTemplate& other, bool pageBreak, const CNorqString& text) {
    const size_t last = m_document.rfind('}');
    if (last == npos)
        return;
    m_document.resize(last);
    if (pageBreak)
        m_document += "\r\n\\page \r\n";
    if (!text.empty())
        m_document += "\r\n" + text + " \r\n";
    CNorqString header;
    GetGlobalStore().GetString(JoinStoragePath(m_basePath, "TEMP.NO_RTF_HEADER").c_str(), header);
    m_document += header == "NO_RTF_HEADER" ? other.GetBody() : other.getDoc(false);
    m_document += "\r\n}\r\n";
    for (const auto& [source, file] : other.m_linked)
        m_linked[source] = file;
    m_references.insert(other.m_references.begin(), other.m_references.end());
    m_pictureBytes += other.m_pictureBytes;
}

// ---------------------------------------------------------------------------
// Output

void RTFTemplate::AppendChunks(CNorqString& out, const CNorqString* pictureFolder) const {
    const CNorqString tempDir = m_references.empty() ? CNorqString() : GetApp()->GetTmpFiles()->GetTempDir();
    auto put = [&](const CNorqString& piece) {
        if (!pictureFolder || piece.find("~~PICTUREFOLDER~~") == npos) {
            out += piece;
            return;
        }
        CNorqString copy = piece;
        copy.ReplaceAll("~~PICTUREFOLDER~~", pictureFolder->c_str());
        out += copy;
    };
    size_t at = 0;
    while (at < m_document.size()) {
        const size_t ref = m_document.find(kRefPrefix, at);
        if (ref == npos) {
            put(m_document.substr(at));
            break;
        }
        if (ref > at)
            put(m_document.substr(at, ref - at));
        const size_t close = m_document.find('}', ref);
        const CNorqString reference =
            close == npos ? CNorqString() : CNorqString(m_document.substr(ref, close + 1 - ref));
        if (close == npos || !m_references.count(reference)) {
            // Not a picture of this template: the text stays.
            put(CNorqString(kRefPrefix));
            at = ref + std::char_traits<char>::length(kRefPrefix);
            continue;
        }
        CNorqString content;
        ReadFileToString(tempDir + "/" + reference + ".txt", content);
        out += content;
        at = close + 1;
    }
}

CNorqString RTFTemplate::getDoc(bool complete) const {
    if (!complete)
        return m_document;
    CNorqString out;
    out.reserve(m_pictureBytes + m_document.size());
    AppendChunks(out, nullptr);
    return out;
}

bool RTFTemplate::WriteToFile(const CNorqString& fileName) {
    CNorqString folder;
    const bool linked = !m_linked.empty() && PreparePictureFolder(fileName, folder);
    CNorqString out;
    out.reserve(m_pictureBytes + m_document.size());
    AppendChunks(out, linked ? &folder : nullptr);
    FILE* file = OpenFileUtf8(fileName, "wb");
    bool ok = file != nullptr;
    if (file) {
        ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
        ok = std::fclose(file) == 0 && ok;
    }
    if (!ok)
        Log() << "[RTFTemplate: write error: '" << fileName << "']\n";
    return ok;
}
