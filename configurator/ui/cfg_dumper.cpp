/*
 * Turns a configuration tree into text, either as a script object literal or, with DumpJson, as
 * JSON. Dump picks the starting object and data and hands them to a Writer, which descends from
 * object to attribute to value or child object and joins the finished strings on the way up. Each
 * list item and member is written with a trailing comma and line break, which the enclosing record
 * strips when it closes. The option bits decide which records and pairs appear. The focused row is
 * shared state: it is set when the current object is reached and read while its attributes are
 * written.
 */
#include "configurator/ui/cfg_dumper.h"

#include "configurator/data/cfg_bom.h"
#include "configurator/data/cfg_data.h"
#include "configurator/data/cfg_object.h"
#include "configurator/data/condition.h"
#include "configurator/data/configuration.h"
#include "configurator/objectmodel/qv_operators.h"
#include "configurator/objectmodel/qv_range.h"
#include "configurator/objectmodel/qv_seq_container.h"
#include "configurator/ui/next_active_row.h"
#include "foundation/app_services.h"
#include "foundation/document_root.h"
#include "foundation/file_utils.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/path_finder.h"
#include "foundation/qv_context.h"
#include "foundation/store.h"
#include "foundation/store_value.h"
#include "foundation/system_utils.h"
#include "gui/common/meta_vars.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace {

// Attribute names as the dump writes them; an empty target leaves the entry out.
const std::map<CNorqString, CNorqString>& NameTable() {
    // Built once, on first use, and constant afterwards. A name missing from the table keeps its
    // own spelling, so a lookup has three results: not found, renamed, or found with an empty
    // target and therefore dropped.
    static const std::map<CNorqString, CNorqString> table = [] {
        std::map<CNorqString, CNorqString> t = {{"1", "NAME"},
                                                {"EPREIS", "PRICE"},
                                                {"GPREIS", "PRICE_TOTAL"},
                                                {"GLOBALPREISFAK", "PRICE_FACTOR"},
                                                {"GMASS", "MASS_TOTAL"}};
        for (const char* name :
             {"ID", "GUID", "RANGE", "scriptFlags", "BINIT", "ISINIT", "CFGTABROW", "GUISTATE",
              "OWNERATTR", "PREV", "PROVISIONAL", "SEPARATOR_PARENT", "SEPARATOR_SISTER",
              "STATUS", "VISITED", "CTRLSEQUENCE", "CONTROL_IDC", "OBJTYPE", "SORT_VALUES_BY",
              "VISIBLE", "LEVEL", "VALUE"})
            t[name] = "";
        return t;
    }();
    return table;
}

// Every pair and record ends in a comma and a line break, so the last one in a list must lose both
// before the closing bracket. The loop also copes with several in a row, and text without such an
// ending is left as it is.
void StripTrailingCommas(CNorqString& text) {
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, ",\n") == 0)
        text.resize(text.size() - 2);
}

// Closes a record whose opening brace the caller has already written. For example "{\na: 1,\n"
// becomes "{\na: 1\n},\n", ready to be followed by the next record.
void EndRecord(CNorqString& text) {
    StripTrailingCommas(text);
    text += "\n},\n";
}

// The pair \r\n has to be replaced first, otherwise one Windows line break would turn into two
// <br> tags. Break tags that arrive in escaped form are turned back into real tags at the end.
CNorqString LineBreaksAsBr(CNorqString text) {
    text.ReplaceAll("\r\n", "<br>");
    text.ReplaceAll("\r", "<br>");
    text.ReplaceAll("\n", "<br>");
    text.ReplaceAll("&lt;br&gt;", "<br>");
    return text;
}

CNorqString Translated(const CNorqString& text) {
    CNorqString out;
    GetApp()->Translate(out, text, 0);
    return out;
}

// A null object gives an empty string, so callers can chain this with lookups that may fail and
// test just for empty text.
CNorqString TextAt(IQVObject* object, const CNorqString& path) {
    CNorqString out;
    if (object)
        object->GetValueAsString(path.c_str(), out, static_cast<IFormat*>(nullptr), nullptr);
    return out;
}

// Looks through a proxy to its target, so that the type casts that follow test the real object. A
// null pointer fails the cast and comes back as null, which is why callers can pass the object of
// a plain value without checking it first.
IQVObject* Resolved(IQVObject* object) {
    if (auto* proxy = dynamic_cast<IQVObjProxy*>(object))
        return proxy->GetTarget(false);
    return object;
}

// Returns null for a null object, for a path that yields no value and for a value that holds no
// object. Proxies are already resolved in the result.
IQVObject* ObjectAt(IQVObject* object, const CNorqString& path) {
    CVariant value;
    if (!object || !object->GetValue(path.c_str(), value, nullptr))
        return nullptr;
    return Resolved(value.GetObject());
}

// Meta-variables filled and dollar signs escaped, as page texts are.
CNorqString PageText(CNorqString text) {
    // The variables are filled before the dollar signs are escaped, so a dollar sign that comes in
    // with a variable's content is escaped as well.
    QVGui::ReplaceGuiMetaVars(text, false);
    text.ReplaceAll("$", "&#x24;");
    return text;
}

} // namespace

// One dump run: the options, the focused row and the writers of the records.
class CCFGDumper::Writer {
public:
    // The configuration pointer is borrowed and must not be null; Dump checks this before it
    // creates a Writer. The JSON bit is tested once here because nearly every text helper depends
    // on it.
    Writer(uint32_t options, const CNorqString& storePath, CQVConfiguration* configuration)
        : m_options(options), m_json(options & DumpJson), m_storePath(storePath),
          m_configuration(configuration) {}

    CNorqString Configuration(CCFGObject* object, CCFGData* data);

private:
    // True when at least one of the given bits is set, not when all are. Has(DumpActive |
    // DumpActiveStart) therefore means either of the two.
    bool Has(uint32_t bits) const { return (m_options & bits) != 0; }

    // Text conventions.
    CNorqString Escaped(const CNorqString& text) const;
    // Escapes the text and adds the quotes of the current form, so the argument must be raw text.
    // Passing text that was already escaped would double its backslashes and ampersands.
    CNorqString Quoted(const CNorqString& text) const {
        const char* quote = m_json ? "\"" : "'";
        return quote + Escaped(text) + quote;
    }
    CNorqString Key(const CNorqString& name) const;
    CNorqString IndexedKey(long index, const CNorqString& ident) const;
    CNorqString Scalar(const CVariant& value) const;
    static CNorqString Bool(bool on) { return on ? "true" : "false"; }
    // The key is raw and gets quoted here when needed, while the value must already be in output
    // form, from Quoted, Scalar, Bool or a number. The tab is layout and carries no meaning.
    void Pair(CNorqString& out, const CNorqString& key, const CNorqString& value,
              bool tab = false) const {
        if (tab)
            out += '\t';
        out += Key(key) + ": " + value + ",\n";
    }
    // A nested record or array under a key (an already written key with keyText).
    void Nested(CNorqString& out, const CNorqString& keyText, CNorqString inner,
                bool array) const;
    void NestedUnder(CNorqString& out, const CNorqString& name, CNorqString inner,
                     bool array) const {
        Nested(out, Key(name), std::move(inner), array);
    }
    // A list of records: keyed with DumpKeyed, else an array.
    void AddListed(CNorqString& list, long index, const CNorqString& ident,
                   const CNorqString& record) const;
    void Head(CNorqString& out, const char* basetype, const CNorqString& ident,
              const char* storedType) const;

    // Records.
    CNorqString ObjectRecord(CCFGObject* object, CCFGData* data, long index, int level);
    CNorqString AttributeRecord(CCFGObject* object, CCFGData* data, const CNorqString& name,
                                long position, bool focused, int level);
    CNorqString ValueRecord(CCFGObject* object, CCFGData* data, const CNorqString& name,
                            const CNorqString& kind, const CVariant& element, long position,
                            IQVContext* context);
    CNorqString BomItems(CCFGObject* object);
    CNorqString DataEntries(IQVObject* container, bool nesting, bool special, int level);
    void DataEntry(CNorqString& out, const CNorqString& name, CVariant value, bool special);
    void InfoFile(CNorqString& out, const CNorqString& fileName);
    CNorqString InfoContent(const CNorqString& text) const;
    void CollectFlags(IQVObject* container, std::map<CNorqString, CNorqString>& flags) const;
    // The "flags" record of the containers and the "dyndata" record of the store node below
    // the store path, each as the options ask and when not empty.
    void FlagsAndDynData(CNorqString& out, std::initializer_list<IQVObject*> containers,
                         const CNorqString& storeSuffix) const;
    CNorqString DynData(const CNorqString& suffix) const;
    CNorqString ConditionText(CConditionComplex* condition, IQVContext* context) const;

    uint32_t m_options;
    bool m_json;
    CNorqString m_storePath;
    CQVConfiguration* m_configuration;
    // Row name found for the current object, empty until ObjectRecord meets that object. A Writer
    // serves one dump, so no row is carried over from an earlier run.
    CNorqString m_focusedRow;
};

// Makes text fit between the quotes of either form and keeps it on one line: \r\n, \r, \n and tab
// each become one space. Configuration relies on this when it strips line breaks and tabs from the
// finished JSON, since none can be left inside a string.
CNorqString CCFGDumper::Writer::Escaped(const CNorqString& text) const {
    CNorqString out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        // Taken as unsigned because bytes above 0x7F may be negative as plain char and would then
        // pass the test for control characters below.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\'':
            // JSON has no escape for an apostrophe and its strings are delimited by double quotes,
            // so it stays bare there. In the script form it would end the string.
            out += m_json ? "'" : "\\'";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\r':
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += ' ';
            break;
        case '\n':
        case '\t':
            out += ' ';
            break;
        case '&':
            out += "&amp;";
            break;
        default:
            if (m_json && c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

// JSON demands quoted keys throughout. In the script form PRICE stays bare, while 12, A-B and an
// empty name are quoted.
CNorqString CCFGDumper::Writer::Key(const CNorqString& name) const {
    if (m_json)
        return Quoted(name);
    // Bare only as an identifier that a page script reads back unchanged.
    bool bare = !name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) ||
                                  name[0] == '_' || name[0] == '$');
    for (const char c : name)
        bare = bare && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$');
    return bare ? name : Quoted(name);
}

// Builds the key of a list entry under DumpKeyed: index 7 and ident Door give '007_Door'. The
// padding makes text order follow list order up to 999; larger indexes just become longer. The
// index also keeps entries with the same ident apart.
CNorqString CCFGDumper::Writer::IndexedKey(long index, const CNorqString& ident) const {
    // The key keeps its apostrophes in both forms; in JSON it is a string holding them.
    CNorqString text;
    text.Format("%03ld_%s", index, ident.c_str());
    return m_json ? "\"'" + Escaped(text) + "'\"" : "'" + Escaped(text) + "'";
}

// Writes a value with its own type, so numbers and booleans stay unquoted. A type not listed here,
// such as an object, comes out as the quoted text "?" rather than being dropped.
CNorqString CCFGDumper::Writer::Scalar(const CVariant& value) const {
    CNorqString out;
    switch (value.GetType()) {
    case CVariant::TYPE_BOOL:
        return Bool(value.ToBool());
    case CVariant::TYPE_CHAR:
    case CVariant::TYPE_INT:
    case CVariant::TYPE_SHORT:
    case CVariant::TYPE_LONG:
        out.Format("%ld", static_cast<long>(value.ToLong()));
        return out;
    case CVariant::TYPE_UCHAR:
    case CVariant::TYPE_UINT:
    case CVariant::TYPE_USHORT:
    case CVariant::TYPE_ULONG:
        // The detour over 32 bits keeps large unsigned values positive: one that ToLong returns as
        // -1 is printed as 4294967295.
        out.Format("%lu", static_cast<unsigned long>(static_cast<uint32_t>(value.ToLong())));
        return out;
    case CVariant::TYPE_FLOAT:
    case CVariant::TYPE_DOUBLE: {
        const double d = value.ToDouble();
        // JSON has no notation for infinity or NaN, so null takes their place.
        if (m_json && !std::isfinite(d))
            return "null";
        // Fifteen significant digits hide binary rounding: 0.1 prints as 0.1, where seventeen
        // digits would show 0.10000000000000001.
        out.Format("%.15g", d);
        return out;
    }
    case CVariant::TYPE_STRING:
        return Quoted(value.GetText());
    default:
        return Quoted("?");
    }
}

// Accepts either loose members or one finished record. Members are stripped of their last comma
// and wrapped in brackets; empty members give an empty pair of brackets, so the key is still
// present.
void CCFGDumper::Writer::Nested(CNorqString& out, const CNorqString& keyText, CNorqString inner,
                                bool array) const {
    out += keyText + ":\n";
    // Text that already starts with the wanted bracket is a complete record with its own closing
    // bracket and comma, so wrapping it again would nest it twice. A list of records that is to
    // become an array starts with a brace, not a square bracket, and so does get wrapped.
    if (!inner.empty() && inner[0] == (array ? '[' : '{')) {
        out += inner;
        return;
    }
    StripTrailingCommas(inner);
    out += array ? "[\n" : "{\n";
    out += inner;
    out += array ? "\n],\n" : "\n},\n";
}

// An empty record means that the writer of the record filtered it out, and then no key is written
// either. Under DumpKeyed the remaining entries keep the index given by the caller, so the
// numbering may have gaps.
void CCFGDumper::Writer::AddListed(CNorqString& list, long index, const CNorqString& ident,
                                   const CNorqString& record) const {
    if (record.empty())
        return;
    if (Has(DumpKeyed))
        Nested(list, IndexedKey(index, ident), record, false);
    else
        list += record;
}

// Starts the configuration, attribute and value records. With DumpNewGuids the identifiers are
// created afresh for each record, so two dumps of the same configuration differ in them. Objects
// write these pairs themselves, because they prefer a stored GUID.
void CCFGDumper::Writer::Head(CNorqString& out, const char* basetype, const CNorqString& ident,
                              const char* storedType) const {
    Pair(out, "basetype", Quoted(basetype));
    Pair(out, "ident", Quoted(ident));
    if (Has(DumpNewGuids))
        Pair(out, "guid", Quoted(CreateGuidString()));
    if (Has(DumpStoredTypes))
        Pair(out, "__stored_object_type", Quoted(storedType));
}

// Writes the outermost record around the starting object, which may be the root or the current
// object. The root id, completeness and hidden objects are taken from the whole configuration,
// whatever the starting object is.
CNorqString CCFGDumper::Writer::Configuration(CCFGObject* object, CCFGData* data) {
    CQVConfiguration* c = m_configuration;
    CNorqString out = "{\n";
    Head(out, "configuration", c->GetID(), "CsConfiguration");
    CNorqString mask;
    mask.Format("%u", m_options);
    Pair(out, "bitmask", mask);
    CNorqString info;
    Pair(info, "rootobj", Quoted(c->RootObject()->GetID()), true);
    Pair(info, "complete", Bool(c->IsComplete("")), true);
    NestedUnder(out, "info", info, false);
    if (Has(DumpRootBom) && !IsBomSwitchedOff())
        if (auto* bom = dynamic_cast<CQVContainer*>(ObjectAt(object, "BOM")))
            NestedUnder(out, "bom", DataEntries(bom, true, false, 1), false);
    // Index -1 marks an object that is not an entry of an attribute's list: it gets no index pair,
    // and ObjectRecord writes its attributes under every combination of options.
    NestedUnder(out, "cfgobj", ObjectRecord(object, data, -1, 0), false);
    if (Has(DumpHiddenObjects)) {
        CCFGObject* root = c->RootObject();
        CCFGData* rootData = c->RootData();
        CNorqString hidden;
        long written = 0;
        if (CQVRange* sequence = root->GetSequenceRange()) {
            for (int i = 0; i < sequence->GetSize(); ++i) {
                const CNorqString name = sequence->At(i).ToString();
                CNorqString flag;
                // A hidden structure is an object list of the root whose BDATA5 text sets
                // CFGHiddenStructure to 1. A missing key leaves the flag unset and the attribute
                // is passed over.
                if (root->GetObjType(name.c_str()) != 1 ||
                    !QVGui::LookupKeyValue(TextAt(root, name + ".BDATA5"), "CFGHiddenStructure",
                                           flag, false) ||
                    flag != "1")
                    continue;
                CQVRange* objects = root->GetAttributeRange(name.c_str());
                CQVRange* datas = rootData->GetAttributeRange(name.c_str());
                if (!objects || !datas || objects->GetSize() == 0 || datas->GetSize() == 0)
                    continue;
                // Just the first entry of the list is written, with the data entry at the same
                // position as its partner. Both ranges were checked for being empty before this
                // access.
                auto* child = dynamic_cast<CCFGObject*>(objects->At(0).GetObject());
                auto* childData = dynamic_cast<CCFGData*>(datas->At(0).GetObject());
                if (!child || !childData)
                    continue;
                AddListed(hidden, written++, child->GetID(),
                          ObjectRecord(child, childData, -1, 1));
            }
        }
        NestedUnder(out, "hiddenobjs", hidden, !Has(DumpKeyed));
    }
    // The outermost record is closed by hand because nothing follows it, so EndRecord with its
    // trailing comma would not do.
    StripTrailingCommas(out);
    out += "\n}\n";
    // Line breaks and tabs are pure layout at this point, because Escaped has removed them from
    // all string contents. Erasing them puts the JSON on a single line.
    if (m_json)
        out.erase(std::remove_if(out.begin(), out.end(),
                                 [](char ch) { return ch == '\n' || ch == '\t'; }),
                  out.end());
    return out;
}

// Writes one object and, through AttributeRecord, everything below it; the two call each other
// down the tree. The level limits that recursion, and an empty result tells AddListed to leave the
// entry out.
CNorqString CCFGDumper::Writer::ObjectRecord(CCFGObject* object, CCFGData* data, long index,
                                             int level) {
    if (!CfgDepthAllowed(level, "the configuration dump"))
        return CNorqString();
    auto* owner = dynamic_cast<CQVConfiguration*>(object->GetOwner(QVOBJ_CONFIGURATION));
    const bool focused = owner && owner->CurrentObject() == object;
    // Has to happen before the attributes are written, since AttributeRecord compares their names
    // with this row to find the focused one.
    if (focused)
        m_focusedRow = FindNextActiveRow(object, data);

    CNorqString out = "{\n";
    Pair(out, "basetype", Quoted("cfgobj"));
    Pair(out, "ident", Quoted(object->GetID()));
    // A stored GUID wins over a new one, so an object that has one keeps it from dump to dump.
    // With no option set neither is written. DumpJson counts as an option here, so plain JSON
    // output does contain stored GUIDs.
    if (m_options != 0) {
        const CNorqString guid = TextAt(object, "GUID");
        if (!guid.empty())
            Pair(out, "guid", Quoted(guid));
        else if (Has(DumpNewGuids))
            Pair(out, "guid", Quoted(CreateGuidString()));
    }
    if (Has(DumpStoredTypes))
        Pair(out, "__stored_object_type", Quoted("CsCfgObject"));
    const bool visited = object->IsVisited();
    CNorqString info;
    if (index >= 0)
        Pair(info, "index", CNorqString(std::to_string(index)), true);
    Pair(info, "depth", CNorqString(std::to_string(object->GetDepth())), true);
    Pair(info, "focused", Bool(focused), true);
    Pair(info, "init", Bool(object->IsInitialised()), true);
    Pair(info, "visited", Bool(visited), true);
    Pair(info, "complete", Bool(object->IsComplete(data, true)), true);
    NestedUnder(out, "info", info, false);
    // The check comes after the info block, so an object not yet visited still appears with its
    // state. Its data, attributes and child objects are left out.
    if (Has(DumpVisitedOnly) && !visited) {
        EndRecord(out);
        return out;
    }

    // Nesting is off because the object's attributes get records of their own further down. The
    // special flag turns on the translations of TYPECODE and the name, which apply to an object's
    // own data.
    NestedUnder(out, "data", DataEntries(object, false, true, level), false);
    FlagsAndDynData(out, {object}, ".CDATA." + object->GetID());

    CNorqString attributes;
    // Under any of these three options just the starting object lists its attributes. Its child
    // objects are still written, but with an empty attribute list, so the dump goes no deeper than
    // one level of children.
    if (index < 0 || !Has(DumpActive | DumpActiveStart | DumpTopAttributesOnly)) {
        if (CQVRange* sequence = object->GetSequenceRange()) {
            for (int i = 0; i < sequence->GetSize(); ++i) {
                const CNorqString name = sequence->At(i).ToString();
                // The sequence may name attributes that the object does not have. Their positions
                // stay unused, because the index passed on is the place in the sequence.
                if (!object->FindChild(name))
                    continue;
                AddListed(attributes, i, name,
                          AttributeRecord(object, data, name, i, focused, level));
            }
        }
    }
    NestedUnder(out, "attributes", attributes, !Has(DumpKeyed));
    if (Has(DumpObjectBom) && !IsBomSwitchedOff())
        NestedUnder(out, "bom", BomItems(object), true);
    EndRecord(out);
    return out;
}

// Writes one attribute: type 1 is a list of child objects and type 2 an attribute with values.
// Other types, and with DumpActive those not in view, give an empty string and so no entry.
CNorqString CCFGDumper::Writer::AttributeRecord(CCFGObject* object, CCFGData* data,
                                                const CNorqString& name, long position,
                                                bool focused, int level) {
    const char* a = name.c_str();
    const long type = object->GetObjType(a);
    if (type != 1 && type != 2)
        return CNorqString();
    const bool inView = object->IsAttributeInView(a);
    if (Has(DumpActive) && !inView)
        return CNorqString();

    CNorqString out = "{\n";
    Head(out, "attribute", name, "CsAttribute");
    CNorqString trans;
    if (Has(DumpTranslations)) {
        GetApp()->TranslateAttribute(trans, name, 0);
        trans = PageText(trans);
    }
    const CNorqString kind = type == 2 ? object->GetControlClass(a, data) : CNorqString("objlist");
    CNorqString info;
    Pair(info, "index", CNorqString(std::to_string(position)), true);
    Pair(info, "type", Quoted(kind), true);
    if (Has(DumpTranslations))
        Pair(info, "trans", Quoted(trans), true);
    // A multiselect has no single value to show; its choices are marked by the selected pair in
    // the value records.
    if (type == 2 && kind != "multiselect")
        Pair(info, "value", Quoted(TextAt(data, name + ".RAW")), true);
    if (type == 1)
        if (CQVRange* range = object->GetAttributeRange(a))
            Pair(info, "size", CNorqString(std::to_string(range->GetSize())), true);
    Pair(info, "required", Bool(object->IsAttributeRequired(a)), true);
    Pair(info, "enabled", Bool(!object->IsAttributeDisabled(a)), true);
    Pair(info, "guienabled", Bool(!object->IsGuiDisabled(a)), true);
    Pair(info, "visible", Bool(inView), true);
    if (kind == "select" || kind == "multiselect") {
        CNorqString qty;
        // If the key is missing, qty stays empty and the result is false.
        QVGui::LookupKeyValue(TextAt(object, name + ".BDATA5"), "CFGQtyEnable", qty, false);
        Pair(info, "qtyenabled", Bool(qty == "1"), true);
    }
    // The flag needs the current object, a visible attribute and a matching row. The row may carry
    // the suffix _0, so attribute WIDTH matches both WIDTH and WIDTH_0.
    Pair(info, "focused",
         Bool(focused && inView && !m_focusedRow.empty() &&
              (m_focusedRow == name || m_focusedRow == name + "_0")),
         true);
    CVariant dataValue;
    data->GetValue(a, dataValue, nullptr);
    auto* attribute = dynamic_cast<CQVAttribute*>(dataValue.GetObject());
    if (attribute) {
        Pair(info, "assigned", Bool(attribute->HasValue("")), true);
        Pair(info, "multivalued", Bool(attribute->IsMultiValued()), true);
        // Limits are written for edit fields alone. A bound that the range does not report is left
        // out together with its inclusive flag, so an open side shows as missing keys and not as
        // zero.
        if (auto* range = dynamic_cast<CQVRange*>(attribute->GetRange()); range && kind == "edit") {
            CVariant bound;
            bool inclusive = false;
            if (range->GetMin(bound, inclusive)) {
                Pair(info, "min", Scalar(bound), true);
                Pair(info, "minincl", Bool(inclusive), true);
            }
            if (range->GetMax(bound, inclusive)) {
                Pair(info, "max", Scalar(bound), true);
                Pair(info, "maxincl", Bool(inclusive), true);
            }
        }
        const CNorqString unit = TextAt(attribute, "UNIT");
        if (!unit.empty()) {
            Pair(info, "unit", Quoted(unit), true);
            if (Has(DumpTranslations)) {
                // The unit's own VALUE text is preferred. If that is empty or merely repeats the
                // unit, the general translation is used.
                CNorqString unitTrans = TextAt(attribute, "UNIT.VALUE");
                if (unitTrans == unit || unitTrans.empty())
                    unitTrans = Translated(unit);
                Pair(info, "unit_trans", Quoted(unitTrans), true);
            }
        }
    }
    NestedUnder(out, "info", info, false);

    IQVObject* own = ObjectAt(object, name);
    IQVObject* extra = ObjectAt(data, name + ".SEXINFO");
    // Merges the entries stored at the attribute with the SEXINFO entries from the data into one
    // record. Either source may be null and then adds nothing.
    NestedUnder(out, "data",
                DataEntries(own, false, false, level) + DataEntries(extra, false, false, level),
                false);
    FlagsAndDynData(out, {own, extra}, ".BDATA." + object->GetID() + "." + name);
    // Conditions refer to the current object and data by these two names, so both references are
    // set before any condition is dumped. The same context serves the attribute's condition and
    // those of all its values, and it lives until this record is finished.
    CContextInfo context(CNorqString(), TextAt(m_configuration, "SESSION"));
    context.GetObjectRef("CFGDATA_THIS") = data;
    context.GetObjectRef("CONFIGURATIONS_THIS") = object;
    if (Has(DumpConditions)) {
        IQVObject* carrier = ObjectAt(object, name + ".VISIBLE");
        if (CConditionComplex* condition = carrier ? carrier->GetCondition() : nullptr)
            Pair(out, "conditions", Quoted(ConditionText(condition, &context)));
    }

    CNorqString list;
    if (type == 2) {
        // Values come from the range of the data attribute. Without an attribute or a range the
        // list stays empty, but the values key is still written.
        if (auto* range = attribute ? dynamic_cast<CQVRange*>(attribute->GetRange()) : nullptr)
            for (int p = 0; p < range->GetSize(); ++p) {
                const CVariant& element = range->At(p);
                if (!element.GetObject())
                    continue;
                const CNorqString record =
                    ValueRecord(object, data, name, kind, element, p, &context);
                AddListed(list, p, TextAt(element.GetObject(), "RAW"), record);
            }
        NestedUnder(out, "values", list, !Has(DumpKeyed));
    } else {
        CQVRange* objects = object->GetAttributeRange(a);
        CQVRange* datas = data->GetAttributeRange(a);
        // The two ranges run in parallel, entry p of one belonging to entry p of the other. Should
        // they differ in length, the surplus is ignored: three objects and two data entries give
        // two records.
        const int n = objects && datas ? std::min(objects->GetSize(), datas->GetSize()) : 0;
        for (int p = 0; p < n; ++p) {
            auto* child = dynamic_cast<CCFGObject*>(objects->At(p).GetObject());
            auto* childData = dynamic_cast<CCFGData*>(datas->At(p).GetObject());
            // The level rises here, once for each step from an object to its children, and this is
            // what the depth check in ObjectRecord counts.
            if (child && childData)
                AddListed(list, p, child->GetID(), ObjectRecord(child, childData, p, level + 1));
        }
        NestedUnder(out, "cfgobjs", list, !Has(DumpKeyed));
    }
    EndRecord(out);
    return out;
}

// Writes one entry of an attribute's range. The element must hold an object, which the caller has
// checked. A value without RAW text, or one that the options filter out, gives an empty string.
CNorqString CCFGDumper::Writer::ValueRecord(CCFGObject* object, CCFGData* data,
                                            const CNorqString& name, const CNorqString& kind,
                                            const CVariant& element, long position,
                                            IQVContext* context) {
    IQVObject* value = element.GetObject();
    CNorqString raw;
    if (!value->GetValueAsString("RAW", raw, static_cast<IFormat*>(nullptr), nullptr))
        return CNorqString();
    // Select and static compare the value with the attribute's current RAW text, while multiselect
    // reads the check mark on the element because several may be set. For other kinds the flag
    // stays false, so DumpSelectedOnly leaves out all their values.
    bool selected = false;
    if (kind == "select" || kind == "static")
        selected = TextAt(data, name + ".RAW") == raw;
    else if (kind == "multiselect")
        selected = element.HasFlags(CVariant::FLAG_CHECKED);
    if (Has(DumpActive) && element.HasFlags(CVariant::FLAG_HIDDEN | CVariant::FLAG_DISABLED))
        return CNorqString();
    if (Has(DumpSelectedOnly) && !selected)
        return CNorqString();

    CNorqString out = "{\n";
    Head(out, "value", raw, "CsValue");
    CNorqString info;
    Pair(info, "index", CNorqString(std::to_string(position)), true);
    if (Has(DumpTranslations)) {
        // The translated text is produced with the format of the attribute the value belongs to,
        // so that it reads as the attribute itself would show it. Without an attribute the format
        // stays null.
        IFormat* format = nullptr;
        CVariant attribute;
        if (data->GetValue(name.c_str(), attribute, nullptr))
            if (auto* a = dynamic_cast<CQVAttribute*>(attribute.GetObject()))
                format = a->GetFormat();
        CNorqString trans;
        value->GetValueAsString("TRANS_A", trans, format, nullptr);
        QVGui::ReplaceGuiMetaVars(trans, false);
        if (!trans.empty())
            Pair(info, "trans", Quoted(trans), true);
    }
    Pair(info, "enabled", Bool(!element.HasFlags(CVariant::FLAG_ATTRIBUTE)), true);
    Pair(info, "guienabled", Bool(!element.HasFlags(CVariant::FLAG_DISABLED)), true);
    const bool choice = kind == "select" || kind == "multiselect";
    // Choices can be hidden one by one, so their own flag counts. For the other kinds the value is
    // as visible as its attribute.
    Pair(info, "visible",
         Bool(choice ? !element.HasFlags(CVariant::FLAG_HIDDEN)
                     : object->IsAttributeVisible(name.c_str())),
         true);
    if (choice || kind == "static")
        Pair(info, "selected", Bool(selected), true);
    NestedUnder(out, "info", info, false);

    // The EXINFO path is tried first, and the value's directly attached extra information is the
    // fallback. Both may be missing; the calls below accept null.
    IQVObject* extra = ObjectAt(value, "EXINFO");
    if (!extra)
        extra = Resolved(value->GetExtraInfo());
    // DumpNoExtraData suppresses just this block. The flags taken from the same extra object are
    // still written if asked for.
    if (!Has(DumpNoExtraData))
        NestedUnder(out, "data", DataEntries(extra, false, false, 1), false);
    FlagsAndDynData(out, {extra}, ".ADATA." + object->GetID() + "." + name + "." + raw);
    if (Has(DumpConditions))
        if (CConditionComplex* condition = value->GetCondition())
            Pair(out, "conditions", Quoted(ConditionText(condition, context)));
    EndRecord(out);
    return out;
}

// Returns the loose item records of an object's parts list, or an empty string if it has none. The
// caller wraps them as an array even with DumpKeyed, because parts get no index key.
CNorqString CCFGDumper::Writer::BomItems(CCFGObject* object) {
    CNorqString out;
    auto* bom = dynamic_cast<IQVCFGBom*>(object->GetBOM());
    CQVSeqContainer* items = bom ? bom->GetItems() : nullptr;
    if (!items)
        return out;
    for (int i = 0; i < items->GetChildCount(); ++i) {
        CNorqString part;
        CVariant value;
        // Parts whose name starts with PZ are left out. The comparison also works for names
        // shorter than two characters, which simply do not match.
        if (!items->GetChildAt(i, part, &value) || part.compare(0, 2, "PZ") == 0)
            continue;
        IQVObject* item = Resolved(value.GetObject());
        if (!item)
            continue;
        CNorqString record = "{\n";
        Pair(record, "part", Quoted(part), true);
        CVariant v;
        item->GetValue("SUMBOM", v, nullptr);
        Pair(record, "sumbom", Bool(v.ToBool()), true);
        // Writes a number if the path yields a plain value; a missing value or an object counts as
        // absent. Absent numbers are skipped unless always is set, so an item without a quantity
        // shows quantity 0 but no price at all.
        const auto number = [&](const char* key, const char* path, bool always) {
            CVariant n;
            if (item->GetValue(path, n, nullptr) && !n.GetObject())
                Pair(record, key, Scalar(CVariant(n.ToDouble())), true);
            else if (always)
                Pair(record, key, Scalar(CVariant(0.0)), true);
        };
        number("quantity", "QUANTITY.RAW", true);
        number("mult", "MULT", false);
        number("price", "EPREIS.RAW", false);
        number("price_total", "GPREIS.RAW", false);
        number("mass", "MASS", false);
        number("mass_total", "GMASS", false);
        CNorqString text;
        if (item->GetValueAsString("ATTRIBUTE", text, static_cast<IFormat*>(nullptr), nullptr))
            Pair(record, "attribute", Quoted(text), true);
        if (item->GetValueAsString("ALIAS", text, static_cast<IFormat*>(nullptr), nullptr))
            Pair(record, "alias", Quoted(text), true);
        if (item->GetValueAsString("XTYPECODE", text, static_cast<IFormat*>(nullptr), nullptr))
            Pair(record, "xtypecode", Quoted(LineBreaksAsBr(text)), true);
        EndRecord(record);
        out += record;
    }
    return out;
}

// Writes the children of a container as loose pairs for the caller to wrap. With nesting, used for
// the BOM, inner containers and sequences are followed; without it they are skipped and just
// simple values remain. A null container or too great a depth gives an empty string.
CNorqString CCFGDumper::Writer::DataEntries(IQVObject* container, bool nesting, bool special,
                                            int level) {
    CNorqString out;
    if (!container || !CfgDepthAllowed(level, "the configuration dump"))
        return out;
    const auto& table = NameTable();
    for (int i = 0; i < container->GetChildCount(); ++i) {
        CNorqString name;
        CVariant value;
        if (!container->GetChildAt(i, name, &value))
            continue;
        CNorqString key = name;
        // The renamed key is needed here for nested records. Simple entries are passed on under
        // their original name, because DataEntry does its own lookup and tests for names such as 1
        // and INFOFILE.
        if (const auto at = table.find(name); at != table.end()) {
            if (at->second.empty())
                continue;
            key = at->second;
        }
        if (value.GetObject()) {
            IQVObject* object = Resolved(value.GetObject());
            if (!object)
                continue;
            if (dynamic_cast<CQVContainer*>(object)) {
                if (nesting)
                    Nested(out, "\t" + Key(key), DataEntries(object, true, false, level + 1),
                           false);
                continue;
            }
            if (auto* sequence = dynamic_cast<CQVSeqContainer*>(object)) {
                if (!nesting)
                    continue;
                // An array of records: a container entry is its own record, any other entry
                // a record of its one pair.
                CNorqString list;
                for (int j = 0; j < sequence->GetChildCount(); ++j) {
                    CNorqString entryName;
                    CVariant entry;
                    if (!sequence->GetChildAt(j, entryName, &entry))
                        continue;
                    CNorqString record = "{\n";
                    IQVObject* entryObject = Resolved(entry.GetObject());
                    if (dynamic_cast<CQVContainer*>(entryObject))
                        record += DataEntries(entryObject, true, false, level + 1);
                    else
                        DataEntry(record, entryName, entry, false);
                    EndRecord(record);
                    list += record;
                }
                Nested(out, "\t" + Key(key), list, true);
                continue;
            }
            // Any other object is represented by its RAW value. If it has none, or RAW is itself
            // an object, there is nothing simple to write and the entry is dropped.
            CVariant raw;
            if (!object->GetValue("RAW", raw, nullptr) || raw.GetObject())
                continue;
            value = raw;
        }
        DataEntry(out, name, value, special);
    }
    return out;
}

// Writes one pair, preceded by the additional pairs that some names bring along: file path and
// content for INFOFILE, and a translation under the key with _TRANS. All tests use the original
// name, not the renamed key.
void CCFGDumper::Writer::DataEntry(CNorqString& out, const CNorqString& name, CVariant value,
                                   bool special) {
    CNorqString key = name;
    if (const auto at = NameTable().find(name); at != NameTable().end()) {
        if (at->second.empty())
            return;
        key = at->second;
    }
    const int tag = value.GetType();
    // Taken before the value is changed below, so the translations further down start from the
    // stored text and not from the processed one.
    const CNorqString text = value.ToString();
    if (m_options == 0 && tag >= 4 && tag <= 15 && text.empty())
        return;
    if (name == "INFOFILE" && !text.empty())
        InfoFile(out, text);
    if (name == "INFOTEXT" && !text.empty()) {
        const CNorqString processed = InfoContent(text);
        // The processed text replaces the value just when it differs and is not empty, so a text
        // that processing would empty is written as stored.
        if (!processed.empty() && processed != text)
            value = CVariant(processed);
    }
    if (name == "XTYPECODE" && !text.empty())
        value = CVariant(LineBreaksAsBr(text));
    if (Has(DumpTranslations) && !text.empty()) {
        CNorqString companion;
        if (special && name == "TYPECODE") {
            companion = LineBreaksAsBr(Translated(text));
            if (companion == text)
                companion.clear();
        } else if (special && name == "1") {
            // A name is first looked up in its qualified form and then alone: for the text Door
            // these are 1___Door and Door. An unchanged result counts as not translated, and no
            // NAME_TRANS pair is written then.
            const CNorqString joined = name + "___" + text;
            companion = Translated(joined);
            if (companion.empty() || companion == joined) {
                companion = Translated(text);
                if (companion == text)
                    companion.clear();
            }
        } else if (name == "ADATA_TEXT_MOUSEOVER") {
            companion = Translated(text);
            if (companion == text)
                companion.clear();
        }
        if (!companion.empty())
            Pair(out, key + "_TRANS", Quoted(companion), true);
    }
    Pair(out, key, Scalar(value), true);
}

// Reduces a page to its body if the store setting CATALOG.CLEANUPHTML is on, then treats it as
// page text. The setting is read on each call, so a change takes effect with the next text.
CNorqString CCFGDumper::Writer::InfoContent(const CNorqString& text) const {
    CNorqString content = text;
    bool cleanup = false;
    GetGlobalStore().GetBool("CATALOG.CLEANUPHTML", cleanup);
    if (cleanup)
        QVGui::ExtractHtmlBody(content);
    return PageText(content);
}

// Finds the file in three steps: the name as given, the path finder under QVDocs, then the alias
// path. The first hit wins, and if none is found no pair is written here.
void CCFGDumper::Writer::InfoFile(CNorqString& out, const CNorqString& fileName) {
    CNorqString name = fileName;
    QVGui::ReplaceGuiMetaVars(name, false);
    CNorqString path;
    if (IsFileReadable(name.c_str())) {
        path = name;
    } else {
        const CNorqString docs = "QVDocs/" + name;
        CPathFinder* finder = GetApp()->GetPathFinder();
        CNorqString mapped;
        // On success the finder has already put its result into path, so nothing is left to do
        // here. The last branch clears path so that a failed search cannot leave a partial result
        // behind.
        if (finder && finder->FindFile(docs, path, CPathFinder::kCheckReadable)) {
        } else if (ResolveAliasPath("/" + docs, mapped) && IsFileReadable(mapped.c_str())) {
            path = mapped;
        } else {
            path.clear();
        }
    }
    if (path.empty())
        return;
    // Information files come from the catalogue: a name that leads out of its folder (an
    // absolute path, "..", a link) is not read.
    if (!IsPathInside(path, GetApp()->GetProgramFolder())) {
        Log() << "CCFGDumper: the information file " << name.c_str()
              << " lies outside the catalogue folder; its content is not written\n";
        return;
    }
    // The path is written as soon as any option is set, the content just with DumpInfoContent.
    // Both come after the folder check, so a refused file shows neither.
    if (m_options != 0)
        Pair(out, "INFOFILE_PATH", Quoted(path), true);
    if (Has(DumpInfoContent)) {
        CNorqString content;
        ReadFileToString(path, content);
        Pair(out, "INFOFILE_CONTENT", Quoted(InfoContent(content)), true);
    }
}

// Adds the flags of one container to the map. Several containers can be gathered into the same
// map, where each key exists once. A null container adds nothing.
void CCFGDumper::Writer::CollectFlags(IQVObject* container,
                                      std::map<CNorqString, CNorqString>& flags) const {
    if (!container)
        return;
    for (int i = 0; i < container->GetChildCount(); ++i) {
        CNorqString name;
        CVariant value;
        if (!container->GetChildAt(i, name, &value))
            continue;
        // Flags are kept in a few named entries and in all whose name ends in DATA5, such as
        // BDATA5. The length test comes first because the position is computed by subtraction.
        const bool named = name == "CFG_CONTROL" || name == "ADATA6" || name == "scriptFlags" ||
                           (name.size() >= 5 && name.compare(name.size() - 5, 5, "DATA5") == 0);
        if (!named)
            continue;
        if (IQVObject* object = Resolved(value.GetObject())) {
            CVariant raw;
            if (!object->GetValue("RAW", raw, nullptr))
                continue;
            value = raw;
        }
        if (value.GetType() != CVariant::TYPE_STRING)
            continue;
        CNorqString text = value.GetText();
        // Rewrites an object-like text as a key list. The text {"A":"1",\n"B":"2"} first loses its
        // braces, then becomes "A=1";"B=2" and finally A=1;B=2. The quotes must go last, since the
        // step before finds the equals places by them. A comma separates entries just in front of
        // a line break, so commas within values survive.
        if (!text.empty() && text[0] == '{') {
            text.erase(0, 1);
            if (!text.empty() && text.back() == '}')
                text.pop_back();
            text.ReplaceAll(",\n", ";");
            text.ReplaceAll("\":\"", "=");
            text.ReplaceAll("\"", "");
        }
        QVGui::ParseKeyValueList(text, flags);
    }
}

void CCFGDumper::Writer::FlagsAndDynData(CNorqString& out,
                                         std::initializer_list<IQVObject*> containers,
                                         const CNorqString& storeSuffix) const {
    // All containers are merged before anything is written, so a key found in several of them
    // appears once. The map also puts the keys in sorted order, whatever order the containers had.
    if (Has(DumpFlags)) {
        std::map<CNorqString, CNorqString> flags;
        for (IQVObject* container : containers)
            CollectFlags(container, flags);
        CNorqString text;
        for (const auto& [key, value] : flags)
            Pair(text, key, Quoted(value), true);
        if (!text.empty())
            NestedUnder(out, "flags", text, false);
    }
    if (Has(DumpDynData))
        if (CNorqString dyn = DynData(storeSuffix); !dyn.empty())
            NestedUnder(out, "dyndata", dyn, false);
}

// Lists the simple values directly below one store node as quoted text, whatever their type. The
// suffix must start with a dot, as it is appended to the store path unchanged. An empty store path
// gives an empty result.
CNorqString CCFGDumper::Writer::DynData(const CNorqString& suffix) const {
    CNorqString out;
    if (m_storePath.empty())
        return out;
    CQVSStore& store = GetGlobalStore();
    const CNorqString node = m_storePath + suffix;
    const int count = store.GetCount(node.c_str());
    for (int i = 0; i < count; ++i) {
        CNorqString name;
        if (!store.GetKeyNameAt(node.c_str(), i, name))
            continue;
        const CNorqString path = node + "." + name;
        const int type = store.GetType(path.c_str());
        // Accepts the types from QVS_BOOL through QVS_STRING and skips the rest. The test depends
        // on the order in which these constants are declared.
        if (type < QVS_BOOL || type > QVS_STRING)
            continue;
        CNorqString text;
        if (store.GetString(path.c_str(), text))
            Pair(out, name, Quoted(text), true);
    }
    return out;
}

CNorqString CCFGDumper::Writer::ConditionText(CConditionComplex* condition,
                                              IQVContext* context) const {
    CNorqString text;
    condition->Dump(text, context, 0);
    return text;
}

CCFGDumper::CCFGDumper() {
    NameTable();
}

// Fills the caller's string and returns a reference to that same string. It ends up empty if the
// configuration, its root, or the chosen object or data is missing. Options and store path must be
// set beforehand, since the Writer copies them at the start.
CNorqString& CCFGDumper::Dump(CNorqString& out, CQVConfiguration* configuration) {
    out.clear();
    if (!configuration || !configuration->RootObject() || !configuration->RootData())
        return out;
    // Either option moves the starting point from the root to the current object. DumpActive also
    // filters out attributes and values that are not active, which DumpActiveStart does not.
    const bool active = (m_options & (DumpActive | DumpActiveStart)) != 0;
    CCFGObject* object = active ? configuration->CurrentObject() : configuration->RootObject();
    CCFGData* data = active ? configuration->CurrentData() : configuration->RootData();
    if (!object || !data)
        return out;
    // An exception anywhere in the descent discards the whole dump, so callers get a complete text
    // or an empty one and never a fragment.
    try {
        Writer writer(m_options, m_storePath, configuration);
        out = writer.Configuration(object, data);
    } catch (...) {
        out.clear();
    }
    return out;
}

// Looks up the configuration in the global store below the session and dumps it, with storeName
// naming the node for the dynamic data. A missing node, or one that is not a configuration, gives
// "{}", whereas a dump that fails inside gives an empty string.
CNorqString DumpSessionConfiguration(const CNorqString& session, uint32_t options,
                                     const CNorqString& configName,
                                     const CNorqString& storeName) {
    IQVSObject* node = nullptr;
    CQVConfiguration* configuration = nullptr;
    if (GetGlobalStore().GetNode(JoinStoragePath(session, configName).c_str(), node))
        configuration = dynamic_cast<CQVConfiguration*>(node);
    if (!configuration)
        return "{}";
    CCFGDumper dumper;
    dumper.SetOptions(options);
    dumper.SetStorePath(JoinStoragePath(session, storeName));
    CNorqString out;
    // Dump returns a reference to the local string, and the return by value copies it before that
    // string is destroyed.
    return dumper.Dump(out, configuration);
}
