#pragma once

#include "assistant/ClaudeRunner.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace tarvane {

// What the popup needs of an assistant run, so that tests can script the
// events. Events arrive on the main thread, in the order of the run.
class AssistantRunner {
public:
    using Event = ClaudeRunner::Event;
    using EventHandler = ClaudeRunner::EventHandler;

    virtual ~AssistantRunner() = default;

    virtual void run(const QString& systemPrompt, const QString& userMessage, const QStringList& tools,
                     const QString& model, EventHandler onEvent) = 0;
    // Whether a child is held and still running.
    virtual bool isRunning() const = 0;
    // Terminates the child, if any, and lets go of it; it sends no further event.
    virtual void stop() = 0;
    // Starts the child of a likely next run ahead, so that a run with the same
    // inputs whose message starts with `messageHead` only hands it the rest.
    // One at most; it sends nothing until then.
    virtual void prepare(const QString& systemPrompt, const QStringList& tools, const QString& model,
                         const QString& messageHead)
    {
        Q_UNUSED(systemPrompt);
        Q_UNUSED(tools);
        Q_UNUSED(model);
        Q_UNUSED(messageHead);
    }
    // Stops the prepared child, if any.
    virtual void dropPrepared() {}
};

// The real one: `claude` as a child process.
class ClaudeAssistantRunner final : public AssistantRunner {
public:
    void run(const QString& systemPrompt, const QString& userMessage, const QStringList& tools,
             const QString& model, EventHandler onEvent) override
    {
        runner_.run(systemPrompt, userMessage, tools, model, std::move(onEvent));
    }
    bool isRunning() const override { return runner_.isRunning(); }
    void stop() override { runner_.stop(); }
    void prepare(const QString& systemPrompt, const QStringList& tools, const QString& model,
                 const QString& messageHead) override
    {
        runner_.prepare(systemPrompt, tools, model, messageHead);
    }
    void dropPrepared() override { runner_.dropPrepared(); }

    ClaudeRunner& claude() { return runner_; }

private:
    ClaudeRunner runner_;
};

} // namespace tarvane
