/*
 * Lets the user pick existing files and folders together by embedding a Qt file dialog under a
 * message label. The inner dialog filters the selection when it is accepted, keeps the remaining
 * paths in its own list and finishes. The outer dialog then copies that list and closes with the
 * same result. The static choose() runs this exchange modally and hands the list back.
 */
#include "settings/WritingsChooser.h"

#include "settings/WritingAnalysis.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tarvane {

namespace {

// In its folder mode the dialog lists files too and passes them on; it only
// insists that the first choice be a folder. This one takes any that exist.
class Browser final : public QFileDialog {
public:
    explicit Browser(QWidget* parent) : QFileDialog(parent)
    {
        // As a plain widget the dialog sits in the parent's layout instead of opening a window of
        // its own.
        setWindowFlags(Qt::Widget);
        // The lookups below search for the child widgets that Qt's own dialog builds, so the
        // native dialog has to be ruled out before them.
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly, false);
        setDirectory(QDir::homePath());
        setLabelText(QFileDialog::LookIn, u"Regarder dans :"_s);
        setLabelText(QFileDialog::FileName, u"Nom :"_s);
        setLabelText(QFileDialog::FileType, u"Type :"_s);
        setLabelText(QFileDialog::Accept, u"Choisir"_s);
        setLabelText(QFileDialog::Reject, u"Annuler"_s);
        // Its type filter would only say "Directories" here.
        for (const char* name : {"fileTypeLabel", "fileTypeCombo"}) {
            if (auto* widget = findChild<QWidget*>(QLatin1String(name)))
                widget->hide();
        }
        // Each runs after the dialog's own update of the button, which wants a folder first.
        for (auto* view : findChildren<QAbstractItemView*>()) {
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
            if (view->selectionModel())
                connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &Browser::enableChoice);
        }
        if (auto* edit = findChild<QLineEdit*>())
            connect(edit, &QLineEdit::textChanged, this, &Browser::enableChoice);
        connect(this, &QFileDialog::directoryEntered, this, &Browser::enableChoice);
    }

    QStringList chosen;

    void accept() override
    {
        QStringList existing;
        for (const QString& path : selectedFiles()) {
            if (QFileInfo::exists(path))
                existing.append(path);
        }
        // When no selected path exists, as with a mistyped name, the dialog stays open and the
        // earlier choice is untouched.
        if (existing.isEmpty())
            return;
        chosen = existing;
        // Goes past QFileDialog::accept straight to QDialog, which closes the dialog and emits
        // finished without the folder check.
        QDialog::accept();
    }

private:
    void enableChoice()
    {
        if (auto* box = findChild<QDialogButtonBox*>()) {
            if (QPushButton* button = box->button(QDialogButtonBox::Open))
                button->setEnabled(!selectedFiles().isEmpty());
        }
    }
};

} // namespace

WritingsChooser::WritingsChooser(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(WritingAnalysis::chooserTitle());
    auto* browser = new Browser(this);
    browser_ = browser;
    auto* message = new QLabel(WritingAnalysis::chooserMessage(), this);
    message->setObjectName(u"message"_s);
    message->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addWidget(browser);
    // The finished signal comes for acceptance and cancelling alike. The list is stored before
    // done(), so it is ready when exec() returns in choose().
    connect(browser, &QDialog::finished, this, [this, browser](int result) {
        chosen_ = result == QDialog::Accepted ? browser->chosen : QStringList();
        done(result);
    });
}

QStringList WritingsChooser::choose(QWidget* parent)
{
    WritingsChooser chooser(parent);
    chooser.exec();
    return chooser.chosen();
}

} // namespace tarvane
