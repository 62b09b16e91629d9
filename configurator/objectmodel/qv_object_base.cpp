// Path helpers, the common object base, the operator defaults and the model's seams.

#include "configurator/objectmodel/qv_object_base.h"

#include <cstring>

// Supplies the path helpers, the plain format and the default behaviour that the model's objects
// and operators fall back on. A text read goes through GetValue into a variant, which
// FormatVariant then turns into text, so a class that answers GetValue gets its text reads from
// it. Two file-level variables hold state for the whole process: the notification switch and the
// pointer to the installed services, which stays null until SetQVModelServices is called.
CFormatStd DefaultFormat;

CNorqString& CFormatStd::Format(CNorqString& out, const CVariant& value) {
    out = value.ToString();
    return out;
}

CNorqString& CFormatStd::FormatObject(CNorqString& out, IQVObject*) {
    out.clear();
    return out;
}

namespace {

bool s_observerNotification = false;
IQVModelServices* s_services = nullptr;

} // namespace

IQVModelServices* GetQVModelServices() {
    return s_services;
}

void SetQVModelServices(IQVModelServices* services) {
    s_services = services;
}

bool IsObserverNotification() {
    return s_observerNotification;
}

void SetObserverNotification(bool on) {
    s_observerNotification = on;
}

void SplitObjectPath(const char* path, CNorqString& head, CNorqString& rest) {
    const char* p = path ? path : "";
    const char* dot = std::strchr(p, '.');
    if (!dot) {
        head = p;
        rest.clear();
        return;
    }
    // The head takes the characters before the dot and the rest everything after it, later dots
    // included: "A.B.C" gives "A" and "B.C", and ".B" gives an empty head.
    head.assign(p, static_cast<size_t>(dot - p));
    rest = dot + 1;
}

// The limit of nine digits keeps the sum at 999999999 at most, so it cannot overflow. With a count
// of 12, "11" yields index 11, while "12" and "011" are refused; on refusal the index keeps its
// old value.
bool IsIndexWord(const CNorqString& head, size_t count, size_t& index) {
    // Canonical decimal only: "01", "+1" and " 1" are names.
    if (head.empty() || head.size() > 9 || (head.size() > 1 && head[0] == '0'))
        return false;
    size_t n = 0;
    for (char c : head) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + static_cast<size_t>(c - '0');
    }
    if (n >= count)
        return false;
    index = n;
    return true;
}

CVariant TypedNumber(int n, int tag) {
    CVariant v(n);
    v.SetType(tag);
    v.SetFlags(CVariant::FLAG_HAS_VALUE, true);
    return v;
}

bool IsNoFormat(IFormat* format) {
    return !format || format == &DefaultFormat;
}

// The default format is told apart by its address, so another CFormatStd object would be called
// like any real format.
CNorqString FormatVariant(const CVariant& value, IFormat* format) {
    if (IsNoFormat(format))
        return value.ToString();
    CNorqString out;
    format->Format(out, value);
    return out;
}

// The variant is emptied after the delete so that the caller is not left with a pointer to a
// destroyed object. Variants of other types stay as they are.
void DeleteObjectValue(CVariant& value) {
    if (value.GetType() == CVariant::TYPE_OBJECT) {
        delete value.GetObject();
        value = CVariant();
    }
}

// ---------------------------------------------------------------------------
// Common base

bool CQVObjectBase::GetValueAsString(const char* path, CNorqString& out, IQVContext* context,
                                     int) {
    return GetValueAsString(path, out, static_cast<IFormat*>(nullptr), context);
}

bool CQVObjectBase::GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                                     IQVContext* context) {
    // The text is cleared first, so a failed read leaves an empty text and not the caller's old
    // one.
    out.clear();
    if ((!path || !*path) && !format)
        return false;
    CVariant v;
    if (!GetValue(path, v, context))
        return false;
    out = FormatVariant(v, format);
    return true;
}

bool CQVObjectBase::ReadSelfOrType(const char* path, CVariant& out) {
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

// ---------------------------------------------------------------------------
// Operator defaults

bool IQVOperator::TransformInPlace(int, CVariant&, IQVContext*, IQVObject*) {
    return true;
}

bool IQVOperator::Transform(int, const CVariant&, CVariant&, IQVContext*, IQVObject*) {
    return true;
}

bool IQVOperator::EvaluateInPlace(CVariant&, IQVContext*) {
    return false;
}

bool IQVOperator::Evaluate(const CVariant& value, CVariant& out, IQVContext*, IQVObject*) {
    out = value;
    return true;
}
