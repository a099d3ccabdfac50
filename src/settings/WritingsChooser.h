#pragma once

#include <QDialog>
#include <QStringList>

class QFileDialog;

namespace tarvane {

// The chooser of the writings to analyse: Qt's own file dialog (not the
// desktop's portal, which cannot take files and folders together), taking
// several files and folders at once, under its title and message.
class WritingsChooser final : public QDialog {
    Q_OBJECT

public:
    explicit WritingsChooser(QWidget* parent = nullptr);

    // Runs the dialog; the chosen locations in the dialog's order, empty when cancelled.
    static QStringList choose(QWidget* parent);

    QFileDialog* browser() const { return browser_; }
    QStringList chosen() const { return chosen_; }

private:
    QFileDialog* browser_ = nullptr;
    QStringList chosen_;
};

} // namespace tarvane
