/*
 * Sends key presses and mouse events to other programs through XTest and reads back the pointer
 * and the held modifiers. A press first resolves its key code to an X keycode, either by position
 * or by the letter the layout types there, then finds the modifier keycodes, and only then queues
 * events. When no key types the letter, an unused keycode is remapped for it and remembered in
 * spare_, so a repeated press can reuse it. A timer started after the press, or the destructor,
 * clears that mapping again.
 */
#include "platform/x11/X11SyntheticInput.h"

#include "platform/KeyboardLayout.h"
#include "platform/x11/KeyTable.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Extensions.h"

#include <QTimer>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>
#include <vector>

namespace tarvane {

namespace {

// Letters sent by what they type rather than by position.
struct LetterKey {
    std::uint32_t keyCode;
    QChar letter;
    KeySym keysym;
};
// The letters are lowercase because keycodeForLetter lowers only the layout's text before it
// compares.
constexpr std::array<LetterKey, 3> kLetterKeys{
    {{KeyCodes::C, u'c', XK_c}, {KeyCodes::V, u'v', XK_v}, {KeyCodes::Z, u'z', XK_z}}};

struct ModifierKey {
    std::uint64_t flag;
    KeySym keysym;
};
// The order here is the order in which modifiers go down; keyPress releases them in reverse.
constexpr std::array<ModifierKey, 4> kModifierKeys{{{EventFlags::Command, XK_Control_L},
                                                    {EventFlags::Option, XK_Alt_L},
                                                    {EventFlags::Control, XK_Super_L},
                                                    {EventFlags::Shift, XK_Shift_L}}};

// The virtual key codes of every position a layout can put a letter on.
constexpr std::uint32_t kLastVirtualKey = 127;

// The server's current keyboard mapping, read fresh so a layout switch is seen.
class KeyboardMapping {
public:
    explicit KeyboardMapping(Display* display)
    {
        XDisplayKeycodes(display, &min_, &max_);
        // The server returns one flat array with perCode_ symbols for each keycode, which is ours
        // to free.
        syms_ = XGetKeyboardMapping(display, static_cast<KeyCode>(min_), max_ - min_ + 1, &perCode_);
    }
    ~KeyboardMapping()
    {
        if (syms_)
            XFree(syms_);
    }
    KeyboardMapping(const KeyboardMapping&) = delete;
    KeyboardMapping& operator=(const KeyboardMapping&) = delete;

    // Gives the lowest keycode that carries the symbol in any column, so shifted symbols count
    // too. Nothing is found when the mapping could not be read.
    std::optional<unsigned> find(KeySym keysym) const
    {
        for (int code = min_; syms_ && code <= max_; ++code) {
            for (int i = 0; i < perCode_; ++i) {
                if (at(code, i) == keysym)
                    return static_cast<unsigned>(code);
            }
        }
        return std::nullopt;
    }

    // A keycode with no symbol at all, from the top, where nothing physical sits.
    std::optional<unsigned> unused() const
    {
        for (int code = max_; syms_ && code >= min_; --code) {
            bool empty = true;
            for (int i = 0; i < perCode_ && empty; ++i)
                empty = at(code, i) == NoSymbol;
            if (empty)
                return static_cast<unsigned>(code);
        }
        return std::nullopt;
    }

private:
    // Row by keycode, column by symbol: with min_ 8 and perCode_ 7, keycode 10 and column 1 read
    // index 15.
    KeySym at(int code, int column) const { return syms_[(code - min_) * perCode_ + column]; }

    int min_ = 0;
    // With max_ below min_ the range is empty until the server fills both in.
    int max_ = -1;
    int perCode_ = 0;
    KeySym* syms_ = nullptr;
};

} // namespace

X11SyntheticInput::X11SyntheticInput(X11Connection& connection, const KeyboardLayout& layout, QObject* parent)
    : QObject(parent)
    , connection_(connection)
    , layout_(layout)
{
}

X11SyntheticInput::~X11SyntheticInput()
{
    // The mapping belongs to the server and outlives this program, so a borrowed keycode has to be
    // cleared before we go.
    returnSpareKeycode();
}

std::optional<unsigned> X11SyntheticInput::keycodeForLetter(QChar letter) const
{
    // Tries the positions in ascending order and takes the first that types exactly this one
    // character, in either case. The letter passed in must be lowercase.
    for (std::uint32_t key = 0; key <= kLastVirtualKey; ++key) {
        const auto text = layout_.translate(key);
        if (text && text->size() == 1 && text->front().toLower() == letter)
            return xKeycodeForVirtual(key);
    }
    return std::nullopt;
}

// Maps an unused keycode to the symbol and remembers it. Only one is held at a time: asking for
// another symbol gives the first back, and asking for the same one changes nothing on the server.
std::optional<unsigned> X11SyntheticInput::borrowSpareKeycode(unsigned long keysym)
{
    Display* display = connection_.display();
    if (spare_ && spareKeysym_ == keysym)
        return spare_;
    returnSpareKeycode();
    const auto code = KeyboardMapping(display).unused();
    if (!code)
        return std::nullopt;
    KeySym sym = keysym;
    XChangeKeyboardMapping(display, static_cast<int>(*code), 1, &sym, 1);
    // Waits until the server has handled the new mapping, so that the key event sent afterwards
    // carries the letter.
    XSync(display, False);
    spare_ = code;
    spareKeysym_ = keysym;
    return spare_;
}

void X11SyntheticInput::returnSpareKeycode()
{
    // Without an open connection there is no server to tell, and spare_ stays set.
    if (!spare_ || !connection_.isOpen())
        return;
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(connection_.display(), static_cast<int>(*spare_), 1, &none, 1);
    XSync(connection_.display(), False);
    spare_.reset();
}

std::optional<unsigned> X11SyntheticInput::keycodeFor(std::uint32_t keyCode)
{
    for (const LetterKey& letter : kLetterKeys) {
        if (letter.keyCode != keyCode)
            continue;
        // On an AZERTY layout Z is found at the position where a US keyboard has W. A Cyrillic
        // layout has no such letter, so the spare keycode is used.
        if (auto code = keycodeForLetter(letter.letter))
            return code;
        return borrowSpareKeycode(letter.keysym);
    }
    return xKeycodeForVirtual(keyCode);
}

void X11SyntheticInput::keyPress(std::uint32_t keyCode, std::uint64_t flags)
{
    Display* display = connection_.display();
    const XTestLibrary* xtest = XTestLibrary::get();
    if (!display || !xtest)
        return;
    const auto key = keycodeFor(keyCode);
    if (!key)
        return;
    // All modifiers are looked up before the first event goes out, so a missing one cannot leave
    // others pressed.
    std::vector<unsigned> modifiers;
    {
        const KeyboardMapping mapping(display);
        for (const ModifierKey& modifier : kModifierKeys) {
            if (!(flags & modifier.flag))
                continue;
            const auto code = mapping.find(modifier.keysym);
            if (!code)
                return; // neither event is sent
            modifiers.push_back(*code);
        }
    }
    // For Command and Shift with V the sequence is Control down, Shift down, V down, V up, Shift
    // up, Control up.
    for (unsigned code : modifiers)
        xtest->XTestFakeKeyEvent(display, code, True, CurrentTime);
    xtest->XTestFakeKeyEvent(display, *key, True, CurrentTime);
    xtest->XTestFakeKeyEvent(display, *key, False, CurrentTime);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        xtest->XTestFakeKeyEvent(display, *it, False, CurrentTime);
    XFlush(display);

    if (spare_) {
        // Each press restarts the delay. After presses at 0 and 200 ms, the timer firing at 300 ms
        // sees an older generation and does nothing; the one at 500 ms gives the keycode back.
        const int generation = ++spareGeneration_;
        QTimer::singleShot(300, this, [this, generation] {
            if (generation == spareGeneration_)
                returnSpareKeycode();
        });
    }
}

void X11SyntheticInput::mouse(MouseEventType type, QPointF point)
{
    Display* display = connection_.display();
    const XTestLibrary* xtest = XTestLibrary::get();
    if (!display || !xtest)
        return;
    // Screen -1 means the screen the pointer is on. The move comes first so that a button event
    // lands at the point; other event types send the move alone.
    xtest->XTestFakeMotionEvent(display, -1, qRound(point.x()), qRound(point.y()), CurrentTime);
    if (type == MouseEventType::LeftDown || type == MouseEventType::LeftUp)
        xtest->XTestFakeButtonEvent(display, Button1, type == MouseEventType::LeftDown, CurrentTime);
    XFlush(display);
}

QPointF X11SyntheticInput::pointerLocation()
{
    return pointerOnRoot(connection_.display()).value_or(QPointF());
}

bool X11SyntheticInput::modifiersHeld()
{
    Display* display = connection_.display();
    if (!display)
        return false;
    // One bit for each of the 256 possible keycodes.
    std::array<char, 32> keys{};
    XQueryKeymap(display, keys.data());
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map)
        return false;
    bool held = false;
    // Shift, Control, Mod1 (Alt) and Mod4 (Super); not the locks.
    for (int modifier : {ShiftMapIndex, ControlMapIndex, Mod1MapIndex, Mod4MapIndex}) {
        for (int i = 0; i < map->max_keypermod && !held; ++i) {
            // Each modifier has a row of max_keypermod keycodes, padded with 0, which must be
            // skipped. Keycode 50 is held when bit 2 of byte 6 is set.
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
            held = code != 0 && (keys[code / 8] & (1 << (code % 8)));
        }
    }
    XFreeModifiermap(map);
    return held;
}

} // namespace tarvane
