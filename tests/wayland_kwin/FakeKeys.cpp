// Types keys through KWin's fake-input protocol, as a person's keyboard would
// reach the compositor: kglobalaccel inside KWin sees them before any
// application. Arguments: +CODE presses an evdev key, -CODE releases it,
// sleep:MS waits. KWin offers the protocol only to a program whose desktop
// file names it (X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input).
#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

org_kde_kwin_fake_input* fake = nullptr;

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fake = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

void globalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener{global, globalRemove};

} // namespace

int main(int argc, char** argv)
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (!fake) {
        std::fprintf(stderr, "org_kde_kwin_fake_input is not offered to this program\n");
        return 3;
    }
    // Without it KWin drops the keys silently.
    org_kde_kwin_fake_input_authenticate(fake, "Tarvane tests", "typing the shortcut");
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (std::strncmp(word, "sleep:", 6) == 0) {
            if (wl_display_roundtrip(display) < 0)
                return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(word + 6)));
        } else if (word[0] == '+' || word[0] == '-') {
            org_kde_kwin_fake_input_keyboard_key(fake, uint32_t(std::atoi(word + 1)),
                                                 word[0] == '+' ? WL_KEYBOARD_KEY_STATE_PRESSED
                                                                : WL_KEYBOARD_KEY_STATE_RELEASED);
        } else {
            std::fprintf(stderr, "unknown step %s\n", word);
            return 2;
        }
    }
    if (wl_display_roundtrip(display) < 0)
        return 1;
    org_kde_kwin_fake_input_destroy(fake);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
