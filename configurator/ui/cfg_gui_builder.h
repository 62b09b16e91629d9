// The base of the configurator's table builders: a configuration's current
// object becomes one row per entry of its SEQUENCE (attribute rows and
// child-node rows), each row a list of cells. The XML builder (registered
// as the "CFGTABLE" builder extension) and the JSON builder derive from it.
#pragma once

#include "foundation/norq_string.h"
#include "gui/tables/builder_extension.h"

class CCFGData;
class CCFGObject;
class CQVConfiguration;

// Stores a posted control text at a data path of the data node, as the
// mask submit and the configuration script class's submit do. A path that
// names an attribute (or its VALUE) whose range is one interval (the bounds
// an EDIT row's MIN_VALUE and MAX_VALUE give) takes only a text whose value
// lies inside it; any other text is refused with a log line that names the
// attribute and the text, and the attribute keeps its value (an empty text
// clears it as before). False when refused or when the node refuses the
// path.
bool StorePostedValue(CCFGData& data, const CNorqString& path, const CNorqString& text);

// The operations every configurator builder offers. Text goes to `out` by
// appending.
class ICFGGuiBuilder {
public:
    virtual ~ICFGGuiBuilder() = default;
    // The rows of the object's SEQUENCE in order: the number of rows built,
    // -1 for a null object or data node.
    virtual int BuildObjectRows(CCFGObject* object, CCFGData* data, CNorqString& out) = 0;
    // BuildObjectRows on the configuration's current pair; -1 without one.
    virtual int BuildConfiguration(CQVConfiguration* configuration, CNorqString& out) = 0;
    virtual bool BuildRow(const CNorqString& row, CCFGObject* object, CCFGData* data,
                          CNorqString& out) = 0;
    virtual bool IsIndexInRange(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                long index) = 0;
    // Whether a child-node row may get another instance, copy one or lose one
    // (the action buttons); the last argument is not used.
    virtual bool CanAddChild(const CNorqString& row, CCFGObject* object, CCFGData* data,
                             long unused) = 0;
    virtual bool CanCopyChild(const CNorqString& row, CCFGObject* object, CCFGData* data,
                              long unused) = 0;
    virtual bool CanDeleteChild(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                long unused) = 0;
    // [prefix_]configuration_first_second[_suffix], the parts as they are.
    virtual CNorqString& MakeControlId(CNorqString& out, const CNorqString& first,
                                       const CNorqString& second, const CNorqString& suffix,
                                       const CNorqString& prefix) = 0;
    // The session's configuration of the ident, built on first use; null
    // when the catalogue has no such product.
    virtual CQVConfiguration* GetConfiguration(const CNorqString& ident) = 0;
    // The text shown when a configuration has nothing to show.
    virtual CNorqString GetDefaultInfo() = 0;
};

class CCFGGuiBuilder : public IXMLBuilderExtension, public ICFGGuiBuilder {
public:
    CCFGGuiBuilder() = default;
    ~CCFGGuiBuilder() override = default;

    // The base expands and submits nothing.
    bool OnTag(const std::vector<std::string>& fields, const CNorqString& placeholder,
               CNorqString& output, void* extra) override;
    bool Submit(const CBuilderSubmitRequest& request) override;
    // Binds the builder to the session of a page expansion: its path, the
    // page's variables (passed on to the scripts the builder runs) and the
    // session's GUI language. Always true.
    bool Init(const CNorqString& sessionPath, const CNorqString& maskName,
              CDialogVariableMap* variables) override;

    int BuildObjectRows(CCFGObject* object, CCFGData* data, CNorqString& out) override;
    int BuildConfiguration(CQVConfiguration* configuration, CNorqString& out) override;
    bool BuildRow(const CNorqString& row, CCFGObject* object, CCFGData* data,
                  CNorqString& out) override;
    bool IsIndexInRange(const CNorqString& row, CCFGObject* object, CCFGData* data,
                        long index) override;
    bool CanAddChild(const CNorqString& row, CCFGObject* object, CCFGData* data,
                     long unused) override;
    bool CanCopyChild(const CNorqString& row, CCFGObject* object, CCFGData* data,
                      long unused) override;
    bool CanDeleteChild(const CNorqString& row, CCFGObject* object, CCFGData* data,
                        long unused) override;
    CNorqString& MakeControlId(CNorqString& out, const CNorqString& first,
                               const CNorqString& second, const CNorqString& suffix,
                               const CNorqString& prefix) override;
    CQVConfiguration* GetConfiguration(const CNorqString& ident) override;
    CNorqString GetDefaultInfo() override;

    const CNorqString& SessionPath() const { return m_sessionPath; }
    CDialogVariableMap* Context() const { return m_context; }
    const CNorqString& ConfigurationIdent() const { return m_configuration; }
    void SetConfigurationIdent(const CNorqString& ident) { m_configuration = ident; }
    const CNorqString& GuiLanguage() const { return m_guiLanguage; }

    // The run-wide key through which choice controls read a value's shown
    // text: "VALUE", or "RAW" (untranslated identifiers) when the catalogue
    // is configured for debugging. Also switches the label cells to raw row
    // names.
    static const CNorqString& DisplayValueKey();
    static bool TranslateCaptions();
    static void SetDebugDisplay(bool on);
    // Images written without their leading "/" (CATALOG.NOLEADINGDELIMINALIAS).
    static bool NoLeadingDelimiter();
    static void SetNoLeadingDelimiter(bool on);
    // "/QVImage/" + name, or "QVImage/" + name without the leading "/".
    static CNorqString ImagePath(const char* name);
    // Whether the completion image (Complete.gif) resolves through the
    // alias table to a file: decided by the first call of the run (the first
    // expanded configurator table), false until then.
    static bool CompletionImageAvailable();
    static void DecideCompletionImage();
    // Forgets the decision (the next DecideCompletionImage decides again).
    static void ResetCompletionImage();

protected:
    // The bound of a child-node row (CARD_MIN or CARD_MAX) as an integer,
    // `missing` when the object has none.
    static long CardBound(CCFGObject* object, const CNorqString& row, const char* key,
                          long missing);
    static long InstanceCount(CCFGData* data, const CNorqString& row);

    CNorqString m_sessionPath;
    CDialogVariableMap* m_context = nullptr;
    CNorqString m_configuration;
    CNorqString m_guiLanguage;
    CNorqString m_nextActiveRow;
    // False while the ACTIONS cell writes its group of buttons: a button
    // whose check fails then writes nothing instead of an empty cell.
    bool m_singleActionCells = true;
};
