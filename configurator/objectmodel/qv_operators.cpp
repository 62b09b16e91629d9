// The object proxy, the dereferencer, the translators, the file reference and the path aliases.

#include "configurator/objectmodel/qv_operators.h"

#include "configurator/objectmodel/qv_string_table.h"
#include "foundation/gui_escape.h"
#include "foundation/path_finder.h"
#include "foundation/text_replacer.h"

#include <algorithm>
#include <map>

namespace {

// The attribute name a container put into the context's user data, or null.
const char* ContextName(IQVContext* context) {
    if (!context)
        return nullptr;
    // The user data is read as a C string, so a context passed to a translator must carry a name
    // there or null. An empty name counts as none, which keeps KeyOf from building a key that
    // begins with "___".
    auto* name = static_cast<const char*>(context->GetUserData());
    return name && *name ? name : nullptr;
}

// EscapeGuiText works in place, so a copy is escaped and the caller's text stays as it was.
CNorqString EscapedForGui(const CNorqString& text) {
    CNorqString out = text;
    EscapeGuiText(out, 0);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Proxy

IQVObject* CObjProxy::GetTarget(bool deep) {
    // The shallow form gives the next link as stored, which may be another proxy or null.
    if (!deep)
        return m_target;
    // Follows proxies to the end of the chain; a chain that comes back on itself has no end and
    // answers no target (reads through it would never return).
    std::vector<IQVObject*> seen{this};
    // With A -> B -> X, where X is no proxy, the walk from A ends at X. With A -> B -> A it comes
    // to A, finds it in seen and answers null. A null link also ends the loop, since dynamic_cast
    // of null is null.
    IQVObject* target = m_target;
    while (auto* proxy = dynamic_cast<CObjProxy*>(target)) {
        if (std::find(seen.begin(), seen.end(), proxy) != seen.end())
            return nullptr;
        seen.push_back(proxy);
        target = proxy->m_target;
    }
    return target;
}

bool CObjProxy::GetValue(const char* path, CVariant& out, IQVContext* context) {
    // The empty path names the proxy itself, not its target; GetOwnValue and the text read with an
    // empty path do go to the target.
    if (IsEmptyPath(path)) {
        out = CVariant(static_cast<IQVObject*>(this));
        return true;
    }
    const CNorqString p = path;
    // "SRC" is the direct link, so in a chain of proxies it can be a proxy again.
    if (p == "SRC") {
        out = CVariant(m_target);
        return true;
    }
    if (p == "PATH") {
        out = CVariant(m_path);
        return true;
    }
    // Other paths are answered by the end of the chain. Without one the read fails and out is not
    // touched here.
    IQVObject* target = GetTarget(true);
    return target && target != this && target->GetValue(path, out, context);
}

bool CObjProxy::GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                                 IQVContext* context) {
    // Cleared first, so that a failed read leaves no old text behind. "SRC" has no special meaning
    // in this form and goes to the target like other paths.
    out.clear();
    if (path && CNorqString(path) == "PATH") {
        out = m_path;
        return true;
    }
    IQVObject* target = GetTarget(true);
    return target && target != this && target->GetValueAsString(path, out, format, context);
}

bool CObjProxy::SetValue(const char* path, const CVariant& value, IQVContext* context) {
    // "PATH" is the one path kept in the proxy. Every other write changes the target itself, and
    // so is seen by whoever else refers to that object.
    if (path && CNorqString(path) == "PATH") {
        m_path = value.ToString();
        return true;
    }
    IQVObject* target = GetTarget(true);
    return target && target != this && target->SetValue(path, value, context);
}

bool CObjProxy::SetValueAsString(const char* path, const char* text, IQVContext* context) {
    if (path && CNorqString(path) == "PATH") {
        // A null text is stored as the empty path, as a string must not be built from null.
        m_path = text ? text : "";
        return true;
    }
    IQVObject* target = GetTarget(true);
    return target && target != this && target->SetValueAsString(path, text, context);
}

CVariant CObjProxy::GetOwnValue() {
    IQVObject* target = GetTarget(true);
    return target && target != this ? target->GetOwnValue() : CVariant();
}

CVariant CObjProxy::GetValueVariant(const char* path, IQVContext* context) {
    // "PATH" and "SRC" are not intercepted here: the target receives them as ordinary paths.
    IQVObject* target = GetTarget(true);
    return target && target != this ? target->GetValueVariant(path, context) : CVariant();
}

bool CObjProxy::GetValueList(const char* path, IFormat* format, std::vector<CNorqString>& list,
                             IQVContext* context) {
    // Without a target the list keeps the entries it came with.
    IQVObject* target = GetTarget(true);
    return target && target != this && target->GetValueList(path, format, list, context);
}

bool CObjProxy::SetCondition(CConditionComplex* condition) {
    // When there is no target, nobody has received the condition and the pointer is still the
    // caller's business.
    IQVObject* target = GetTarget(true);
    return target && target != this && target->SetCondition(condition);
}

CConditionComplex* CObjProxy::GetCondition() {
    IQVObject* target = GetTarget(true);
    return target && target != this ? target->GetCondition() : nullptr;
}

// ---------------------------------------------------------------------------
// Dereferencer

bool COpDereferencer::Evaluate(const CVariant& value, CVariant& out, IQVContext* context,
                               IQVObject*) {
    // The value is itself a path whose head names an object and whose rest is read from that
    // object: "OWNER.RAW" asks the object "OWNER" for "RAW". An empty head stands for "CONTAINER",
    // one of the two names that a container's PrepareContext sets.
    CNorqString head, rest;
    SplitObjectPath(value.ToString().c_str(), head, rest);
    if (head.empty())
        head = "CONTAINER";
    // The context comes first, so its objects hide those of the same name in the fallback. When
    // neither knows the head, out stays unchanged.
    IQVObject* object = context ? context->GetObject(head.c_str()) : nullptr;
    if (!object && m_fallback)
        object = m_fallback->GetObject(head);
    if (!object)
        return false;
    return object->GetValue(rest.c_str(), out, context);
}

bool COpDereferencer::EvaluateInPlace(CVariant& value, IQVContext* context) {
    // The value is both the reference to read and the place for the result, so the reference is
    // copied before Evaluate writes.
    const CVariant reference = value;
    return Evaluate(reference, value, context, nullptr);
}

// ---------------------------------------------------------------------------
// Translator

COpTranslator::COpTranslator(const COpTranslator& other)
    : IQVOperator(other), m_table(other.m_table) {}

bool COpTranslator::TranslateText(CNorqString& text, bool escape) {
    // No table counts as success, and the text comes back exactly as it was, without escaping.
    if (!m_table)
        return true;
    // The result tells whether the table translated something. A text it does not know is still
    // escaped when that is asked for.
    const bool found = m_table->TranslateInPlace(text, nullptr) > 0;
    if (escape)
        EscapeGuiText(text, 0);
    return found;
}

bool COpTranslator::TranslateTextTo(CNorqString& text, const CNorqString& language, bool escape) {
    // An empty language means the table's current one, which is what TranslateText uses.
    if (language.empty())
        return TranslateText(text, escape);
    if (!m_table)
        return true;
    const bool found = m_table->TranslateInPlace(text, nullptr, language) > 0;
    if (escape)
        EscapeGuiText(text, 0);
    return found;
}

bool COpTranslator::SetLanguage(const CNorqString& language) {
    if (!m_table)
        return false;
    // The language belongs to the table, and copies of a translator share their source's table, so
    // this switches all translators on that table.
    m_table->SetLanguage(language);
    return true;
}

CNorqString COpTranslator::GetLanguage() const {
    return m_table ? m_table->GetLanguage() : CNorqString();
}

CNorqString COpTranslator::KeyOf(const CNorqString& text, IQVContext* context,
                                 bool withName) const {
    // With the key option on and the name "COLOR" in the context, the text "RED" is looked up as
    // "COLOR___RED". If the option, the name or withName is missing, the key is just "RED".
    const char* name = withName && m_keyOption ? ContextName(context) : nullptr;
    return name ? CNorqString(name) + "___" + text : text;
}

CNorqString COpTranslator::TranslateIn(const CNorqString& text, IQVContext* context) {
    CNorqString t = text;
    if (m_table) {
        // A context without a language name (a container's own) means the current language;
        // so does one whose name is no language of a table that knows its languages (the
        // configurator's table builders name the row in it).
        const CNorqString language = context ? context->GetName() : CNorqString();
        // If the table has its current language "en" but not the context's name "ROW1", known is
        // false and "en" is used. If it does not even list its current language, HasLanguage
        // proves nothing and the context's name is passed on as it is.
        const bool known = m_table->HasLanguage(language) ||
                           !m_table->HasLanguage(m_table->GetLanguage());
        if (!language.empty() && known)
            m_table->TranslateInPlace(t, nullptr, language);
        else
            m_table->TranslateInPlace(t, nullptr);
    }
    return t;
}

bool COpTranslator::Evaluate(const CVariant& value, CVariant& out, IQVContext* context,
                             IQVObject*) {
    const CNorqString text = value.ToString();
    // With nothing to translate the value is handed on as it is and keeps its type; otherwise the
    // result is a text.
    if (!m_table || text.empty()) {
        out = value;
        return true;
    }
    // Escaping comes last, so the table is asked with the unescaped key.
    out = CVariant(EscapedForGui(TranslateIn(KeyOf(text, context, true), context)));
    return true;
}

bool COpTranslator::EvaluateInPlace(CVariant& value, IQVContext* context) {
    // The plain text is the key here, without the context's name. The value becomes a text in any
    // case, so a number 5 turns into "5".
    value = CVariant(EscapedForGui(TranslateIn(value.ToString(), context)));
    return true;
}

bool COpTranslator::TransformInPlace(int mode, CVariant& value, IQVContext* context,
                                     IQVObject*) {
    const CNorqString text = value.ToString();
    // Other modes and empty texts are refused before anything is written, so the value is then
    // unchanged.
    if (text.empty() || (mode != -23 && mode != -8 && mode != -6))
        return false;
    // Mode -23 alone looks up the key with the context's name, and mode -6 alone escapes the
    // result. Mode -8 does neither.
    CNorqString t = TranslateIn(KeyOf(text, context, mode == -23), context);
    if (mode == -6)
        EscapeGuiText(t, 0);
    value = CVariant(t);
    return true;
}

bool COpTranslator::Transform(int mode, const CVariant& value, CVariant& out, IQVContext* context,
                              IQVObject* attribute) {
    if (mode != -23 && mode != -8 && mode != -6)
        return false;
    // The copy is made first because TransformInPlace refuses an empty text. Its answer is not
    // passed on: an empty value in an accepted mode comes out as a plain copy, and the call still
    // succeeds.
    out = value;
    TransformInPlace(mode, out, context, attribute);
    return true;
}

bool COpTranslator::GetValue(const char* path, CVariant& out, IQVContext*) {
    if (IsEmptyPath(path)) {
        out = CVariant(static_cast<IQVObject*>(this));
        return true;
    }
    if (CNorqString(path) == "TYPE") {
        out = TypedNumber(GetTypeId(), CVariant::TYPE_INT);
        return true;
    }
    return false;
}

bool COpTranslator::SetValue(const char* path, const CVariant& value, IQVContext*) {
    // The null test must come first, since the comparison builds a string from the path.
    if (!path || CNorqString(path) != "ID")
        return false;
    m_id = value.ToString();
    return true;
}

bool COpTranslator::SetValueAsString(const char* path, const char* text, IQVContext*) {
    if (!path || CNorqString(path) != "ID")
        return false;
    m_id = text ? text : "";
    return true;
}

// ---------------------------------------------------------------------------
// Text replacer

COpTextReplacer::COpTextReplacer(const COpTextReplacer& other)
    : COpTranslator(other), m_replacer(other.m_replacer), m_translate(other.m_translate) {}

COpTextReplacer::~COpTextReplacer() {
    // SetReplacer sets this flag. The copy constructor takes over the pointer but not the flag, so
    // a copy can use the replacer only as long as its owner keeps it.
    if (m_ownsReplacer)
        delete m_replacer;
}

void COpTextReplacer::SetReplacer(QVTextReplacer* replacer) {
    // Setting the same pointer again must stop here, or an owned replacer would be deleted and
    // then stored. It also leaves the ownership as it is.
    if (replacer == m_replacer)
        return;
    if (m_ownsReplacer)
        delete m_replacer;
    m_replacer = replacer;
    // Whoever passes a replacer gives it away: it must come from new and have no other owner. Null
    // just clears the slot.
    m_ownsReplacer = replacer != nullptr;
}

bool COpTextReplacer::SetValue(const char* path, const CVariant& value, IQVContext*) {
    const CNorqString p = path ? path : "";
    if (p == "ID") {
        m_id = value.ToString();
        return true;
    }
    if (p == "TEXTREPLACER") {
        // The replacer arrives as an opaque pointer; anything else clears it.
        SetReplacer(static_cast<QVTextReplacer*>(value.GetOpaquePointer()));
        return true;
    }
    return false;
}

void COpTextReplacer::Present(CNorqString& text, IQVContext* context, bool replace,
                              IQVObject* attribute) {
    // The order matters: the replacer works on the translated text, so placeholders may stand in
    // the translation, and the values it puts in are escaped together with the rest.
    if (m_translate)
        text = TranslateIn(text, context);
    if (replace) {
        // The replacer takes its values from the attribute's surroundings.
        if (m_replacer)
            m_replacer->Replace(text, attribute);
        // Escaping depends on replace alone and also happens when no replacer is set.
        EscapeGuiText(text, 0);
    }
}

bool COpTextReplacer::Evaluate(const CVariant& value, CVariant& out, IQVContext* context,
                               IQVObject* attribute) {
    CNorqString text = value.ToString();
    Present(text, context, true, attribute);
    out = CVariant(text);
    return true;
}

bool COpTextReplacer::EvaluateInPlace(CVariant& value, IQVContext* context) {
    CNorqString text = value.ToString();
    // There is no attribute in this form, so the replacer gets null for its surroundings.
    Present(text, context, true, nullptr);
    value = CVariant(text);
    return true;
}

bool COpTextReplacer::TransformInPlace(int mode, CVariant& value, IQVContext* context,
                                       IQVObject* attribute) {
    // Mode -23, which the plain translator accepts, is refused here. An empty text is not.
    if (mode != -8 && mode != -6)
        return false;
    CNorqString text = value.ToString();
    // Mode -6 gives the full presentation with replacement and escaping; mode -8 stops after the
    // translation.
    Present(text, context, mode == -6, attribute);
    value = CVariant(text);
    return true;
}

bool COpTextReplacer::Transform(int mode, const CVariant& value, CVariant& out,
                                IQVContext* context, IQVObject* attribute) {
    if (mode != -8 && mode != -6)
        return false;
    out = value;
    return TransformInPlace(mode, out, context, attribute);
}

// ---------------------------------------------------------------------------
// File reference

CNorqString COpFSReference::GetPathText() {
    CNorqString text;
    // "RAW" is read without a context, while ResolvePath reads "VALUE" with the caller's context.
    if (m_classAttribute)
        m_classAttribute->GetValueAsString("RAW", text, static_cast<IFormat*>(nullptr), nullptr);
    return text;
}

bool COpFSReference::ResolvePath(CVariant& out, IQVContext* context) {
    // On entry out holds the file name, on return the full path, whether or not a file was found.
    // Callers must have checked m_classAttribute, which is used here without a test.
    CNorqString directory;
    m_classAttribute->GetValueAsString("VALUE", directory, static_cast<IFormat*>(nullptr),
                                       context);
    // Trailing backslashes go so that the join puts exactly one between the parts: "D:\pics\\" and
    // "a.bmp" give "D:\pics\a.bmp".
    while (!directory.empty() && directory.back() == '\\')
        directory.pop_back();
    CNorqString path = directory + "\\" + out.ToString();
    const CNorqString language = m_translator ? m_translator->GetLanguage() : CNorqString();
    // Replaced before the search and after the join, so the placeholder works in the directory and
    // in the file name. Only these two spellings count, and without a translator they become
    // empty.
    path.ReplaceAll("%lang%", language.c_str());
    path.ReplaceAll("%LANG%", language.c_str());
    bool found = false;
    if (m_pathFinder) {
        CNorqString resolved;
        // Stands in for a missing extension list, so that the null pointer is not dereferenced.
        static const std::vector<CNorqString> kNone;
        found = m_pathFinder->FindFile(path, resolved, m_searchMode,
                                       m_extensions ? *m_extensions : kNone);
        // When the search fails, the joined path is kept as the result.
        if (found)
            path = resolved;
    }
    // The alias comes after the search, because the finder needs the real directory. It does not
    // affect the returned flag.
    if (m_aliasEnabled)
        ApplyPathAlias(path);
    out = CVariant(path);
    return found;
}

bool COpFSReference::Evaluate(const CVariant& value, CVariant& out, IQVContext* context,
                              IQVObject*) {
    // The file name is translated before it is joined to the directory, so each language can have
    // its own file.
    if (m_translator)
        m_translator->Evaluate(value, out, context, nullptr);
    else
        out = value;
    // Without a class attribute the call fails, but out already holds the translated name.
    if (!m_classAttribute)
        return false;
    return ResolvePath(out, context);
}

bool COpFSReference::EvaluateInPlace(CVariant& value, IQVContext* context) {
    if (m_translator)
        m_translator->EvaluateInPlace(value, context);
    if (!m_classAttribute)
        return false;
    return ResolvePath(value, context);
}

bool COpFSReference::GetValue(const char* path, CVariant& out, IQVContext* context) {
    if (ReadSelfOrType(path, out))
        return true;
    const CNorqString p = path;
    if (p == "FILEEXTS") {
        // This hands out the list itself, not a copy: changes made through the pointer take effect
        // in later searches. It is null when no list is set.
        out.SetOpaquePointer(m_extensions);
        return true;
    }
    if (p == "ALIASENABLED") {
        out = CVariant(m_aliasEnabled);
        return true;
    }
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    // "PATH.RAW" reads "RAW" from the class attribute. "PATH" alone has no rest and is not
    // answered.
    if (head == "PATH" && !rest.empty())
        return m_classAttribute && m_classAttribute->GetValue(rest.c_str(), out, context);
    return false;
}

bool COpFSReference::GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                                      IQVContext* context) {
    out.clear();
    const CNorqString p = path ? path : "";
    if (p == "ALIASENABLED") {
        out = CVariant(m_aliasEnabled).ToString();
        return true;
    }
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (head == "PATH" && !rest.empty())
        return m_classAttribute &&
               m_classAttribute->GetValueAsString(rest.c_str(), out, format, context);
    return false;
}

bool COpFSReference::SetValue(const char* path, const CVariant& value, IQVContext* context) {
    const CNorqString p = path ? path : "";
    if (p == "FILEEXTS") {
        // Only the pointer is kept, so the list must stay alive as long as this operator may
        // search with it.
        m_extensions = static_cast<std::vector<CNorqString>*>(value.GetOpaquePointer());
        return true;
    }
    if (p == "ALIASENABLED") {
        m_aliasEnabled = value.ToBool();
        return true;
    }
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (head == "PATH" && !rest.empty())
        return m_classAttribute && m_classAttribute->SetValue(rest.c_str(), value, context);
    return false;
}

bool COpFSReference::SetValueAsString(const char* path, const char* text, IQVContext* context) {
    const CNorqString p = path ? path : "";
    if (p == "FILEEXTS") {
        // The text is split into the list set earlier through SetValue; there is no list of its
        // own to fill.
        if (!m_extensions)
            return false;
        CNorqString(text ? text : "").Split(',', *m_extensions, false);
        return true;
    }
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (head == "PATH" && !rest.empty())
        return m_classAttribute && m_classAttribute->SetValueAsString(rest.c_str(), text, context);
    return false;
}

bool COpFSReference::GetValueList(const char* path, IFormat* format,
                                  std::vector<CNorqString>& list, IQVContext* context) {
    const CNorqString p = path ? path : "";
    if (p == "FILEEXTS") {
        // Here the caller gets a copy, and a missing list reads as an empty one with success.
        list = m_extensions ? *m_extensions : std::vector<CNorqString>();
        return true;
    }
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (head == "PATH" && !rest.empty())
        return m_classAttribute &&
               m_classAttribute->GetValueList(rest.c_str(), format, list, context);
    return false;
}

// ---------------------------------------------------------------------------
// Path aliases

namespace {

// Directory (lower case, "/" separators) to alias.
std::map<CNorqString, CNorqString>& ReverseAliases() {
    // A static inside the function is built at first use, so aliases can be registered even while
    // other globals are still being initialised.
    static std::map<CNorqString, CNorqString> aliases;
    return aliases;
}

std::map<CNorqString, CNorqString>& ForwardAliases() {
    static std::map<CNorqString, CNorqString> aliases;
    return aliases;
}

// The form prefixes are compared in: lower case with "/" separators.
CNorqString AliasKey(const CNorqString& text) {
    CNorqString key = text;
    // Each character is replaced by exactly one other, so positions in the key are valid in the
    // original text too; ApplyPathAlias relies on that. Letters outside A to Z keep their case and
    // must match exactly.
    for (char& c : key) {
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

} // namespace

bool RegisterPathAlias(const CNorqString& alias, const CNorqString& directory) {
    if (alias.empty() || directory.empty())
        return false;
    ForwardAliases()[alias] = AliasKey(directory);
    // ApplyPathAlias looks up prefixes including their final "/", so a directory matches only when
    // it is registered with its trailing separator. A second alias for the same directory replaces
    // the first.
    ReverseAliases()[AliasKey(directory)] = alias;
    return true;
}

bool ApplyPathAlias(CNorqString& path) {
    const auto& aliases = ReverseAliases();
    if (aliases.empty())
        return false;
    const CNorqString key = AliasKey(path);
    // Longest prefix first: every prefix that ends at a separator.
    for (size_t end = key.size(); end > 0; --end) {
        // Cutting only at separators keeps "c:/data/" from matching "c:/database/a.bmp".
        if (key[end - 1] != '/')
            continue;
        // With "C:\Data\" registered as "@data/", the path "C:\Data\Img\a.bmp" first tries
        // "c:/data/img/" (end 12), then finds "c:/data/" (end 8).
        auto it = aliases.find(key.substr(0, end));
        if (it == aliases.end())
            continue;
        // The rest is cut from the path, not from the key, and so keeps its case: the example
        // becomes "@data/Img/a.bmp".
        CNorqString rest = path.substr(end);
        for (char& c : rest)
            if (c == '\\')
                c = '/';
        path = it->second + rest;
        return true;
    }
    return false;
}
