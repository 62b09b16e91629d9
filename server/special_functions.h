// The special-function dispatcher: masks (event actions of type "C++") and
// the script built-ins specialexec and triggerevent ask the program for
// operations by name. Names are compared byte by byte (case-sensitive):
// first the callback table (configurator actions and "INSTCURRENCY"), then
// the fixed project-list commands, which always answer true.
//
// The configurations, the project-list handler and the currency operator
// belong to subsystems above or beside the server; they reach the
// dispatcher through the hooks below. A hook that is not installed acts as
// a missing target: configurator actions answer false, project-list
// commands do nothing, "INSTCURRENCY" makes no operator.
#pragma once

#include "foundation/norq_string.h"
#include "server/request_params.h"

#include <functional>
#include <map>
#include <memory>

class IQVObject;
class IQVSObject;
class VemoSpecialFunctions;

// A configuration stored in a session, as the configurator actions drive
// it (the configuration class of the object model implements it).
class IQVConfigurationActions {
public:
    virtual ~IQVConfigurationActions() = default;
    // True when the configuration has a current object and current data.
    virtual bool HasCurrentObjectAndData() = 0;
    // "CFG": BINIT/STATUS, Validate, AutoSelect, view level (attribute
    // path), bill of materials; the context refers to the session path.
    virtual bool UpdateConfiguration(const CNorqString& sessionPath,
                                     const CNorqString& attributePath) = 0;
    // Index of the new child of the attribute, negative on failure.
    virtual int NewChildNode(const CNorqString& attribute, int index) = 0;
    virtual void RebuildCurrentBom() = 0;
    // Sets "PROVISIONAL" true on the child, when it exists.
    virtual void MarkChildProvisional(const CNorqString& attribute, int index) = 0;
    virtual bool EditChildNode(const CNorqString& attribute, int index) = 0;
    virtual bool CopyChildNode(const CNorqString& attribute, int index) = 0;
    virtual bool DeleteChildNode(const CNorqString& attribute, int index) = 0;
    virtual bool EndEdit(bool check) = 0;
    virtual bool CancelEdit() = 0;
    virtual bool Reset() = 0;
};

// The project-list and position commands ("QV_ProjectSave", ...).
class IProjectListHandler {
public:
    virtual ~IProjectListHandler() = default;
    virtual void Init(RequestParameterMap& parameters, const CNorqString& sessionPath,
                      const CNorqString& mask, VemoSpecialFunctions* dispatcher) = 0;
    // Runs the operation of the command's name without the "QV_" prefix
    // ("ProjectSave"); its outcome is not used.
    virtual void Run(const CNorqString& operation) = 0;
};

struct SpecialFunctionHooks {
    // The configuration behind a stored object, or null when it is none.
    std::function<IQVConfigurationActions*(IQVSObject*)> configurationOf;
    // A new project-list handler for one dispatcher.
    std::function<std::unique_ptr<IProjectListHandler>()> makeProjectListHandler;
    // A clone of the data server's description object of a type and id
    // (the caller owns it), or null.
    std::function<IQVObject*(int type, const CNorqString& id)> cloneDescriptionObject;
};
// The process-wide hooks (installed at start-up by their subsystems).
SpecialFunctionHooks& GetSpecialFunctionHooks();

class VemoSpecialFunctions {
public:
    VemoSpecialFunctions(RequestParameterMap& parameters, const CNorqString& sessionPath,
                         const CNorqString& mask);
    virtual ~VemoSpecialFunctions();
    VemoSpecialFunctions(const VemoSpecialFunctions&) = delete;
    VemoSpecialFunctions& operator=(const VemoSpecialFunctions&) = delete;

    // Runs the command; false when the name is unknown or the command failed.
    bool Execute(const CNorqString& name);
    // The RTF description of a project position (scripts BUILD_CFG_RTF and
    // BUILD_FP_RTF by product area); empty for other areas.
    CNorqString BuildPositionDescriptionRtf(const CNorqString& positionPath);

    // The fixed command names, in the order they are tested.
    static const char* const kFixedCommands[19];

private:
    bool Cfg();
    bool CfgActionNew();
    bool CfgActionEdit();
    bool CfgActionCopy();
    bool CfgActionDelete();
    bool CfgOk();
    bool CfgOkForced();
    bool CfgCancel();
    bool CfgReset();
    bool InstCurrency();

    // The configuration named by QVSUBMITEVENTPAR1 (else CFG_THIS), with
    // PAR2 and PAR3 read; null without one.
    IQVConfigurationActions* ResolveConfigurationTarget(CNorqString& par2, int& par3);
    // The configuration of PAR1, else of CONFIGURATIONS.CURRENTCONFIGID.
    IQVConfigurationActions* GetCurrentConfiguration();
    IQVConfigurationActions* ConfigurationAt(const CNorqString& path);
    CNorqString SessionText(const char* key);

    RequestParameterMap& m_parameters;
    CNorqString m_path;
    CNorqString m_mask;
    std::map<CNorqString, bool (VemoSpecialFunctions::*)()> m_callbacks;
    std::unique_ptr<IProjectListHandler> m_projectList;
};

// The caption of a position's product area ("IDC_PRODUCT_CFG_SELECTION"
// translated for "CFG_SELECTION"), else empty.
CNorqString GetProductAreaCaption(const CNorqString& positionPath);
