#pragma once

#include "platform/Accessibility.h"
#include "platform/Workspace.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace tarvane::e2e {

class E2EDesktop;

// A program started in a session of its own, ended with everything it
// started (a browser's or an office suite's helper processes).
class ProgramGroup {
public:
    ProgramGroup(const QString& program, const QStringList& arguments, const QStringList& environment = {});
    ~ProgramGroup();
    ProgramGroup(const ProgramGroup&) = delete;
    ProgramGroup& operator=(const ProgramGroup&) = delete;

    bool started() const { return started_; }

private:
    QProcess process_;
    bool started_ = false;
};

// One of the applications people write in, started once for a group of
// cases; each case opens a document of its own in it and reads it back.
class RealApplication {
public:
    enum class Kind { writer, firefox, chromium, kwrite, mousepad };

    RealApplication(Kind kind, E2EDesktop& desk);
    ~RealApplication();

    Kind kind() const { return kind_; }
    const char* name() const;
    // Whether the application is installed here.
    bool available() const;

    // Opens a new document holding `contents` (paragraphs for the editors, a
    // page for the browsers) in front, its text ready to be selected; the
    // application is started at the first call. Nothing on time-out.
    std::optional<RunningApp> open(const QString& contents, const QString& title);
    // Every text of the document in front, through accessibility: the
    // paragraphs of a document, the page's text with its fields' values.
    std::optional<QString> documentText();
    // The document as the application saves it, where it saves one.
    std::optional<QString> savedText();
    // The value of the field named `name` on the page in front.
    std::optional<QString> fieldValue(const QString& name);

private:
    std::optional<AXElement> document();
    std::optional<QString> readSaved();
    bool waitForDocument(const QString& title);

    Kind kind_;
    E2EDesktop& desk_;
    QTemporaryDir dir_;
    std::unique_ptr<ProgramGroup> program_;
    QString file_;
    int opened_ = 0;
};

} // namespace tarvane::e2e
