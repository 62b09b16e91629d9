// Installs the configurator events of the special-function dispatcher
// ("CFG", "CFG_ACTION_NEW/EDIT/COPY/DELETE", "CFG_OK", "CFG_OK_FORCED",
// "CFG_CANCEL", "CFG_RESET") over the session's stored configurations, and
// the data server's description objects that "INSTCURRENCY" clones.
#pragma once

namespace cfgui {

void InstallConfigurationActions();

} // namespace cfgui
