#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace tarvane::CommandLine {

struct DiagnoseTarget {
    std::optional<QString> appName;
    bool operator==(const DiagnoseTarget&) const = default;
};

struct DiagnosePaste {
    QString appName;
    QString text;
    bool operator==(const DiagnosePaste&) const = default;
};

struct StartApplication {
    bool operator==(const StartApplication&) const = default;
};

// Asks the running program to do what a press (invoke) or a double press
// (express) of the shortcut does.
struct SendToRunning {
    enum class Press { single, twice };
    Press press = Press::single;
    bool operator==(const SendToRunning&) const = default;
};

// The content of the clipboard a one-shot run leaves, served from the file
// until another program takes the clipboard. Started by the program itself.
struct KeepClipboard {
    QString file;
    bool operator==(const KeepClipboard&) const = default;
};

using Request = std::variant<DiagnoseTarget, DiagnosePaste, StartApplication, SendToRunning, KeepClipboard>;

inline const QString kTargetOption = QStringLiteral("--diag-cible");
inline const QString kPasteOption = QStringLiteral("--diag-coller");
inline const QString kDefaultPasteText = QStringLiteral("TARVANE-TEST");
inline const QString kInvokeOption = QStringLiteral("--invoke");
inline const QString kExpressOption = QStringLiteral("--express");
inline const QString kKeepClipboardOption = QStringLiteral("--garder-presse-papiers");

inline std::optional<SendToRunning> sendToRunning(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (argument == kInvokeOption)
            return SendToRunning{SendToRunning::Press::single};
        if (argument == kExpressOption)
            return SendToRunning{SendToRunning::Press::twice};
    }
    return std::nullopt;
}

// All arguments are searched, the program's path included; the target option
// wins wherever it stands, then the paste option, then the first of --invoke
// and --express; matching is exact. Anything else is ignored.
inline Request parse(const QStringList& arguments)
{
    const qsizetype keep = arguments.indexOf(kKeepClipboardOption);
    if (keep >= 0 && keep + 1 < arguments.size())
        return KeepClipboard{arguments[keep + 1]};
    const qsizetype target = arguments.indexOf(kTargetOption);
    if (target >= 0) {
        if (target + 1 < arguments.size())
            return DiagnoseTarget{arguments[target + 1]};
        return DiagnoseTarget{};
    }
    const qsizetype paste = arguments.indexOf(kPasteOption);
    if (paste < 0 || paste + 1 >= arguments.size()) {
        if (const auto send = sendToRunning(arguments))
            return *send;
        return StartApplication{};
    }
    const QString text = paste + 2 < arguments.size() ? arguments[paste + 2] : kDefaultPasteText;
    return DiagnosePaste{arguments[paste + 1], text};
}

} // namespace tarvane::CommandLine
