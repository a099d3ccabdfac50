/*
 * Builds the settings window and keeps its controls in step with the stored preferences. Choices,
 * ticks and committed fields go through the change handlers straight into the preferences, so
 * there is no save step, and refresh() carries stored values the other way when the window is
 * shown or activated. The shortcut differs: it is stored only after the caller's callback has
 * accepted it. The voice profile is made in stages: writings are chosen, gathered on a worker
 * thread, measured on the window's thread, handed to the analyzer, and the finished answer becomes
 * the profile. The analyze button stays disabled through those stages and so serves as the lock
 * against a second run.
 */
#include "settings/SettingsWindowController.h"

#include "insert/Toast.h"
#include "model/ActionStore.h"
#include "assistant/Prompt.h"
#include "model/Graphemes.h"
#include "model/Log.h"
#include "model/Prefs.h"
#include "platform/Desktop.h"
#include "platform/SettingsStore.h"
#include "settings/Autostart.h"
#include "settings/VoiceProfile.h"
#include "settings/WritingAnalysis.h"
#include "settings/WritingsChooser.h"
#include "shortcut/AccessibleValue.h"
#include "shortcut/ShortcutRecorderView.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tarvane {

namespace {

constexpr int kWidth = 520;
constexpr int kHeight = 480;
constexpr int kMargin = 20;
constexpr int kColumnSpacing = 12;
constexpr int kRowSpacing = 10;
constexpr int kInRowSpacing = 8;
constexpr int kHelpSpacing = 18;
constexpr int kAlertWidth = 380;

// The neutral title sits after the switch, so a value matching no case still gets a title. With no
// default label, a compiler can still warn about an enumerator that is not handled.
QString registreTitle(Registre registre)
{
    switch (registre) {
    case Registre::familier: return u"Familier"_s;
    case Registre::soutenu: return u"Soutenu"_s;
    case Registre::neutre: break;
    }
    return u"Neutre"_s;
}

QString insertModeTitle(InsertMode mode)
{
    return mode == InsertMode::replace ? u"Remplacer le texte surligné"_s : u"Écrire à la suite"_s;
}

// Titles follow the order of allRegistres(), and the handlers rely on it: row n of the pop-up is
// element n of that list, both when a stored value is turned into a row and when a chosen row is
// turned back. Sorting or filtering the titles here would store the wrong register.
QStringList registreTitles()
{
    QStringList titles;
    for (const Registre registre : allRegistres())
        titles << registreTitle(registre);
    return titles;
}

QStringList insertModeTitles()
{
    QStringList titles;
    for (const InsertMode mode : allInsertModes())
        titles << insertModeTitle(mode);
    return titles;
}

// Same rule as for the registers: the row chosen is used directly as an index into
// clickToPasteChoices().
QStringList clickToPasteTitles()
{
    QStringList titles;
    for (const auto& choice : SettingsWindowController::clickToPasteChoices())
        titles << choice.title;
    return titles;
}

QStringList modelTitles()
{
    QStringList titles;
    for (const Prefs::Model& model : Prefs::models())
        titles << model.title;
    return titles;
}

// The position of the model with this identifier, or the first when none has it.
int modelIndex(const QString& identifier)
{
    // An identifier that is no longer listed selects row 0 on screen only. The stored value is
    // left alone until the user picks a model.
    const auto& models = Prefs::models();
    const auto found = std::find_if(models.cbegin(), models.cend(),
                                    [&](const Prefs::Model& model) { return model.identifier == identifier; });
    return found == models.cend() ? 0 : int(found - models.cbegin());
}

// Finds the row whose number of seconds equals the stored one exactly, without looking for the
// nearest. A stored 8 gives row 3; a stored 7 matches nothing and falls back to row 2.
int clickToPasteIndex()
{
    const int seconds = Prefs::clickToPasteSeconds();
    const auto& choices = SettingsWindowController::clickToPasteChoices();
    for (int i = 0; i < choices.size(); ++i) {
        if (choices[i].seconds == seconds)
            return i;
    }
    // Row 2 is the 5 second choice. This is a position and not a duration, so it must be adjusted
    // if choices are added or removed before it.
    return 2;
}

// The secondary text of the window: smaller than the desktop's font, in its
// placeholder colour.
QFont smallFont()
{
    // A font sized in pixels reports a point size of -1, hence the two branches. A 13 point
    // desktop font gives 11 points; a 16 pixel one gives 16 * 11 / 13 = 13 pixels, rounded down.
    // The lower bound of 1 matters because Qt rejects a pixel size of zero.
    QFont font = QApplication::font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 11.0 / 13.0);
    else
        font.setPixelSize(std::max(1, font.pixelSize() * 11 / 13));
    return font;
}

QFont monospacedFont()
{
    // Takes only the size from smallFont(), in whichever unit that font uses, so that the path
    // field matches the secondary text while keeping the system's fixed-width family.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont small = smallFont();
    if (small.pointSizeF() > 0)
        font.setPointSizeF(small.pointSizeF());
    else
        font.setPixelSize(small.pixelSize());
    font.setWeight(QFont::Normal);
    return font;
}

QLabel* secondaryLabel(QWidget* parent, const QString& text, const char* name)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(smallFont());
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    return label;
}

// The controls, each named after the setting it writes and wired to its handler.
using Controller = SettingsWindowController;

// Connected to activated, which fires for a choice made by the user and not for setCurrentIndex().
// That is why refresh() can move the selection without a signal blocker and without writing
// anything to the preferences.
QComboBox* popUp(Controller* self, const QStringList& titles, int selected, const char* name,
                 void (Controller::*handler)(int))
{
    auto* popup = new QComboBox(self->window());
    popup->setObjectName(QLatin1String(name));
    popup->addItems(titles);
    // std::clamp needs its upper bound to be no lower than its lower one, so an empty list is
    // skipped. A value that was not found arrives as -1 and selects the first row.
    if (!titles.isEmpty())
        popup->setCurrentIndex(std::clamp(selected, 0, int(titles.size() - 1)));
    QObject::connect(popup, &QComboBox::activated, self, handler);
    return popup;
}

QCheckBox* checkBox(Controller* self, const QString& title, bool checked, const char* name,
                    void (Controller::*handler)(bool))
{
    auto* box = new QCheckBox(title, self->window());
    box->setObjectName(QLatin1String(name));
    // Set before the connection is made: toggled also fires for changes made by code, and the
    // initial state would otherwise be written back as if the user had chosen it.
    box->setChecked(checked);
    QObject::connect(box, &QCheckBox::toggled, self, handler);
    return box;
}

// Commits on Return, and on leaving the field after a change; modified
// only while it holds text not committed yet.
QLineEdit* lineEdit(Controller* self, const QString& text, const char* name,
                    void (Controller::*handler)(const QString&))
{
    auto* field = new QLineEdit(text, self->window());
    field->setObjectName(QLatin1String(name));
    // The handler runs first and the modified flag is cleared after it. From then on showText()
    // may replace the content, for instance with the trimmed path that changeClaudePath() stored.
    // The field is also the connection's sender, so the captured pointer is valid whenever this
    // runs.
    QObject::connect(field, &QLineEdit::editingFinished, self, [self, field, handler] {
        (self->*handler)(field->text());
        field->setModified(false);
    });
    return field;
}

// Shows `text` unless the user is typing something else there.
void showText(QLineEdit* field, const QString& text)
{
    // QLineEdit marks itself modified on user edits and clears the mark in setText(), so text set
    // here does not block the next refresh. Equal text is skipped because setting it again would
    // move the cursor to the end.
    if (!field->isModified() && field->text() != text)
        field->setText(text);
}

void showChoice(QComboBox* popup, int index)
{
    // An empty pop-up has no valid row and would give clamp an upper bound of -1. This happens
    // when no action is enabled.
    if (popup->count() > 0)
        popup->setCurrentIndex(std::clamp(index, 0, int(popup->count() - 1)));
}

// Without writing it back: the box's handler is the user's.
void showTicked(QCheckBox* box, bool checked)
{
    // Needed here and not for the pop-ups, because toggled fires on setChecked() too. The blocker
    // restores the signals when it goes out of scope.
    const QSignalBlocker blocker(box);
    box->setChecked(checked);
}

QPushButton* pushButton(Controller* self, const QString& title, const char* name, void (Controller::*handler)())
{
    auto* button = new QPushButton(title, self->window());
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, self, handler);
    return button;
}

// A line between two groups of rows.
class Separator final : public QFrame {
public:
    explicit Separator(QWidget* parent) : QFrame(parent)
    {
        setFrameShape(QFrame::HLine);
        setFrameShadow(QFrame::Sunken);
    }
};

// The two columns of the window: a label at the trailing edge, its controls
// filling the rest. Rows are added top to bottom; their controls join the Tab
// order in turn, and the label names the first one for the accessibility tools.
class Grid {
public:
    // The layout is created without a parent and must be added to the window's own layout, which
    // then owns it. The Grid itself is only a helper for building and can go once chainFocus() has
    // run.
    explicit Grid(QWidget* parent) : parent_(parent), layout_(new QGridLayout)
    {
        layout_->setHorizontalSpacing(kColumnSpacing);
        layout_->setVerticalSpacing(kRowSpacing);
        layout_->setColumnStretch(1, 1);
    }

    QGridLayout* layout() const { return layout_; }

    // Several controls share a row, 8 points apart.
    void addRow(const QString& label, const QList<QWidget*>& controls)
    {
        // The list must hold at least one control, since the first becomes the label's buddy. The
        // label goes in before row_ advances, so that both land on the same row.
        addLabel(label, controls.first());
        if (controls.size() == 1) {
            layout_->addWidget(controls.first(), row_++, 1);
        } else {
            auto* row = new QHBoxLayout;
            row->setSpacing(kInRowSpacing);
            for (QWidget* control : controls)
                row->addWidget(control);
            // The stretch takes up the spare width, which keeps shared controls next to each other
            // at the leading edge.
            row->addStretch();
            layout_->addLayout(row, row_++, 1);
        }
        for (QWidget* control : controls) {
            // Only controls reachable with Tab enter the chain, so a plain text such as the
            // analysis status is passed over.
            if (control->focusPolicy() & Qt::TabFocus)
                focusOrder_.append(control);
        }
    }
    void addSeparator()
    {
        layout_->addWidget(new Separator(parent_), row_++, 0, 1, 2);
    }
    // Links each control to the one added before it, across rows and separators. It must run after
    // the last addRow(), since later controls would not be linked. With none or one in the list
    // the loop does nothing.
    void chainFocus() const
    {
        for (qsizetype i = 1; i < focusOrder_.size(); ++i)
            QWidget::setTabOrder(focusOrder_[i - 1], focusOrder_[i]);
    }

private:
    void addLabel(const QString& text, QWidget* named)
    {
        // A row without a label leaves column 0 empty. Its control gets neither buddy nor
        // accessible name from here.
        if (text.isEmpty())
            return;
        auto* label = new QLabel(text, parent_);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setBuddy(named);
        layout_->addWidget(label, row_, 0);
        // A button or a box says what it does itself; the other controls are
        // what their label says (a pop-up would otherwise be named by its
        // current choice), without the arrow that shows a sub-row.
        if (!qobject_cast<QAbstractButton*>(named) && named->accessibleName().isEmpty())
            named->setAccessibleName(text.startsWith(u"↳ "_s) ? text.sliced(2) : text);
    }

    QWidget* parent_;
    QGridLayout* layout_;
    QList<QWidget*> focusOrder_;
    int row_ = 0;
};

// A pop-up named by its label, holding its current choice as its value, as
// screen readers read a combo box.
class NamedPopUp final : public AccessibleValue {
public:
    // The value is read from the pop-up at each request, so it follows the current choice. The
    // QPointer makes it an empty string if the pop-up is destroyed before this interface.
    explicit NamedPopUp(QComboBox* popup)
        : AccessibleValue(popup, QAccessible::ComboBox, [popup = QPointer<QComboBox>(popup)] {
              return popup ? popup->currentText() : QString();
          })
    {
    }

    // A pop-up without a label still says what it holds.
    QString text(QAccessible::Text kind) const override
    {
        const QString text = AccessibleValue::text(kind);
        if (kind == QAccessible::Name && text.isEmpty())
            return AccessibleValue::text(QAccessible::Value);
        return text;
    }
    // Show-menu comes first, ahead of the inherited actions. Both it and press open the list in
    // doAction(); other names go to the base class.
    QStringList actionNames() const override { return QStringList{showMenuAction()} + AccessibleValue::actionNames(); }
    void doAction(const QString& name) override
    {
        if (name == showMenuAction() || name == pressAction())
            static_cast<QComboBox*>(widget())->showPopup();
        else
            AccessibleValue::doAction(name);
    }
};

class SettingsWindow;


// The window is a window, its separators separators, and the pop-ups are
// named by their label (Qt names a pop-up by its current choice).
QAccessibleInterface* accessibleControl(const QString&, QObject* object);

// The window hides when closed; the controller keeps it.
class SettingsWindow final : public QWidget {
public:
    SettingsWindow()
        : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
    {
        // A static local is initialised once, so the factory is installed with the first window
        // and not again for later ones. The comma expression merely gives the variable a value to
        // hold.
        static const bool accessible = (QAccessible::installFactory(accessibleControl), true);
        Q_UNUSED(accessible);
        setWindowTitle(u"Réglages de Tarvane"_s);
        setObjectName(u"settings"_s);
    }

    // Each time the user comes back to the window.
    std::function<void()> onActivated;

protected:
    // ActivationChange is sent when the window loses the focus as well as when it gains it, so
    // isActiveWindow() keeps only the return. The callback is assigned after construction and may
    // still be empty here.
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::ActivationChange && isActiveWindow() && onActivated)
            onActivated();
    }
};

// Called by Qt for objects that need an accessible interface; nullptr hands the object on to the
// other factories and Qt's own. SettingsWindow and Separator have no Q_OBJECT macro, so
// qobject_cast could not tell them apart and dynamic_cast is used. Editable combo boxes keep Qt's
// interface.
QAccessibleInterface* accessibleControl(const QString&, QObject* object)
{
    if (auto* window = dynamic_cast<SettingsWindow*>(object))
        return new QAccessibleWidget(window, QAccessible::Window);
    if (auto* line = dynamic_cast<Separator*>(object))
        return new QAccessibleWidget(line, QAccessible::Separator);
    if (auto* popup = qobject_cast<QComboBox*>(object); popup && !popup->isEditable())
        return new NamedPopUp(popup);
    return nullptr;
}

// The corpus of `locations`, gathered on a worker thread: a folder of a
// hundred thousand mails takes seconds to walk. A cancelled future stops it
// between two entries.
QFuture<QString> gatherAway(const QStringList& locations, qsizetype limit)
{
    // QPromise can only be moved, while a shared pointer can be copied into the task. The task
    // holds its own reference, so the promise outlives this function and, if need be, the
    // controller.
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> future = promise->future();
    // Started before the task is queued, so the returned future is already running when the caller
    // begins to watch it.
    promise->start();
    QThreadPool::globalInstance()->start([promise, locations, limit] {
        QString corpus = VoiceProfile::gatherCorpus(locations, limit, [&promise] { return promise->isCanceled(); });
        // On a cancelled promise Qt drops the result. finish() is still called, so the watcher
        // hears of the end either way and has to check for cancellation itself.
        promise->addResult(std::move(corpus));
        promise->finish();
    });
    return future;
}

// Blocks in its own event loop until the user closes it, so callers put the window in its final
// state first. The title serves as both the title bar and the main text.
void warnWithQt(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::Ok, parent);
    box.setInformativeText(text);
    box.setDefaultButton(QMessageBox::Ok);
    // The title leads in bold, as alerts do; the box is wide enough for its title bar.
    if (auto* headline = box.findChild<QLabel*>(u"qt_msgbox_label"_s)) {
        QFont font = headline->font();
        font.setBold(true);
        headline->setFont(font);
    }
    // A message box sizes itself from its layout, so the width is imposed by an empty item 380
    // wide, spanning all columns in a new last row. If the layout is not a grid, the box keeps its
    // natural width.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(kAlertWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    box.exec();
}

} // namespace

// The dialogs are passed in as functions so that a caller can replace them. Either may be empty:
// without a chooser the analysis does not start, and without a warner failures show only in the
// status line.
SettingsWindowController::Dialogs SettingsWindowController::Dialogs::qt()
{
    return {&WritingsChooser::choose, &warnWithQt};
}

// The handler stores the seconds and not the row, so the wording can change freely.
// clickToPasteIndex() names its fallback by position, which ties it to the order of this list. The
// list is built once and the reference stays valid.
const QList<SettingsWindowController::ClickToPasteChoice>& SettingsWindowController::clickToPasteChoices()
{
    static const QList<ClickToPasteChoice> choices{
        {0, u"Ne pas attendre"_s},
        {3, u"Attendre un clic · 3 s"_s},
        {5, u"Attendre un clic · 5 s"_s},
        {8, u"Attendre un clic · 8 s"_s},
        {12, u"Attendre un clic · 12 s"_s},
    };
    return choices;
}

const QString& SettingsWindowController::helpText()
{
    static const QString text =
        u"Surlignez du texte n'importe où, frappez le raccourci : le menu s'ouvre sur la sélection. "
        "Chiffres pour choisir, Entrée pour valider, Échap pour fermer.\n"
        "Le registre choisi dans le popup est retenu pour cette action-là."_s;
    return text;
}

SettingsWindowController::SettingsWindowController(Desktop& desktop,
                                                   std::function<bool(const Shortcut&)> tryShortcut,
                                                   std::function<void()> onShortcutChange,
                                                   std::function<void(bool)> onSuspendHotkeys, Dialogs dialogs)
    : desktop_(desktop),
      tryShortcut_(std::move(tryShortcut)),
      onShortcutChange_(std::move(onShortcutChange)),
      onSuspendHotkeys_(std::move(onSuspendHotkeys)),
      dialogs_(std::move(dialogs)),
      window_(std::make_unique<SettingsWindow>())
{
    // Creates the controls and the layout first: refresh() uses those pointers, and the size
    // computed below is read from the finished layout.
    buildContent();
    // Back from editing actions.json, or from the tray menu.
    static_cast<SettingsWindow*>(window_.get())->onActivated = [this] { refresh(); };
    // The finished signal arrives on this object's thread, so analyzeCorpus() may touch the
    // widgets. A cancelled gathering may hold no result, hence the check before result() is asked
    // for.
    connect(&gathering_, &QFutureWatcherBase::finished, this, [this] {
        if (!gathering_.isCanceled())
            analyzeCorpus(gathering_.result());
    });
    // Closed from the keyboard as a desktop's settings windows are; a recording
    // in progress takes its Escape first.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)})
        connect(new QShortcut(keys, window_.get()), &QShortcut::activated, window_.get(), &QWidget::close);
    // Content that needs more room than the window's size (a larger desktop
    // font) gets it rather than being cut off; the wrapped texts decide the height.
    const QLayout* layout = window_->layout();
    // The width has to be settled first, since the height of wrapped text depends on it. With a
    // minimum layout width of 600, the window becomes 600 wide and its height is computed for 600
    // and not for 520.
    const int width = std::max(kWidth, layout->minimumSize().width());
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->minimumSize().height();
    // The size is fixed, so the user cannot enlarge the window to reveal hidden content. The
    // tallest of the default, the wrapped height and the layout's minimum is taken.
    window_->setFixedSize(width, std::max({kHeight, needed, layout->minimumSize().height()}));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window_->move(screen->availableGeometry().center() - window_->rect().center());
}

// The worker task is not waited for: cancelling makes it stop at its next check, and it touches
// only its own promise and copies.
SettingsWindowController::~SettingsWindowController()
{
    gathering_.cancel();
    analyzer_.stop();
}

// Refreshed before being shown, so old values do not appear for a moment. Activating the window
// then triggers a second refresh through onActivated.
void SettingsWindowController::showWindow()
{
    refresh();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// Shows the stored shortcut and whether it was refused. While the user is recording, the shortcut
// on display is left alone, but the unavailable mark is still updated.
void SettingsWindowController::showShortcut(bool refused)
{
    if (!recorder_->recording())
        recorder_->setShortcut(Prefs::shortcut(desktop_.keyboard));
    recorder_->setUnavailable(refused);
}

// Creates the controls as children of the window, then places them. Initial values are given at
// creation, before the handlers are connected or through calls that do not trigger them, so
// building the window does not write to the preferences.
void SettingsWindowController::buildContent()
{
    using C = SettingsWindowController;
    QWidget* w = window_.get();

    recorder_ = new ShortcutRecorderView(Prefs::shortcut(desktop_.keyboard), desktop_.keyboard, desktop_.queue, w);
    recorder_->setObjectName(u"shortcut"_s);
    recorder_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connectRecorder();

    registrePopup_ = popUp(this, registreTitles(), int(allRegistres().indexOf(Prefs::registre())), "registre",
                           &C::changeRegistre);
    insertModePopup_ = popUp(this, insertModeTitles(), int(allInsertModes().indexOf(Prefs::insertMode())),
                             "insertMode", &C::changeInsertMode);
    forceClipboardBox_ = checkBox(this, u"Toujours passer par Ctrl+C"_s, Prefs::forceClipboardCapture(),
                                  "forceClipboardCapture", &C::changeForceClipboard);
    forceClipboardBox_->setToolTip(u"À cocher si la sélection lue n'est pas celle que vous voyez."_s);
    clickToPastePopup_ = popUp(this, clickToPasteTitles(), clickToPasteIndex(), "clickToPasteSeconds",
                               &C::changeClickToPaste);
    clickToPastePopup_->setToolTip(u"Quand l'app ne dit pas où est son champ de saisie, un compte à rebours laisse le "
                                   "temps d'aller cliquer dedans."_s);

    expressBox_ = checkBox(this, u"Deux appuis = réponse directe"_s, Prefs::expressEnabled(), "expressEnabled",
                           &C::changeExpressEnabled);
    expressBox_->setToolTip(u"Frapper le raccourci deux fois de suite saute le menu."_s);
    // Starts empty; showExpressActions() fills it and therefore needs the pop-up to exist already.
    expressActionPopup_ = popUp(this, {}, 0, "expressActionID", &C::changeExpressAction);
    showExpressActions();
    expressRegistrePopup_ = popUp(this, registreTitles(), int(allRegistres().indexOf(Prefs::expressRegistre())),
                                  "expressRegistre", &C::changeExpressRegistre);
    expressInsertBox_ = checkBox(this, u"Insérer sans confirmer"_s, Prefs::expressAutoInsert(), "expressAutoInsert",
                                 &C::changeExpressInsert);

    modelPopup_ = popUp(this, modelTitles(), modelIndex(Prefs::model()), "model", &C::changeModel);
    agentModelPopup_ = popUp(this, modelTitles(), modelIndex(Prefs::agentModel()), "agentModel",
                             &C::changeAgentModel);
    nameField_ = lineEdit(this, Prefs::userName(), "userName", &C::changeName);
    nameField_->setPlaceholderText(u"Votre nom"_s);
    claudePathField_ = lineEdit(this, Prefs::claudePath(), "claudePath", &C::changeClaudePath);
    claudePathField_->setFont(monospacedFont());
    // A placeholder shows only while the field is empty. It then gives the path where the program
    // was found, or says that it was not found.
    claudePathField_->setPlaceholderText(ClaudeRunner::locateBinary().value_or(u"introuvable — indiquez le chemin"_s));

    analyzeButton_ = pushButton(this, u"Analyser mes écrits…"_s, "analyzeWritings", &C::analyzeWritings);
    analyzeStatus_ = secondaryLabel(w, analyzeStatusText(), "analyzeStatus");
    auto* openVoice = pushButton(this, u"Ouvrir"_s, "openVoice", &C::openVoice);
    auto* openActions = pushButton(this, u"Ouvrir"_s, "openActions", &C::openActions);
    auto* resetActions = pushButton(this, u"Réinitialiser"_s, "resetActions", &C::resetActions);
    // Two "Ouvrir" side by side on screen, told apart aloud.
    openVoice->setAccessibleName(u"Ouvrir le profil de voix"_s);
    openActions->setAccessibleName(u"Ouvrir les actions"_s);
    resetActions->setAccessibleName(u"Réinitialiser les actions"_s);
    autostartBox_ = checkBox(this, u"Lancer Tarvane à l'ouverture de session"_s, Autostart::isEnabled(), "autostart",
                             &C::changeAutostart);

    // Top to bottom, which is also the Tab order.
    Grid grid(w);
    grid.addRow(u"Raccourci"_s, {recorder_});
    grid.addRow(u"Registre par défaut"_s, {registrePopup_});
    grid.addRow(u"Insertion"_s, {insertModePopup_});
    grid.addRow(u"Lecture"_s, {forceClipboardBox_});
    grid.addRow(u"Si aucun champ trouvé"_s, {clickToPastePopup_});
    grid.addSeparator();
    grid.addRow(u"Double frappe"_s, {expressBox_});
    grid.addRow(u"↳ Action"_s, {expressActionPopup_});
    grid.addRow(u"↳ Registre"_s, {expressRegistrePopup_, expressInsertBox_});
    grid.addSeparator();
    grid.addRow(u"Modèle"_s, {modelPopup_});
    grid.addRow(u"Modèle des actions web"_s, {agentModelPopup_});
    grid.addRow(u"Je m'appelle"_s, {nameField_});
    grid.addRow(u"Chemin de claude"_s, {claudePathField_});
    grid.addSeparator();
    grid.addRow(u"Profil de voix"_s, {analyzeButton_, openVoice});
    grid.addRow(QString(), {analyzeStatus_});
    grid.addRow(u"Actions"_s, {openActions, resetActions});
    grid.addRow(u"Au démarrage"_s, {autostartBox_});
    grid.chainFocus();

    auto* content = new QVBoxLayout(w);
    content->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    content->setSpacing(kHelpSpacing);
    // Hands the grid's layout over to the window's layout, so it outlives the local Grid.
    content->addLayout(grid.layout());
    content->addWidget(secondaryLabel(w, helpText(), "help"));
    content->addStretch();
}

// Rereads the stored values into the controls without writing any back. It can run at any moment
// the window is activated, so it leaves a recording in progress, half-typed text and a running
// analysis as they are.
void SettingsWindowController::refresh()
{
    if (!recorder_->recording() && recorder_->shortcut() != Prefs::shortcut(desktop_.keyboard)) {
        recorder_->setShortcut(Prefs::shortcut(desktop_.keyboard));
        recorder_->update();
    }
    showChoice(registrePopup_, int(allRegistres().indexOf(Prefs::registre())));
    showChoice(insertModePopup_, int(allInsertModes().indexOf(Prefs::insertMode())));
    showTicked(forceClipboardBox_, Prefs::forceClipboardCapture());
    showChoice(clickToPastePopup_, clickToPasteIndex());
    showTicked(expressBox_, Prefs::expressEnabled());
    showExpressActions();
    showChoice(expressRegistrePopup_, int(allRegistres().indexOf(Prefs::expressRegistre())));
    showTicked(expressInsertBox_, Prefs::expressAutoInsert());
    showChoice(modelPopup_, modelIndex(Prefs::model()));
    showChoice(agentModelPopup_, modelIndex(Prefs::agentModel()));
    showText(nameField_, Prefs::userName());
    showText(claudePathField_, Prefs::claudePath());
    claudePathField_->setPlaceholderText(ClaudeRunner::locateBinary().value_or(u"introuvable — indiquez le chemin"_s));
    // A running analysis says so until it ends.
    if (analyzeButton_->isEnabled())
        analyzeStatus_->setText(analyzeStatusText());
    // The entry may have been removed or added by hand since.
    showTicked(autostartBox_, Autostart::isEnabled());
}

// Rebuilds the list, as the actions may have been edited outside. The selection is loaded first
// and restored last because clear() loses it. A stored action that has gone shows as the first
// row, while the stored identifier stays until the user chooses.
void SettingsWindowController::showExpressActions()
{
    const int selected = loadExpressActions();
    QStringList titles;
    for (const Action& action : std::as_const(expressActions_))
        titles << action.title;
    expressActionPopup_->clear();
    expressActionPopup_->addItems(titles);
    showChoice(expressActionPopup_, selected);
}

// Refills expressActions_ with the enabled actions and returns the row of the stored one. With A
// enabled, B disabled and C enabled, a stored C gives row 1. The pop-up must be refilled after
// each call, since changeExpressAction() looks its rows up in this list.
int SettingsWindowController::loadExpressActions()
{
    expressActions_.clear();
    for (const Action& action : ActionStore::load().actions) {
        if (action.enabled)
            expressActions_.append(action);
    }
    const QString stored = Prefs::expressActionID();
    const auto found = std::find_if(expressActions_.cbegin(), expressActions_.cend(),
                                    [&](const Action& action) { return action.id == stored; });
    return found == expressActions_.cend() ? 0 : int(found - expressActions_.cbegin());
}

void SettingsWindowController::connectRecorder()
{
    const QPointer<SettingsWindowController> self(this);
    // A combination the hot key cannot have is refused here, where the user
    // chose it, and the one that works stays.
    recorder_->onChange = [self](Shortcut shortcut) {
        // The order matters: the shortcut is tried, then stored, then announced, so a refused one
        // never reaches the preferences and the listener finds the new value there. Without a
        // tryShortcut_ callback, any shortcut is accepted.
        if (!self || (self->tryShortcut_ && !self->tryShortcut_(shortcut)))
            return false;
        Prefs::d().setValue(u"shortcut"_s, shortcut.storageValue());
        if (self->onShortcutChange_)
            self->onShortcutChange_();
        return true;
    };
    recorder_->onReset = [self] {
        if (!self)
            return true;
        // The default goes through the same trial as a chosen shortcut and can be refused too.
        // Here the recorder is given the new shortcut explicitly, after it has been stored.
        const Shortcut standard = Shortcut::defaultShortcut(self->desktop_.keyboard);
        if (self->tryShortcut_ && !self->tryShortcut_(standard))
            return false;
        Prefs::d().setValue(u"shortcut"_s, standard.storageValue());
        self->recorder_->setShortcut(standard);
        self->recorder_->update();
        if (self->onShortcutChange_)
            self->onShortcutChange_();
        return true;
    };
    // Passes on both the start and the end of a recording, so the caller can suspend its hot keys
    // and resume them.
    recorder_->onRecordingChanged = [self](bool recording) {
        if (self && self->onSuspendHotkeys_)
            self->onSuspendHotkeys_(recording);
    };
}

// Stores the raw value rather than the row, so the preference does not depend on the order of the
// list. An index out of range, such as the -1 of an empty selection, is ignored.
void SettingsWindowController::changeRegistre(int index)
{
    if (index >= 0 && index < allRegistres().size())
        Prefs::d().setValue(u"registre"_s, rawValue(allRegistres()[index]));
}

void SettingsWindowController::changeModel(int index)
{
    if (index >= 0 && index < Prefs::models().size())
        Prefs::d().setValue(u"model"_s, Prefs::models()[index].identifier);
}

void SettingsWindowController::changeAgentModel(int index)
{
    if (index >= 0 && index < Prefs::models().size())
        Prefs::d().setValue(u"agentModel"_s, Prefs::models()[index].identifier);
}

void SettingsWindowController::changeInsertMode(int index)
{
    if (index >= 0 && index < allInsertModes().size())
        Prefs::d().setValue(u"insertMode"_s, rawValue(allInsertModes()[index]));
}

void SettingsWindowController::changeExpressEnabled(bool checked)
{
    Prefs::d().setValue(u"expressEnabled"_s, checked);
}

// The row refers to the filtered list of enabled actions, not to the full list in the store.
void SettingsWindowController::changeExpressAction(int index)
{
    if (index >= 0 && index < expressActions_.size())
        Prefs::d().setValue(u"expressActionID"_s, expressActions_[index].id);
}

void SettingsWindowController::changeExpressRegistre(int index)
{
    if (index >= 0 && index < allRegistres().size())
        Prefs::d().setValue(u"expressRegistre"_s, rawValue(allRegistres()[index]));
}

void SettingsWindowController::changeAutostart(bool checked)
{
    // The result is not needed, because the box is then set from the entry itself, whether the
    // write worked or not.
    Autostart::setEnabled(checked, QCoreApplication::applicationFilePath());
    // A write that failed leaves the box showing what the session will do.
    const QSignalBlocker blocker(autostartBox_);
    // If the state differs from the click, setChecked() would emit toggled and call this handler
    // again with the opposite value; the blocker prevents that.
    autostartBox_->setChecked(Autostart::isEnabled());
}

void SettingsWindowController::changeExpressInsert(bool checked)
{
    Prefs::d().setValue(u"expressAutoInsert"_s, checked);
}

void SettingsWindowController::changeClickToPaste(int index)
{
    if (index >= 0 && index < clickToPasteChoices().size())
        Prefs::d().setValue(u"clickToPasteSeconds"_s, std::clamp(clickToPasteChoices()[index].seconds, 0, 30));
}

void SettingsWindowController::changeForceClipboard(bool checked)
{
    Prefs::d().setValue(u"forceClipboardCapture"_s, checked);
}

// Stored exactly as typed, spaces included, unlike the path below.
void SettingsWindowController::changeName(const QString& text)
{
    Prefs::d().setValue(u"userName"_s, text);
}

// Trims spaces and tabs at both ends. For two spaces, the 15 characters of "/usr/bin/claude" and
// one more space, begin stops at 2 and end at 17, which leaves 15 characters. Blank text makes the
// two meet, and the key is removed instead of storing an empty path.
void SettingsWindowController::changeClaudePath(const QString& text)
{
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    if (begin == end)
        Prefs::d().remove(u"claudePath"_s);
    else
        Prefs::d().setValue(u"claudePath"_s, text.sliced(begin, end - begin));
}

void SettingsWindowController::openVoice()
{
    VoiceProfile::ensureFileExists();
    desktop_.workspace.openFile(VoiceProfile::filePath());
}

// Defaults are written only when there is no file yet, so the user's own edits are kept.
void SettingsWindowController::openActions()
{
    if (!QFileInfo::exists(ActionStore::filePath()))
        ActionStore::save(Action::defaults());
    desktop_.workspace.openFile(ActionStore::filePath());
}

// Overwrites the whole file, edits included, and asks for no confirmation. The pop-up is rebuilt
// at once because its rows still mirror the previous actions.
void SettingsWindowController::resetActions()
{
    ActionStore::save(Action::defaults());
    showExpressActions();
    Toast::show(desktop_, u"Actions réinitialisées"_s, u"arrow.counterclockwise"_s, 1.8);
}

QString SettingsWindowController::analyzeStatusText() const
{
    return WritingAnalysis::statusText();
}

// An empty choice, as when there is no chooser, ends here with the button still enabled. After the
// button is disabled, each way out must enable it again: too small a corpus, a finished answer or
// a failure.
void SettingsWindowController::analyzeWritings()
{
    // One analysis at a time, as the button shows.
    if (!analyzeButton_->isEnabled())
        return;
    const QStringList locations = dialogs_.chooseWritings ? dialogs_.chooseWritings(window_.get()) : QStringList();
    if (locations.isEmpty())
        return;
    analyzeButton_->setEnabled(false);
    analyzeStatus_->setText(WritingAnalysis::gatheringStatus());
    gathering_.setFuture(gatherAway(locations, WritingAnalysis::corpusLimit));
}

void SettingsWindowController::analyzeCorpus(const QString& corpus)
{
    // Length is counted in graphemes, so a letter with a combining accent counts once. A corpus of
    // exactly the minimum is still refused.
    const qsizetype length = graphemeCount(corpus);
    if (length <= WritingAnalysis::minimumCorpus) {
        // The button and the status are restored before the warning, which may block until it is
        // closed.
        analyzeButton_->setEnabled(true);
        analyzeStatus_->setText(analyzeStatusText());
        if (dialogs_.warn)
            dialogs_.warn(window_.get(), WritingAnalysis::tooSmallTitle(), WritingAnalysis::tooSmallText());
        return;
    }
    analyzeStatus_->setText(WritingAnalysis::runningStatus(length));
    // Events may arrive after this method has returned, so the callback goes through a QPointer
    // and does nothing once the controller is gone.
    analyzer_.run(WritingAnalysis::instruction(), corpus, {}, WritingAnalysis::model(),
                  [self = QPointer<SettingsWindowController>(this)](const ClaudeRunner::Event& event) {
                      if (self)
                          self->analysisEvent(event);
                  });
}

// Only the final text is used: partial pieces and rewinds are ignored, so the existing profile
// stays untouched until a complete answer is there.
void SettingsWindowController::analysisEvent(const ClaudeRunner::Event& event)
{
    switch (event.kind) {
    case ClaudeRunner::Event::Kind::delta:
    case ClaudeRunner::Event::Kind::rewound:
        return;
    case ClaudeRunner::Event::Kind::finished:
        // A profile made of nothing would wipe the one there is.
        if (Prompt::trimmedWhitespaceAndLineBreaks(event.text).isEmpty()) {
            Log::write(QStringLiteral("analyse : réponse vide, voix.md inchangé"));
            analysisFailed(WritingAnalysis::emptyAnswerText());
            return;
        }
        // Trimming served only for the emptiness test; the answer is written as it came. The file
        // is opened last, so the user sees the new profile.
        VoiceProfile::write(event.text);
        analyzeButton_->setEnabled(true);
        analyzeStatus_->setText(analyzeStatusText());
        desktop_.workspace.openFile(VoiceProfile::filePath());
        return;
    case ClaudeRunner::Event::Kind::failed:
        analysisFailed(event.text);
        return;
    }
}

// Common end for an empty answer and a reported failure. The failed status stays until a later
// refresh() replaces it, which the enabled button allows again.
void SettingsWindowController::analysisFailed(const QString& message)
{
    analyzeButton_->setEnabled(true);
    analyzeStatus_->setText(WritingAnalysis::failedStatus());
    if (dialogs_.warn)
        dialogs_.warn(window_.get(), WritingAnalysis::failureTitle(), message);
}

} // namespace tarvane
