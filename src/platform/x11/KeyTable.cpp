#include "platform/x11/KeyTable.h"

#include <array>

namespace tarvane::KeyTable {

namespace {

struct Row {
    std::uint32_t virtualKeyCode;
    std::uint32_t evdev; // Linux input event code; the X keycode is this + 8
};

constexpr std::uint32_t kEvdevToX = 8;

// Virtual key codes against the evdev codes of <linux/input-event-codes.h>.
constexpr Row kRows[] = {
    // Letters, digits and punctuation of the main block.
    {0, 30},   // A
    {1, 31},   // S
    {2, 32},   // D
    {3, 33},   // F
    {4, 35},   // H
    {5, 34},   // G
    {6, 44},   // Z
    {7, 45},   // X
    {8, 46},   // C
    {9, 47},   // V
    {10, 86},  // ISO key beside left Shift
    {11, 48},  // B
    {12, 16},  // Q
    {13, 17},  // W
    {14, 18},  // E
    {15, 19},  // R
    {16, 21},  // Y
    {17, 20},  // T
    {18, 2},   // 1
    {19, 3},   // 2
    {20, 4},   // 3
    {21, 5},   // 4
    {22, 7},   // 6
    {23, 6},   // 5
    {24, 13},  // =
    {25, 10},  // 9
    {26, 8},   // 7
    {27, 12},  // -
    {28, 9},   // 8
    {29, 11},  // 0
    {30, 27},  // ]
    {31, 24},  // O
    {32, 22},  // U
    {33, 26},  // [
    {34, 23},  // I
    {35, 25},  // P
    {36, 28},  // Return
    {37, 38},  // L
    {38, 36},  // J
    {39, 40},  // '
    {40, 37},  // K
    {41, 39},  // ;
    {42, 43},  // backslash
    {43, 51},  // ,
    {44, 53},  // /
    {45, 49},  // N
    {46, 50},  // M
    {47, 52},  // .
    {48, 15},  // Tab
    {49, 57},  // space
    {50, 41},  // `
    {51, 14},  // Delete (backspace)
    {53, 1},   // Escape
    // Modifiers.
    {54, 97},  // right Command = right Ctrl
    {55, 29},  // Command = left Ctrl
    {56, 42},  // Shift
    {57, 58},  // Caps Lock
    {58, 56},  // Option = left Alt
    {59, 125}, // Control = left Super
    {60, 54},  // right Shift
    {61, 100}, // right Option = right Alt
    {62, 126}, // right Control = right Super
    // Keypad.
    {65, 83},  // keypad .
    {67, 55},  // keypad *
    {69, 78},  // keypad +
    {71, 69},  // keypad Clear = Num Lock
    {75, 98},  // keypad /
    {76, 96},  // keypad Enter
    {78, 74},  // keypad -
    {81, 117}, // keypad =
    {82, 82},  // keypad 0
    {83, 79},  // keypad 1
    {84, 80},  // keypad 2
    {85, 81},  // keypad 3
    {86, 75},  // keypad 4
    {87, 76},  // keypad 5
    {88, 77},  // keypad 6
    {89, 71},  // keypad 7
    {91, 72},  // keypad 8
    {92, 73},  // keypad 9
    {95, 95},  // keypad , (JIS)
    // Sound keys.
    {72, 115}, // volume up
    {73, 114}, // volume down
    {74, 113}, // mute
    // Function keys.
    {122, 59}, // F1
    {120, 60}, // F2
    {99, 61},  // F3
    {118, 62}, // F4
    {96, 63},  // F5
    {97, 64},  // F6
    {98, 65},  // F7
    {100, 66}, // F8
    {101, 67}, // F9
    {109, 68}, // F10
    {103, 87}, // F11
    {111, 88}, // F12
    {105, 183}, // F13
    {107, 184}, // F14
    {113, 185}, // F15
    {106, 186}, // F16
    {64, 187},  // F17
    {79, 188},  // F18
    {80, 189},  // F19
    {90, 190},  // F20
    // Navigation.
    {114, 110}, // Help = Insert
    {115, 102}, // Home
    {116, 104}, // Page Up
    {117, 111}, // forward delete
    {119, 107}, // End
    {121, 109}, // Page Down
    {123, 105}, // left arrow
    {124, 106}, // right arrow
    {125, 108}, // down arrow
    {126, 103}, // up arrow
    // Japanese and menu keys.
    {93, 124},  // Yen
    {94, 89},   // underscore (Ro)
    {102, 123}, // Eisu
    {104, 122}, // Kana
    {110, 127}, // contextual menu
};

// X keycodes that reach a virtual key without being its first position.
constexpr Row kExtraX[] = {
    {114, 138}, // the Help key itself
};

constexpr std::size_t kVirtualSize = 128;
constexpr std::size_t kXSize = 256;
constexpr std::uint32_t kNone = ~std::uint32_t{0};

struct Tables {
    std::array<std::uint32_t, kVirtualSize> toX{};
    std::array<std::uint32_t, kXSize> toVirtual{};
};

constexpr Tables buildTables()
{
    Tables t;
    t.toX.fill(kNone);
    t.toVirtual.fill(kNone);
    // A duplicate position is a typing error in the rows; it stops the build.
    for (const Row& row : kRows) {
        if (t.toX[row.virtualKeyCode] != kNone || t.toVirtual[row.evdev + kEvdevToX] != kNone)
            throw "duplicate key position";
        t.toX[row.virtualKeyCode] = row.evdev + kEvdevToX;
        t.toVirtual[row.evdev + kEvdevToX] = row.virtualKeyCode;
    }
    for (const Row& row : kExtraX) {
        if (t.toVirtual[row.evdev + kEvdevToX] != kNone)
            throw "duplicate key position";
        t.toVirtual[row.evdev + kEvdevToX] = row.virtualKeyCode;
    }
    return t;
}

constexpr Tables kTables = buildTables();

} // namespace

std::optional<std::uint32_t> xKeycodeForVirtual(std::uint32_t virtualKeyCode)
{
    if (virtualKeyCode >= kVirtualSize || kTables.toX[virtualKeyCode] == kNone)
        return std::nullopt;
    return kTables.toX[virtualKeyCode];
}

std::optional<std::uint32_t> virtualForXKeycode(std::uint32_t xKeycode)
{
    if (xKeycode >= kXSize || kTables.toVirtual[xKeycode] == kNone)
        return std::nullopt;
    return kTables.toVirtual[xKeycode];
}

} // namespace tarvane::KeyTable
