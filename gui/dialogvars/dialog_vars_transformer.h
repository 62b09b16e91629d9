// The dialog-variables transformer: every dialog variable of a mask (a name
// between two "$" signs) becomes its value.
//
// Which value a name stands for is declared per mask in the catalogue
// database (the named statement DLG_IN_VARS, one row per variable, keyed by
// VALUE_CTRL_ID). Besides declared names the transformer knows the forms
// "*.path" (session data, escaped for GUI XML), "**.expr" and "***.expr"
// (script expressions), "{...}" (a script block) and the page's variable
// map; with keep-unknown set any other name is written back between two
// "~" signs, otherwise it is translated.
//
// Values taken from the page's variable map or from the data store are
// final: a later "$" or "~" pass never expands anything inside them. While
// the passes run, their delimiter bytes are kept sealed (SealValue); a
// caller that ran its last pass gets the bytes back with ReleaseSealed.
// Texts that start a build go through OpenForPasses first, so that no byte
// of the template can be taken for a sealed one.
#pragma once

#include "foundation/norq_string.h"
#include "foundation/text_replacer.h"
#include "gui/common/script_text.h"
#include "gui/tables/builder_extension.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CDBRecSet;
class CQVSProfileXMLBuilder;
class CQVZTable;
class CQVSStore;
class CBigNorqStringBuffer;

class CXMLDialogVarsTransformer : public QVTextReplacer {
public:
    using Row = std::vector<std::string>;

    CXMLDialogVarsTransformer(const CNorqString& sessionPath, CDialogVariableMap* variables,
                              const CNorqString& maskName, bool keepUnknown);
    ~CXMLDialogVarsTransformer() override;

    bool GetReplacement(const CNorqString& name, CNorqString& value, void* context) override;
    // The value of one variable; true. `final` tells whether the value came
    // from the map or the store (and so must not be expanded again).
    virtual bool ReplaceVariable(const CNorqString& name, CNorqString& out, void* context,
                                 bool& final);

    // One column of a table description (TABELLEN_BESCHREIBUNG).
    struct TableColumnDesc {
        long width = 0;
        std::string value, format, colStyle, altStyle, controlType, handler;
        long colIndex = 0;
        int useAsDef = 0;
        bool visible = true;
        // As the description holds them (z-tables and transposed tables).
        std::string widthText, filterValue, sortValue, header, headerStyle;
    };
    // How ReadTableColumns writes the header row: store and record-set
    // tables; z-tables (width as text, filter columns become query
    // parameters); attribute tables (every column shows, any sort value
    // sorts, no width); or no header row at all.
    enum class HeaderKind { Table, ZTable, Attributes, None };

    // The generators of the table, tree, menu and control kinds. BuildTable
    // builds store tables ("table") and record-set tables ("dbtable") and
    // hands "ztable" and "attrtable" on; a generator that finds no data
    // answers false with what it wrote so far.
    virtual bool BuildTable(const Row& row, const CNorqString& name, CNorqString& out);
    virtual bool BuildRpnTable(const Row& row, const CNorqString& name, CNorqString& out);
    virtual bool BuildDataServerValue(const Row& row, const CNorqString& name, CNorqString& out);
    virtual bool BuildTransposedTable(const Row& row, const CNorqString& name, CNorqString& out);
    virtual bool BuildComboBox(const Row& row, const CNorqString& name, CNorqString& out);
    virtual bool BuildCheckBox(const Row& row, const CNorqString& name, CNorqString& out);
    virtual bool BuildTree(const Row& row, const CNorqString& name, CNorqString& out);
    virtual bool BuildMenu(const Row& row, const CNorqString& name, CNorqString& out);
    virtual bool BuildSearchProfileTable(const Row& row, const CNorqString& name,
                                         CNorqString& out);
    // Adds the load scripts of the mask's search-profile forms to the page's
    // dialog element (appended to its onload handler, or as a new one);
    // false, with the text unchanged, when the dialog tag cannot take them.
    virtual bool InjectOnLoadScripts(CNorqString& text);

    // The process-wide search-profile builders, one per mask and profile id,
    // shared by all sessions and kept until the process ends (page builds,
    // submits and the search script functions run one at a time).
    virtual CQVSProfileXMLBuilder* FindProfileBuilder(const CNorqString& mask,
                                                      const CNorqString& profile);
    // The cached builder, else a new one made and registered.
    virtual CQVSProfileXMLBuilder* GetProfileBuilder(const CNorqString& mask,
                                                     const CNorqString& profile);
    virtual std::unique_ptr<CQVSProfileXMLBuilder> CreateProfileBuilder(
        const CNorqString& mask, const CNorqString& profile);
    // Takes the builder into the cache, replacing an entry (the replaced
    // builder stays alive, as callers may still hold it); false when a name
    // is empty or the builder null.
    virtual bool RegisterProfileBuilder(const CNorqString& mask, const CNorqString& profile,
                                        std::unique_ptr<CQVSProfileXMLBuilder> builder);
    // The cached builders of a mask in profile-id order.
    std::vector<CQVSProfileXMLBuilder*> GetProfileBuilders(const CNorqString& mask) const;
    // Hands the builder this transformer's session path and a copy of its
    // variable map (the copy lives with the builder, so it never points into
    // a transformer that is gone).
    void PrepareProfileBuilder(CQVSProfileXMLBuilder& builder) const;
    // The mask submit's part: every cached builder of this transformer's mask
    // is prepared and stores the submitted values; the number of builders.
    int SubmitProfileForms();

    // A stored "$name$" reference below the session: the "$" signs at both
    // ends are removed and the text becomes the store text at
    // <session>.<name>; false without a leading "$" or a stored value.
    bool ResolveSessionReference(CNorqString& text);
    // The description id of a table, tree or menu variable: its
    // DESCRIPTION_ID, or the store text at <session>.<name> when that is
    // "$name$" (false, with a line on the XML trace channel under
    // CATALOG.DEBUG, when nothing is stored there); without a description
    // its PROG_VAR.
    bool ReadTableDescriptionRef(const Row& fields, CNorqString& out);

    void SetKeepUnknown(bool on) { m_keepUnknown = on; }
    bool GetKeepUnknown() const { return m_keepUnknown; }
    const CNorqString& GetSessionPath() const { return m_sessionPath; }
    const CNorqString& GetMaskName() const { return m_maskName; }
    const CNorqString& GetGuiLanguage() const { return m_guiLanguage; }
    CDialogVariableMap* GetVariables() const { return m_variables; }
    const std::map<std::string, Row>& GetDeclarations() const { return m_declarations; }

    // The script elements of the text that the next pass expands (null:
    // none). A value placed inside one gets no GUI escaping; it is script
    // text (QVGui::EscapeScriptValue) and final. Generated markup and
    // names kept for a later pass are left as they are.
    void SetScriptSpans(const QVGui::CScriptSpans* spans) { m_scriptSpans = spans; }

    // Sealing of final values (see the head of this file).
    static void SealValue(CNorqString& value);
    static void OpenForPasses(CNorqString& text);
    static void ReleaseSealed(CNorqString& text);

protected:
    // Reads the column description of a table and appends its header row;
    // false when the description statement fails.
    bool ReadTableColumns(const CNorqString& descriptionId, const CNorqString& tableId,
                          std::vector<TableColumnDesc>& columns, CNorqString& out,
                          HeaderKind kind = HeaderKind::Table, CQVZTable* ztable = nullptr,
                          bool* filtered = nullptr);
    virtual bool BuildZTable(const Row& row, const CNorqString& name, CNorqString& out);
    virtual bool BuildAttributeTable(const Row& row, const CNorqString& name, CNorqString& out);
    // Appends one cell of a visible column in its control type's markup.
    void EmitTableCell(const TableColumnDesc& col, int c, long r, const CNorqString& tableId,
                       const CNorqString& key, const CNorqString& rowPath,
                       const CNorqString& rowStyle, bool alternate, CNorqString value,
                       CNorqString& out);
    // The items of one level of a store tree at `path` (an array numbered
    // from 1) and, through each item's TREEOBJ, the levels below it.
    void BuildStoreTreeItems(const CNorqString& treeId, const CNorqString& path, CNorqString& out,
                             int treeDepth, const CNorqString& tag, long levelBound, int depth,
                             const std::map<std::string, std::string>& itemAttributes);
    bool BuildDbTableRows(const Row& row, const CNorqString& tableId,
                          const std::vector<TableColumnDesc>& columns, CNorqString& text,
                          CNorqString& out);
    // A "dbtable" whose description cannot be read: the data-base table
    // builder expands it.
    bool BuildDbTableWithBuilder(const Row& row, const CNorqString& name, CNorqString& out);
    // The store path of a declared variable (store-backed kinds: "STOCK"
    // makes it absolute).
    CNorqString VariablePath(const Row& row, bool storeBacked) const;
    // Escapes a value for GUI XML, unless it goes into a script element.
    void EscapeValue(CNorqString& text) const;
    void InitDefaultDataValue(const std::string& context, const std::string& variable);

private:
    void StoreBacked(const Row& row, const std::string& kind, CNorqString& out);
    void TechValueOutput(const Row& row, CNorqString& out);
    void Translate(const CNorqString& name, CNorqString& out);

    bool m_keepUnknown;
    std::map<std::string, Row> m_declarations;
    CDialogVariableMap* m_variables;
    std::unique_ptr<CDialogVariableMap> m_ownVariables;
    CNorqString m_sessionPath;
    CNorqString m_maskName;
    std::unique_ptr<CDBRecSet> m_records;
    CNorqString m_guiLanguage;
    bool m_repairValues = false;
    const QVGui::CScriptSpans* m_scriptSpans = nullptr;
    // Of the placeholder being replaced: where it lies, and whether its
    // value is generated markup rather than a value.
    QVGui::ScriptContext m_scriptContext = QVGui::ScriptContext::None;
    bool m_markupValue = false;
    int m_replacing = 0;
};

// The page's variable map as the statement variables of a named statement.
std::map<std::string, std::string> ToStatementVariables(const CDialogVariableMap* variables);

// The application's transformer factory, the one way transformers are made:
// a new transformer for the four arguments, owned by the caller.
std::unique_ptr<CXMLDialogVarsTransformer> CreateDialogVarsTransformer(
    const CNorqString& sessionPath, CDialogVariableMap* variables, const CNorqString& maskName,
    bool keepUnknown);
