/*
 * Hands load events to one runner shared by the whole process, with the session taken from the
 * owning configuration, or "SN1" when that gives none. Without a runner or a node, nothing
 * happens.
 */
#include "configurator/data/cfg_load_event.h"

#include "configurator/objectmodel/qv_objects.h"

#include <atomic>

namespace {

std::atomic<CfgLoadEventRunner> g_runner{nullptr};

} // namespace

void SetCfgLoadEventRunner(CfgLoadEventRunner runner) {
    g_runner = runner;
}

void RunCfgLoadEvent(const CfgLoadEvent& event, CQVContainer* node) {
    // Read once, so the test and the call use the same pointer even if another thread changes the
    // runner.
    const CfgLoadEventRunner runner = g_runner;
    if (!runner || !node)
        return;
    CNorqString session;
    if (IQVObject* configuration = node->GetOwner(QVOBJ_CONFIGURATION)) {
        CVariant value;
        if (configuration->GetValue("SESSION", value, nullptr))
            session = value.ToString();
    }
    runner(event, node, session.empty() ? CNorqString("SN1") : session);
}
