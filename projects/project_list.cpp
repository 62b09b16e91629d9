// The project commands. Positions are the elements of the array
// "PROJECT.POSITIONS.PROJECTLIST_ITEMS" below the session; each is a copy
// of the dialog data ("DLGDATA") at the time it was taken over. Commands
// take no arguments: they read the store, the posted values and the
// catalogue settings, and never report errors (missing values read as
// empty, 0 or false).
#include "projects/project_list.h"

#include "database/alias_server.h"
#include "database/db_server.h"
#include "foundation/app_services.h"
#include "foundation/ini_file.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/number_text.h"
#include "foundation/path_finder.h"
#include "foundation/storage_xml.h"
#include "foundation/store.h"
#include "foundation/system_utils.h"
#include "foundation/tmp_files.h"
#include "projects/rtf_template.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <strings.h>

namespace {

// These keys are relative to the session: At() puts the session path in front before the store is
// asked.
constexpr const char* kItems = "PROJECT.POSITIONS.PROJECTLIST_ITEMS";
constexpr const char* kSelected = "PROJECT.POSITIONS.PROJECTLIST_SELECTED";
// Holds the index of the item being edited, or nothing. PositionModify sets it, ProjectlistInit
// empties it, and SelectProductIntoProjectlist decides by it between replacing an item and
// appending one.
constexpr const char* kModifyItem = "PROJECT.POSITIONS.PROJECTLIST_MODIFY_ITEM";
constexpr const char* kModifiedFlag = "PROJECT.SETTINGS.PROJ_MODIFIED_FLAG";
// Each name serves both as the field below an address node in the store and as the key in the ini
// file, so a changed entry changes both.
constexpr const char* kAddressFields[] = {"COMPANY", "NAME", "STREET", "ZIP_CITY",
                                          "COUNTRY", "TEL",  "FAX",    "MAIL"};

// Reads the key exactly as given, without the session path that Text() puts in front.
CNorqString RootText(const char* key) {
    CNorqString text;
    GetGlobalStore().GetString(key, text);
    return text;
}

// A whole decimal integer (optional sign) without anything around it.
bool ParseIndex(const CNorqString& text, long& out) {
    if (text.empty())
        return false;
    // strtol reports a number out of range through errno and does not reset it on success, so an
    // older error would make a good text fail.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0')
        return false;
    // Written only on success, so a value preset by the caller survives a bad text: "12" stores
    // 12, "12a" leaves out unchanged.
    out = v;
    return true;
}

// Leading decimal integer of a text ("2,5" gives 2), 0 without one.
long LeadingInteger(const CNorqString& text) {
    return std::strtol(text.c_str(), nullptr, 10);
}

// The price 99999 marks a position without a price (a price on request).
constexpr double kNoPrice = 99999;

// Empty for 0 or less and for the no-price marker, else two decimals.
CNorqString PriceText(double value) {
    // Comparing for equality works here because a double holds 99999 exactly. 12.5 becomes
    // "12.50".
    if (value <= 0 || value == kNoPrice)
        return CNorqString();
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// The 4-digit time part and random part of generated names.
CNorqString TimeRandomDigits() {
    char buffer[16];
    // Each half is padded with zeros, so the result has eight digits: a time of 1234567 seconds
    // and the random number 42 give "45670042".
    std::snprintf(buffer, sizeof buffer, "%04d%04d",
                  static_cast<int>(std::time(nullptr) % 10000), std::rand() % 10000);
    return buffer;
}

CNorqString TemplateFolder() {
    CNorqString prog;
    CPathFinder::GetSpecialDir(prog, "PROG", false);
    // Trailing slashes are removed so that the join has exactly one: "/opt/app//" gives
    // "/opt/app/DocTemplates". Without a program folder the result is relative to the working
    // directory.
    while (!prog.empty() && prog.back() == '/')
        prog.pop_back();
    return prog.empty() ? CNorqString("DocTemplates") : prog + "/DocTemplates";
}

std::filesystem::path FsPath(const CNorqString& text) {
    return std::filesystem::path(text.c_str());
}

} // namespace

// Accepts letters, digits, underscore and hyphen. A text that passes holds no slash or dot, so it
// cannot change the folder or the ending of a path it is joined into. Empty text fails.
bool IsSafeFileNamePart(const CNorqString& text) {
    if (text.empty())
        return false;
    // isalnum is defined for the values of unsigned char; a plain char can be negative for bytes
    // above 127.
    for (unsigned char c : text)
        if (!(std::isalnum(c) || c == '_' || c == '-'))
            return false;
    return true;
}

CNorqString GenerateProjectFileName(const CNorqString& folder, const CNorqString& ending) {
    std::error_code ec;
    CNorqString name;
    // Draws new digits until no file has the name, within a bounded number of attempts. If
    // exists() itself fails it returns false with ec set, which also ends the search.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        name = folder + "/project__" + TimeRandomDigits() + ending;
        if (!std::filesystem::exists(FsPath(name), ec))
            break;
    }
    return name;
}

void InstallProjectCommands() {
    // The hook builds a new handler on each call, so the session path and settings that Init
    // stores are not shared between handlers.
    GetSpecialFunctionHooks().makeProjectListHandler = [] {
        return std::unique_ptr<IProjectListHandler>(new CProjectListHandler());
    };
}

// Has to run before Run, because the commands work on the fields set here. The address of the
// parameters and the dispatcher pointer are kept, not copies, so both objects must stay alive
// while commands run. The dispatcher may be null; position descriptions are then empty.
void CProjectListHandler::Init(RequestParameterMap& parameters, const CNorqString& sessionPath,
                               const CNorqString& /*mask*/, VemoSpecialFunctions* dispatcher) {
    m_posted = &parameters;
    // Set before the measurement system is read below, since Text() builds its key from this path.
    m_path = sessionPath;
    m_dispatcher = dispatcher;
    m_dlgDefaultExtension = RootText("CATALOG.PROJECTLIST.FILE_DLG_PAR1");
    m_dlgInitialFileName = RootText("CATALOG.PROJECTLIST.FILE_DLG_PAR2");
    m_dlgFilter = RootText("CATALOG.PROJECTLIST.FILE_DLG_PAR3");
    m_fileEnding = RootText("CATALOG.PROJECTLIST.FILE_ENDING");
    m_tempAlias = RootText("CATALOG.ALIASFORTEMP.NAME");
    m_salesVersion = strcasecmp(RootText("CATALOG.SYSTEMTYPE.ID").c_str(), "SALESVERSION") == 0;
    m_cdMode = strcasecmp(RootText("CATALOG.INTERNETSERVERINCDMODE").c_str(), "true") == 0;
    long step = 0;
    ParseIndex(RootText("PROJECT.SETTINGS.STEPWIDTH"), step);
    // A missing or unreadable step leaves 0 and becomes 10, as does a step above 1000000. The
    // upper limit also keeps the cast to int within range.
    m_stepWidth = step < 1 || step > 1000000 ? 10 : static_cast<int>(step);
    const CNorqString system = Text("QVCURRENTMEASUREMENTSYSTEM");
    // The unit system belongs to the application object, not to the session, so the session's own
    // choice is put back on each Init. A session without a choice leaves the current system alone.
    if (!system.empty())
        GetApp()->SetUnitSystemSI(system == "SI");
}

void CProjectListHandler::Run(const CNorqString& operation) {
    using Command = void (CProjectListHandler::*)();
    // A command can be run only if it is listed here. The table is static and so is built once, on
    // the first call.
    static const std::pair<const char*, Command> kCommands[] = {
        {"ProcessStartupInfo", &CProjectListHandler::ProcessStartupInfo},
        {"SetMeasurementSystem", &CProjectListHandler::SetMeasurementSystem},
        {"SetLanguage", &CProjectListHandler::SetLanguage},
        {"ProjectlistInit", &CProjectListHandler::ProjectlistInit},
        {"SelectProductIntoProjectlist", &CProjectListHandler::SelectProductIntoProjectlist},
        {"PositionNew", &CProjectListHandler::PositionNew},
        {"PositionDelete", &CProjectListHandler::PositionDelete},
        {"PositionCopy", &CProjectListHandler::PositionCopy},
        {"PositionModify", &CProjectListHandler::PositionModify},
        {"SelectionPrint", &CProjectListHandler::SelectionPrint},
        {"PositionPrint", &CProjectListHandler::PositionPrint},
        {"ProjectNew", &CProjectListHandler::ProjectNew},
        {"SaveAdress", &CProjectListHandler::SaveAdress},
        {"ProjectPrint", &CProjectListHandler::ProjectPrint},
        {"ProjectSave", &CProjectListHandler::ProjectSave},
        {"ProjectLoad", &CProjectListHandler::ProjectLoad},
        {"ProjectRebuildTexts", &CProjectListHandler::ProjectRebuildTexts},
        {"ProjectRecalcPrices", &CProjectListHandler::ProjectRecalcPrices},
        {"ProjectFillSalesAdressList", &CProjectListHandler::ProjectFillSalesAdressList},
    };
    // The search stops at the first match; an operation that is not in the table does nothing.
    for (const auto& [name, command] : kCommands)
        if (operation == name) {
            (this->*command)();
            return;
        }
}

// ---------------------------------------------------------------------
// Store helpers

CNorqString CProjectListHandler::At(const char* key) const {
    return JoinStoragePath(m_path, key);
}

CNorqString CProjectListHandler::Text(const char* key) const {
    CNorqString text;
    GetGlobalStore().GetString(At(key), text);
    return text;
}

void CProjectListHandler::SetText(const char* key, const CNorqString& value) {
    GetGlobalStore().SetString(At(key), value);
}

void CProjectListHandler::MarkModified() {
    SetText(kModifiedFlag, "MODIFIED");
}

int CProjectListHandler::ItemCount() const {
    // A negative count is taken as an empty list, so loops over the items do not run and the next
    // append goes to index 0.
    const int n = GetGlobalStore().GetCount(At(kItems));
    return n < 0 ? 0 : n;
}

CNorqString CProjectListHandler::ItemPath(int index) const {
    // Index 2 gives the items key followed by "[2]". Item indexes start at 0, while the position
    // numbers shown to the user start at one step.
    return At(kItems) + "[" + CNorqString(std::to_string(index).c_str()) + "]";
}

// Checks the stored selection against the present item count, so a stale index is not used. With
// three items "2" gives 2, while "3", "x" and an empty text give -1, on which the callers return
// without changing anything.
int CProjectListHandler::SelectedIndex() const {
    long s = -1;
    if (!ParseIndex(Text(kSelected), s) || s < 0 || s >= ItemCount())
        return -1;
    return static_cast<int>(s);
}

// Expects the position counted from 1: with a step of 10 the third position gets "30". The 64-bit
// product cannot overflow for an int count and the largest step that Init admits.
CNorqString CProjectListHandler::PosNumberText(int64_t n) const {
    return CNorqString(std::to_string(n * m_stepWidth).c_str());
}

void CProjectListHandler::WriteIni(const char* section, const char* key,
                                   const CNorqString& value) {
    CIniFile ini(GetApp()->GetIniFilePath(), section);
    // A failed write is logged and the command goes on; the value in the store is not taken back.
    if (!ini.WriteString(key, value))
        Log() << "[PROJECT: the ini file cannot be written: " << section << "." << key << "]\n"
              << LogFlushIfEnabled;
}

// ---------------------------------------------------------------------
// Start dialog, language and units

void CProjectListHandler::ProcessStartupInfo() {
    CQVSStore& store = GetGlobalStore();
    bool done = false;
    // The flag makes this run once per session. A second run would reset the unit system, and
    // possibly the language, that the user has chosen since.
    store.GetBool(At("START_DURCHLAUFEN"), done);
    if (done)
        return;
    store.SetBool(At("START_DURCHLAUFEN"), true);
    // Each pair of variables encloses a part of a page: two empty texts leave the part visible,
    // the two markers turn it into an HTML comment. The sales version hides the client part, and
    // the other version hides the sales part.
    const char* open = "<!--";
    const char* close = "-->";
    SetText("DLGDATA.DLGVARS.SALESVERSION_COMMENT_START", m_salesVersion ? "" : open);
    SetText("DLGDATA.DLGVARS.SALESVERSION_COMMENT_END", m_salesVersion ? "" : close);
    SetText("DLGDATA.DLGVARS.CLIENTVERSION_COMMENT_START", m_salesVersion ? open : "");
    SetText("DLGDATA.DLGVARS.CLIENTVERSION_COMMENT_END", m_salesVersion ? close : "");
    if (!m_cdMode) {
        CNorqString language;
        if (m_posted) {
            auto it = m_posted->find("QVCURRENTLANGUAGE");
            if (it != m_posted->end())
                language = it->second;
        }
        // STARTLANGUAGE replaces the posted language whenever it exists, even if it is empty. A
        // result other than DE or EN leaves the session's language as it is.
        if (store.Exists(At("STARTLANGUAGE")))
            language = Text("STARTLANGUAGE");
        if (language == "DE" || language == "EN")
            SetText("QVCURRENTLANGUAGE", language);
        // Outside CD mode a session starts in SI and the application is switched to match; CD mode
        // works the other way round and takes over what the application already uses.
        SetText("QVCURRENTMEASUREMENTSYSTEM", "SI");
        GetApp()->SetUnitSystemSI(true);
    } else {
        SetText("QVCURRENTMEASUREMENTSYSTEM", GetApp()->IsUnitSystemSI() ? "SI" : "US");
    }
}

void CProjectListHandler::SetMeasurementSystem() {
    // The choice must already be in the session when the command runs. The same text goes to the
    // store, for the data below the session path, and to the ini file.
    const CNorqString system = Text("QVCURRENTMEASUREMENTSYSTEM");
    GetGlobalStore().ChangeUnitSystem(m_path, system.c_str());
    WriteIni("LANGUAGES", "MeasurementID", system);
}

void CProjectListHandler::SetLanguage() {
    const CNorqString language = Text("QVCURRENTLANGUAGE");
    // Sets the language on the application object, beyond this session's own data.
    GetApp()->SetLanguage(language);
    WriteIni("LANGUAGES", "LanguageID", language);
}

void CProjectListHandler::ProjectlistInit() {
    SetText("PROJECT.SETTINGS.PROJECTLIST_DURCHLAUFEN", "true");
    // Drops an edit that was begun but not taken over; otherwise the next product would replace
    // that item instead of being appended.
    SetText(kModifyItem, "");
    SetText("PROJECT.SETTINGS.DATENBLATT_FILENAME", "");
    // Outside CD mode the load/save part and the project combo box are
    // commented out; in CD mode only the combo box is.
    const bool hideLoadSave = !m_cdMode;
    SetText("DLGDATA.DLGVARS.LOADSAVE_COMMENT_START", hideLoadSave ? "<!--" : "");
    SetText("DLGDATA.DLGVARS.LOADSAVE_COMMENT_END", hideLoadSave ? "-->" : "");
    SetText("DLGDATA.DLGVARS.PROJECTSCOMBO_COMMENT_START", "<!--");
    SetText("DLGDATA.DLGVARS.PROJECTSCOMBO_COMMENT_END", "-->");
}

// ---------------------------------------------------------------------
// Positions

void CProjectListHandler::SelectProductIntoProjectlist() {
    CQVSStore& store = GetGlobalStore();
    const CNorqString modify = Text(kModifyItem);
    int index;
    long m = -1;
    if (!modify.empty()) {
        // Only an existing item is replaced in place; any other text takes
        // nothing over.
        if (!ParseIndex(modify, m) || m < 0 || m >= ItemCount()) {
            Log() << "[PROJECT: no position " << modify << " to take the product over into]\n"
                  << LogFlushIfEnabled;
            return;
        }
        index = static_cast<int>(m);
        // Deleted first, so that no field of the old item remains which the new dialog data lacks.
        // The position number is not set in this branch: it comes with DLGDATA, which
        // PositionModify filled from the item.
        store.Delete(ItemPath(index));
    } else {
        // With two items and a step of 10 the new one gets index 2 and position number 30. These
        // fields are written into DLGDATA before the copy below, so the item receives them.
        index = ItemCount();
        SetText("DLGDATA.PRODUCT.POSDATA.POS", PosNumberText(int64_t(index) + 1));
        if (Text("DLGDATA.PRODUCT.POSDATA.QTY").empty())
            SetText("DLGDATA.PRODUCT.POSDATA.QTY", "1");
        SetText("DLGDATA.PRODUCT.POSDATA.CUSTOMER_CODE", " ");
    }
    store.Copy(At("DLGDATA"), ItemPath(index));
    SetText(kSelected, CNorqString(std::to_string(index)).c_str());
    MarkModified();
}

void CProjectListHandler::PositionNew() {
    // Empties the product part of the dialog data; the list and its selection stay as they are.
    GetGlobalStore().Delete(At("DLGDATA.PRODUCT"));
    MarkModified();
}

void CProjectListHandler::PositionDelete() {
    const int s = SelectedIndex();
    if (s < 0)
        return;
    CQVSStore& store = GetGlobalStore();
    MarkModified();
    // Closes the gap by moving each later item down by one, in ascending order so that an item is
    // copied before its own place is overwritten. Deleting index 1 of four items at a step of 10
    // moves index 2 to 1 with number 20 and index 3 to 2 with number 30.
    const int last = ItemCount() - 1;
    CNorqString selection;
    if (s < last) {
        for (int i = s + 1; i <= last; ++i) {
            store.Delete(ItemPath(i - 1));
            store.Copy(ItemPath(i), ItemPath(i - 1));
            store.SetString(ItemPath(i - 1) + ".PRODUCT.POSDATA.POS", PosNumberText(i));
        }
        // The same index now holds the item that followed the deleted one. If the last item is
        // deleted, the selection goes to the one before it, and it becomes empty when none is
        // left.
        selection = CNorqString(std::to_string(s).c_str());
    } else if (s >= 1) {
        selection = CNorqString(std::to_string(s - 1).c_str());
    }
    // After a shift this place holds a copy of the item just moved down; without a shift it is the
    // selected item itself.
    store.Delete(ItemPath(last));
    SetText(kSelected, selection);
}

void CProjectListHandler::PositionCopy() {
    const int s = SelectedIndex();
    if (s < 0)
        return;
    CQVSStore& store = GetGlobalStore();
    MarkModified();
    // Read before the copy, so n is the first free index: with three items the copy goes to index
    // 3, gets number 40 at a step of 10 and becomes the selection.
    const int n = ItemCount();
    store.Copy(ItemPath(s), ItemPath(n));
    store.SetString(ItemPath(n) + ".PRODUCT.POSDATA.POS", PosNumberText(int64_t(n) + 1));
    SetText(kSelected, CNorqString(std::to_string(n)).c_str());
}

void CProjectListHandler::PositionModify() {
    const int s = SelectedIndex();
    if (s < 0)
        return;
    CQVSStore& store = GetGlobalStore();
    MarkModified();
    // From now on SelectProductIntoProjectlist replaces this item instead of appending a new one.
    SetText(kModifyItem, CNorqString(std::to_string(s)).c_str());
    // Clears what an earlier product left in the dialog. The dialog then works on a copy, so the
    // item in the list keeps its values until the product is taken over again.
    store.Delete(At("DLGDATA"));
    store.Copy(ItemPath(s), At("DLGDATA"));
    store.SetAlias(At("DLG_DATA"), At("DLGDATA").c_str(), false, true);
    CNorqString screen;
    // The item itself names the screen on which it is edited; for an item without one, EVENT
    // becomes empty.
    store.GetString(ItemPath(s) + ".PRODUCT.POSDATA.MODIFY_ENTRY_SCREEN", screen);
    SetText("EVENT", screen);
}

// ---------------------------------------------------------------------
// Addresses and prices

void CProjectListHandler::ProjectNew() {
    CQVSStore& store = GetGlobalStore();
    // Removes the positions, the selection and the edit marker along with the settings, as they
    // are stored below PROJECT. The addresses are then filled in again from the copies kept
    // outside that node.
    store.Delete(At("PROJECT"));
    SetText(kModifiedFlag, "");
    if (m_salesVersion) {
        store.Copy(At("USER.ADDRESS"), At("PROJECT.SETTINGS.SALES"));
    } else {
        store.Copy(At("USER.ADDRESS"), At("PROJECT.SETTINGS.CLIENT"));
        store.Copy(At("SALES.ADDRESS"), At("PROJECT.SETTINGS.SALES"));
    }
}

void CProjectListHandler::CopyAddressesBack() {
    CQVSStore& store = GetGlobalStore();
    // Reverses the copies made by ProjectNew, so that addresses entered in this project fill the
    // next one. USER.ADDRESS pairs with SALES in the sales version and with CLIENT otherwise; a
    // change here needs the same change there.
    if (m_salesVersion) {
        store.Copy(At("PROJECT.SETTINGS.SALES"), At("USER.ADDRESS"));
    } else {
        store.Copy(At("PROJECT.SETTINGS.CLIENT"), At("USER.ADDRESS"));
        store.Copy(At("PROJECT.SETTINGS.SALES"), At("SALES.ADDRESS"));
    }
}

void CProjectListHandler::SaveAdress() {
    CopyAddressesBack();
    WriteAddressToIni(At("USER.ADDRESS"), "USER");
}

void CProjectListHandler::WriteAddressToIni(const CNorqString& storePath, const char* section) {
    // The sales version leaves the ini file alone, so callers need not check for it.
    if (m_salesVersion)
        return;
    CIniFile ini(GetApp()->GetIniFilePath(), section);
    bool ok = true;
    for (const char* field : kAddressFields) {
        CNorqString value;
        GetGlobalStore().GetString(JoinStoragePath(storePath, field), value);
        // WriteString stands before && so that it runs for each field even after one has failed;
        // the failures end in a single log entry.
        ok = ini.WriteString(field, value) && ok;
    }
    if (!ok)
        Log() << "[PROJECT: the address cannot be written to the ini file section " << section
              << "]\n"
              << LogFlushIfEnabled;
}

void CProjectListHandler::ProjectRecalcPrices() {
    CQVSStore& store = GetGlobalStore();
    double total = 0;
    const int n = ItemCount();
    for (int i = 0; i < n; ++i) {
        const CNorqString data = ItemPath(i) + ".PRODUCT.POSDATA";
        auto text = [&](const char* key) {
            CNorqString value;
            store.GetString(JoinStoragePath(data, key), value);
            return value;
        };
        const double unit = StringToDouble(text("DUNITPRICE").c_str());
        const double added = StringToDouble(text("DADDEDPOSPRICE").c_str());
        const double forced = StringToDouble(text("FORCEDPOSPRICE").c_str());
        const long qty = LeadingInteger(text("QTY"));
        // A position without a price stays without one: its marker is no amount to multiply
        // or to add to the total.
        const bool priced = unit != kNoPrice && added != kNoPrice;
        // Three pieces at 10 with 5 added give 35. The added price counts once per position, not
        // per piece.
        const double calc = priced ? double(qty) * unit + added : kNoPrice;
        // A forced price above 0 wins over the calculated one, also for a position that has no
        // calculated price; such a position then counts in the total.
        const double pos = forced > 0 && forced != kNoPrice ? forced : calc;
        // Prices are calculated from the numbers read above and stored as text for display.
        // FORCEDPOSPRICE is input and output at once: its text is rewritten with two decimals, or
        // emptied when no price is forced.
        store.SetString(JoinStoragePath(data, "UNITPRICE"), PriceText(unit));
        store.SetString(JoinStoragePath(data, "ADDEDPOSPRICE"), PriceText(added));
        store.SetString(JoinStoragePath(data, "FORCEDPOSPRICE"), PriceText(forced));
        store.SetString(JoinStoragePath(data, "CALCPOSPRICE"), PriceText(calc));
        store.SetString(JoinStoragePath(data, "POSPRICE"), PriceText(pos));
        if (pos != kNoPrice)
            total += pos;
    }
    SetText("PROJECT.SETTINGS.PROJGESAMTPREIS", PriceText(total));
}

void CProjectListHandler::ProjectFillSalesAdressList() {
    if (m_salesVersion)
        return;
    CNorqString address = Text("PROJECT.SETTINGS.BESTELLADRESSE");
    // Takes out each "ID_" before one is put in front, so repeated runs do not pile them up: "7"
    // and "ID_ID_7" both end as "ID_7". The search starts over after each removal, because joining
    // the remaining parts can form a new "ID_".
    for (size_t at; (at = address.find("ID_")) != CNorqString::npos;)
        address.erase(at, 3);
    SetText("PROJECT.SETTINGS.BESTELLADRESSE", "ID_" + address);
    SetText("PROJECT.SETTINGS.BESTELLADRESSEN", "");
}

void CProjectListHandler::ProjectRebuildTexts() {
    // Asks each position's product-area caption; which texts are to be
    // rebuilt from it is not settled, so nothing is stored.
    const int n = ItemCount();
    for (int i = 0; i < n; ++i)
        (void)GetProductAreaCaption(ItemPath(i) + ".PRODUCT.POSDATA");
}

// ---------------------------------------------------------------------
// Project files

void CProjectListHandler::ProjectSave() {
    // The branches below choose the target: a file dialog in CD mode, a name built from the
    // visible id when that is usable as a file name, or else a generated name in projects/.
    // Cancelling the dialog leaves the command before anything is written. The export, the address
    // copies and the flag reset are common to the three ways.
    CNorqString path;
    const CNorqString visid = Text("visid");
    if (m_cdMode) {
        if (!ShowFileDialog(path, false, m_dlgDefaultExtension, m_dlgInitialFileName, m_dlgFilter,
                            ""))
            return;
    } else if (!visid.empty() && IsSafeFileNamePart(visid)) {
        // The id follows directly, so CATALOG.VISPATH has to end with its own separator.
        const CNorqString base = RootText("CATALOG.VISPATH") + visid;
        std::error_code ec;
        // Keeps one former generation: the old .bak goes and the current .out takes its name. On a
        // first save neither file exists, which is why errors are ignored here.
        std::filesystem::remove(FsPath(base + ".bak"), ec);
        std::filesystem::rename(FsPath(base + ".out"),
                                FsPath(base + ".bak"), ec);
        // Runs before the export, so the caption and page break that printing stores below
        // PROJECT.SETTINGS are part of the saved file.
        ProjectListPrint(base + ".rtf");
        path = base + ".out";
    } else {
        if (!visid.empty())
            Log() << "[PROJECT: the visible id '" << visid
                  << "' is no file name; the project goes to projects/]\n"
                  << LogFlushIfEnabled;
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path("projects"), ec);
        path = GenerateProjectFileName("./projects", m_fileEnding);
        SetText("TEMP.SAVE_FILENAME", path);
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char date[128];
        CNorqString language = Text("QVCURRENTLANGUAGE");
        // In lower case, "DE" and "de" both choose the German date form; other languages get
        // weekday and month names.
        for (auto& c : language)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::strftime(date, sizeof date, language == "de" ? "%d.%m.%Y" : "%A, %B %d, %Y",
                      &local);
        SetText("PROJECT.SETTINGS.SAVEDATE", date);
        // The statements receive the session path, not single values, so the file name and the
        // save date are put into the store beforehand.
        if (CDBServer* server = GetApp()->GetDBServer()) {
            server->ExecuteStatement("DELETE_PROJEKT", m_path, {});
            server->ExecuteStatement("INSERT_PROJEKT", m_path, {});
        }
    }
    // Written beside the target and renamed over it, so that a failed
    // write keeps the former file.
    const CNorqString temporary = path + ".tmp";
    if (GetGlobalStore().ExportXMLFile(At("PROJECT"), temporary)) {
        std::error_code ec;
        std::filesystem::rename(FsPath(temporary), FsPath(path),
                                ec);
        if (ec) {
            // The message is logged first, because the removal of the temporary file reuses ec.
            Log() << "[PROJECT: the project file cannot be written: " << path << " ("
                  << ec.message() << ")]\n"
                  << LogFlushIfEnabled;
            std::filesystem::remove(FsPath(temporary), ec);
        }
    }
    CopyAddressesBack();
    // Outside CD mode the addresses go back to the session alone and the ini file stays unchanged.
    if (m_cdMode) {
        WriteAddressToIni(At("USER.ADDRESS"), "USER");
        WriteAddressToIni(At("SALES.ADDRESS"), "SALES");
    }
    SetText(kModifiedFlag, "");
}

void CProjectListHandler::ProjectLoad() {
    CNorqString path;
    if (m_cdMode) {
        if (!ShowFileDialog(path, true, m_dlgDefaultExtension, m_dlgInitialFileName, m_dlgFilter,
                            ""))
            return;
    } else {
        const CNorqString n = Text("PROJECT.SETTINGS.SEL_PROJEKT");
        if (n.empty())
            return;
        // The selection "2" reads the file name from TEMP.PROJEKTLISTE[2].DATEINAME. If that entry
        // does not exist, path stays empty and is caught by the check below.
        GetGlobalStore().GetString(At("TEMP.PROJEKTLISTE") + "[" + n + "].DATEINAME", path);
    }
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(FsPath(path), ec)) {
        Log() << "[PROJECT: the project file cannot be read: '" << path << "']\n"
              << LogFlushIfEnabled;
        return;
    }
    // Read into a scratch node first: a corrupt file keeps the current
    // project (the import logs its error).
    CQVSStore& store = GetGlobalStore();
    const CNorqString scratch = At("TEMP.PROJECT_LOAD");
    CQVSirrXMLManager manager;
    if (!manager.ImportFile(scratch, path, false)) {
        store.Delete(scratch);
        return;
    }
    // Reached after a complete import. The old node is removed before the move, so that no
    // position or setting of the former project mixes with the loaded one.
    store.Delete(At("PROJECT"));
    store.Move(scratch, At("PROJECT"));
    // ProjectSave clears this flag after its export, so a loaded file can still carry "MODIFIED"
    // from the time it was saved.
    SetText(kModifiedFlag, "");
}

// ---------------------------------------------------------------------
// Printing

CNorqString CProjectListHandler::GetPositionRtf(const CNorqString& positionPath) {
    return m_dispatcher ? m_dispatcher->BuildPositionDescriptionRtf(positionPath) : CNorqString();
}

void CProjectListHandler::SelectionPrint() {
    // Points AKT_ROW at the product open in the dialog, where PositionPrint points it at an item
    // of the list; the rest of the print is shared.
    GetGlobalStore().SetAlias(At("AKT_ROW"), At("DLGDATA").c_str(), false, true);
    PrintDatasheet("");
}

void CProjectListHandler::PositionPrint() {
    const int s = SelectedIndex();
    if (s < 0)
        return;
    GetGlobalStore().SetAlias(At("AKT_ROW"), ItemPath(s).c_str(), false, true);
    PrintDatasheet("");
}

void CProjectListHandler::PrintDatasheet(const CNorqString& contentName) {
    const CNorqString sessionId = Text("sessionid");
    // The id becomes part of the output file name, so an unsuitable one ends the print before a
    // template is read.
    if (!IsSafeFileNamePart(sessionId)) {
        Log() << "[PROJECT: the session id '" << sessionId
              << "' is no file name; no datasheet is written]\n"
              << LogFlushIfEnabled;
        return;
    }
    const CNorqString folder = TemplateFolder();
    RTFTemplate frame(m_path, m_posted);
    RTFTemplate content(m_path, m_posted);
    frame.read(folder + "/datasheet.rtf");
    content.readTemplate(folder + "/" + contentName);
    content.parseAndReplace("");
    // The content goes into its placeholder before the frame is parsed below; afterwards the frame
    // is complete and can be written.
    frame.replace("$datenblatt_inhalt$", content.getDoc(true));
    frame.parseAndReplace("");
    // Session "abc" writes DS_abc.rtf, which its next print replaces. CD mode adds eight digits,
    // as in DS_abc_45670042.rtf, so that prints get names of their own.
    CNorqString name = "DS_" + sessionId;
    if (m_cdMode)
        name += "_" + TimeRandomDigits();
    name += ".rtf";
    CNorqString out = RootText("CATALOG.HTMLTEMP");
    while (!out.empty() && out.back() == '/')
        out.pop_back();
    frame.write(out.empty() ? name : out + "/" + name);
    // The store gets the alias followed directly by the file name, not the folder the file was
    // written to.
    SetText("TMP.RTF_FILENAME", m_tempAlias + name);
}

void CProjectListHandler::ProjectListPrint(const CNorqString& outputPath) {
    // The code selects the frame template: QUOT.rtf in the sales version, RFQ.rtf for an inquiry,
    // ORD.rtf otherwise. The caption stays empty in the sales version.
    CNorqString code = "ORD", caption;
    if (m_salesVersion) {
        code = "QUOT";
    } else if (Text("PROJECT.SETTINGS.ANFRAGE_BESTELLUNG") == "IDC_ANFRAGE_RADIO") {
        code = "RFQ";
        GetApp()->Translate(caption, "IDC_ANFRAGE_LABEL", 0);
    } else {
        GetApp()->Translate(caption, "IDC_BESTELLUNG_LABEL", 0);
    }
    SetText("PROJECT.SETTINGS.TEXT_ANFRAGE_BESTELLUNG", caption);
    SetText("PROJECT.SETTINGS.PAGEBREAK", "<new_page>");
    const CNorqString folder = TemplateFolder();
    RTFTemplate frame(m_path, m_posted);
    RTFTemplate rows(m_path, m_posted);
    frame.read(folder + "/" + code + ".rtf");
    rows.readTemplate(folder + (m_salesVersion ? "/PositionList_quot.rtf" : "/PositionList.rtf"));
    CQVSStore& store = GetGlobalStore();
    const int n = ItemCount();
    rows.parseAndReplaceEach("", static_cast<size_t>(n), [&](size_t i) {
        // Moves AKT_ROW to the position data of item i, so that one row template can show a
        // different item in each pass.
        store.SetAlias(At("AKT_ROW"),
                       (ItemPath(static_cast<int>(i)) + ".PRODUCT.POSDATA").c_str(), false, true);
    });
    frame.replace("$positionsliste$", rows.getDoc(true));
    frame.killTabRowIterators();
    CNorqString sheets;
    for (int i = 0; i < n; ++i) {
        // Here AKT_ROW stands for the whole item, not for its POSDATA as in the rows above. The
        // alias is left on the last item when the print ends.
        store.SetAlias(At("AKT_ROW"), ItemPath(i).c_str(), false, true);
        sheets += GetPositionRtf(ItemPath(i));
    }
    // Placed before the final parse, so the frame already holds the rows and the sheets when its
    // remaining fields are processed.
    frame.replace("$alle_datenblaetter$", sheets);
    frame.parseAndReplace("");
    frame.write(outputPath);
}

void CProjectListHandler::ProjectPrint() {
    CNorqString output, web;
    // output is the path the document is written to, and web is the form of it stored for the
    // pages. With a chosen print file both start equal and the alias server may rewrite web;
    // otherwise the temporary file service supplies the two.
    const CNorqString printFile = Text("PROJECT.SETTINGS.PROJECT_PRINT_FILE");
    if (m_cdMode && !printFile.empty()) {
        output = printFile;
        web = printFile;
        if (IAliasServer* aliases = GetApp()->GetAliasServer())
            aliases->ReplacePathByAlias(web);
    } else {
        CTmpFiles* tmp = GetApp()->GetTmpFiles();
        // Clears out the DOWNLOADS set before a new name is requested; if no name can be made,
        // nothing is printed and the stored file names keep their former values.
        tmp->CleanUpSet(1200, "DOWNLOADS");
        if (!tmp->CreateTempFileNameEx(output, web, "DOWNLOADS", "rtf", "PL_"))
            return;
    }
    ProjectListPrint(output);
    SetText("PROJECT.SETTINGS.LAST_PROJECT_PRINT_FILE", output);
    SetText("PROJECT.SETTINGS.DATENBLATT_FILENAME", web);
}
