#pragma once
// The value-format interface that object reads take, and the plain format.
//
// Formats themselves (patterns, bounded formats, the format server) live with the units and
// formats layer; the object model only hands them on. DefaultFormat is the one shared "no
// particular format" object: attributes read it as "use your own format".

#include "foundation/norq_string.h"
#include "foundation/variant_value.h"

class IQVObject;

class IFormat {
public:
    virtual ~IFormat() = default;
    // out := the text of the variant; returns out.
    virtual CNorqString& Format(CNorqString& out, const CVariant& value) = 0;
    // out := the text of the object; returns out.
    virtual CNorqString& FormatObject(CNorqString& out, IQVObject* object) = 0;
};

// The variant's own text; objects give the empty text.
class CFormatStd : public IFormat {
public:
    CNorqString& Format(CNorqString& out, const CVariant& value) override;
    CNorqString& FormatObject(CNorqString& out, IQVObject* object) override;
};

// The one shared "no particular format" object.
extern CFormatStd DefaultFormat;
