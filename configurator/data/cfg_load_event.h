// The load events of configuration nodes: after a CFG object or data node
// was read back from storage XML, the catalogue's script "OnConfigObjLoaded"
// or "OnConfigDataLoaded" runs with the node bound as CONFIGURATIONS_THIS or
// CFGDATA_THIS. The script classes that bind a node live above this layer;
// they install the runner when they are registered. Without a runner, or
// without the script in the catalogue, a load runs nothing.
#pragma once

#include "foundation/norq_string.h"

class CQVContainer;

struct CfgLoadEvent {
    const char* scriptName; // the catalogue script that handles the event
    const char* className;  // the script class of the bound node
    const char* bindName;   // the name the script reads the node under
};
inline constexpr CfgLoadEvent kObjectLoadedEvent{"OnConfigObjLoaded", "CCFGObject",
                                                 "CONFIGURATIONS_THIS"};
inline constexpr CfgLoadEvent kDataLoadedEvent{"OnConfigDataLoaded", "CCFGData", "CFGDATA_THIS"};

// Runs the event's script in the session for the node.
using CfgLoadEventRunner = void (*)(const CfgLoadEvent& event, CQVContainer* node,
                                    const CNorqString& session);
void SetCfgLoadEventRunner(CfgLoadEventRunner runner);

// The node's event, in the session of the configuration that owns the node
// ("SN1" when no configuration owns it, as for a node still being read).
void RunCfgLoadEvent(const CfgLoadEvent& event, CQVContainer* node);
