/*
 * Provides the common part of the table builders: it walks an object's SEQUENCE, hands each row
 * name to the virtual BuildRow, and answers the instance-count questions behind the action
 * buttons. The base BuildRow writes nothing, so row text has to come from a derived class.
 * GetConfiguration depends on the session path that Init stores, and MakeControlId on the
 * configuration ident, which is set separately. The display switches and the completion-image
 * state are atomics shared by the whole process. StorePostedValue works in the other direction and
 * checks a posted text against an interval before the data node takes it.
 */
#include "configurator/ui/cfg_gui_builder.h"

#include "configurator/data/cfg_data.h"
#include "configurator/data/cfg_object.h"
#include "configurator/data/configuration.h"
#include "configurator/objectmodel/qv_objects.h"
#include "configurator/objectmodel/qv_range.h"
#include "database/alias_server.h"
#include "foundation/app_services.h"
#include "foundation/file_utils.h"
#include "foundation/log_file.h"
#include "foundation/store.h"

#include <atomic>
#include <climits>
#include <cstdlib>

namespace {

std::atomic<bool> g_debugDisplay{false};
std::atomic<bool> g_noLeadingDelimiter{false};
// 0 not decided yet, 1 no completion image, 2 the image exists.
std::atomic<int> g_completionImage{0};

} // namespace

// Both keys are function statics, so the returned reference stays valid, but a caller that keeps
// it across SetDebugDisplay goes on using the old key.
const CNorqString& CCFGGuiBuilder::DisplayValueKey() {
    static const CNorqString value("VALUE");
    static const CNorqString raw("RAW");
    return g_debugDisplay.load() ? raw : value;
}

bool CCFGGuiBuilder::TranslateCaptions() {
    return !g_debugDisplay.load();
}

void CCFGGuiBuilder::SetDebugDisplay(bool on) {
    g_debugDisplay.store(on);
}

bool CCFGGuiBuilder::NoLeadingDelimiter() {
    return g_noLeadingDelimiter.load();
}

void CCFGGuiBuilder::SetNoLeadingDelimiter(bool on) {
    g_noLeadingDelimiter.store(on);
}

CNorqString CCFGGuiBuilder::ImagePath(const char* name) {
    CNorqString path = NoLeadingDelimiter() ? "QVImage/" : "/QVImage/";
    path += name;
    return path;
}

bool CCFGGuiBuilder::CompletionImageAvailable() {
    return g_completionImage.load() == 2;
}

// The test and the store are separate steps, so two first callers may both do the lookup; each
// then stores a final 1 or 2. Without an application or alias server the result is 1, and that
// stands until ResetCompletionImage.
void CCFGGuiBuilder::DecideCompletionImage() {
    if (g_completionImage.load() != 0)
        return;
    bool found = false;
    CNorqString path = ImagePath("Complete.gif");
    IAliasServer* aliases = GetApp() ? GetApp()->GetAliasServer() : nullptr;
    if (aliases && aliases->ExpandAliasPath(path))
        found = FileExists(CUtf8Conv(path.c_str()));
    g_completionImage.store(found ? 2 : 1);
}

void CCFGGuiBuilder::ResetCompletionImage() {
    g_completionImage.store(0);
}

bool CCFGGuiBuilder::OnTag(const std::vector<std::string>&, const CNorqString&, CNorqString&,
                           void*) {
    return false;
}

bool CCFGGuiBuilder::Submit(const CBuilderSubmitRequest&) {
    return false;
}

bool CCFGGuiBuilder::Init(const CNorqString& sessionPath, const CNorqString&,
                          CDialogVariableMap* variables) {
    m_sessionPath = sessionPath;
    m_context = variables;
    // Cleared first, so that a language from an earlier Init cannot remain if the store has no
    // entry.
    m_guiLanguage.clear();
    GetGlobalStore().GetString(JoinStoragePath(sessionPath, "QVCURRENTGUILANGUAGE").c_str(),
                               m_guiLanguage);
    return true;
}

int CCFGGuiBuilder::BuildObjectRows(CCFGObject* object, CCFGData* data, CNorqString& out) {
    if (!object || !data)
        return -1;
    // An object without a sequence is a valid, empty table and gives 0, unlike the -1 for a null
    // argument.
    CQVRange* sequence = object->GetSequenceRange();
    if (!sequence)
        return 0;
    // The row names are copied first: a row's build may run scripts that
    // change the sequence.
    std::vector<CNorqString> rows;
    for (int i = 0; i < sequence->GetSize(); ++i)
        rows.push_back(sequence->At(i).ToString());
    int built = 0;
    for (const CNorqString& row : rows)
        if (BuildRow(row, object, data, out))
            ++built;
    return built;
}

int CCFGGuiBuilder::BuildConfiguration(CQVConfiguration* configuration, CNorqString& out) {
    if (!configuration)
        return -1;
    return BuildObjectRows(configuration->CurrentObject(), configuration->CurrentData(), out);
}

bool CCFGGuiBuilder::BuildRow(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&) {
    return false;
}

// The -1 for a null data node lies below every index from 0 up, so IsIndexInRange then refuses
// even the first instance.
long CCFGGuiBuilder::InstanceCount(CCFGData* data, const CNorqString& row) {
    return data ? data->GetRangeSize(row.c_str()) : -1;
}

long CCFGGuiBuilder::CardBound(CCFGObject* object, const CNorqString& row, const char* key,
                               long missing) {
    if (!object)
        return missing;
    CNorqString text;
    object->GetValueAsString(CfgEntryPath(row.c_str(), key).c_str(), text,
                             static_cast<IFormat*>(nullptr), nullptr);
    if (text.empty())
        return missing;
    return std::atol(text.c_str());
}

bool CCFGGuiBuilder::IsIndexInRange(const CNorqString& row, CCFGObject*, CCFGData* data,
                                    long index) {
    return index < InstanceCount(data, row);
}

// With CARD_MAX 3, two instances allow another (2 < 3) and three do not. Without a bound the limit
// is INT_MAX.
bool CCFGGuiBuilder::CanAddChild(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                 long) {
    return InstanceCount(data, row) < CardBound(object, row, "CARD_MAX", INT_MAX);
}

bool CCFGGuiBuilder::CanCopyChild(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                  long) {
    const long count = InstanceCount(data, row);
    return count > 0 && count < CardBound(object, row, "CARD_MAX", INT_MAX);
}

// With CARD_MIN 1, the last instance stays (1 > 1 fails) while one of two may go. Without a bound
// the minimum is 0.
bool CCFGGuiBuilder::CanDeleteChild(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                    long) {
    return InstanceCount(data, row) > CardBound(object, row, "CARD_MIN", 0);
}

// Configuration C1, first OBJ, second ROW and suffix CTRL give C1_OBJ_ROW_CTRL. The text is
// assigned to out before the other parts are read, so out must not be the same string as one of
// them.
CNorqString& CCFGGuiBuilder::MakeControlId(CNorqString& out, const CNorqString& first,
                                           const CNorqString& second,
                                           const CNorqString& suffix,
                                           const CNorqString& prefix) {
    out = prefix.empty() ? m_configuration : prefix + "_" + m_configuration;
    out += "_" + first + "_" + second;
    if (!suffix.empty())
        out += "_" + suffix;
    return out;
}

CQVConfiguration* CCFGGuiBuilder::GetConfiguration(const CNorqString& ident) {
    return CQVConfiguration::GetOrCreate(m_sessionPath, ident);
}

CNorqString CCFGGuiBuilder::GetDefaultInfo() {
    return CNorqString();
}

bool StorePostedValue(CCFGData& data, const CNorqString& path, const CNorqString& text) {
    CNorqString row = path;
    // ROW.VALUE becomes ROW, so that the range is looked up at ROW.RANGE; a path without that
    // ending is taken as the attribute itself.
    if (row.size() > 6 && row.compare(row.size() - 6, 6, ".VALUE") == 0)
        row.resize(row.size() - 6);
    CVariant held;
    auto* range = data.GetValue((row + ".RANGE").c_str(), held, nullptr)
                      ? dynamic_cast<CQVRange*>(held.GetObject())
                      : nullptr;
    // Value lists, rows without a range and empty texts skip the check and go straight to the data
    // node.
    if (range && range->IsInterval() && !text.empty()) {
        // The text as a number, and as the attribute would read it (an
        // integer attribute cuts 20.5 to 20): both must lie inside.
        CVariant current;
        data.GetValue(path.c_str(), current, nullptr);
        // The type comes from the value held now; an attribute that holds no number yet is checked
        // as a double both times.
        const int type = (current.GetTypeWord() & CVariant::FLAG_NUMERIC) != 0
                             ? current.GetType()
                             : static_cast<int>(CVariant::TYPE_DOUBLE);
        CVariant number, stored;
        // For an integer attribute with the interval (20, 30], the text 20.5 passes as a double,
        // but it would be stored as 20, which the open lower bound excludes, so it is refused. A
        // text that does not parse fails before Contains sees it.
        const bool inside = number.ParseText(text, CVariant::TYPE_DOUBLE, true) &&
                            range->Contains(number) && stored.ParseText(text, type, true) &&
                            range->Contains(stored);
        if (!inside) {
            CVariant lower, upper;
            bool lowerIncl = false, upperIncl = false;
            range->GetMin(lower, lowerIncl);
            range->GetMax(upper, upperIncl);
            Log() << "[CFG: the posted value '" << text << "' of the attribute " << row
                  << " lies outside " << (lowerIncl ? "[" : "(") << lower.ToString() << ", "
                  << upper.ToString() << (upperIncl ? "]" : ")")
                  << "; refused, the attribute keeps its value]\n";
            return false;
        }
    }
    // Uses the path as posted, not the shortened row name.
    return data.SetValueAsString(path.c_str(), text.c_str(), nullptr);
}
