#pragma once

#include <QDialog>
#include <QStringList>

class QFileDialog;

namespace tarvane {

// The chooser of the writings to analyse. Where the desktop has a file
// chooser (the portal's), the user says first whether they are a folder or
// files, since it takes one kind at a time, then picks them there; elsewhere,
// and when the portal fails, Qt's own file dialog, roomy enough for its
// columns, takes several files and folders at once under the title and message.
class WritingsChooser final : public QDialog {
    Q_OBJECT

public:
    explicit WritingsChooser(QWidget* parent = nullptr);

    // Runs the desktop's chooser or the dialog; the chosen locations in the
    // chooser's order, empty when cancelled.
    static QStringList choose(QWidget* parent);
    // The question before the desktop's chooser, and its answers.
    enum class Kind { folder, files, cancel };
    static Kind askKind(QWidget* parent);

    QFileDialog* browser() const { return browser_; }
    QStringList chosen() const { return chosen_; }

private:
    QFileDialog* browser_ = nullptr;
    QStringList chosen_;
};

} // namespace tarvane
