// Type codes: the order text of a configured product. The object's TYPECODE template is
// filled with the texts of the values the user selected; child-node attributes insert the
// codes of their child objects between the first child's separators.
//
// Two placeholder forms exist. In the fragment form ("{{" ... "}}") each fragment holds one
// attribute reference "($NAME$)" and is dropped whole when the attribute yields nothing; in
// the reference form the references themselves are the placeholders. Inserted texts are not
// scanned again, so a value that happens to hold a delimiter stays as it is.

#include "configurator/data/cfg_data.h"
#include "configurator/data/cfg_object.h"
#include "configurator/objectmodel/qv_range.h"
#include "database/qv_format.h"
#include "foundation/app_services.h"
#include "foundation/debug_trace.h"
#include "foundation/text_replacer.h"

#include <cstdlib>
#include <memory>

namespace {

CNorqString TextOf(IQVObject* object, const char* path, IFormat* format = nullptr) {
    CNorqString out;
    object->GetValueAsString(path, out, format, nullptr);
    return out;
}

CNorqString ReferenceTo(const CNorqString& name) {
    return "($" + name + "$)";
}

bool IsMultiSelect(const CVariant& value) {
    auto* attribute = dynamic_cast<CQVAttribute*>(value.GetObject());
    return attribute && attribute->IsMultiValued();
}

bool IsCheckedAndShown(const CVariant& element) {
    return element.HasFlags(CVariant::FLAG_CHECKED) && !element.HasFlags(CVariant::FLAG_HIDDEN);
}

// Nesting of child type codes on this thread: a tree deeper than the configured limit ends
// with one log line instead of running the stack out.
thread_local int t_typeCodeDepth = 0;

class DepthGuard {
public:
    DepthGuard() { ++t_typeCodeDepth; }
    ~DepthGuard() { --t_typeCodeDepth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

} // namespace

// Fills one type-code template of an object and data pair: its callback looks each placeholder
// up in the pair. Lives for one build.
class CTypeCodeReplacer : public QVTextReplacer {
public:
    CTypeCodeReplacer(CCFGObject* object, CCFGData* data, bool fragments)
        : QVTextReplacer(fragments ? "{{" : "($", fragments ? "}}" : "$)"), m_object(object),
          m_data(data), m_fragments(fragments) {
        SetRescan(false);
    }

    // Replaces any previous format; an empty text means none.
    void SetFormat(const CNorqString& text) {
        m_format.reset(text.empty() ? nullptr : new CFormatString(text));
    }
    void SetFilter(const CNorqString& filter) { m_filter = filter; }

    // Always true: a placeholder that yields nothing is removed.
    bool GetReplacement(const CNorqString& key, CNorqString& out, void* context) override;

private:
    void ChildCodes(const CNorqString& key, const CNorqString& name, CNorqString& out);

    CCFGObject* m_object;
    CCFGData* m_data;
    bool m_fragments;
    std::unique_ptr<CFormatString> m_format;
    CNorqString m_filter;
};

namespace {

// Steps shared by templates of objects and of values: line breaks, then the placeholders.
CNorqString FillTemplate(CCFGObject* object, CCFGData* data, CNorqString text,
                         const CNorqString& formatText, const CNorqString& filter) {
    text.ReplaceAll("<BR>", "\n");
    text.ReplaceAll("<br>", "\n");
    CTypeCodeReplacer replacer(object, data, text.Find("{{") >= 0);
    replacer.SetFormat(formatText);
    replacer.SetFilter(filter);
    replacer.Replace(text, nullptr);
    return text;
}

} // namespace

bool CTypeCodeReplacer::GetReplacement(const CNorqString& key, CNorqString& out, void*) {
    out.clear();
    CNorqString name = key;
    if (m_fragments) {
        // The fragment's attribute reference; a fragment without one yields nothing.
        const size_t open = key.find("($");
        const size_t close = open == std::string::npos ? open : key.find("$)", open + 2);
        if (close == std::string::npos)
            return true;
        name = key.substr(open + 2, close - open - 2);
    }
    const char* path = name.c_str();
    if (m_object->IsAttributeDisabled(path) || m_object->IsTypeCodeExcluded(path))
        return true;
    if (m_data->IsChildNodeAttribute(path)) {
        ChildCodes(key, name, out);
        return true;
    }
    CVariant value;
    m_data->GetValue(path, value, nullptr);
    if (m_object->GetControlType(path) == "CHECK" && !IsMultiSelect(value)) {
        // A single check box counts only when checked.
        IQVObject* o = value.GetObject();
        if (o ? !o->HasFlags(CVariant::FLAG_CHECKED) : !value.HasFlags(CVariant::FLAG_CHECKED))
            return true;
    } else if (!m_data->HasValue(path)) {
        return true;
    }
    CNorqString code;
    m_data->GetTypeCodeValue(m_object, path, code, m_format.get(), m_filter);
    if (m_fragments) {
        out = key;
        out.ReplaceAll(ReferenceTo(name).c_str(), code.c_str());
    } else {
        out = code;
    }
    return true;
}

void CTypeCodeReplacer::ChildCodes(const CNorqString& key, const CNorqString& name,
                                   CNorqString& out) {
    CQVRange* objects = m_object->GetAttributeRange(name.c_str());
    CQVRange* data = m_data->GetAttributeRange(name.c_str());
    if (!objects || !data || objects->GetSize() == 0)
        return;
    CNorqString sister;
    if (IQVObject* first = objects->At(0).GetObject()) {
        out = TextOf(first, "SEPARATOR_PARENT");
        sister = TextOf(first, "SEPARATOR_SISTER");
    }
    for (int i = 0; i < objects->GetSize() && i < data->GetSize(); ++i) {
        auto* childObject = dynamic_cast<CCFGObject*>(objects->At(i).GetObject());
        auto* childData = dynamic_cast<CCFGData*>(data->At(i).GetObject());
        if (!childObject || !childData)
            continue;
        const CNorqString code =
            m_format ? childObject->BuildTypeCode(childData, m_format->GetPattern(), m_filter)
                     : childObject->UpdateTypeCode(childData);
        if (code.empty())
            continue;
        // Each child's code goes into its own copy of the key, so no later replacement reaches
        // it or the separators.
        CNorqString piece = key;
        if (m_fragments)
            piece.ReplaceAll(ReferenceTo(name).c_str(), code.c_str());
        else
            piece = code;
        out += piece + sister;
    }
    while (!sister.empty() && out.size() >= sister.size() &&
           out.compare(out.size() - sister.size(), sister.size(), sister) == 0)
        out.erase(out.size() - sister.size());
}

CNorqString CCFGObject::BuildTypeCode(CCFGData* data, const CNorqString& formatText,
                                      const CNorqString& filter) {
    CVariant initialised;
    if (!data || !data->GetValue("BISINIT", initialised, nullptr) || !initialised.ToBool())
        return CNorqString();
    DepthGuard depth;
    if (!CfgDepthAllowed(t_typeCodeDepth, "the type code of child objects"))
        return CNorqString();
    CNorqString text = TextOf(this, "TYPECODE.TRANS");
    if (text.empty()) {
        if (GetApp()->GetDebugFlag())
            DebugTrace(GetTraceChannels(), 1, "CFG",
                       "#Warning - CFG | 'CCFGObject::BuildTypeCode': TypeCode-Template for "
                       "CFG-Object (%s) is empty\n",
                       GetID().c_str());
        return CNorqString();
    }
    // A template that is a text number is a key of the application's translations.
    if (atoi(text.c_str()) >= 1) {
        CNorqString translated;
        GetApp()->Translate(translated, text, 0);
        text = translated;
    }
    return FillTemplate(this, data, text, formatText, filter);
}

CNorqString CCFGObject::UpdateTypeCode(CCFGData* data) {
    const CNorqString code = BuildTypeCode(data, CNorqString(), CNorqString());
    AddChild("XTYPECODE", CVariant(code));
    return code;
}

bool CCFGData::GetTypeCodeValue(CCFGObject* object, const char* path, CNorqString& out,
                                IFormat* format, const CNorqString& filter) {
    CVariant value;
    if (!GetValue(path, value, nullptr))
        return false;
    IQVObject* o = value.GetObject();
    auto* range = o ? dynamic_cast<CQVRange*>(o->GetRange()) : nullptr;
    if (range) {
        if (o->HasFlags(QVATTR_MULTIVALUED)) {
            for (int i = 0; i < range->GetSize(); ++i)
                if (IsCheckedAndShown(range->At(i)))
                    AppendValueTypeCode(object, path, range->At(i), out, format, filter);
            return true;
        }
        if (range->GetSize() == 1 && !(range->GetSetFlags() & QVSET_INTERVAL) &&
            IsCheckedAndShown(range->At(0)))
            return AppendValueTypeCode(object, path, range->At(0), out, format, filter);
    }
    return AppendValueTypeCode(object, path, value, out, format, filter);
}

bool CCFGData::AppendValueTypeCode(CCFGObject* object, const char* path, const CVariant& value,
                                   CNorqString& out, IFormat* format, const CNorqString& filter) {
    const bool inFilter = filter.empty() || CNorqString(path ? path : "").Find(filter.c_str()) >= 0;
    const bool edit = object && object->GetControlType(path) == "EDIT";
    IQVObject* o = value.GetObject();
    if (!o) {
        if (format && inFilter && (value.GetType() == CVariant::TYPE_DOUBLE || edit)) {
            CNorqString text;
            out += format->Format(text, value);
        } else {
            out += value.ToString();
        }
        return true;
    }
    if (IQVObject* info = o->GetExtraInfo()) {
        // The value's own template, filled from this node.
        CNorqString text = TextOf(info, "TYPECODE.TRANS");
        if (text.Find("($") >= 0) {
            auto* pattern = dynamic_cast<CFormatString*>(format);
            text = FillTemplate(object, this, text, pattern ? pattern->GetPattern() : CNorqString(),
                                pattern ? filter : CNorqString());
        }
        out += text;
        return true;
    }
    auto* attribute = dynamic_cast<CQVAttribute*>(o);
    const bool formatted =
        format && inFilter &&
        (o->GetTypeId() == QVOBJ_TECHVALUE || edit ||
         (attribute && attribute->GetRawValue().GetType() == CVariant::TYPE_DOUBLE));
    out += TextOf(o, "VALUE", formatted ? format : nullptr);
    return true;
}
