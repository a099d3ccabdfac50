#pragma once

#include <atspi/atspi.h>

namespace tarvane {

// libatspi (with GObject under it), loaded on the first read of another
// application rather than linked: linked, it costs the resident program most
// of a megabyte before anything is read. Every function AtspiAccessibility
// calls, under its own name.
#define TARVANE_ATSPI_FUNCTIONS(X) \
    X(atspi_accessible_clear_cache) \
    X(atspi_accessible_get_attributes) \
    X(atspi_accessible_get_child_at_index) \
    X(atspi_accessible_get_child_count) \
    X(atspi_accessible_get_collection_iface) \
    X(atspi_accessible_get_component_iface) \
    X(atspi_accessible_get_description) \
    X(atspi_accessible_get_editable_text_iface) \
    X(atspi_accessible_get_hypertext_iface) \
    X(atspi_accessible_get_name) \
    X(atspi_accessible_get_parent) \
    X(atspi_accessible_get_process_id) \
    X(atspi_accessible_get_role) \
    X(atspi_accessible_get_state_set) \
    X(atspi_accessible_get_text_iface) \
    X(atspi_collection_get_matches) \
    X(atspi_component_get_extents) \
    X(atspi_component_grab_focus) \
    X(atspi_editable_text_delete_text) \
    X(atspi_editable_text_insert_text) \
    X(atspi_editable_text_set_text_contents) \
    X(atspi_get_desktop) \
    X(atspi_hyperlink_get_object) \
    X(atspi_hypertext_get_link) \
    X(atspi_hypertext_get_link_index) \
    X(atspi_init) \
    X(atspi_match_rule_new) \
    X(atspi_role_get_name) \
    X(atspi_set_timeout) \
    X(atspi_state_set_add) \
    X(atspi_state_set_contains) \
    X(atspi_state_set_new) \
    X(atspi_text_add_selection) \
    X(atspi_text_get_caret_offset) \
    X(atspi_text_get_character_count) \
    X(atspi_text_get_n_selections) \
    X(atspi_text_get_range_extents) \
    X(atspi_text_get_selection) \
    X(atspi_text_get_text) \
    X(atspi_text_remove_selection) \
    X(atspi_text_set_caret_offset) \
    X(atspi_text_set_selection) \
    X(g_object_ref) \
    X(g_object_unref)

struct AtspiLibrary {
#define TARVANE_ATSPI_POINTER(name) decltype(&::name) name = nullptr;
    TARVANE_ATSPI_FUNCTIONS(TARVANE_ATSPI_POINTER)
#undef TARVANE_ATSPI_POINTER

    // Loads the library once; false when it or one of its functions is missing.
    static bool load();
    // The functions; only once load() succeeded.
    static const AtspiLibrary& get();
};

} // namespace tarvane
