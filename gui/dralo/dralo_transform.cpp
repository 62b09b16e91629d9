// The Dralo transform: GUI-description XML becomes HTML through the
// catalogue's mapping tables.
#include "gui/dralo/dralo_transform.h"

#include "foundation/app_services.h"
#include "foundation/qv_callbacks.h"
#include "foundation/store.h"
#include "script/cvval.h"
#include "script/garbage_collector.h"
#include "script/symt.h"

#include <cctype>
#include <cstring>

namespace irr::io {

namespace {

// Start size of the buffer in which FillTemplate collects literal text. It is no limit, as
// FillTemplate makes a larger buffer for a template that does not fit.
constexpr size_t kWorkBufferSize = 0x40000;
// Written HTML is handed to the output in pieces of about this size.
constexpr size_t kOutputFlushSize = 0x10000;

// Each byte is made unsigned first because tolower is undefined for a negative char other than
// EOF.
void LowerAscii(std::string& text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool EqualsNoCase(const CNorqString& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// Every "%v%" of the template becomes the value.
std::string ExpandValue(const std::string& tpl, const std::string& value) {
    std::string out;
    size_t from = 0;
    // The search goes on behind the placeholder in the template, so a "%v%" inside the value is
    // not expanded again. The template "width:%v%px;" with the value 20 gives "width:20px;".
    for (size_t at; (at = tpl.find("%v%", from)) != std::string::npos; from = at + 3) {
        out.append(tpl, from, at - from);
        out += value;
    }
    out.append(tpl, from, std::string::npos);
    return out;
}

void ReplaceEvery(std::string& text, const std::string& search, const std::string& replace) {
    // An empty search text would match again and again at the same place, and the loop below would
    // not end.
    if (search.empty() || text.empty())
        return;
    size_t at = text.find(search);
    if (at == std::string::npos)
        return;
    std::string out;
    size_t from = 0;
    for (; at != std::string::npos; at = text.find(search, from)) {
        out.append(text, from, at - from);
        out += replace;
        from = at + search.size();
    }
    out.append(text, from, std::string::npos);
    text.swap(out);
}

// The members of the callback's bound object are how OnElement and the script exchange values.
// Without a bound object nothing is set.
void SetMember(QVB::CorvelCallback* callback, const char* name, QVB::CVVal value) {
    Symt* table = callback->BoundObject().GetObject();
    if (table)
        table->SetOwnProperty(QVB::KeyToAtom(name), value, 0);
}

std::string MemberText(QVB::CorvelCallback* callback, const char* name) {
    QVB::CVVal value;
    callback->GetMember(value, QVB::KeyToAtom(name));
    return value.GetString();
}

} // namespace

QVDraloTransform::QVDraloTransform(CQVSStore& store) : m_store(store) {
    m_fragment = true;
}

QVDraloTransform::~QVDraloTransform() = default;

void QVDraloTransform::FreeWorkBuffer() {
    m_work.reset();
    m_workSize = 0;
}

// Entries are added to m_replaceList without clearing it, so tables loaded one after the other
// work together in load order.
void QVDraloTransform::LoadReplaceTable(const CNorqString& path) {
    const CNorqString table = path.empty() ? CNorqString("DRALO.REPLACE_TABLE") : path;
    const int count = m_store.GetCount(table.c_str());
    for (int i = 0; i < count; ++i) {
        CNorqString entry, search, replace;
        entry.Format("%s[%d]", table.c_str(), i);
        // A number without an entry is skipped and does not end the table.
        if (!m_store.Exists(entry.c_str()))
            continue;
        m_store.GetString((entry + ".SEARCH").c_str(), search);
        m_store.GetString((entry + ".REPLACE").c_str(), replace);
        m_replaceList.emplace_back(search, replace);
    }
}

// The entries run one after the other over the whole text, so a later one also sees what an
// earlier one put in: "a" to "b" followed by "b" to "c" turns "a" into "c".
void QVDraloTransform::ApplyReplaceList(CNorqString& text) const {
    for (const auto& [search, replace] : m_replaceList)
        ReplaceEvery(text, search, replace);
}

// Starts from an empty map, so loading again replaces the old content, unlike LoadReplaceTable.
void QVDraloTransform::LoadMap(const char* path, TextMap& into) {
    into.clear();
    const int count = m_store.GetCount(path);
    for (int i = 0; i < count; ++i) {
        CNorqString key, value;
        if (!m_store.GetKeyNameAt(path, i, key) || key.empty())
            continue;
        m_store.GetString((CNorqString(path) + "." + key).c_str(), value);
        into[key] = value;
    }
}

void QVDraloTransform::SetOutputMode(bool passThrough) {
    // Loaded in both modes, since ProcessChunk also applies the list to passed-through text when
    // m_htmlFallback is set.
    LoadReplaceTable(CNorqString());
    m_passThrough = passThrough;
    if (passThrough) {
        m_callback = nullptr;
        FreeWorkBuffer();
        m_indent = m_fullOutput = m_cdataPending = false;
        return;
    }
    m_firstLine = true;
    m_work = std::make_unique<char[]>(kWorkBufferSize);
    m_workSize = kWorkBufferSize;
    // The value -1 means that nothing is suppressed; any other value is the depth of the element
    // whose content is left out.
    m_suppressDepth = -1;
    m_savedDepth = m_depth;
    m_savedLastDepth = m_lastElementDepth;
    m_cdataPending = false;
    m_chunks = 0;

    m_autoStyle = false;
    if (m_callback) {
        QVB::CVVal value;
        m_callback->GetMember(value, QVB::KeyToAtom("m_bAutoStyle"));
        m_autoStyle = value.ToBool();
    }
    CNorqString format;
    // "full" turns both flags on and "false" turns both off. Any other text, an empty one
    // included, gives indented output without the full flag.
    m_store.GetString("CATALOG.UI.FORMATOUTPUT", format);
    m_fullOutput = EqualsNoCase(format, "full");
    m_indent = m_fullOutput || !EqualsNoCase(format, "false");
    bool textsDtx = false;
    m_repairChunks = m_store.GetBool("CATALOG.USETEXTSDTX", textsDtx) && textsDtx;

    LoadMap("DRALO.MAP_COMPONENTS", m_components);
    LoadMap("DRALO.MAP_ATTRIBUTES", m_attributeTemplates);
    LoadMap("DRALO.MAP_STYLES", m_styleTemplates);
    LoadMap("DRALO.MAP_EVENTS", m_eventTemplates);
    LoadMap("DRALO.MAP_STANDARDS", m_standards);
    LoadMap("DRALO.SPECIAL_COMPONENTS", m_specials);
}

bool QVDraloTransform::ProcessChunk(const CNorqString& chunk) {
    CNorqString text = chunk;
    if (m_repairChunks && m_utf8Screen)
        RepairUtf8(text);
    if (m_passThrough) {
        if (m_htmlFallback)
            ApplyReplaceList(text);
        Write(text);
        return FlushOutput();
    }
    // Every chunk after the first goes on at the depth the one before ended
    // at, whether or not the page is indented.
    if (m_chunks++ > 0) {
        m_depth = m_savedDepth;
        m_lastElementDepth = m_savedLastDepth;
    }
    const bool ok = ParseString(text);
    m_savedDepth = m_depth;
    m_savedLastDepth = m_lastElementDepth;
    // FlushOutput stands first, so that the text collected so far goes to the output even if the
    // parse failed.
    return FlushOutput() && ok;
}

void QVDraloTransform::Write(const std::string& text) {
    m_pending += text;
    if (m_pending.size() >= kOutputFlushSize)
        FlushOutput();
}

// An empty buffer counts as success, and so does a missing output, where the text is dropped. A
// short write gives false. The buffer is emptied in either case, so no text is sent twice.
bool QVDraloTransform::FlushOutput() {
    if (m_pending.empty())
        return true;
    bool ok = true;
    if (m_output)
        ok = m_output->Write(m_pending.data(), m_pending.size()) == m_pending.size();
    m_pending.clear();
    return ok;
}

// The line break stands in front of a line, so the first line is told apart to keep the output
// from starting with an empty one. The depth check also keeps a negative depth from becoming a
// huge size_t.
void QVDraloTransform::Indent(int depth) {
    std::string text;
    if (m_firstLine)
        m_firstLine = false;
    else
        text += '\n';
    if (depth > 0)
        text.append(static_cast<size_t>(depth), '\t');
    Write(text);
}

// Turns one element into the start and end text of its template. The attributes are sorted into
// the collected texts and groups first, because the template can ask for them at any place.
// FillTemplate then splits the template; the start text is written at once and the end text waits
// in m_endTexts for OnElementEnd.
void QVDraloTransform::OnElement(const char* rawName, bool isEmpty) {
    m_cdataContinues = false;
    m_rawAttributes.clear();
    m_attributeGroup.clear();
    m_styleGroup.clear();
    m_attributesText.clear();
    m_eventsText.clear();
    m_stylesText.clear();
    // Elements deeper than the suppressed one are its content. With suppression at depth 3, an
    // element at 4 is dropped, while the next one at 3 ends the suppression and is written.
    if (m_suppressDepth != -1) {
        if (m_depth > m_suppressDepth)
            return;
        m_suppressDepth = -1;
    }
    std::string name = rawName ? rawName : "";
    LowerAscii(name);
    std::string start, end;
    auto component = m_components.find(name);
    if (component != m_components.end()) {
        std::string tpl = component->second;
        int32_t specialKey = 0;
        bool special = false;
        if (m_callback) {
            auto found = m_specials.find(name);
            if (found != m_specials.end()) {
                special = true;
                specialKey = QVB::KeyToAtom(found->second);
            }
        }
        const int count = m_reader ? m_reader->GetAttributeCount() : 0;
        // The script gets the template, the empty flag and the attribute count once, before the
        // first attribute. COMPONENT is read back after the last one, so the calls can also
        // exchange the template.
        if (special) {
            SetMember(m_callback, "COMPONENT", QVB::CVVal(tpl));
            QVB::CVVal empty;
            empty.SetBool(isEmpty);
            SetMember(m_callback, "EMPTY_ELEMENT", empty);
            QVB::CVVal length;
            length.SetInt(count);
            SetMember(m_callback, "LENGTH", length);
        }
        bool positioned = false;
        for (int i = 0; i < count; ++i) {
            const char* v = m_reader->GetAttributeValue(i);
            const char* n = m_reader->GetAttributeName(i);
            std::string value = v ? v : "";
            std::string attr = n ? n : "";
            LowerAscii(attr);
            // The element ends here with nothing written and no end text pushed. An empty element
            // has no content to leave out, so it sets no depth. Attributes in front of this one
            // have been handled by then, script calls included.
            if (attr == "preventoutput" && strcasecmp(value.c_str(), "true") == 0) {
                if (!isEmpty && m_suppressDepth == -1)
                    m_suppressDepth = m_depth;
                return;
            }
            // The first of top and left adds the position style, and the flag keeps the other from
            // adding it again. It goes to both collections: the text serves %styles%, the group
            // serves the brace filters.
            if (m_autoStyle && !positioned && (attr == "top" || attr == "left")) {
                m_stylesText += "position:absolute;";
                m_styleGroup["position"] = "position:absolute;";
                positioned = true;
            }
            if (special) {
                SetMember(m_callback, "ATTR", QVB::CVVal(attr));
                SetMember(m_callback, "VALUE", QVB::CVVal(value));
                QVB::CVVal index;
                index.SetInt(i);
                SetMember(m_callback, "IDX", index);
                // The attribute changes only when the call answers true. The name read back is not
                // lowered again and is looked up below as the script gave it.
                if (m_callback->Invoke(specialKey)) {
                    attr = MemberText(m_callback, "ATTR");
                    value = MemberText(m_callback, "VALUE");
                }
            }
            // The first table that knows the name decides, styles before events. Both are asked
            // before the test for "false" and empty values, so they expand such values too, while
            // other attributes drop them.
            if (auto s = m_styleTemplates.find(attr); s != m_styleTemplates.end()) {
                std::string expanded = ExpandValue(s->second, value);
                m_stylesText += expanded;
                m_styleGroup[attr] = std::move(expanded);
            } else if (auto e = m_eventTemplates.find(attr); e != m_eventTemplates.end()) {
                std::string expanded = ExpandValue(e->second, value);
                m_eventsText += expanded;
                m_eventsText += ' ';
                m_attributeGroup[attr] = std::move(expanded);
            } else if (value == "false" || value.empty()) {
                // Neither passed through nor expanded.
            } else if (auto a = m_attributeTemplates.find(attr); a != m_attributeTemplates.end()) {
                std::string expanded = ExpandValue(a->second, value);
                m_attributesText += expanded;
                m_attributesText += ' ';
                m_attributeGroup[attr] = std::move(expanded);
            } else if (tpl.find(" " + attr + "=") == std::string::npos) {
                // Passed through only if the template does not set the attribute itself: a
                // template with its own type= after a blank keeps it, and the element's type is
                // left out here.
                std::string expanded = attr + "=\"" + value + "\" ";
                m_attributesText += expanded;
                m_attributeGroup[attr] = std::move(expanded);
            }
            // Kept for dropped attributes as well, so a template can still use the bare value as
            // %name%.
            m_rawAttributes[attr] = value;
        }
        if (special)
            tpl = MemberText(m_callback, "COMPONENT");
        FillTemplate(tpl, start, end);
        CNorqString startText(start), endText(end);
        ApplyReplaceList(startText);
        if (!endText.empty())
            ApplyReplaceList(endText);
        start = std::move(startText);
        end = std::move(endText);
    }
    if (m_indent)
        Indent(m_depth);
    if (isEmpty) {
        Write(start);
        Write(end);
    } else {
        Write(start);
        // Pushed even when it is empty, since OnElementEnd takes one text off for each element
        // that was not suppressed.
        m_endTexts.push_back(std::move(end));
    }
}

void QVDraloTransform::OnElementEnd(const char*) {
    m_cdataContinues = false;
    if (m_endTexts.empty())
        return;
    // Suppressed elements pushed no end text, so their ends must not take one off. With
    // suppression at depth 3 the ends at 3 and deeper are skipped, and an end at 2 belongs to an
    // element around them.
    if (m_suppressDepth != -1) {
        if (m_depth >= m_suppressDepth)
            return;
        m_suppressDepth = -1;
    }
    if (m_indent && m_depth != m_lastElementDepth) {
        std::string text = "\n";
        if (m_depth > 0)
            text.append(static_cast<size_t>(m_depth), '\t');
        Write(text);
    }
    Write(m_endTexts.back());
    m_endTexts.pop_back();
}

// A section is written, as it stands, only when a template with %cdata_value% has asked for it
// through m_cdataPending; otherwise it is dropped.
void QVDraloTransform::OnCData(const char* text) {
    // CDATA sections that follow each other directly are one text (the
    // form XML gives a text holding "]]>").
    if (!m_cdataPending && !m_cdataContinues)
        return;
    Write(text ? text : "");
    m_cdataPending = false;
    m_cdataContinues = true;
}

// Plain text does not reach the output. It still ends a run of CDATA sections, so a section after
// it needs a new %cdata_value%.
void QVDraloTransform::OnText(const char*) {
    m_cdataContinues = false;
}

void QVDraloTransform::OnComment(const char*) {
    m_cdataContinues = false;
}

// Walks the template once, copying literal text and resolving %name% and brace filters on the way.
// The pointer current begins at the start text and moves to the end text at a content placeholder,
// so what follows in the template waits for the end of the element.
void QVDraloTransform::FillTemplate(const std::string& tpl, std::string& start,
                                    std::string& end) {
    // At most one byte is collected for each character of the template, so this size is enough.
    // The buffer may also be gone after FreeWorkBuffer and is then made anew.
    if (!m_work || m_workSize < tpl.size() + 1) {
        m_workSize = std::max(tpl.size() + 1, m_workSize);
        m_work = std::make_unique<char[]>(m_workSize);
    }
    char* work = m_work.get();
    size_t collected = 0;
    std::string* current = &start;
    // Has to run before anything else is added to the target, or the literal text in front of a
    // mark would come out behind it.
    const auto flush = [&] {
        current->append(work, collected);
        collected = 0;
    };
    bool inPlaceholder = false;
    std::string name;
    const size_t n = tpl.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = tpl[i];
        if (c == '{') {
            flush();
            if (inPlaceholder) {
                *current += name;
                name.clear();
            }
            const size_t close = tpl.find('}', i + 1);
            if (close != std::string::npos) {
                // The index then jumps to the closing brace, so a "%" between the braces does not
                // open a placeholder.
                ExpandFilter(tpl.substr(i + 1, close - i - 1), *current);
                i = close;
            }
            continue;
        }
        if (!inPlaceholder) {
            if (c == '%') {
                flush();
                inPlaceholder = true;
                name.clear();
            } else {
                work[collected++] = c;
            }
            continue;
        }
        // Names hold only letters and underscores; another character ends the attempt and the text
        // is written back. So "width:100%;" survives: the "%" opens a name, the ";" breaks it off,
        // and "%;" is output.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            name += c;
        } else if (c == '%') {
            inPlaceholder = false;
            ExpandPlaceholder(name, current, end);
        } else {
            inPlaceholder = false;
            *current += '%';
            *current += name;
            *current += c;
        }
    }
    flush();
    // A template that ends inside a name, such as one ending in "50%", gets the sign and the
    // letters back.
    if (inPlaceholder) {
        *current += '%';
        *current += name;
    }
}

// Fixed names come first, then the element's own attributes, then the standards, so an attribute
// named align overrides a standard of that name. A name found nowhere gives no text.
void QVDraloTransform::ExpandPlaceholder(const std::string& name, std::string*& current,
                                         std::string& end) {
    if (name == "attributes") {
        *current += m_attributesText;
    } else if (name == "events") {
        *current += m_eventsText;
    } else if (name == "styles") {
        *current += m_stylesText;
    } else if (name == "components") {
        current = &end;
    } else if (name == "cdata_value") {
        m_cdataPending = true;
        current = &end;
    } else if (auto raw = m_rawAttributes.find(name); raw != m_rawAttributes.end()) {
        *current += raw->second;
    } else if (auto standard = m_standards.find(name); standard != m_standards.end()) {
        *current += standard->second;
    }
}

// Parses a filter once and keeps the result under its text. "styles:!width;!height" gives the
// style group with both names marked as excluded; blanks are not trimmed.
const QVDraloTransform::FilterSet& QVDraloTransform::GetFilter(const std::string& text) {
    auto cached = m_filters.find(text);
    if (cached != m_filters.end())
        return cached->second;
    FilterSet set;
    const auto select = [](const std::string& word) {
        return word == "attributes" ? kAttributeGroup : word == "styles" ? kStyleGroup : kNoGroup;
    };
    bool readingGroup = true;
    std::string word, name;
    bool excluded = false;
    const auto add = [&] {
        // An empty name is skipped, so a ";" at the end adds nothing.
        if (!name.empty())
            set.names[name] = excluded;
        name.clear();
        excluded = false;
    };
    for (char c : text) {
        if (readingGroup) {
            if (c == ':') {
                set.group = select(word);
                readingGroup = false;
            } else {
                word += c;
            }
        } else if (c == ';') {
            add();
        } else if (c == '!') {
            excluded = true;
        } else {
            name += c;
        }
    }
    // Without a colon the whole text is the group word and the list stays empty. Otherwise the
    // last name may have no ";" behind it and is added here.
    if (readingGroup)
        set.group = select(word);
    else
        add();
    return m_filters.emplace(text, std::move(set)).first->second;
}

void QVDraloTransform::ExpandFilter(const std::string& text, std::string& out) {
    const FilterSet& set = GetFilter(text);
    const TextMap* group = set.group == kAttributeGroup ? &m_attributeGroup
                           : set.group == kStyleGroup   ? &m_styleGroup
                                                        : nullptr;
    if (!group)
        return;
    // The sign of the sum decides for the whole list: "width;height" gives 2 and lets only these
    // two through, "!width" gives -1 and lets all but width through, and an empty list gives 0 and
    // lets the whole group through.
    int balance = 0;
    for (const auto& [name, isExcluded] : set.names)
        balance += isExcluded ? -1 : 1;
    for (const auto& [name, expanded] : *group) {
        const bool listed = set.names.count(name) != 0;
        if ((balance > 0 && !listed) || (balance < 0 && listed))
            continue;
        out += expanded;
        // Attribute texts get a blank between them. Style texts are joined directly, so their
        // templates have to bring the semicolon.
        if (set.group != kStyleGroup)
            out += ' ';
    }
}

bool QVDraloTransform::LoadFileReplaceTables(CNorqString& text, bool fileFlag) {
    const char* table = fileFlag ? "DRALO.FILE.REPLACE_TABLE" : "DRALO.RELATIVE.REPLACE_TABLE";
    // The table is built from the aliases when the store does not have it, and it stays in the
    // store, so later calls do not read the aliases again.
    if (!m_store.Exists(table)) {
        const int count = m_store.GetCount("CATALOG.ALIAS");
        // The program folder in the form catalogue paths write it.
        CNorqString folder = GetApp()->GetProgramFolderWithSlash();
        CNorqString folderBackslash = folder;
        for (char& c : folderBackslash)
            if (c == '/')
                c = '\\';
        for (int i = 0; i < count; ++i) {
            CNorqString entry, name, path;
            entry.Format("CATALOG.ALIAS[%d]", i);
            m_store.GetString((entry + ".NAME").c_str(), name);
            m_store.GetString((entry + ".PATH").c_str(), path);
            // With a slash on both sides, the alias pics matches in "/pics/a.gif" but not in
            // "/mypics/a.gif".
            const CNorqString search = "/" + name + "/";
            if (!fileFlag) {
                for (char& c : path)
                    if (c == '/')
                        c = '\\';
                // Cutting the program folder makes the path relative: with the folder C:/app/ the
                // path C:/app/img becomes img, so "/pics/a.gif" turns into "img/a.gif". Both sides
                // have backslashes here, so that either spelling fits. A folder of a single
                // separator is left, as cutting it would remove the separators inside the path.
                if (folderBackslash.size() > 1)
                    path.ReplaceAll(folderBackslash.c_str(), "");
            }
            for (char& c : path)
                if (c == '\\')
                    c = '/';
            CNorqString target;
            target.Format("%s[%d]", table, i);
            m_store.SetString((target + ".SEARCH").c_str(), search);
            m_store.SetString((target + ".REPLACE").c_str(), path + "/");
        }
    }
    // The entries join those already in m_replaceList, and the text then goes through the whole
    // list, not only through this table.
    LoadReplaceTable(table);
    ApplyReplaceList(text);
    return true;
}

} // namespace irr::io
