// Loading WebKitGTK at run time.
#include "app/shell/webkit_api.h"

#include "foundation/log_file.h"

#include <dlfcn.h>

namespace shell {

const WebKitApi* LoadWebKit() {
    static const WebKitApi* api = []() -> const WebKitApi* {
        // Kept for the life of the process: GTK widgets of its types live
        // until the end.
        void* library = dlopen("libwebkit2gtk-4.1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            Log() << "[APP: WebKitGTK cannot be loaded: " << dlerror() << "]\n";
            return nullptr;
        }
        static WebKitApi table;
        bool complete = true;
#define VARNEL_WEBKIT_BIND(name)                                                                   \
    table.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                     \
    if (!table.name) {                                                                             \
        Log() << "[APP: WebKitGTK has no " #name "]\n";                                            \
        complete = false;                                                                          \
    }
        VARNEL_WEBKIT_FUNCTIONS(VARNEL_WEBKIT_BIND)
#undef VARNEL_WEBKIT_BIND
        return complete ? &table : nullptr;
    }();
    return api;
}

} // namespace shell
