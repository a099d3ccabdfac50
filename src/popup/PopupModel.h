#pragma once

#include "model/Action.h"
#include "model/Capture.h"
#include "platform/Desktop.h"
#include "popup/PopupServices.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tarvane {

// Where the popup is. The menu and the failure carry no action; the failure
// carries the message to show.
struct PopupPhase {
    enum class Kind { menu, prompting, running, done, failed };

    Kind kind = Kind::menu;
    std::optional<Action> action;
    QString message;

    static PopupPhase menu() { return {}; }
    static PopupPhase prompting(const Action& a) { return {Kind::prompting, a, {}}; }
    static PopupPhase running(const Action& a) { return {Kind::running, a, {}}; }
    static PopupPhase done(const Action& a) { return {Kind::done, a, {}}; }
    static PopupPhase failed(const QString& m) { return {Kind::failed, std::nullopt, m}; }

    bool operator==(const PopupPhase&) const = default;
};

// The popup's whole state machine, without any window: the phase, the answer
// as it streams in, the free instruction, the register and the highlighted
// row, and every command of the popup. It closes the popup only through
// `onClose`. Main thread only.
class PopupModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString output READ output NOTIFY outputChanged)
    Q_PROPERTY(QString freeText READ freeText WRITE setFreeText NOTIFY freeTextChanged)
    Q_PROPERTY(int highlighted READ highlighted WRITE setHighlighted NOTIFY highlightedChanged)
    Q_PROPERTY(bool slow READ slow NOTIFY slowChanged)

public:
    using Phase = PopupPhase;

    // A run that sends nothing for this long is slow, until it sends again.
    static constexpr double kSlowSeconds = 5;

    // Keeps the enabled actions, in order; the register comes from the setting.
    PopupModel(Desktop& desktop, PopupServices services, Capture capture, const QList<Action>& actions,
               QObject* parent = nullptr);
    ~PopupModel() override;

    const Phase& phase() const { return phase_; }
    void setPhase(const Phase& phase);
    const QString& output() const { return output_; }
    const QString& freeText() const { return freeText_; }
    void setFreeText(const QString& text);
    Registre registre() const { return registre_; }
    void setRegistre(Registre registre);
    int highlighted() const { return highlighted_; }
    void setHighlighted(int index);
    // While running: nothing has come from the run for kSlowSeconds.
    bool slow() const { return slow_; }

    const Capture& capture() const { return capture_; }
    const QList<Action>& actions() const { return actions_; }
    bool express() const { return express_; }
    void setExpress(bool express) { express_ = express; }
    void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }
    // Closes the popup through whoever opened it.
    void close();
    AssistantRunner& runner() { return *runner_; }

    // From the menu: stores the register (unless express), then asks for the
    // instruction or runs.
    void start(const Action& action);
    // Runs the assistant for the action now, in the popup's register.
    void launch(const Action& action);
    // The non-blank answer goes into the source application; the popup closes.
    void insert();
    // The answer goes on the pasteboard, even an empty one; the popup closes.
    void copy();
    // Stops the run and goes back to the menu.
    void cancel();

    // The action a re-run would launch: the phase's own, or after a failure
    // the action of the latest launch. Nothing in the menu, or before any launch.
    std::optional<Action> rerunAction() const;
    // "Relancer" and "Réessayer": launches rerunAction(), when there is one.
    void rerun();

Q_SIGNALS:
    void phaseChanged();
    // Every change of `output`; appendedToOutput comes first when the change
    // was one streamed piece at the end, so a view can append instead of redraw.
    void outputChanged();
    void appendedToOutput(const QString& piece);
    void freeTextChanged();
    void registreChanged();
    void highlightedChanged();
    void slowChanged();

private:
    struct RunInputs {
        QString system;
        QStringList tools;
        QString model;
        // The voice profile in `system` is the beginning of a longer one.
        bool voiceProfileCut = false;
    };
    // What a run of `action` is given besides its message; the menu's likely
    // run (no action) has no tools.
    RunInputs inputsFor(const std::optional<Action>& action) const;
    // Starts the child of the likeliest next run: the menu's, or a re-run of
    // the phase's action. Nothing while a run goes on.
    void prepareNext();
    void handle(const Action& action, const AssistantRunner::Event& event);
    // Something came from the run (or it started): not slow, and watched again.
    void heard();
    void watchSilence(double seconds);
    void setSlow(bool slow);
    void setOutput(const QString& text);
    void appendOutput(const QString& piece);
    void remember(Registre registre, const Action& action);
    QString userName() const;
    std::optional<QString> appName() const;

    Desktop& desktop_;
    PopupServices services_;
    Phase phase_;
    QString output_;
    QString freeText_;
    Registre registre_;
    int highlighted_ = 0;
    Capture capture_;
    QList<Action> actions_;
    bool express_ = false;
    std::function<void()> onClose_ = [] {};
    std::unique_ptr<AssistantRunner> runner_;
    std::optional<Action> lastLaunched_;
    bool slow_ = false;
    double lastHeard_ = 0;
    bool silenceWatched_ = false;
};

} // namespace tarvane
