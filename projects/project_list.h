// The project commands of the special-function dispatcher ("QV_..."): the
// positions of the session's project, its addresses and prices, saving and
// loading project files and printing datasheets and whole projects as RTF.
// The handler lives for one dispatched command; all project state is in the
// data store (the session's "PROJECT") and in the project files.
#pragma once

#include "foundation/norq_string.h"
#include "server/special_functions.h"

class CProjectListHandler : public IProjectListHandler {
public:
    void Init(RequestParameterMap& parameters, const CNorqString& sessionPath,
              const CNorqString& mask, VemoSpecialFunctions* dispatcher) override;
    void Run(const CNorqString& operation) override;

private:
    void ProcessStartupInfo();
    void SetMeasurementSystem();
    void SetLanguage();
    void ProjectlistInit();
    void SelectProductIntoProjectlist();
    void PositionNew();
    void PositionDelete();
    void PositionCopy();
    void PositionModify();
    void SelectionPrint();
    void PositionPrint();
    void ProjectNew();
    void SaveAdress();
    void ProjectPrint();
    void ProjectSave();
    void ProjectLoad();
    void ProjectRebuildTexts();
    void ProjectRecalcPrices();
    void ProjectFillSalesAdressList();

    void PrintDatasheet(const CNorqString& contentName);
    void ProjectListPrint(const CNorqString& outputPath);
    CNorqString GetPositionRtf(const CNorqString& positionPath);
    void WriteAddressToIni(const CNorqString& storePath, const char* section);
    // Copies the project's addresses to the user's (and sales) addresses.
    void CopyAddressesBack();

    // Session-relative store paths and values.
    CNorqString At(const char* key) const;
    CNorqString Text(const char* key) const;
    void SetText(const char* key, const CNorqString& value);
    void MarkModified();
    // The selected position's index, or -1 unless PROJECTLIST_SELECTED is
    // the decimal index of an existing item.
    int SelectedIndex() const;
    int ItemCount() const;
    CNorqString ItemPath(int index) const;
    CNorqString PosNumberText(int64_t n) const;
    void WriteIni(const char* section, const char* key, const CNorqString& value);

    RequestParameterMap* m_posted = nullptr;
    CNorqString m_path;
    VemoSpecialFunctions* m_dispatcher = nullptr;
    CNorqString m_dlgDefaultExtension;
    CNorqString m_dlgInitialFileName;
    CNorqString m_dlgFilter;
    CNorqString m_fileEnding;
    CNorqString m_tempAlias;
    bool m_salesVersion = false;
    bool m_cdMode = false;
    int m_stepWidth = 10;
};

// Installs the handler as the dispatcher's project-list hook.
void InstallProjectCommands();

// A generated project file name below the folder: "project__" + 4 digits of
// the time + 4 random digits + ending, drawn again while such a file exists.
CNorqString GenerateProjectFileName(const CNorqString& folder, const CNorqString& ending);
// True for a text that may enter a file name: [A-Za-z0-9_-]+.
bool IsSafeFileNamePart(const CNorqString& text);
