/*
 * Registers the address record and the two stacks with the archive and implements their storing,
 * popping and profile access. The address code reaches its texts through one table of eight field
 * pointers, so comparing, clearing, archiving and the profile all visit them in the same order.
 * The stacks keep their top at the back of the vector and pass the whole sequence to the archive
 * in one call.
 */
#include "foundation/small_classes.h"

#include "foundation/app_services.h"

namespace {

CArchiveObject* NewAdresse() {
    return new CAdresse;
}
CArchiveObject* NewStringStack() {
    return new CStringStack;
}
CArchiveObject* NewObStack() {
    return new CObStack;
}

// Known to every archive from start-up on.
struct RegisterSmallClasses {
    RegisterSmallClasses() {
        RegisterArchiveClass(CAdresse::Class);
        RegisterArchiveClass(CStringStack::Class);
        RegisterArchiveClass(CObStack::Class);
    }
} g_registerSmallClasses;

// What the profile answers for a missing "Name" entry.
constexpr char kMissing[] = "TRALALA";

} // namespace

const CArchiveClass CAdresse::Class = {"CAdresse", 1, NewAdresse};
const CArchiveClass CStringStack::Class = {"CStringStack", 1, NewStringStack};
const CArchiveClass CObStack::Class = {"CObStack", 1, NewObStack};

const char* const CAdresse::FieldNames[8] = {"Name", "Ansprechpartner", "Strasse", "PLZOrt",
                                             "Land", "Telefon",         "Telefax", "EMail"};

// The order must match FieldNames, since the profile code pairs the two by index. It is also the
// order in the archive, so swapping two entries would load existing archives into the wrong
// fields. The index is not checked and must be 0 to 7.
CNorqString* CAdresse::Field(int i) {
    CNorqString* fields[8] = {&m_Name, &m_Ansprechpartner, &m_Strasse, &m_PLZOrt,
                              &m_Land, &m_Telefon,         &m_Telefax, &m_EMail};
    return fields[i];
}

bool CAdresse::operator==(const CAdresse& other) const {
    for (int i = 0; i < 8; ++i)
        if (*Field(i) != *other.Field(i))
            return false;
    return true;
}

void CAdresse::Serialize(CArchive& ar) {
    for (int i = 0; i < 8; ++i) {
        if (ar.IsLoading())
            *Field(i) = ar.ReadString();
        else
            ar.WriteString(*Field(i));
    }
}

void CAdresse::Clear() {
    for (int i = 0; i < 8; ++i)
        Field(i)->clear();
}

void CAdresse::Set(const CNorqString& name, const CNorqString& contact, const CNorqString& street,
                   const CNorqString& postcodeTown, const CNorqString& country,
                   const CNorqString& phone, const CNorqString& fax, const CNorqString& email) {
    m_Name = name;
    m_Ansprechpartner = contact;
    m_Strasse = street;
    m_PLZOrt = postcodeTown;
    m_Land = country;
    m_Telefon = phone;
    m_Telefax = fax;
    m_EMail = email;
}

int CAdresse::LoadFromProfile(const CNorqString& section) {
    CAppServices* app = GetApp();
    // Comparing with a marker instead of the empty text lets an entry that is present but blank
    // still count as an address.
    if (app->GetProfileString(section, FieldNames[0], kMissing) == kMissing)
        return 0;
    for (int i = 0; i < 8; ++i)
        *Field(i) = app->GetProfileString(section, FieldNames[i], *Field(i));
    return 1;
}

bool CAdresse::SaveToProfile(const CNorqString& section) const {
    CAppServices* app = GetApp();
    bool ok = true;
    // The write stands before "&& ok", so one failed entry does not keep the later ones from being
    // written.
    for (int i = 0; i < 8; ++i)
        ok = app->WriteProfileString(section, FieldNames[i], *Field(i)) && ok;
    return ok;
}

void CStringStack::Serialize(CArchive& ar) {
    if (ar.IsLoading())
        ar.ReadStringArray(m_items);
    else
        ar.WriteStringArray(m_items);
}

CNorqString CStringStack::Pop() {
    if (m_items.empty())
        return CNorqString();
    CNorqString top = std::move(m_items.back());
    m_items.pop_back();
    return top;
}

void CObStack::Serialize(CArchive& ar) {
    if (ar.IsLoading()) {
        ar.ReadObjectList(m_items);
        return;
    }
    // The raw pointers are only borrowed for this call; m_items keeps the objects alive meanwhile.
    std::vector<const CArchiveObject*> objects;
    objects.reserve(m_items.size());
    for (const auto& o : m_items)
        objects.push_back(o.get());
    ar.WriteObjectList(objects);
}

std::shared_ptr<CArchiveObject> CObStack::Pop() {
    if (m_items.empty())
        return nullptr;
    // The move must come before pop_back, because back() refers into the vector.
    std::shared_ptr<CArchiveObject> top = std::move(m_items.back());
    m_items.pop_back();
    return top;
}
