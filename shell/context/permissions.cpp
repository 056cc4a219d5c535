/*
 * Builds the permission manifests from space-separated name lists held as constants. words cuts a
 * list into views, allow_and_deny makes two entries for each command, and default_set wraps an
 * ordered list of members. build_manifests combines them: the application's manifest has
 * permissions but no default set, "core" has a default set but no permissions, and each row of
 * kCoreSets yields a manifest with both. Members are plain names that are not checked here;
 * build_grant_table resolves them later, so keys, commands and defaults must agree.
 */
#include "context/permissions.h"

#include <ranges>
#include <vector>

namespace tilvo {

namespace {

using fw::acl::PermissionEntry;
using fw::acl::PermissionManifest;
using fw::acl::PermissionSetEntry;

// The lists below are space-separated command names.

// The application's page commands, in the order the manifest is filled.
constexpr std::string_view kAppCommandList =
    "zuvo_devtools zuvo_private_window zuvo_set_options tilvo_app_ready tilvo_gate_open "
    "tilvo_gate_show tilvo_open_app_window tilvo_open_window tilvo_signin_forget "
    "tilvo_signin_forget_here tilvo_signin_mint tilvo_signin_share tilvo_signin_state "
    "tilvo_update_begin tilvo_update_chunk tilvo_update_install tilvo_window_ctl tts_available "
    "tts_speak tts_stop";

// One core command set: its commands, then the commands of its default set in their order.
struct CoreSet {
  // Used unchanged as the manifest key. The same text with ":default" added is how the "core"
  // default set refers to this row, so a renamed key must be renamed in kCoreDefault too.
  std::string_view key;
  // Each name here gets both an allow and a deny entry, whether or not the default set uses it.
  std::string_view commands;
  // Each name must also stand in `commands`, or build_grant_table fails on the unknown permission.
  // A command left out here, such as "print" of "core:webview", still has its entries but gets no
  // key in the grant table.
  std::string_view defaults;
};

// In manifest-key order.
constexpr CoreSet kCoreSets[] = {
    {"core:app",
     "app_hide app_show bundle_type default_window_icon fetch_data_store_identifiers identifier "
     "name register_listener remove_data_store remove_listener set_app_theme set_dock_visibility "
     "supports_multiple_windows framework_version version",
     "version name framework_version identifier bundle_type register_listener remove_listener "
     "supports_multiple_windows"},
    {"core:event", "emit emit_to listen unlisten", "listen unlisten emit emit_to"},
    {"core:image", "from_bytes from_path new rgba size", "new from_bytes from_path rgba size"},
    {"core:menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove "
     "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text",
     "new append prepend insert remove remove_at items get popup create_default set_as_app_menu "
     "set_as_window_menu text set_text is_enabled set_enabled set_accelerator "
     "set_as_windows_menu_for_nsapp set_as_help_menu_for_nsapp is_checked set_checked set_icon"},
    {"core:path", "basename dirname extname is_absolute join normalize resolve resolve_directory",
     "resolve_directory resolve normalize join dirname extname basename is_absolute"},
    {"core:resources", "close", "close"},
    {"core:tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible",
     "new get_by_id remove_by_id set_icon set_menu set_tooltip set_title set_visible "
     "set_temp_dir_path set_icon_as_template set_icon_with_as_template "
     "set_show_menu_on_left_click"},
    {"core:webview",
     "clear_all_browsing_data create_webview create_webview_window get_all_webviews "
     "internal_toggle_devtools print reparent set_webview_auto_resize set_webview_background_color "
     "set_webview_focus set_webview_position set_webview_size set_webview_zoom webview_close "
     "webview_hide webview_position webview_show webview_size",
     "get_all_webviews webview_position webview_size internal_toggle_devtools"},
    {"core:window",
     "activity_name available_monitors center close create current_monitor cursor_position destroy "
     "get_all_windows hide inner_position inner_size internal_toggle_maximize is_always_on_top "
     "is_closable is_decorated is_enabled is_focused is_fullscreen is_maximizable is_maximized "
     "is_minimizable is_minimized is_resizable is_visible maximize minimize monitor_from_point "
     "outer_position outer_size primary_monitor request_user_attention scale_factor "
     "scene_identifier set_always_on_bottom set_always_on_top set_background_color set_badge_count "
     "set_badge_label set_closable set_content_protected set_cursor_grab set_cursor_icon "
     "set_cursor_position set_cursor_visible set_decorations set_effects set_enabled set_focus "
     "set_focusable set_fullscreen set_icon set_ignore_cursor_events set_max_size set_maximizable "
     "set_min_size set_minimizable set_overlay_icon set_position set_progress_bar set_resizable "
     "set_shadow set_simple_fullscreen set_size set_size_constraints set_skip_taskbar set_theme "
     "set_title set_title_bar_style set_visible_on_all_workspaces show start_dragging "
     "start_resize_dragging theme title toggle_maximize unmaximize unminimize",
     "get_all_windows scale_factor inner_position outer_position inner_size outer_size "
     "is_fullscreen is_minimized is_maximized is_focused is_decorated is_resizable is_maximizable "
     "is_minimizable is_closable is_visible is_enabled title current_monitor primary_monitor "
     "monitor_from_point available_monitors cursor_position theme is_always_on_top activity_name "
     "scene_identifier internal_toggle_maximize"},
};

// The "core" manifest's default set: the nine set defaults, in this order.
constexpr std::string_view kCoreDefault =
    "core:path core:event core:window core:webview core:app core:image core:resources core:menu "
    "core:tray";

// The views point into `list`, so its text must outlive them; the lists here are string literals.
// Names must be parted by exactly one space: two in a row would yield an empty name. A literal
// continued on the next row therefore needs its closing space, or "tilvo_gate_open" and
// "tilvo_gate_show" would fuse into one name.
std::vector<std::string_view> words(std::string_view list) {
  std::vector<std::string_view> out;
  for (const auto word : std::views::split(list, ' ')) out.emplace_back(word.begin(), word.end());
  return out;
}

// Member order is kept, and core_keys walks the members in that order.
PermissionSetEntry default_set(std::vector<std::string> members) {
  return PermissionSetEntry{"default", "", std::move(members)};
}

// Allow and deny entries for every command, keyed by identifier.
std::map<std::string, PermissionEntry> allow_and_deny(std::span<const std::string_view> commands) {
  // The names are copied into strings, so the caller may pass a temporary vector, as
  // build_manifests does.
  std::map<std::string, PermissionEntry> out;
  for (const auto c : commands) {
    const auto allow = permission_identifier("allow-", c);
    // The identifier is both map key and entry field, while the command keeps its underscores:
    // "emit_to" is stored under "allow-emit-to" and allows "emit_to". emplace keeps the first
    // entry for a key, so of two commands that differ only in "_" against "-" the second would be
    // dropped.
    out.emplace(allow, PermissionEntry{allow, std::nullopt, {std::string(c)}, {}});
  }
  for (const auto c : commands) {
    const auto deny = permission_identifier("deny-", c);
    // The mirror of the allow entry: the allowed list stays empty and the command goes into the
    // denied one.
    out.emplace(deny, PermissionEntry{deny, std::nullopt, {}, {std::string(c)}});
  }
  return out;
}

}  // namespace

std::string permission_identifier(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  // Only the command is rewritten; the prefix is taken as given. The mapping cannot be undone,
  // since "a_b" and "a-b" give the same result, which is why entries store the command itself as
  // well.
  for (const char ch : command) id.push_back(ch == '_' ? '-' : ch);
  return id;
}

std::span<const std::string_view> app_commands() {
  // The list is split once, on the first call. Static storage keeps the vector alive, so the
  // returned span stays valid after the return; a plain local would leave it dangling.
  static const std::vector<std::string_view> commands = words(kAppCommandList);
  return commands;
}

PermissionManifest app_manifest() {
  // Without a default set there is nothing to expand, so build_grant_table asks for the allow
  // permission of each application command by name.
  return PermissionManifest{std::nullopt, allow_and_deny(app_commands()), {}};
}

std::map<std::string, PermissionManifest> build_manifests() {
  std::map<std::string, PermissionManifest> out;
  out.emplace(std::string(kAppManifestKey), app_manifest());

  std::vector<std::string> core_members;
  // "core:path" becomes "core:path:default", the form core_keys takes apart again. A name without
  // a matching row in kCoreSets would pass here and fail there.
  for (const auto key : words(kCoreDefault)) core_members.push_back(std::string(key) + ":default");
  out.emplace("core", PermissionManifest{default_set(std::move(core_members)), {}, {}});

  for (const CoreSet& set : kCoreSets) {
    std::vector<std::string> members;
    // Members are spelled by the same function that keys the entries, so "resolve_directory" gives
    // "allow-resolve-directory" in both places.
    for (const auto c : words(set.defaults)) members.push_back(permission_identifier("allow-", c));
    out.emplace(std::string(set.key),
                PermissionManifest{
                    default_set(std::move(members)), allow_and_deny(words(set.commands)), {}});
  }
  // The map sorts by key, so the row order of kCoreSets does not affect the result; the order
  // inside each default set does survive.
  return out;
}

}  // namespace tilvo
