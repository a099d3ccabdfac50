#pragma once

#include "platform/Accessibility.h"
#include "platform/Pasteboard.h"
#include "platform/Terminals.h"
#include "platform/Workspace.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tarvane {

class SimApplication;

// One accessible object of a simulated application. Text elements keep their
// text and selection (in UTF-16 units, as ranges are); every other attribute
// is derived from the fields below unless a test overrides or breaks it.
class SimElement {
public:
    SimElement(const SimElement&) = delete;
    SimElement& operator=(const SimElement&) = delete;

    const QString& key() const { return key_; }
    AXElement handle() const { return AXElement{key_, {}}; }
    SimApplication& application() const { return *app_; }
    SimElement* parent() const { return parent_; }
    const std::vector<std::unique_ptr<SimElement>>& children() const { return children_; }

    SimElement& addChild(const QString& role);

    const QString& role() const { return role_; }
    SimElement& setRole(const QString& role);

    // An element without text has no "AXValue" and no text attributes.
    const std::optional<QString>& text() const { return text_; }
    SimElement& setText(const QString& text);
    AXRange selection() const { return selection_; }
    // Clamped to the text.
    SimElement& select(std::int64_t location, std::int64_t length);
    QString selectedText() const;
    // Replaces the selection with `text` and leaves the caret after it.
    void replaceSelection(const QString& text);

    // Settable: accessibility may write its text (an editable field with
    // EditableText). Editable alone: the user (and a paste) may type into it,
    // accessibility may not write it.
    bool isSettable() const { return settable_; }
    SimElement& setSettable(bool settable);
    bool isEditable() const { return settable_ || editable_; }
    SimElement& setEditable(bool editable);
    bool isShowing() const { return showing_; }
    SimElement& setShowing(bool showing);
    // A document of paragraphs: a selection may run across its children, and
    // a paste replaces it whole, joining the paragraphs at its ends.
    bool isDocument() const { return document_; }
    SimElement& setDocument(bool document);
    // Replaces a range of the text as an accessibility write does; a
    // selection after it moves with its text, one it overlapped collapses
    // after the new text.
    void replaceRange(const AXRange& range, const QString& text);
    // Removes the children from `first` to `last` (inclusive).
    void removeChildren(std::size_t first, std::size_t last);
    SimElement& insertChild(std::size_t at, const QString& role);

    const std::optional<QRectF>& frame() const { return frame_; }
    SimElement& setFrame(const QRectF& frame);
    SimElement& setActivationPoint(const QPointF& point);
    // Whether setting "AXFocused" or a click gives it the focus.
    bool acceptsFocus() const { return acceptsFocus_; }
    SimElement& setAcceptsFocus(bool accepts);
    // Whether accessibility may set "AXValue" (typing and pasting still work).
    bool acceptsValueWrites() const { return acceptsValueWrites_; }
    SimElement& setAcceptsValueWrites(bool accepts);

    // The read of `name` fails; `listed` keeps it among the attribute names.
    SimElement& fail(const QString& name, bool listed = true);
    // The read of `name` gives exactly `value` (of any kind).
    SimElement& override(const QString& name, const AXValue& value);
    SimElement& restore(const QString& name);

    std::optional<AXValue> attribute(const QString& name) const;
    std::optional<AXValue> parameterizedAttribute(const QString& name, const AXValue& parameter) const;
    QStringList attributeNames() const;

    // Single-line layout for "AXBoundsForRange": fixed advance per unit.
    static constexpr double kCharWidth = 8;
    static constexpr double kLineHeight = 18;

private:
    friend class SimApplication;
    SimElement(QString key, QString role, SimApplication* app, SimElement* parent);

    std::optional<AXValue> derived(const QString& name) const;
    const SimElement* window() const;
    std::optional<QRectF> boundsForRange(const AXRange& range) const;
    std::optional<AXValue> embeddedObject(std::int64_t offset) const;

    QString key_;
    QString role_;
    SimApplication* app_;
    SimElement* parent_;
    std::vector<std::unique_ptr<SimElement>> children_;
    std::optional<QString> text_;
    AXRange selection_;
    bool settable_ = false;
    bool editable_ = false;
    bool showing_ = true;
    bool document_ = false;
    bool acceptsFocus_ = true;
    bool acceptsValueWrites_ = true;
    std::optional<QRectF> frame_;
    std::optional<QPointF> activationPoint_;
    std::map<QString, std::optional<AXValue>> overrides_;  // nullopt: the read fails
    std::map<QString, bool> hidden_;                       // failing reads left out of the names
};

// How a simulated application answers the synthetic keys and activation.
struct SimBehaviour {
    // Seconds between Ctrl+C and the pasteboard change; 0 copies at once.
    double copyDelay = 0;
    bool copiesNothing = false;
    // When set, Ctrl+C writes these items instead of the selected text.
    std::optional<std::vector<PasteboardItem>> copiedItems;
    double pasteDelay = 0;
    bool refusesPaste = false;
    double activationDelay = 0;
    bool neverActivates = false;
    // Not on the accessibility bus (a Qt program started without it).
    bool accessible = true;
    // False while another client's keyboard grab holds the keys (a global
    // shortcut on X11): the application shows no active window, so neither a
    // focused window nor a focused element.
    bool windowActive = true;
    // Seconds every accessibility call takes to be answered.
    double answerDelay = 0;
    // Characters beyond which one read of text fails, as a call that runs
    // into its time-out; 0 for no limit.
    qsizetype maxTextPerRead = 0;
    // A terminal emulator: Ctrl+C interrupts, Ctrl+V and Right Arrow type
    // control sequences, and only its own paste key pastes.
    std::optional<TerminalPaste> terminal;
};

// A running application with its accessibility tree: an application element
// whose children are its windows, and one focused element.
class SimApplication {
public:
    SimApplication(std::int64_t pid, QString name, ActivationPolicy policy);
    SimApplication(const SimApplication&) = delete;
    SimApplication& operator=(const SimApplication&) = delete;

    std::int64_t pid() const { return pid_; }
    RunningApp runningApp() const { return {pid_, name_, policy_}; }
    SimBehaviour& behaviour() { return behaviour_; }
    const SimBehaviour& behaviour() const { return behaviour_; }

    SimElement& element() { return *root_; }
    SimElement& addWindow();
    // The window holding the focus, else the first window.
    SimElement* focusedWindow() const;

    SimElement* focused() const { return focused_; }
    void focus(SimElement* element) { focused_ = element; }

    bool hasQuit() const { return quit_; }
    void markQuit() { quit_ = true; }

    // How many interrupts (Ctrl+C in a terminal) the foreground job received.
    int interrupts() const { return interrupts_; }
    void interrupt() { ++interrupts_; }

    SimElement* find(const QString& key) const;
    // The deepest element whose frame holds the point, windows last added first.
    SimElement* elementAt(const QPointF& point) const;

private:
    friend class SimElement;
    std::unique_ptr<SimElement> make(const QString& role, SimElement* parent);
    void forget(const SimElement& element);

    std::int64_t pid_;
    QString name_;
    ActivationPolicy policy_;
    SimBehaviour behaviour_;
    std::uint64_t serial_ = 0;
    std::unordered_map<QString, SimElement*> index_;
    std::unique_ptr<SimElement> root_;
    SimElement* focused_ = nullptr;
    int interrupts_ = 0;
    bool quit_ = false;
};

} // namespace tarvane
