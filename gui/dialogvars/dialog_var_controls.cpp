// Catalogue values and search-profile forms of the dialog-variables
// transformer, the process-wide cache of search-profile builders and the
// page's load scripts of those forms.
#include "configurator/data/data_server.h"
#include "configurator/data/search_profile_builder.h"
#include "database/data_server.h"
#include "foundation/gui_escape.h"
#include "foundation/key_path.h"
#include "foundation/store.h"
#include "gui/common/declaration_columns.h"
#include "gui/dialogvars/dialog_vars_transformer.h"
#include "server/storage_submit.h"

#include <cctype>
#include <cstdlib>

namespace {

// One cached builder and the variables it was last handed: the builder
// keeps a pointer to them, so they live as long as it does.
struct CachedProfileBuilder {
    std::unique_ptr<CQVSProfileXMLBuilder> builder;
    ISProfileXMLBuilder::Variables variables;
};

// Owns the builders of the whole process. Each entry sits behind its own pointer, so its address
// and that of its variables stay the same when the maps grow or the entry moves to the replaced
// list.
struct ProfileBuilderCache {
    // mask -> profile id -> builder
    std::map<std::string, std::map<std::string, std::unique_ptr<CachedProfileBuilder>>> masks;
    // Builders replaced by a later registration: kept, as a caller of the
    // running request may still hold one.
    std::vector<std::unique_ptr<CachedProfileBuilder>> replaced;
};

ProfileBuilderCache& Cache() {
    static ProfileBuilderCache cache;
    return cache;
}

// Finds the entry by the builder's address, among the current builders and then the replaced ones,
// so that a builder still held after its replacement also gets its variables. Null means the
// builder is not from the cache.
CachedProfileBuilder* FindCached(const CQVSProfileXMLBuilder* builder) {
    for (auto& [mask, profiles] : Cache().masks)
        for (auto& [profile, cached] : profiles)
            if (cached->builder.get() == builder)
                return cached.get();
    for (auto& cached : Cache().replaced)
        if (cached->builder.get() == builder)
            return cached.get();
    return nullptr;
}

CDataServer* DataServer() {
    return GetCatalogDataServer();
}

// The mask submit (below this library): a transformer for the submitted
// mask with the request's parameters as its variables hands them to the
// mask's search-profile builders.
void SubmitProfileFormsOfMask(const CNorqString& sessionPath, const CNorqString& mask,
                              const std::map<CNorqString, CNorqString>& parameters) {
    // The transformer gets a pointer to this local map, so the map must be declared before it and
    // live until the submit is done.
    CDialogVariableMap variables(parameters.begin(), parameters.end());
    if (auto transformer = CreateDialogVarsTransformer(sessionPath, &variables, mask, true))
        transformer->SubmitProfileForms();
}

} // namespace

// Searches with find, so a miss adds no empty entry to the cache. The cache keeps ownership of the
// builder returned.
CQVSProfileXMLBuilder* CXMLDialogVarsTransformer::FindProfileBuilder(const CNorqString& mask,
                                                                     const CNorqString& profile) {
    const auto& masks = Cache().masks;
    auto m = masks.find(mask);
    if (m == masks.end())
        return nullptr;
    auto p = m->second.find(profile);
    return p == m->second.end() ? nullptr : p->second->builder.get();
}

// Returns the cached builder or makes and registers one. With an empty mask or profile the
// registration fails, the new builder is deleted and the result is null.
CQVSProfileXMLBuilder* CXMLDialogVarsTransformer::GetProfileBuilder(const CNorqString& mask,
                                                                    const CNorqString& profile) {
    if (CQVSProfileXMLBuilder* found = FindProfileBuilder(mask, profile))
        return found;
    std::unique_ptr<CQVSProfileXMLBuilder> made = CreateProfileBuilder(mask, profile);
    // The plain pointer is taken before the move, which leaves the unique_ptr empty.
    CQVSProfileXMLBuilder* builder = made.get();
    if (!RegisterProfileBuilder(mask, profile, std::move(made)))
        return nullptr;
    return builder;
}

std::unique_ptr<CQVSProfileXMLBuilder> CXMLDialogVarsTransformer::CreateProfileBuilder(
    const CNorqString& mask, const CNorqString& profile) {
    return std::make_unique<CQVSProfileXMLBuilder>(mask, profile);
}

// Takes ownership of the builder and makes it the current one for this mask and profile. On false
// nothing is stored and the builder is deleted with the argument.
bool CXMLDialogVarsTransformer::RegisterProfileBuilder(
    const CNorqString& mask, const CNorqString& profile,
    std::unique_ptr<CQVSProfileXMLBuilder> builder) {
    if (mask.empty() || profile.empty() || !builder)
        return false;
    // Set again on each registration, with the same function, so the submit hook is in place as
    // soon as there is a builder to submit to.
    SetProfileFormsSubmitHook(&SubmitProfileFormsOfMask);
    auto& slot = Cache().masks[mask][profile];
    // The same builder may be registered twice. Without the release two owners would delete it,
    // and going on would move the live entry to the replaced list.
    if (slot && slot->builder.get() == builder.get()) {
        (void)builder.release(); // the entry already owns it
        return true;
    }
    if (slot)
        Cache().replaced.push_back(std::move(slot));
    slot = std::make_unique<CachedProfileBuilder>();
    slot->builder = std::move(builder);
    return true;
}

// Lists the builders in the order of their profile ids, as the map sorts them. Replaced builders
// are left out.
std::vector<CQVSProfileXMLBuilder*> CXMLDialogVarsTransformer::GetProfileBuilders(
    const CNorqString& mask) const {
    std::vector<CQVSProfileXMLBuilder*> out;
    const auto& masks = Cache().masks;
    if (auto m = masks.find(mask); m != masks.end())
        for (const auto& [profile, cached] : m->second)
            out.push_back(cached->builder.get());
    return out;
}

// Points a builder at this request's session and variables. Cached builders outlive a request, so
// this must come before each use, or the builder would still work with the session of the last
// one.
void CXMLDialogVarsTransformer::PrepareProfileBuilder(CQVSProfileXMLBuilder& builder) const {
    builder.SetBasePath(m_sessionPath);
    CachedProfileBuilder* cached = FindCached(&builder);
    if (!cached) {
        // Not from the cache: the caller owns it and its variables.
        builder.SetVariables(nullptr);
        return;
    }
    // The copy overwrites the previous variables in place, inside the entry. The builder's pointer
    // therefore stays valid after this transformer and its variables are gone.
    cached->variables = ToStatementVariables(m_variables);
    builder.SetVariables(&cached->variables);
}

// Gives the number of builders that stored their values; it is 0 when no builder is registered for
// the mask.
int CXMLDialogVarsTransformer::SubmitProfileForms() {
    int count = 0;
    for (CQVSProfileXMLBuilder* builder : GetProfileBuilders(m_maskName)) {
        PrepareProfileBuilder(*builder);
        builder->StoreSubmittedValues();
        ++count;
    }
    return count;
}

// Reads one value of a catalogue object: the context field names the object, the variable field
// the value in it. Without a server or object the result is false and out is empty.
bool CXMLDialogVarsTransformer::BuildDataServerValue(const Row& row, const CNorqString&,
                                                     CNorqString& out) {
    out.clear();
    const CDeclarationColumns& columns = GetDeclarationColumns();
    IQVPDataServer* server = DataServer();
    CQVContainer* object =
        server ? server->GetObject(DeclarationField(row, columns.progContext)) : nullptr;
    if (!object)
        return false;
    object->GetValueAsString(DeclarationField(row, columns.progVar).c_str(), out,
                             static_cast<IFormat*>(nullptr), static_cast<IQVContext*>(nullptr));
    // A catalogue value means text in the markup.
    EscapeValue(out);
    return true;
}

// Builds the form of one search profile. The description field is a store path below the session
// that holds the class; the variable field names the profile, by id or by number.
bool CXMLDialogVarsTransformer::BuildSearchProfileTable(const Row& row, const CNorqString&,
                                                        CNorqString& out) {
    out.clear();
    const CDeclarationColumns& columns = GetDeclarationColumns();
    const std::string& variable = DeclarationField(row, columns.progVar);
    CNorqString classIdent;
    if (variable.empty() ||
        !GetGlobalStore().GetString(
            JoinStoragePath(m_sessionPath, DeclarationField(row, columns.descriptionId)).c_str(),
            classIdent))
        return false;
    CNorqString profile = variable;
    // A first digit marks a number to be looked up for the class: "12" asks the server for profile
    // 12, while "P12" is taken as the id itself. No server or no match ends the build.
    if (std::isdigit(static_cast<unsigned char>(variable[0]))) {
        CDataServer* server = DataServer();
        profile = server ? server->QuerySearchProfileId(classIdent, std::atol(variable.c_str()))
                         : CNorqString();
        if (profile.empty())
            return false;
    }
    CQVSProfileXMLBuilder* builder = GetProfileBuilder(m_maskName, profile);
    if (!builder)
        return false;
    PrepareProfileBuilder(*builder);
    out.reserve(1 << 20);
    builder->Build(classIdent, profile, out);
    return true;
}

// Collects the stored load scripts of the mask's forms and puts them into the onload of the dialog
// tag. With no scripts the text stays as it is and the result is true; false means there were
// scripts but no place for them.
bool CXMLDialogVarsTransformer::InjectOnLoadScripts(CNorqString& text) {
    CNorqString scripts;
    CQVSStore& store = GetGlobalStore();
    for (CQVSProfileXMLBuilder* builder : GetProfileBuilders(m_maskName)) {
        PrepareProfileBuilder(*builder);
        CNorqString path, script;
        builder->BuildCriterionPath("", path, "JSONLOAD", true);
        if (store.GetString(path.c_str(), script))
            scripts += script;
    }
    if (scripts.empty())
        return true;
    const size_t dialog = text.find("<dialog");
    if (dialog == CNorqString::npos)
        return false;
    const size_t close = text.find('>', dialog);
    if (close == CNorqString::npos)
        return false;
    const size_t onload = text.find("onload", dialog);
    if (onload == CNorqString::npos || onload > close) {
        // An onload beyond the tag belongs to another element.
        text.insert(close, " onload=\"" + scripts + "\"");
        return true;
    }
    const size_t open = text.find('"', onload);
    // The handler must be in double quotes that close inside the tag; otherwise nothing is
    // inserted.
    const size_t end = open == CNorqString::npos ? open : text.find('"', open + 1);
    if (end == CNorqString::npos || end > close)
        return false;
    // The page's own handler runs first.
    text.insert(end, ";" + scripts);
    return true;
}
