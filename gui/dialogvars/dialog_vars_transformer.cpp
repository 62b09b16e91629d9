// The dialog-variables transformer.
#include "gui/dialogvars/dialog_vars_transformer.h"

#include "database/db_server.h"
#include "database/record_set.h"
#include "database/tech_value.h"
#include "foundation/app_services.h"
#include "foundation/debug_trace.h"
#include "foundation/gui_escape.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/number_text.h"
#include "foundation/store.h"
#include "gui/common/declaration_columns.h"
#include "gui/common/script_placeholders.h"
#include "gui/common/script_text.h"
#include "script/cvval.h"
#include "script/engine.h"
#include "script/executer.h"

#include <strings.h>

namespace {

// The seal: a lead byte and a code. The lead byte itself is sealed too, so
// that a text can be opened for the passes and released without loss.
constexpr char kSealLead = '\x0E';
// The codes are bytes that no pass looks for, so a sealed text shows a pass neither "$" nor "~". A
// new code has to be added to SealValue and ReleaseSealed together.
constexpr char kSealDollar = '\x01';
constexpr char kSealTilde = '\x02';
constexpr char kSealLeadCode = '\x03';

bool EqualsNoCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// The name of a "$name$" reference: every "$" at both ends removed.
CNorqString StripDollars(const CNorqString& text) {
    // A text of nothing but "$" signs gives an empty name. Signs inside the name stay, so "$a$b$"
    // becomes "a$b".
    const size_t first = text.find_first_not_of('$');
    CNorqString name = first == CNorqString::npos ? CNorqString() : CNorqString(text.substr(first));
    while (!name.empty() && name.back() == '$')
        name.pop_back();
    return name;
}

} // namespace

// The result is a copy, so a caller can add statement variables without changing the page's map,
// as InitDefaultDataValue does. A null map gives an empty result.
std::map<std::string, std::string> ToStatementVariables(const CDialogVariableMap* variables) {
    std::map<std::string, std::string> out;
    if (variables)
        for (const auto& [key, value] : *variables)
            out[key] = value;
    return out;
}

// Each special byte becomes a pair, so "a$b" grows from three bytes to four: a, 0x0E, 0x01, b.
// Seal a value once only: a second call seals the lead byte of the pair again, and one
// ReleaseSealed then gives back the sealed form instead of the value.
void CXMLDialogVarsTransformer::SealValue(CNorqString& value) {
    if (value.find_first_of("$~\x0E") == CNorqString::npos)
        return;
    CNorqString out;
    out.reserve(value.size() + 8);
    for (char c : value) {
        if (c == '$' || c == '~' || c == kSealLead) {
            out += kSealLead;
            out += c == '$' ? kSealDollar : c == '~' ? kSealTilde : kSealLeadCode;
        } else {
            out += c;
        }
    }
    value.swap(out);
}

// Only the lead byte is rewritten, as "$" and "~" of the template must stay readable for the
// passes. Without this step a template holding 0x0E 0x01 would come out of ReleaseSealed as "$";
// opened, it is 0x0E 0x03 0x01 and comes back as it was. One call belongs to one release.
void CXMLDialogVarsTransformer::OpenForPasses(CNorqString& text) {
    if (text.find(kSealLead) == CNorqString::npos)
        return;
    CNorqString out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        out += c;
        if (c == kSealLead)
            out += kSealLeadCode;
    }
    text.swap(out);
}

void CXMLDialogVarsTransformer::ReleaseSealed(CNorqString& text) {
    if (text.find(kSealLead) == CNorqString::npos)
        return;
    CNorqString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A lead byte at the very end, or before a byte that is no code, is copied as it stands.
        if (c == kSealLead && i + 1 < text.size()) {
            const char code = text[i + 1];
            if (code == kSealDollar || code == kSealTilde || code == kSealLeadCode) {
                out += code == kSealDollar ? '$' : code == kSealTilde ? '~' : kSealLead;
                // Skips the code byte, so that it is not copied as text.
                ++i;
                continue;
            }
        }
        out += c;
    }
    text.swap(out);
}

// The transformer keeps the caller's map by pointer and writes to it, here and while variables are
// replaced, so the map must live as long as the transformer. The declarations are read once, at
// construction.
CXMLDialogVarsTransformer::CXMLDialogVarsTransformer(const CNorqString& sessionPath,
                                                     CDialogVariableMap* variables,
                                                     const CNorqString& maskName,
                                                     bool keepUnknown)
    : QVTextReplacer("$", "$"), m_keepUnknown(keepUnknown), m_variables(variables),
      m_sessionPath(sessionPath), m_maskName(maskName) {
    // Values are repaired here, when the option is on, for both scanners.
    SetRepair(false);
    // With a map of its own in place of a null one, the other methods can use m_variables without
    // a check.
    if (!m_variables) {
        m_ownVariables = std::make_unique<CDialogVariableMap>();
        m_variables = m_ownVariables.get();
    }
    CQVSStore& store = GetGlobalStore();
    CNorqString language;
    store.GetString(JoinStoragePath(m_sessionPath, "QVCURRENTLANGUAGE").c_str(), language);
    (*m_variables)["QVCURRENTLANGUAGE"] = language;
    store.GetString(JoinStoragePath(m_sessionPath, "QVCURRENTGUILANGUAGE").c_str(),
                    m_guiLanguage);
    (*m_variables)["AKTUELLE_MASKE"] = m_maskName;
    // The extensions are set up after the language and the mask name are entered, so that the map
    // holds both, and before the data base is asked, so that a mask without declarations has them
    // too.
    for (const auto& [name, extension] : GetBuilderExtensions())
        if (extension)
            extension->Init(m_sessionPath, m_maskName, m_variables);
    // Settled before the early returns below, because GetReplacement repairs the values of
    // undeclared names as well.
    CNorqString rtf;
    store.GetString("CATALOG.ENCODING.RTF", rtf);
    m_repairValues = EqualsNoCase(rtf, "utf-8");

    CDBServer* server = GetApp()->GetDBServer();
    if (!server)
        return;
    m_records = std::make_unique<CDBRecSet>();
    const long rows = server->SelectStatement(m_records->Inner(), "DLG_IN_VARS", m_sessionPath,
                                              ToStatementVariables(m_variables), 0);
    IRecSet* records = m_records->Get();
    if (rows <= 0 || !records)
        return;
    // Every column that the dispatch reads must be there: a declaration
    // without one would be taken for another kind.
    for (const char* column : {"VALUE_CTRL_ID", "UNIT_CTRL_ID", "PROG_VAR_USAGE", "PROG_VAR",
                               "PROG_CONTEXT", "FORMAT", "DESCRIPTION_ID"})
        if (records->GetFieldIndex(column) < 0) {
            LogPrintf(GetLogFile(),
                      "[DRALO: DLG_IN_VARS of mask '%s' has no column %s; the mask's variables "
                      "are not declared]\n",
                      m_maskName.c_str(), column);
            return;
        }
    records->MoveFirst();
    // The column positions must be bound before the loop: the key below and the later dispatch in
    // ReplaceVariable are read from the rows by these positions.
    BindDeclarationColumns(records);
    const CDeclarationColumns& columns = GetDeclarationColumns();
    for (; !records->IsEOF(); records->MoveNext()) {
        const std::vector<std::string>* values = records->GetRowValues();
        if (!values)
            continue;
        const std::string key = DeclarationField(*values, columns.valueCtrlId);
        // The row is copied, so it does not depend on where the record set stands. If two rows
        // share a key, the later one wins.
        m_declarations[key] = *values;
    }
}

// Defined here because the header only declares CDBRecSet, and the unique_ptr member needs the
// complete type to delete it.
CXMLDialogVarsTransformer::~CXMLDialogVarsTransformer() = default;

// Adds to ReplaceVariable what holds for each kind of value: repair, script escaping and sealing,
// in that order. Sealing comes last because its bytes must reach ReleaseSealed unchanged. The
// answer of ReplaceVariable is dropped, so a generator that returns false still has its partial
// text placed.
bool CXMLDialogVarsTransformer::GetReplacement(const CNorqString& name, CNorqString& value,
                                               void* context) {
    value.clear();
    // A replacement inside a replacement scans another text, to which the
    // spans do not belong.
    const QVGui::ScriptContext outerContext = m_scriptContext;
    const bool outerMarkup = m_markupValue;
    m_scriptContext = m_scriptSpans && m_replacing == 0 ? m_scriptSpans->At(m_placeholderAt)
                                                        : QVGui::ScriptContext::None;
    m_markupValue = false;
    // Raised before the variable is replaced, so that a nested call sees a count above 0 and takes
    // no script context.
    ++m_replacing;
    bool final = false;
    ReplaceVariable(name, value, context, final);
    if (m_repairValues)
        RepairUtf8(value);
    if (m_scriptContext != QVGui::ScriptContext::None && !m_markupValue) {
        // Script text is the value itself: nothing in it is a placeholder.
        QVGui::EscapeScriptValue(value, m_scriptContext);
        final = true;
    }
    if (final)
        SealValue(value);
    --m_replacing;
    // The enclosing replacement still has to check its own context and markup flag, so both are
    // put back.
    m_scriptContext = outerContext;
    m_markupValue = outerMarkup;
    return true;
}

// Inside a script element the text is left alone, since GetReplacement applies EscapeScriptValue
// afterwards and a second escaping would change the value.
void CXMLDialogVarsTransformer::EscapeValue(CNorqString& text) const {
    if (m_scriptContext == QVGui::ScriptContext::None)
        EscapeGuiText(text, 0);
}

CNorqString CXMLDialogVarsTransformer::VariablePath(const Row& row, bool storeBacked) const {
    const CDeclarationColumns& columns = GetDeclarationColumns();
    const std::string& context = DeclarationField(row, columns.progContext);
    const std::string& variable = DeclarationField(row, columns.progVar);
    CNorqString path;
    // The comparison is case-sensitive. STOCK with the variable A1 gives STOCK.A1 for StoreBacked,
    // while image, raw and TECHVAL_OUTPUT pass false and go through BuildStoragePath with the same
    // context.
    if (storeBacked && context == "STOCK")
        return JoinStoragePath("STOCK", variable);
    BuildStoragePath(m_sessionPath, context, variable, path);
    return path;
}

void CXMLDialogVarsTransformer::Translate(const CNorqString& name, CNorqString& out) {
    if (m_guiLanguage.empty())
        GetApp()->Translate(out, name, 1);
    else
        GetApp()->TranslateTo(out, name, m_guiLanguage);
}

// The first form that fits wins: "*." paths, script placeholders, declared names, the variable
// map, and last keep-unknown or translation. A declaration therefore hides a map entry of the same
// name. The branches use final and m_markupValue to tell GetReplacement how to treat the text;
// with neither set, the value stays open to later passes unless it lies in a script element.
bool CXMLDialogVarsTransformer::ReplaceVariable(const CNorqString& name, CNorqString& out,
                                                void* context, bool& final) {
    CQVSStore& store = GetGlobalStore();
    final = false;
    if (name.size() >= 3) {
        if (name.compare(0, 2, "*.") == 0) {
            store.GetString(JoinStoragePath(m_sessionPath, name.substr(2)).c_str(), out);
            EscapeValue(out);
            final = true;
            return true;
        }
        const QVGui::ScriptPlaceholder kind =
            QVGui::EvalScriptPlaceholder(name, m_sessionPath, m_variables, true, out);
        // Only the result of an expression is escaped here; other script results are taken as they
        // come.
        if (kind == QVGui::ScriptPlaceholder::Expression)
            EscapeValue(out);
        if (kind != QVGui::ScriptPlaceholder::None)
            return true;
    }
    auto declared = m_declarations.find(name);
    if (declared != m_declarations.end()) {
        const Row& row = declared->second;
        const CDeclarationColumns& columns = GetDeclarationColumns();
        const std::string& kind = DeclarationField(row, columns.progVarUsage);
        // The context is checked before the kind, so PROG_VAR_USAGE has no effect on such a row.
        // For a name that the map does not have, operator[] gives an empty text and adds the
        // entry.
        if (EqualsNoCase(DeclarationField(row, columns.progContext), "MASKE")) {
            out = (*m_variables)[DeclarationField(row, columns.progVar)];
            final = true;
            return true;
        }
        // Several words may share a generator, which then tells its kinds apart from the row. The
        // methods are virtual, so a call through these pointers reaches the override of a derived
        // class.
        static const struct {
            const char* kind;
            bool (CXMLDialogVarsTransformer::*build)(const Row&, const CNorqString&,
                                                     CNorqString&);
        } kGenerators[] = {
            {"dbtable", &CXMLDialogVarsTransformer::BuildTable},
            {"table", &CXMLDialogVarsTransformer::BuildTable},
            {"ztable", &CXMLDialogVarsTransformer::BuildTable},
            {"attrtable", &CXMLDialogVarsTransformer::BuildTable},
            {"RPNTABLE", &CXMLDialogVarsTransformer::BuildRpnTable},
            {"DSVALUE", &CXMLDialogVarsTransformer::BuildDataServerValue},
            {"dbtable_transposed", &CXMLDialogVarsTransformer::BuildTransposedTable},
            {"tree", &CXMLDialogVarsTransformer::BuildTree},
            {"menu", &CXMLDialogVarsTransformer::BuildMenu},
            {"dbcombobox", &CXMLDialogVarsTransformer::BuildComboBox},
            {"combobox", &CXMLDialogVarsTransformer::BuildComboBox},
            {"checkbox", &CXMLDialogVarsTransformer::BuildCheckBox},
        };
        for (const auto& g : kGenerators)
            if (EqualsNoCase(kind, g.kind)) {
                (this->*g.build)(row, name, out);
                // A catalogue value is final, as store values are; the
                // other kinds generate markup.
                final = EqualsNoCase(kind, "DSVALUE");
                m_markupValue = !final;
                return true;
            }
        if (EqualsNoCase(kind, "image")) {
            store.GetString(VariablePath(row, false).c_str(), out);
            if (out.empty())
                out = "space.gif";
            EscapeValue(out);
            final = true;
            return true;
        }
        // Unlike an image name, the stored text goes in without GUI escaping and without a
        // fallback when it is empty.
        if (EqualsNoCase(kind, "raw")) {
            store.GetString(VariablePath(row, false).c_str(), out);
            final = true;
            return true;
        }
        if (EqualsNoCase(kind, "sprofile_table")) {
            BuildSearchProfileTable(row, name, out);
            m_markupValue = true;
            return true;
        }
        // Asked only after the kinds above, so an extension cannot take over one of their words.
        // Its text is not sealed, so placeholders in it are left for later passes.
        if (IXMLBuilderExtension* extension = FindBuilderExtension(kind)) {
            m_markupValue = true;
            return extension->OnTag(row, name, out, context);
        }
        // What remains is stored data. A kind that nothing above knows ends up in StoreBacked too
        // and is read there as a plain formatted value.
        final = true;
        if (EqualsNoCase(kind, "TECHVAL_OUTPUT"))
            TechValueOutput(row, out);
        else
            StoreBacked(row, kind, out);
        return true;
    }
    if (auto mapped = m_variables->find(name); mapped != m_variables->end()) {
        out = mapped->second;
        final = true;
        return true;
    }
    if (m_keepUnknown) {
        // Counting as markup keeps the reference from being escaped for a script, and with final
        // left false its "~" signs are not sealed, so a later pass can find it.
        out = "~" + name + "~";
        m_markupValue = true;
        return true;
    }
    Translate(name, out);
    EscapeValue(out);
    return true;
}

// Builds a list of units: the ids 1 and 2 with the choices "5 m" and "500 cm" give "1=5 m|2=500
// cm".
void CXMLDialogVarsTransformer::TechValueOutput(const Row& row, CNorqString& out) {
    const CDeclarationColumns& columns = GetDeclarationColumns();
    CQVTechvalue value(0.0, DeclarationField(row, columns.format), CNorqString());
    GetGlobalStore().GetTechValue(VariablePath(row, false).c_str(), value);
    std::vector<CNorqString> choices, texts, ids;
    value.GetUnitChoices(choices);
    value.GetUnitLists(texts, ids);
    const std::string& unitVariable = DeclarationField(row, columns.unitCtrlId);
    // Runs to the end of the shorter list. The first id is entered in the variable map as the
    // unit; without choices the map stays unchanged.
    for (size_t i = 0; i < choices.size() && i < ids.size(); ++i) {
        if (i == 0)
            (*m_variables)[unitVariable] = ids[0];
        out += ids[i] + "=" + choices[i] + "|";
    }
    // Takes off the separator after the last item, and with it any "|" that ends the last choice.
    while (!out.empty() && out.back() == '|')
        out.pop_back();
}

void CXMLDialogVarsTransformer::StoreBacked(const Row& row, const std::string& kind,
                                            CNorqString& out) {
    CQVSStore& store = GetGlobalStore();
    const CDeclarationColumns& columns = GetDeclarationColumns();
    const CNorqString path = VariablePath(row, true);
    // The default is written to the path named in its own record, so it helps the reads below only
    // when that is the path read here.
    if (!store.Exists(path.c_str()))
        InitDefaultDataValue(DeclarationField(row, columns.progContext),
                             DeclarationField(row, columns.progVar));
    // The selection is joined to the variable's id: TAB and the stored key 3 give "TAB_3". With
    // nothing selected the value stays empty instead of becoming "TAB_".
    if (EqualsNoCase(kind, "table_select") || EqualsNoCase(kind, "tree_select")) {
        CNorqString selected;
        store.GetString(path.c_str(), selected);
        if (!selected.empty()) {
            out = CNorqString(DeclarationField(row, columns.valueCtrlId)) + "_" + selected;
            EscapeValue(out);
        }
        return;
    }
    if (EqualsNoCase(kind, "textarea")) {
        store.GetString(path.c_str(), out);
        // Each carriage return with line feed becomes the four characters backslash, r, backslash,
        // n. A line feed alone is not changed.
        out.ReplaceAll("\r\n", "\\r\\n");
        EscapeValue(out);
        return;
    }
    if (EqualsNoCase(kind, "techval_edit")) {
        CQVTechvalue value(0.0, DeclarationField(row, columns.format), CNorqString());
        store.GetTechValue(path.c_str(), value);
        out = value.GetValueText();
        std::vector<CNorqString> texts, ids;
        value.GetUnitLists(texts, ids);
        CNorqString items;
        for (size_t i = 0; i < ids.size() && i < texts.size(); ++i) {
            if (i > 0)
                items += "|";
            CNorqString text = texts[i];
            EscapeGuiText(text, 0);
            items += ids[i] + "=" + text;
        }
        // A unit variable UNIT1 gets the selected unit, and UNIT1_ITEMS gets the list. Both travel
        // through the variable map, so a placeholder for them finds these values only if it is
        // replaced after this one and has no declaration of its own.
        const std::string& unitVariable = DeclarationField(row, columns.unitCtrlId);
        (*m_variables)[unitVariable] = value.GetSelectedUnit();
        (*m_variables)[unitVariable + "_ITEMS"] = items;
        return;
    }
    // The field has the form head, bar, tail: "integer|km" gives "%d" and "km", "double" gives
    // "%g" and an empty tail, and another head is handed on as it is. Without a bar the whole
    // field is the head.
    const std::string& format = DeclarationField(row, columns.format);
    const size_t bar = format.find('|');
    std::string head = format.substr(0, bar);
    const std::string tail = bar == std::string::npos ? std::string() : format.substr(bar + 1);
    if (EqualsNoCase(head, "integer") || EqualsNoCase(head, "int"))
        head = "%d";
    else if (EqualsNoCase(head, "double"))
        head = "%g";
    // With neither part the stored text is read unformatted. A tail without a head passes null as
    // the format, not an empty string.
    if (head.empty() && tail.empty())
        store.GetString(path.c_str(), out);
    else
        store.GetFormatted(path.c_str(), out, head.empty() ? nullptr : head.c_str(),
                           tail.c_str());
    if (!EqualsNoCase(DeclarationField(row, columns.descriptionId), "xml"))
        EscapeValue(out);
}

// Looks up the default of one variable and writes it to the store. Without a data base or a
// matching row the store is left unchanged.
void CXMLDialogVarsTransformer::InitDefaultDataValue(const std::string& context,
                                                     const std::string& variable) {
    CDBServer* server = GetApp()->GetDBServer();
    if (!server)
        return;
    CDBStringMap variables = ToStatementVariables(m_variables);
    variables["PATH"] = context;
    variables["VARIABLE"] = variable;
    CDBRecSet records;
    if (server->SelectStatement(records.Inner(), "DEFAULT_DATA_VALUE", m_sessionPath, variables,
                                0) <= 0 ||
        !records.Get())
        return;
    IRecSet* rs = records.Get();
    rs->MoveFirst();
    if (rs->IsEOF())
        return;
    const CNorqString type = rs->GetString("data_type");
    const CNorqString value = rs->GetString("data_value");
    CNorqString target;
    BuildStoragePath(m_sessionPath, rs->GetString("prog_context"), rs->GetString("prog_var"),
                     target);
    CQVSStore& store = GetGlobalStore();
    const CNorqString marker = JoinStoragePath(m_sessionPath, "TEMP.DEFAULT_SQL_VALUE");
    // The marker is 1 while the default is worked out and 0 afterwards. Each early return of the
    // method lies above this line, so none of them leaves it at 1.
    store.SetDouble(marker.c_str(), 1.0);
    // For the SQL types the value field names a statement, and the first column of its first row
    // is the default. Without a row the answer is false and nothing is stored at the target.
    const auto fromStatement = [&](CNorqString& out) {
        CDBRecSet filled;
        if (server->SelectStatement(filled.Inner(), value, m_sessionPath, variables, 0) <= 0 ||
            !filled.Get())
            return false;
        filled.Get()->MoveFirst();
        if (filled.Get()->IsEOF())
            return false;
        out = filled.Get()->GetString(0);
        return true;
    };
    CNorqString text;
    if (EqualsNoCase(type, "STRING")) {
        store.SetString(target.c_str(), value);
    } else if (EqualsNoCase(type, "DOUBLE")) {
        store.SetDouble(target.c_str(), StringToDouble(value.c_str()));
    } else if (EqualsNoCase(type, "INTEGER")) {
        // The cast cuts off the fraction, so 12.7 is stored as 12.
        store.SetInt(target.c_str(), static_cast<int>(StringToDouble(value.c_str())));
    } else if (EqualsNoCase(type, "SQLSTRING")) {
        if (fromStatement(text))
            store.SetString(target.c_str(), text);
    } else if (EqualsNoCase(type, "SQLDOUBLE")) {
        if (fromStatement(text))
            store.SetDouble(target.c_str(), StringToDouble(text.c_str()));
    } else if (EqualsNoCase(type, "SQLINT")) {
        if (fromStatement(text))
            store.SetInt(target.c_str(), static_cast<int>(StringToDouble(text.c_str())));
    } else if (!type.empty()) {
        // Any other type word is passed to SetTechValue together with the unit. An empty type
        // stores no value.
        const CNorqString unit = rs->GetString("data_unit");
        store.SetTechValue(target.c_str(), unit.c_str(), type.c_str(),
                           StringToDouble(value.c_str()));
    }
    store.SetDouble(marker.c_str(), 0.0);
}

bool CXMLDialogVarsTransformer::ResolveSessionReference(CNorqString& text) {
    if (text.empty() || text.front() != '$')
        return false;
    // The path is complete before the call, so text can be both the source of the name and the
    // target.
    return GetGlobalStore().GetString(JoinStoragePath(m_sessionPath, StripDollars(text)).c_str(),
                                      text);
}

bool CXMLDialogVarsTransformer::ReadTableDescriptionRef(const Row& fields, CNorqString& out) {
    const CDeclarationColumns& columns = GetDeclarationColumns();
    const std::string& description = DeclarationField(fields, columns.descriptionId);
    if (description.empty()) {
        out = DeclarationField(fields, columns.progVar);
        return true;
    }
    out = description;
    // The empty description was handled above, so front() has a character to read.
    if (out.front() != '$')
        return true;
    const CNorqString path = JoinStoragePath(m_sessionPath, StripDollars(out));
    if (GetGlobalStore().GetString(path.c_str(), out))
        return true;
    bool debug = false;
    if (GetGlobalStore().GetBool("CATALOG.DEBUG", debug) && debug)
        DebugTrace(GetTraceChannels(), 1000, "XML", "#Error - Path (%s) for table description not found!",
                   path.c_str());
    return false;
}

std::unique_ptr<CXMLDialogVarsTransformer> CreateDialogVarsTransformer(
    const CNorqString& sessionPath, CDialogVariableMap* variables, const CNorqString& maskName,
    bool keepUnknown) {
    return std::make_unique<CXMLDialogVarsTransformer>(sessionPath, variables, maskName,
                                                       keepUnknown);
}
