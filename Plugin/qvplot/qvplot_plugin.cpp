// The chart plug-in library: the plug-in object on the script plug-in
// framework, with the renderer of this folder linked in. The chart
// functions ("reset", "plotImage") come with the chart description; until
// then the object answers the framework's base functions.
#include "plugin_framework.h"

namespace QVB_PLUGIN {

class qvplot_plugin final : public dyn_plugin_base {
public:
    const char16_t* GetPluginVersion(int32_t) override { return u"2.16 - Chart Plot Plugin"; }
    // Resets only: the registered functions stay registered.
    void Shutdown() override { Reset(); }
};

} // namespace QVB_PLUGIN

VARNEL_PLUGIN_EXPORT PDL::DynamicClass* Createqvplot_plugin() {
    try {
        return new QVB_PLUGIN::qvplot_plugin();
    } catch (...) {
        return nullptr;
    }
}
