#pragma once
// The language string table as the object model's translators use it; the database's string
// tables implement it.

#include "foundation/norq_string.h"

#include <map>
#include <string>

using CStringOverrideMap = std::map<std::string, std::string>;

class IQVStringTable {
public:
    virtual ~IQVStringTable() = default;
    virtual CNorqString GetTableName() const = 0;
    // The texts with their placeholders (and, failing those, the whole text)
    // translated; override entries win over the table.
    virtual CNorqString Translate(const CNorqString& text, const CStringOverrideMap* overrides,
                                  const CNorqString& language) = 0;
    virtual CNorqString Translate(const CNorqString& text, const CStringOverrideMap* overrides) = 0;
    // In place; the number of placeholders replaced, or, when only the whole
    // text was looked up, whether it was found.
    virtual int TranslateInPlace(CNorqString& text, const CStringOverrideMap* overrides,
                                 const CNorqString& language) = 0;
    // In the current language, the whole text falling back to "EN" and "DE";
    // 1 when only the whole text was looked up.
    virtual int TranslateInPlace(CNorqString& text, const CStringOverrideMap* overrides) = 0;
    virtual bool ResolveLanguage(CNorqString& language) = 0;
    virtual bool SetFallbackLanguage(const CNorqString& language) = 0;
    virtual CNorqString GetLanguage() const = 0;
    // Switches the current language.
    virtual void SetLanguage(const CNorqString& language) = 0;
    virtual bool HasLanguage(const CNorqString& language) const = 0;
};

