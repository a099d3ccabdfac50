/*
 * Carries one popup from the menu to an answer that is inserted or copied. A command ends in
 * launch, which gives the prompts to the runner; the runner's events come back through handle,
 * which moves the phase and the output and signals the view. Between runs, prepareNext readies a
 * child with the inputs the next launch would compute, so it is called again when the phase or the
 * register changes those inputs. Closing may delete the model, so work that goes on afterwards,
 * such as the paste and its notices, runs on copies taken beforehand.
 */
#include "popup/PopupModel.h"

#include "assistant/Prompt.h"
#include "model/ActionStore.h"
#include "model/Log.h"
#include "model/Prefs.h"
#include "platform/SettingsStore.h"

#include <QPointer>
#include <QVariant>

#include <algorithm>

namespace tarvane {

namespace {

const QString kDefaultModel = QStringLiteral("claude-sonnet-5");
const QString kNoticeSymbol = QStringLiteral("doc.on.clipboard");
constexpr double kNoticeSeconds = 3.5;
constexpr double kInsertDelay = 0.05;
static_assert(Prompt::longestVoiceProfile == 20000, "the notice names the length");
const QString kVoiceProfileCut =
    QStringLiteral("Profil de voix trop long : seuls ses 20\u202F000 premiers caractères servent");

bool isBlank(const QString& text)
{
    return Prompt::trimmedWhitespaceAndLineBreaks(text).isEmpty();
}

// A setting that holds text, else nothing.
std::optional<QString> textSetting(const char* key)
{
    // A value of another type, such as a number, counts as absent, so the callers' value_or falls
    // back. Text that is empty still counts as set.
    const QVariant value = Prefs::d().value(QLatin1String(key));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// What the user is told, and done for them, once the insertion has ended.
// It runs after the popup has closed, so it holds nothing of the model.
void finishInsertion(const PopupServices& services, Insert::Target target, const Insert::Restore& restore)
{
    // Copies the notify function instead of referring to services: the countdown callback below
    // keeps this lambda after finishInsertion has returned.
    const auto notify = [notify = services.notify](const QString& text, const QString& symbol = kNoticeSymbol) {
        if (notify)
            notify(text, symbol, kNoticeSeconds);
    };
    const QString key = Insert::pasteKeyLabel(target.terminal);
    using Kind = Insert::Target::Kind;
    using Reason = Insert::Target::Reason;
    switch (target.kind) {
    case Kind::none:
        switch (target.reason) {
        case Reason::windowClosed:
            return notify(QStringLiteral("Réponse copiée — la fenêtre d'origine est fermée"));
        case Reason::notBack:
            return notify(QStringLiteral("Réponse copiée — la fenêtre d'origine n'a pas repris la main"));
        case Reason::placeChanged:
            return notify(QStringLiteral("Réponse copiée — le texte sélectionné a changé entre-temps"));
        // The one reason that does not return at once: it leaves the inner switch for the
        // countdown below, or for the plain notice when there is none.
        case Reason::noField:
            break;
        }
        // A setting below 1 turns the countdown off. Otherwise its callback ends the matter later:
        // a notice when nothing was pasted, else the restore step, if one was given.
        if (const int seconds = Prefs::clickToPasteSeconds(); seconds >= 1 && services.armCountdown) {
            services.armCountdown(seconds, [notify, restore, key](bool pasted) {
                if (!pasted)
                    notify(QStringLiteral("Réponse copiée — ") + key + QStringLiteral(" pour la coller"));
                else if (restore)
                    restore();
            });
            return;
        }
        return notify(QStringLiteral("Réponse copiée — cliquez dans le champ, puis ") + key);
    case Kind::unverified:
        return notify(QStringLiteral("Réponse copiée — ") + key + QStringLiteral(" si elle n'est pas apparue"));
    case Kind::mismatch:
        return notify(QStringLiteral("Le texte a changé autrement que prévu — Ctrl+Z pour annuler"),
                      QStringLiteral("exclamationmark.triangle"));
    // The outcomes that need no word to the user.
    case Kind::focused:
    case Kind::composer:
    case Kind::written:
        return;
    }
}

} // namespace

// Members are initialised in the order the class declares them, so services_ is already filled
// when runner_ is made from it. The parameter has been moved from by then, hence services_ and not
// services.
PopupModel::PopupModel(Desktop& desktop, PopupServices services, Capture capture, const QList<Action>& actions,
                       QObject* parent)
    : QObject(parent),
      desktop_(desktop),
      services_(std::move(services)),
      registre_(Prefs::registre()),
      capture_(std::move(capture)),
      runner_(services_.makeRunner ? services_.makeRunner() : std::make_unique<ClaudeAssistantRunner>())
{
    std::copy_if(actions.begin(), actions.end(), std::back_inserter(actions_),
                 [](const Action& action) { return action.enabled; });
    // The menu is read first; the child starts meanwhile.
    prepareNext();
}

PopupModel::~PopupModel() = default;

// Leaving the running phase clears slow before phaseChanged goes out, so a view that reads both on
// that signal never sees a finished run still marked slow.
void PopupModel::setPhase(const Phase& phase)
{
    if (phase == phase_)
        return;
    phase_ = phase;
    if (phase_.kind != Phase::Kind::running)
        setSlow(false);
    Q_EMIT phaseChanged();
}

void PopupModel::setSlow(bool slow)
{
    if (slow == slow_)
        return;
    slow_ = slow;
    Q_EMIT slowChanged();
}

void PopupModel::heard()
{
    lastHeard_ = desktop_.queue.now();
    setSlow(false);
    // A check already pending is enough: when it fires it reads the updated lastHeard_.
    if (!silenceWatched_)
        watchSilence(kSlowSeconds);
}

// The check sleeps only for the silence still missing. With a limit of 5 s, a run started at 0 and
// a last piece at 3, the check at 5 finds 2 s of quiet and comes back in 3 s; at 8 it finds 5 s
// and sets slow. No check is pending after that, so the next piece arms one again through heard.
void PopupModel::watchSilence(double seconds)
{
    // One check at a time, however many pieces arrive.
    silenceWatched_ = true;
    desktop_.queue.after(seconds, [self = QPointer<PopupModel>(this)] {
        if (!self)
            return;
        self->silenceWatched_ = false;
        // The run ended while the check was waiting: the chain stops here, and the next launch
        // starts another.
        if (self->phase_.kind != Phase::Kind::running)
            return;
        const double quiet = self->desktop_.queue.now() - self->lastHeard_;
        if (quiet >= kSlowSeconds)
            self->setSlow(true);
        else
            self->watchSilence(kSlowSeconds - quiet);
    });
}

void PopupModel::setFreeText(const QString& text)
{
    if (text == freeText_)
        return;
    freeText_ = text;
    Q_EMIT freeTextChanged();
}

void PopupModel::setRegistre(Registre registre)
{
    if (registre == registre_)
        return;
    registre_ = registre;
    Q_EMIT registreChanged();
    // The system prompt depends on the register, so a child prepared for the old one no longer
    // fits. During a run this does nothing; the run keeps its register, and the preparation after
    // it takes the new one.
    prepareNext();
}

void PopupModel::setHighlighted(int index)
{
    if (index == highlighted_)
        return;
    highlighted_ = index;
    Q_EMIT highlightedChanged();
}

void PopupModel::setOutput(const QString& text)
{
    if (text == output_)
        return;
    output_ = text;
    Q_EMIT outputChanged();
}

void PopupModel::appendOutput(const QString& piece)
{
    if (piece.isEmpty())
        return;
    output_ += piece;
    Q_EMIT appendedToOutput(piece);
    Q_EMIT outputChanged();
}

void PopupModel::close()
{
    // No child is kept for a popup that is gone.
    runner_->dropPrepared();
    // The callback may delete this model: copy it out first.
    const auto onClose = onClose_;
    if (onClose)
        onClose();
}

void PopupModel::start(const Action& action)
{
    if (!express_)
        remember(registre_, action);
    if (action.asksForPrompt && isBlank(freeText_)) {
        setPhase(Phase::prompting(action));
        return;
    }
    launch(action);
}

void PopupModel::launch(const Action& action)
{
    // Emptied before the phase changes, so a view redrawing on phaseChanged does not show the
    // previous answer as the new run's.
    setOutput(QString());
    setPhase(Phase::running(action));
    lastLaunched_ = action;
    heard();

    const RunInputs inputs = inputsFor(action);
    if (inputs.voiceProfileCut) {
        Log::write(QStringLiteral("profil de voix : plus de %1 caractères, seul le début est pris")
                       .arg(Prompt::longestVoiceProfile));
        if (services_.notify)
            services_.notify(kVoiceProfileCut, QStringLiteral("exclamationmark.triangle"), kNoticeSeconds);
    }
    // The free text may be left over from another action, so it is passed on only for an action
    // that asks for it.
    const std::optional<QString> extra = action.asksForPrompt ? std::optional<QString>(freeText_) : std::nullopt;
    const QString user = Prompt::user(action, extra, capture_.text, appName());

    // The callback owns a copy of the action, since the caller's reference may be gone when events
    // arrive, and drops events once the model is deleted.
    runner_->run(inputs.system, user, inputs.tools, inputs.model,
                 [self = QPointer<PopupModel>(this), action](const auto& event) {
                     if (self)
                         self->handle(action, event);
                 });
}

// Reads the settings and the profile afresh at each call, so a change made while the popup is open
// counts from the next launch. An action with tools takes its model from another setting than the
// rest, with the same default.
PopupModel::RunInputs PopupModel::inputsFor(const std::optional<Action>& action) const
{
    const bool web = action && action->tools;
    // Only the familiar register takes the profile.
    const Prompt::VoiceProfileText profile =
        registre_ == Registre::familier ? Prompt::readVoiceProfile() : Prompt::VoiceProfileText{};
    return {Prompt::system(registre_, profile.text, userName()), web ? ClaudeRunner::webTools() : QStringList(),
            textSetting(web ? "agentModel" : "model").value_or(kDefaultModel), profile.cut};
}

void PopupModel::prepareNext()
{
    if (phase_.kind == Phase::Kind::running)
        return;
    const RunInputs inputs = inputsFor(rerunAction());
    runner_->prepare(inputs.system, inputs.tools, inputs.model, Prompt::userHead(appName()));
}

// Pieces extend the output while a rewind replaces it whole. A failure leaves the text received so
// far in place until the next launch or cancel.
void PopupModel::handle(const Action& action, const AssistantRunner::Event& event)
{
    using Kind = AssistantRunner::Event::Kind;
    switch (event.kind) {
    case Kind::delta:
        heard();
        appendOutput(event.text);
        return;
    case Kind::rewound:
        heard();
        setOutput(event.text);
        return;
    case Kind::finished:
        // The final text replaces the streamed one; when it is empty, the streamed text stays as
        // the answer.
        if (!event.text.isEmpty())
            setOutput(event.text);
        // The phase must leave running first: prepareNext returns at once during a run, and it
        // takes the action to prepare for from the phase.
        setPhase(Phase::done(action));
        if (express_ && Prefs::expressAutoInsert()) {
            // This may delete the model through close, so nothing may touch a member after it.
            insert();
            return;
        }
        prepareNext();
        return;
    case Kind::failed:
        setPhase(Phase::failed(event.text));
        prepareNext();
        return;
    }
}

// A blank answer leaves the popup open. Otherwise everything the paste needs is copied first, then
// the popup closes, and the paste follows from the queue 0.05 s later, outside this call.
void PopupModel::insert()
{
    const QString text = Prompt::trimmedWhitespaceAndLineBreaks(output_);
    if (text.isEmpty())
        return;
    const Capture capture = capture_;
    const bool replacing = Prefs::insertMode() == InsertMode::replace;
    MainQueue& queue = desktop_.queue;
    const PopupServices services = services_;

    close();
    // Nothing of the model from here: closing may have deleted it.
    queue.after(kInsertDelay, [services, text, capture, replacing] {
        if (!services.paste)
            return;
        services.paste(text, capture, replacing, [services](Insert::Target target, Insert::Restore restore) {
            finishInsertion(services, target, restore);
        });
    });
}

void PopupModel::copy()
{
    // Clears the pasteboard, then writes the one plain text.
    desktop_.pasteboard.setString(Prompt::trimmedWhitespaceAndLineBreaks(output_));
    close();
}

// The order matters: prepareNext must find the menu phase, where it prepares a run without an
// action, and would do nothing while the phase is still running.
void PopupModel::cancel()
{
    runner_->stop();
    setPhase(Phase::menu());
    setOutput(QString());
    prepareNext();
}

std::optional<Action> PopupModel::rerunAction() const
{
    switch (phase_.kind) {
    case Phase::Kind::prompting:
    case Phase::Kind::running:
    case Phase::Kind::done:
        return phase_.action;
    // The failed phase holds only its message, so the action comes from the latest launch.
    case Phase::Kind::failed:
        return lastLaunched_;
    case Phase::Kind::menu:
        return std::nullopt;
    }
    return std::nullopt;
}

void PopupModel::rerun()
{
    if (const auto action = rerunAction())
        launch(*action);
}

// Works on the stored list and not on actions_, which lacks the disabled actions: saving that one
// would erase them from the file. An unknown id or an unchanged register writes nothing.
void PopupModel::remember(Registre registre, const Action& action)
{
    ActionStore::Loaded loaded = ActionStore::load();
    // A file that is there but unreadable is the user's: never write over it.
    if (loaded.source == ActionStore::Source::unreadable)
        return;
    const auto entry = std::find_if(loaded.actions.begin(), loaded.actions.end(),
                                    [&](const Action& stored) { return stored.id == action.id; });
    if (entry == loaded.actions.end() || entry->registre == registre)
        return;
    entry->registre = registre;
    ActionStore::save(loaded.actions);
}

QString PopupModel::userName() const
{
    return textSetting("userName").value_or(desktop_.workspace.fullUserName());
}

std::optional<QString> PopupModel::appName() const
{
    if (!capture_.sourceApp || capture_.sourceApp->localizedName.isEmpty())
        return std::nullopt;
    return capture_.sourceApp->localizedName;
}

} // namespace tarvane
