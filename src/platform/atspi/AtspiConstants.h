#pragma once

#include <QString>

namespace tarvane::atspi {

// The numbers AT-SPI 2 gives on the bus, for what this program reads.

// Roles (GetRole).
enum Role : unsigned {
    kRolePasswordText = 40,
    kRoleText = 61,
    kRoleParagraph = 73,
    kRoleApplication = 75,
    kRoleEntry = 79,
    kRoleDocumentFrame = 82,
    kRoleHeading = 83,
    kRoleSection = 85,
    kRoleDocumentText = 94,
    kRoleDocumentWeb = 95,
};

// States (GetState): bit numbers in the words of the set.
enum State : unsigned {
    kStateActive = 1,
    kStateEditable = 7,
    kStateEnabled = 8,
    kStateFocusable = 11,
    kStateFocused = 12,
    kStateMultiLine = 17,
    kStateShowing = 25,
};

// Coordinates relative to the screen or to the object's window (Component, Text).
constexpr unsigned kCoordScreen = 0;
constexpr unsigned kCoordWindow = 1;

// Collection's match rules and orders.
constexpr int kMatchAll = 1;
constexpr int kMatchNone = 3;
constexpr unsigned kSortCanonical = 1;

// The role's readable name ("push button"); empty for a number beyond the
// known roles.
QString roleName(unsigned role);

} // namespace tarvane::atspi
