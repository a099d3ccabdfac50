#pragma once

// The fixture of the resident program's desktop tests: the desktop read
// through the platform layer, mousepad as the application the user works in.
#include "TarvaneApp.h"
#include "TrayMenu.h"
#include "MessagesServer.h"

#include "model/Action.h"
#include "model/ActionStore.h"
#include "insert/Insert.h"
#include "platform/x11/X11Desktop.h"
#include "settings/VoiceProfile.h"
#include "support/AppProcess.h"
#include "support/QtTestEnvironment.h"
#include "support/Screen.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarvane::e2e {

inline const QString kStartupRegistered =
    QStringLiteral("démarrage — raccourci Ctrl+Alt+A enregistré, accessibilité=true");
inline const QString kNoTray = QStringLiteral("démarrage — aucune zone de notification : Tarvane tourne sans icône");

inline std::optional<TrayItem> waitForTrayItem(qint64 pid, double seconds = 10)
{
    std::optional<TrayItem> item;
    spinUntil([&] { return (item = TrayItem::of(pid)).has_value(); }, seconds);
    return item;
}

// Every text the program's windows show, read through the accessibility bus.
inline QStringList accessibleTexts(Desktop& desktop, qint64 pid)
{
    QStringList texts;
    std::function<void(const AXElement&, int)> walk = [&](const AXElement& element, int depth) {
        if (depth > 12)
            return;
        for (const char* name : {"AXTitle", "AXValue", "AXDescription"}) {
            const auto text = axGet<QString>(desktop.accessibility, element, QString::fromLatin1(name));
            if (text && !text->isEmpty() && !texts.contains(*text))
                texts << *text;
        }
        const auto children =
            axGet<std::vector<AXElement>>(desktop.accessibility, element, QStringLiteral("AXChildren"));
        for (const AXElement& child : children.value_or(std::vector<AXElement>{}))
            walk(child, depth + 1);
    };
    walk(desktop.accessibility.application(pid), 0);
    return texts;
}

// The real claude CLI pointed at the loopback Messages API server.
inline QProcessEnvironment loopbackClaude(const test::MessagesServer& server)
{
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("ANTHROPIC_BASE_URL"), server.baseUrl());
    extra.insert(QStringLiteral("ANTHROPIC_API_KEY"), QStringLiteral("sk-ant-test"));
    for (const char* name : {"DISABLE_TELEMETRY", "DISABLE_ERROR_REPORTING", "DISABLE_AUTOUPDATER",
                             "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"})
        extra.insert(QString::fromLatin1(name), QStringLiteral("1"));
    return extra;
}

inline bool haveClaudeCli() { return QFileInfo(QStringLiteral(CLAUDE_CLI)).isExecutable(); }

class AppE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveDisplay())
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop.sh run -- ...)";
        x11_ = std::make_unique<X11Desktop>();
        desktop().accessibility.isTrusted(false);
    }
    Desktop& desktop() { return x11_->desktop(); }

    // Mousepad editing a file that holds `text`, in front.
    bool startMousepad(const QString& text)
    {
        const QString path = files_.filePath(QStringLiteral("note.txt"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            return false;
        file.close();
        mousepad_ = std::make_unique<AppProcess>(QStringLiteral("mousepad"), QStringList{"--disable-server", path});
        return mousepad_->started() && activateWindowOf(mousepad_->pid()).has_value();
    }
    std::optional<qint64> frontPid()
    {
        const auto front = desktop().workspace.frontmostApplication();
        return front ? std::optional<qint64>(front->pid) : std::nullopt;
    }
    // The program's visible windows with this title.
    static QStringList windowsNamed(qint64 pid, const QString& title)
    {
        const auto found = runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                               QStringLiteral("--pid"), QString::number(pid),
                                                               QStringLiteral("--name"), QStringLiteral("^%1$").arg(title)});
        return found ? QString::fromUtf8(*found).split(u'\n', Qt::SkipEmptyParts) : QStringList{};
    }

    std::unique_ptr<X11Desktop> x11_;
    QTemporaryDir files_;
    std::unique_ptr<AppProcess> mousepad_;
};

class TrayE2E : public AppE2E {
protected:
    void SetUp() override
    {
        AppE2E::SetUp();
        if (IsSkipped())
            return;
        if (!TrayItem::hostRegistered())
            GTEST_SKIP() << "needs a tray host: TARVANE_DESKTOP_TRAY=1 scripts/desktop.sh run -- ...";
    }
};

} // namespace tarvane::e2e
