/*
 * Compiles a keymap with xkbcommon, keeps both the compiled form and its text, and answers from
 * the compiled form which evdev key types a symbol. The two factories pass their result through
 * usable(), so a caller gets either a keymap that can type the needed keys or nothing. The usual
 * path is then keyFor() to find a key and its group, and chord() to turn them into an ordered list
 * of requests, with modifierMask() supplying the state.
 */
#include "platform/wayland/VirtualKeymap.h"

#include <xkbcommon/xkbcommon.h>

#include <array>

namespace tarvane {

namespace {

// XKB keycodes are evdev codes plus 8: evdev 47 (the V key) is keycode 55. Public methods speak
// evdev, and the offset is applied only at the xkbcommon calls.
constexpr std::uint32_t kEvdevToX = 8;

// Needed only while a keymap is compiled: the keymap holds its own reference to the context, so
// this one can go at the end of the factory.
struct Context {
    Context() : context(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {}
    ~Context()
    {
        if (context)
            xkb_context_unref(context);
    }
    xkb_context* context;
};

} // namespace

void VirtualKeymap::Free::operator()(xkb_keymap* keymap) const
{
    xkb_keymap_unref(keymap);
}

VirtualKeymap::VirtualKeymap(xkb_keymap* keymap)
    : keymap_(keymap)
{
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (text) {
        // The extra byte takes in the terminating NUL. If xkbcommon gives no string, text_ stays
        // empty and usable() rejects the keymap.
        text_ = QByteArray(text, static_cast<qsizetype>(qstrlen(text)) + 1);
        free(text);
    }
}

// A moved-from object has no keymap left, so keyFor() and modifierMask() must not be called on it.
VirtualKeymap::VirtualKeymap(VirtualKeymap&&) noexcept = default;
VirtualKeymap& VirtualKeymap::operator=(VirtualKeymap&&) noexcept = default;
VirtualKeymap::~VirtualKeymap() = default;

namespace {

std::optional<VirtualKeymap> usable(std::optional<VirtualKeymap> keymap)
{
    // A keymap that cannot type what the program sends (a minimal one made
    // for a few symbols) is no use.
    if (!keymap || keymap->text().isEmpty())
        return std::nullopt;
    for (std::uint32_t keysym : {XKB_KEY_c, XKB_KEY_v, XKB_KEY_Control_L})
        if (!keymap->keyFor(keysym))
            return std::nullopt;
    return keymap;
}

} // namespace

std::optional<VirtualKeymap> VirtualKeymap::fromText(const QByteArray& text)
{
    Context context;
    if (!context.context || text.isEmpty())
        return std::nullopt;
    // The length stops at the first NUL or at the array's end, so text with or without its
    // terminator compiles alike.
    xkb_keymap* keymap = xkb_keymap_new_from_buffer(context.context, text.constData(), qstrnlen(text.constData(), text.size()),
                                                    XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return std::nullopt;
    return usable(VirtualKeymap(keymap));
}

std::optional<VirtualKeymap> VirtualKeymap::fromNames(const char* layout, const char* variant)
{
    Context context;
    if (!context.context)
        return std::nullopt;
    const xkb_rule_names names{nullptr, nullptr, layout, variant, nullptr};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context.context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return std::nullopt;
    return usable(VirtualKeymap(keymap));
}

std::optional<VirtualKeymap::Key> VirtualKeymap::keyFor(std::uint32_t keysym) const
{
    xkb_keymap* keymap = keymap_.get();
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap);
    // Layouts are the outer loop, so a match in the first layout wins over one in the second even
    // when its keycode is higher.
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code) {
            // Codes below 8 would wrap around when the offset is subtracted. A layout the key
            // lacks must be skipped because xkbcommon would bring it back into range and report
            // another group's symbol.
            if (code < kEvdevToX || layout >= xkb_keymap_num_layouts_for_key(keymap, code))
                continue;
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(keymap, code, layout, 0, &syms) > 0 && syms[0] == keysym)
                return Key{code - kEvdevToX, layout};
        }
    }
    return std::nullopt;
}

std::uint32_t VirtualKeymap::modifierMask(std::uint32_t evdev) const
{
    xkb_keymap* keymap = keymap_.get();
    const xkb_keysym_t* syms = nullptr;
    // The key is judged by its symbol in the first layout, without Shift.
    if (xkb_keymap_key_get_syms_by_level(keymap, evdev + kEvdevToX, 0, 0, &syms) <= 0)
        return 0;
    const char* name = nullptr;
    switch (syms[0]) {
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R:
        name = XKB_MOD_NAME_CTRL;
        break;
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R:
        name = XKB_MOD_NAME_SHIFT;
        break;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
        name = XKB_MOD_NAME_ALT;
        break;
    case XKB_KEY_Super_L:
    case XKB_KEY_Super_R:
        name = XKB_MOD_NAME_LOGO;
        break;
    default:
        return 0;
    }
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
    // The mask is one bit at the modifier's index: Control at index 2 gives 4. A name the keymap
    // lacks gives 0.
    return index == XKB_MOD_INVALID ? 0 : 1u << index;
}

// Ctrl+V with Control at evdev 29 and mask 4 gives seven requests: state 0, 29 down, state 4, 47
// down, 47 up, 29 up, state 0. The state must follow the modifier's press and precede the main
// key, or the key would be read without it. The group goes with each state request.
std::vector<VirtualKeymap::Request> VirtualKeymap::chord(std::uint32_t evdev, std::uint32_t group,
                                                         const std::vector<std::uint32_t>& modifiers) const
{
    std::vector<Request> requests;
    std::uint32_t depressed = 0;
    auto tell = [&] { requests.push_back({Request::Kind::modifiers, 0, false, depressed, group}); };
    auto key = [&](std::uint32_t code, bool pressed) { requests.push_back({Request::Kind::key, code, pressed, 0, 0}); };
    // Whatever state the last chord left, this one starts from none.
    tell();
    for (std::uint32_t modifier : modifiers) {
        key(modifier, true);
        depressed |= modifierMask(modifier);
        tell();
    }
    key(evdev, true);
    key(evdev, false);
    // Modifiers are released in the reverse order of their presses.
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
        key(*it, false);
        depressed &= ~modifierMask(*it);
        tell();
    }
    return requests;
}

} // namespace tarvane
