// WebKitGTK, loaded when the first browser view is made.
//
// The library is opened at run time with its symbols kept local: it brings
// its own SQLite, whose names would otherwise be global and take the place
// of the encrypting SQLite build that the database drivers load by name.
// Only the types and constants of its headers are used at compile time;
// every call goes through the table below.
#pragma once

#include <webkit2/webkit2.h>

#define VARNEL_WEBKIT_FUNCTIONS(X)                                                                 \
    X(jsc_value_is_object)                                                                         \
    X(jsc_value_is_string)                                                                         \
    X(jsc_value_object_get_property)                                                               \
    X(jsc_value_to_string)                                                                         \
    X(webkit_javascript_result_get_js_value)                                                       \
    X(webkit_navigation_action_get_frame_name)                                                     \
    X(webkit_navigation_action_get_navigation_type)                                                \
    X(webkit_navigation_action_get_request)                                                        \
    X(webkit_navigation_policy_decision_get_navigation_action)                                     \
    X(webkit_policy_decision_ignore)                                                               \
    X(webkit_print_operation_new)                                                                  \
    X(webkit_print_operation_print)                                                                \
    X(webkit_print_operation_set_page_setup)                                                       \
    X(webkit_print_operation_set_print_settings)                                                   \
    X(webkit_settings_new)                                                                         \
    X(webkit_settings_set_javascript_can_open_windows_automatically)                               \
    X(webkit_uri_request_get_uri)                                                                  \
    X(webkit_user_content_manager_add_script)                                                      \
    X(webkit_user_content_manager_new)                                                             \
    X(webkit_user_content_manager_register_script_message_handler)                                 \
    X(webkit_user_script_new)                                                                      \
    X(webkit_user_script_unref)                                                                    \
    X(webkit_web_context_add_path_to_sandbox)                                                      \
    X(webkit_web_context_get_default)                                                              \
    X(webkit_web_context_set_sandbox_enabled)                                                      \
    X(webkit_web_view_get_settings)                                                                \
    X(webkit_web_view_get_title)                                                                   \
    X(webkit_web_view_get_type)                                                                    \
    X(webkit_web_view_get_uri)                                                                     \
    X(webkit_web_view_load_uri)

namespace shell {

struct WebKitApi {
#define VARNEL_WEBKIT_POINTER(name) decltype(&::name) name = nullptr;
    VARNEL_WEBKIT_FUNCTIONS(VARNEL_WEBKIT_POINTER)
#undef VARNEL_WEBKIT_POINTER
};

// The table, or null (with a log line, once) when the library or one of
// its functions is missing.
const WebKitApi* LoadWebKit();

} // namespace shell
