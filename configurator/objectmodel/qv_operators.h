#pragma once
// Attribute operators, the object proxy and the process-wide path aliases.
//
// An attribute stores a raw value; its operator presents it: translated into the current or a
// requested language, dereferenced from elsewhere in the object tree, turned into the file a
// document name stands for, or converted between units (the unit-conversion operator lives with
// the unit servers). Operators are shared objects: attributes reference them and never delete a
// shared one. A proxy reads and writes through to a target it does not own.

#include "configurator/objectmodel/qv_objects.h"

class CPathFinder;
class IQVStringTable;
class QVTextReplacer;

// What a proxy answers beyond the object operations.
class IQVObjProxy {
public:
    virtual ~IQVObjProxy() = default;
    // The target; with deep, the end of a chain of proxies (null for a chain that comes back on
    // itself).
    virtual IQVObject* GetTarget(bool deep) = 0;
    virtual CNorqString GetPath() = 0;
};

// The object proxy (type 50).
class CObjProxy : public CQVObjectBase, public IQVObjProxy {
public:
    CObjProxy() = default;
    explicit CObjProxy(IQVObject* target, const CNorqString& path = CNorqString())
        : m_target(target), m_path(path) {}

    IQVObject* Clone() const override { return new CObjProxy(*this); }
    int GetTypeId() const override { return QVOBJ_PROXY; }
    using CQVObjectBase::GetValueAsString;
    bool GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                          IQVContext* context) override;
    bool GetValue(const char* path, CVariant& out, IQVContext* context) override;
    bool SetValue(const char* path, const CVariant& value, IQVContext* context) override;
    bool SetValueAsString(const char* path, const char* text, IQVContext* context) override;
    CVariant GetOwnValue() override;
    CVariant GetValueVariant(const char* path, IQVContext* context) override;
    bool GetValueList(const char* path, IFormat* format, std::vector<CNorqString>& list,
                      IQVContext* context) override;
    bool SetCondition(CConditionComplex* condition) override;
    CConditionComplex* GetCondition() override;
    IQVObject* GetProxyTarget() override { return m_target; }
    virtual bool SetTarget(IQVObject* target) {
        m_target = target;
        return true;
    }

    IQVObject* GetTarget(bool deep) override;
    CNorqString GetPath() override { return m_path; }

private:
    IQVObject* m_target = nullptr;
    CNorqString m_path;
};

// Answers an object for a name when a dereferenced context has none.
class IQVObjectSource {
public:
    virtual ~IQVObjectSource() = default;
    virtual IQVObject* GetObject(const CNorqString& name) = 0;
};

// The dereferencer (type 53): a value ".NAME" or "HEAD.PATH" reads PATH of the context's
// object HEAD (an empty head means "CONTAINER").
class COpDereferencer : public IQVOperator {
public:
    IQVObject* Clone() const override { return new COpDereferencer(*this); }
    int GetTypeId() const override { return QVOBJ_DEREFERENCER; }
    using IQVOperator::GetValueAsString;
    bool GetValueAsString(const char*, CNorqString& out, IFormat*, IQVContext*) override {
        out.clear();
        return false;
    }
    bool GetValue(const char*, CVariant&, IQVContext*) override { return false; }
    CVariant GetOwnValue() override { return CVariant(QVOBJ_DEREFERENCER); }
    CVariant GetValueVariant(const char*, IQVContext*) override { return CVariant(""); }
    bool Evaluate(const CVariant& value, CVariant& out, IQVContext* context,
                  IQVObject* attribute) override;
    bool EvaluateInPlace(CVariant& value, IQVContext* context) override;

    void SetFallbackSource(IQVObjectSource* source) { m_fallback = source; }

private:
    IQVObjectSource* m_fallback = nullptr;
};

// The translator (type 51): texts through a string table (not owned).
class COpTranslator : public IQVOperator {
public:
    COpTranslator() = default;
    // A copy shares the string table; its identifier is empty and its key option off.
    COpTranslator(const COpTranslator& other);

    IQVObject* Clone() const override { return new COpTranslator(*this); }
    int GetTypeId() const override { return QVOBJ_TRANSLATOR; }
    using IQVOperator::GetValueAsString;
    bool GetValueAsString(const char*, CNorqString& out, IFormat*, IQVContext*) override {
        out.clear();
        return false;
    }
    bool GetValue(const char* path, CVariant& out, IQVContext* context) override;
    bool SetValue(const char* path, const CVariant& value, IQVContext* context) override;
    bool SetValueAsString(const char* path, const char* text, IQVContext* context) override;
    CVariant GetOwnValue() override { return CVariant(m_id); }
    bool TransformInPlace(int mode, CVariant& value, IQVContext* context,
                          IQVObject* attribute) override;
    bool Transform(int mode, const CVariant& value, CVariant& out, IQVContext* context,
                   IQVObject* attribute) override;
    bool EvaluateInPlace(CVariant& value, IQVContext* context) override;
    bool Evaluate(const CVariant& value, CVariant& out, IQVContext* context,
                  IQVObject* attribute) override;

    // Into the table's current language (true without a table); the answer says whether a
    // translation was found. With escape the result is escaped for GUI markup.
    bool TranslateText(CNorqString& text, bool escape);
    // Into a language (the current one for an empty language).
    bool TranslateTextTo(CNorqString& text, const CNorqString& language, bool escape);
    bool SetLanguage(const CNorqString& language);
    CNorqString GetLanguage() const;

    IQVStringTable* GetStringTable() const { return m_table; }
    void SetStringTable(IQVStringTable* table) { m_table = table; }
    bool GetKeyOption() const { return m_keyOption; }
    void SetKeyOption(bool on) { m_keyOption = on; }

protected:
    // The key of a text: with the key option and a name in the context's user data, name +
    // "___" + text.
    CNorqString KeyOf(const CNorqString& text, IQVContext* context, bool withName) const;
    // The text translated into the context's language (the current one without a context).
    CNorqString TranslateIn(const CNorqString& text, IQVContext* context);

    IQVStringTable* m_table = nullptr;
    CNorqString m_id;
    bool m_keyOption = false;
};

// The text replacer (type 70): optional translation, then the replacer's placeholders, then
// GUI escaping. The replacer is owned.
class COpTextReplacer : public COpTranslator {
public:
    COpTextReplacer() = default;
    // Shares the string table and takes over the replacer pointer and the switch; only the
    // source keeps owning the replacer.
    COpTextReplacer(const COpTextReplacer& other);
    ~COpTextReplacer() override;

    IQVObject* Clone() const override { return new COpTextReplacer(*this); }
    int GetTypeId() const override { return QVOBJ_TEXTREPLACER; }
    bool SetValue(const char* path, const CVariant& value, IQVContext* context) override;
    bool TransformInPlace(int mode, CVariant& value, IQVContext* context,
                          IQVObject* attribute) override;
    bool Transform(int mode, const CVariant& value, CVariant& out, IQVContext* context,
                   IQVObject* attribute) override;
    bool EvaluateInPlace(CVariant& value, IQVContext* context) override;
    bool Evaluate(const CVariant& value, CVariant& out, IQVContext* context,
                  IQVObject* attribute) override;

    // Takes a replacer (owned from now on).
    void SetReplacer(QVTextReplacer* replacer);
    void SetTranslate(bool on) { m_translate = on; }

private:
    void Present(CNorqString& text, IQVContext* context, bool replace, IQVObject* attribute);

    QVTextReplacer* m_replacer = nullptr;
    bool m_ownsReplacer = false;
    bool m_translate = false;
};

// The file reference (type 52): the file a document name stands for, in the folder that the
// class attribute's "VALUE" names. Nothing it points at is owned.
class COpFSReference : public IQVOperator {
public:
    IQVObject* Clone() const override { return new COpFSReference(*this); }
    int GetTypeId() const override { return QVOBJ_FSREFERENCE; }
    using IQVOperator::GetValueAsString;
    bool GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                          IQVContext* context) override;
    bool GetValue(const char* path, CVariant& out, IQVContext* context) override;
    bool SetValue(const char* path, const CVariant& value, IQVContext* context) override;
    bool SetValueAsString(const char* path, const char* text, IQVContext* context) override;
    bool GetValueList(const char* path, IFormat* format, std::vector<CNorqString>& list,
                      IQVContext* context) override;
    bool Evaluate(const CVariant& value, CVariant& out, IQVContext* context,
                  IQVObject* attribute) override;
    bool EvaluateInPlace(CVariant& value, IQVContext* context) override;

    IQVObject* GetClassAttribute() const { return m_classAttribute; }
    void SetClassAttribute(IQVObject* attribute) { m_classAttribute = attribute; }
    COpTranslator* GetNameTranslator() const { return m_translator; }
    void SetNameTranslator(COpTranslator* translator) { m_translator = translator; }
    void SetPathFinder(CPathFinder* finder) { m_pathFinder = finder; }
    const std::vector<CNorqString>* GetExtensionList() const { return m_extensions; }
    void SetExtensionList(std::vector<CNorqString>* list) { m_extensions = list; }
    int GetSearchMode() const { return m_searchMode; }
    void SetSearchMode(int mode) { m_searchMode = mode; }
    bool IsAliasEnabled() const { return m_aliasEnabled; }
    void SetAliasEnabled(bool on) { m_aliasEnabled = on; }
    // The class attribute's "PATH.RAW" text, as storage XML writes it.
    CNorqString GetPathText();

private:
    // Steps 3 to 7 of the evaluation on a (translated) file name.
    bool ResolvePath(CVariant& out, IQVContext* context);

    IQVObject* m_classAttribute = nullptr;
    COpTranslator* m_translator = nullptr;
    CPathFinder* m_pathFinder = nullptr;
    std::vector<CNorqString>* m_extensions = nullptr;
    int m_searchMode = 1;
    bool m_aliasEnabled = true;
};

// Registers a directory alias: paths below the directory are written as paths below the alias.
// False when either text is empty.
bool RegisterPathAlias(const CNorqString& alias, const CNorqString& directory);
// Replaces the longest registered directory that the path begins with by its alias (prefixes
// compared without case, "\" and "/" alike); the alias, "/" separators and the rest of the path
// in its own case. False, and the path unchanged, when no directory matches.
bool ApplyPathAlias(CNorqString& path);
