#include "settings/WritingsChooser.h"

#include "model/Log.h"
#include "model/ProgramLocale.h"
#include "platform/xdg/PortalFileChooser.h"
#include "settings/WritingAnalysis.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include <optional>

using namespace Qt::StringLiterals;

namespace tarvane {

namespace {

// The model Qt's dialog lists writes sizes and dates in the system's locale,
// and a folder's type untranslated: these are written in the program's.
class ProgramLocaleListing final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || index.column() < kSize || index.column() > kModified)
            return QIdentityProxyModel::data(index, role);
        const QFileInfo info = files->fileInfo(mapToSource(index));
        if (index.column() == kType)
            return info.isDir() ? u"Dossier"_s : QIdentityProxyModel::data(index, role);
        if (index.column() == kModified)
            return locale_.toString(info.lastModified(), QLocale::ShortFormat);
        return info.isDir() ? QString() : locale_.formattedDataSize(info.size());
    }

private:
    static constexpr int kSize = 1;
    static constexpr int kType = 2;
    static constexpr int kModified = 3;
    const QLocale locale_ = programLocale();
};

// In its folder mode the dialog lists files too and passes them on; it only
// insists that the first choice be a folder. This one takes any that exist.
class Browser final : public QFileDialog {
public:
    explicit Browser(QWidget* parent) : QFileDialog(parent)
    {
        setWindowFlags(Qt::Widget);
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly, false);
        setProxyModel(new ProgramLocaleListing(this));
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
        fitColumns();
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

protected:
    void showEvent(QShowEvent* event) override
    {
        QFileDialog::showEvent(event);
        fitSidebar();
    }

private:
    // Each column as wide as what it shows: names longer than the room there
    // is scroll rather than being cut.
    void fitColumns()
    {
        auto* details = findChild<QTreeView*>(u"treeView"_s);
        if (!details)
            return;
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
    }

    // The places as wide as their longest name.
    void fitSidebar()
    {
        auto* sidebar = findChild<QListView*>(u"sidebar"_s);
        auto* splitter = findChild<QSplitter*>(u"splitter"_s);
        if (!sidebar || !splitter || splitter->count() < 2)
            return;
        const int width = sidebar->sizeHintForColumn(0) + 2 * sidebar->frameWidth()
                          + sidebar->verticalScrollBar()->sizeHint().width();
        sidebar->setMinimumWidth(width);
        const QList<int> sizes = splitter->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        if (sizes.value(0) < width)
            splitter->setSizes({width, std::max(0, total - width)});
    }

    void enableChoice()
    {
        if (auto* box = findChild<QDialogButtonBox*>()) {
            if (QPushButton* button = box->button(QDialogButtonBox::Open))
                button->setEnabled(!selectedFiles().isEmpty());
        }
    }
};

// Room for the places, the four columns and the names: a desktop's own
// chooser is about this size.
constexpr QSize kRoom(900, 560);

QString windowHandle(QWidget* parent)
{
    if (!parent || QGuiApplication::platformName() != u"xcb"_s)
        return {};
    return u"x11:"_s + QString::number(parent->window()->winId(), 16);
}

// Nothing when the desktop has no chooser, or its chooser failed. A session
// that names no desktop (a bare window manager) has none of its own: a portal
// there guesses a backend, which may show a plain Qt dialog in English.
std::optional<QStringList> chooseOnTheDesktop(QWidget* parent)
{
    if (qEnvironmentVariableIsEmpty("XDG_CURRENT_DESKTOP") || !PortalFileChooser::available())
        return std::nullopt;
    const WritingsChooser::Kind kind = WritingsChooser::askKind(parent);
    if (kind == WritingsChooser::Kind::cancel)
        return QStringList();
    QWidget* window = parent ? parent->window() : nullptr;
    // Waits as under a modal dialog.
    if (window)
        window->setEnabled(false);
    const PortalFileChooser::Answer answer = PortalFileChooser::open(
        {WritingAnalysis::chooserTitle(), u"Choisir"_s, kind == WritingsChooser::Kind::folder, true,
         windowHandle(parent), QDir::homePath()});
    if (window)
        window->setEnabled(true);
    if (answer.outcome == PortalFileChooser::Outcome::failed) {
        Log::write(u"écrits : le sélecteur du bureau a échoué, celui de Qt prend le relais"_s);
        return std::nullopt;
    }
    return answer.paths;
}

} // namespace

WritingsChooser::Kind WritingsChooser::askKind(QWidget* parent)
{
    QMessageBox box(parent);
    box.setObjectName(u"writingsKind"_s);
    box.setWindowTitle(WritingAnalysis::chooserTitle());
    box.setText(WritingAnalysis::chooserMessage());
    QPushButton* folder = box.addButton(u"Un dossier…"_s, QMessageBox::AcceptRole);
    folder->setObjectName(u"folder"_s);
    QPushButton* files = box.addButton(u"Des fichiers…"_s, QMessageBox::AcceptRole);
    files->setObjectName(u"files"_s);
    QPushButton* cancel = box.addButton(u"Annuler"_s, QMessageBox::RejectRole);
    cancel->setObjectName(u"cancel"_s);
    box.setDefaultButton(folder);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == folder)
        return Kind::folder;
    if (box.clickedButton() == files)
        return Kind::files;
    return Kind::cancel;
}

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
    QSize room = kRoom;
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        room = room.boundedTo(screen->availableGeometry().size());
    resize(room.expandedTo(minimumSizeHint()));
    connect(browser, &QDialog::finished, this, [this, browser](int result) {
        chosen_ = result == QDialog::Accepted ? browser->chosen : QStringList();
        done(result);
    });
}

QStringList WritingsChooser::choose(QWidget* parent)
{
    if (const auto chosen = chooseOnTheDesktop(parent))
        return *chosen;
    WritingsChooser chooser(parent);
    chooser.exec();
    return chooser.chosen();
}

} // namespace tarvane
