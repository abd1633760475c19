/*
 * Puts the program's file dialogs, alerts and floating text box on screen with Qt widgets.
 * install() sets the hooks through which the backend object is later made, handed to
 * Ky3PlayerSystemPanels and taken down again. A panel request becomes a QFileDialog in makeDialog
 * and blocks in runDialog, while file-level pointers let bringToFront and closeDialog reach the
 * dialog from inside its event loop. Alerts are queued to the application's thread and stay open
 * side by side, tracked by guarded pointers. The widgets and file-level state have no lock, so
 * they belong to the main thread; showAlert, bringToFront, runOnMainThread and askUser are the
 * ways in from other threads.
 */
#include "Ky3PlayerSystemDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPalette>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "Ky3PlayerClient.h"
#include "Ky3PlayerDirectEvents.h"
#include "Ky3PlayerFont.h"
#include "Ky3PlayerHost.h"
#include "Ky3PlayerServiceHooks.h"
#include "Ky3PlayerTools.h"
#include "Ky3PlayerWindowPanel.h"
#include "Ky3Window.h"
#include "VexaloFileDialogIcons.h"
#include "PexaError.h"
#include "PexaFilePath.h"
#include "PexaMemStream.h"
#include "VexaloPropertyList.h"
#include "VexaloUserDefaults.h"

namespace {

// The text box made last and still alive, or null. It owns nothing: the box's constructor sets it
// and its destructor clears it.
Ky3PlayerTextDBoxController* sharedBox = nullptr;
// Owns the backend between the systemPanelsInit and systemPanelsCleanup hooks.
// Ky3PlayerSystemPanels is given the bare pointer, so the object must not be reset while still
// installed there.
std::unique_ptr<Ky3PlayerSystemDialogs> installedDialogs;

QString qText(const PexaUniString& text)
{
    return QString::fromStdString(Ky3PlayerTools::convertUniString(text));
}

// An open dialog that chooses files and folders alike. The plain dialog
// (existing files) goes into a folder on Open; here Open takes what is
// selected, folders included, once all of it exists. A double click still
// goes into a folder, and a typed ".." still goes up.
class FilesAndFoldersDialog : public QFileDialog {
public:
    void accept() override
    {
        const QStringList chosen = selectedFiles();
        // The object name Qt gives the name field of its own, non-native dialog. makeDialog turns
        // the native dialog off, so the field can be found; should it be missing, the ".." case
        // simply does not apply.
        const auto* name = findChild<QLineEdit*>("fileNameEdit");
        const bool goingUp = name != nullptr && name->text() == "..";
        const bool exist =
            std::all_of(chosen.begin(), chosen.end(), [](const QString& path) { return QFileInfo::exists(path); });
        const bool folder =
            std::any_of(chosen.begin(), chosen.end(), [](const QString& path) { return QFileInfo(path).isDir(); });
        // Plain files, an empty selection, ".." and paths that do not exist keep Qt's usual
        // handling. One existing folder among existing files is enough to take the other way.
        if (chosen.isEmpty() || goingUp || !exist || !folder) {
            QFileDialog::accept();
            return;
        }
        // Skips QFileDialog::accept, which would not take a folder in a mode for existing files.
        // The accepted signal still goes out, so the handler of startInLastFolder runs here too.
        QDialog::accept();
    }
};

// An alert: on its screen (see Ky3PlayerWindowPanel::alertScreen), centred
// in it as it shows, once its size is known, before it is on screen, and
// again whenever its size changes (a text set while it shows). A text that
// would make it higher than the usable area scrolls instead, so that its
// title bar and its OK button stay on screen.
class AlertBox : public QMessageBox {
public:
    AlertBox(const QString& text, QScreen* screen)
        : QMessageBox(QMessageBox::Warning, QStringLiteral("Vexalo"), text, QMessageBox::Ok), screen(screen)
    {
        // Alerts name files, modules and media from projects and say what
        // scripts say: shown as they are, never taken for markup (whose
        // images Qt would read from any path named, a FIFO or /dev/zero
        // included). Set before the box is first laid out.
        setTextFormat(Qt::PlainText);
        // Screens that are X screens of their own all start at 0, 0: the
        // place alone does not choose one.
        if (screen != nullptr)
            setScreen(screen);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        // The base class goes first because QMessageBox works out its size in its own show event;
        // measuring or centring earlier would use an outdated height.
        QMessageBox::showEvent(event);
        keepOnScreen();
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QMessageBox::resizeEvent(event);
        // A resize before the box shows needs no placing, as showEvent does it afterwards.
        if (isVisible())
            keepOnScreen();
    }

private:
    void keepOnScreen()
    {
        // The room is for the box without its frame: with a usable height of 1000 and a frame 30
        // higher than its contents, 970 remain.
        if (screen != nullptr)
            scrollTextBeyond(Ky3Window::usableArea(screen).height() - (frameGeometry().height() - height()));
        Ky3PlayerSystemDialogs::centreOn(this, screen);
    }

    // Once the box is higher than room, its text moves into a scrolling view
    // as wide as the text was, and the box keeps room's height from then on
    // (more text scrolls further).
    void scrollTextBeyond(int room)
    {
        // Qt's own object name for the label that holds the message text. If the label or the grid
        // is not found, the box keeps its layout and is merely centred.
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        auto* grid = qobject_cast<QGridLayout*>(layout());
        if (scroll != nullptr || room <= 0 || height() <= room || label == nullptr || grid == nullptr ||
            grid->indexOf(label) < 0)
            return;
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
        // Height of all that is not text, such as margins and the button row. A box of 1400 with a
        // label of 1300 has a rest of 100; with room for 970 the view gets 870 and the box exactly
        // 970.
        const int rest = height() - label->height();
        // Set before the sizes change: setFixedSize below can lead back here through resizeEvent,
        // and a non-null scroll ends that inner call at once.
        scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        // The scroll bar's width is added to both the view and the box, so the text keeps its
        // former width beside the bar and does not break into more lines.
        const int bar = scroll->verticalScrollBar()->sizeHint().width();
        const int wide = label->width();
        // The label's cell was read above, since it has no index in the grid once removed. The
        // view then takes the same cell and spans.
        grid->removeWidget(label);
        grid->addWidget(scroll, row, column, rows, columns);
        // The view now owns the label. findChild searches at every depth, so setText's label is
        // still found by replaceText.
        scroll->setWidget(label);
        label->setWordWrap(true);
        scroll->setFixedSize(wide + bar, room - rest);
        setFixedSize(width() + bar, room);
    }

public:
    // The text set anew; in the scrolling view it keeps wrapping, which
    // QMessageBox::setText turns off for plain text.
    void replaceText(const QString& text)
    {
        setText(text);
        if (auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label")); label != nullptr && scroll != nullptr)
            label->setWordWrap(true);
    }

private:
    // Becomes null when the screen goes away; the box then stays where it is instead of using a
    // deleted screen.
    QPointer<QScreen> screen;
    QPointer<QScrollArea> scroll;
};

// The request whose dialog runs now, and that dialog (main thread).
const Ky3PlayerSysModalPanel* runningRequest = nullptr;
// Set by runDialog around exec() and null otherwise. Dialogs opened by askUser are not entered
// here.
QPointer<QFileDialog> runningDialog;

// The alerts made and not yet answered (main thread).
std::vector<QPointer<QMessageBox>>& openAlerts()
{
    // Entries turn null when a box deletes itself on closing; alertBox sweeps them out before
    // adding the next one.
    static std::vector<QPointer<QMessageBox>> open;
    return open;
}

}  // namespace

// --- Where dialogs start ---------------------------------------------------------------------------

QString Ky3PlayerSystemDialogs::startFolder()
{
    // The stored value counts when it is a string naming a folder that still exists. A missing
    // key, another type, or a folder since deleted or unmounted gives the home folder.
    VexaloPlist stored = VexaloUserDefaults::standardUserDefaults().objectForKey(lastFolderKey);
    if (stored && plist_get_node_type(stored.get()) == PLIST_STRING) {
        char* text = nullptr;
        plist_get_string_val(stored.get(), &text);
        const QString folder = text != nullptr ? QString::fromUtf8(text) : QString();
        // plist_get_string_val hands out a copy that the caller must free; freeing null does
        // nothing.
        std::free(text);
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::homePath();
}

void Ky3PlayerSystemDialogs::startInLastFolder(QFileDialog* dialog)
{
    dialog->setDirectory(startFolder());
    // The dialog is also the connection's context, so the handler cannot outlive the pointer it
    // captures. A cancelled dialog leaves the stored folder as it was.
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog] {
        const QStringList chosen = dialog->selectedFiles();
        if (chosen.isEmpty())
            return;
        // The parent of the first choice: both /a/b/song.txt and the chosen folder /a/b/songs
        // store /a/b.
        const QString folder = QFileInfo(chosen.front()).absolutePath();
        VexaloPlist value(plist_new_string(folder.toUtf8().constData()));
        VexaloUserDefaults::standardUserDefaults().setObject(value.get(), lastFolderKey);
    });
}

// --- Alerts -----------------------------------------------------------------------------------------

void Ky3PlayerSystemDialogs::showAlert(const std::string& text)
{
    // A message box needs a QApplication; under a plain QCoreApplication, or with none, the alert
    // is dropped.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    const QString shown = QString::fromStdString(text);
    // Queued even when called on the main thread, so the caller goes on before the box exists. The
    // text travels as a copy.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [shown] { alertBox(shown); }, Qt::QueuedConnection);
}

void Ky3PlayerSystemDialogs::closeAlerts()
{
    // The list is emptied before the first box is deleted, so code reached from a destructor finds
    // no half-deleted list. Boxes already closed are null here, and deleting null is harmless.
    for (const QPointer<QMessageBox>& box : std::exchange(openAlerts(), {}))
        delete box.data();
}

void Ky3PlayerSystemDialogs::centreOn(QWidget* window, QScreen* screen)
{
    if (screen == nullptr)
        return;
    const QRect area = Ky3Window::usableArea(screen);
    // The window's frame once the window manager framed it (it shows); the
    // window itself before. Qt's frame margins of a window not yet framed
    // may come from the X window's size at a moment it still had an earlier
    // one: a frame narrower, even lower, than the window, which put the box
    // off the middle, to its right and below.
    const QWindow* handle = window->windowHandle();
    const QRect own = window->frameGeometry();
    const bool framed = handle != nullptr && handle->isExposed() && own.contains(window->geometry());
    QRect frame = framed ? own : window->geometry();
    frame.moveCenter(area.center());
    // Inside the area; one larger than it at its top left (its title bar).
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
    // QRect::bottom() is top + height - 1, hence the + 1. With an area from 0 to 1079 and a frame
    // 1200 high, min gives at most 1080 - 1200 = -120 and max brings it back to 0.
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
    window->move(frame.topLeft());
}

// The box has no parent, so the caller owns it until something such as WA_DeleteOnClose takes
// over. AlertBox is known in this file alone, which is why callers get the base type and change
// the text through setAlertText.
QMessageBox* Ky3PlayerSystemDialogs::makeAlertBox(const QString& text)
{
    return new AlertBox(text, Ky3PlayerWindowPanel::alertScreen());
}

// An AlertBox needs replaceText to keep its wrapping; another message box takes the text directly,
// and null is ignored.
void Ky3PlayerSystemDialogs::setAlertText(QMessageBox* box, const QString& text)
{
    if (auto* alert = dynamic_cast<AlertBox*>(box))
        alert->replaceText(text);
    else if (box != nullptr)
        box->setText(text);
}

QMessageBox* Ky3PlayerSystemDialogs::alertBox(const QString& text)
{
    QMessageBox* box = makeAlertBox(text);
    std::vector<QPointer<QMessageBox>>& open = openAlerts();
    open.erase(std::remove(open.begin(), open.end(), nullptr), open.end());
    open.emplace_back(box);
    box->setObjectName("alertPanel");
    // The box deletes itself when answered, so the returned pointer is good only until then; keep
    // it in a QPointer if it is needed longer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    // Set before show(), because changing the flags of a visible window hides it.
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}

// --- Text box ----------------------------------------------------------------------------------------

Ky3PlayerTextDBoxController::Ky3PlayerTextDBoxController()
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setWindowTitle("Text");
    editor = new QPlainTextEdit(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor);
    resize(320, 200);
    QObject::connect(editor, &QPlainTextEdit::textChanged, this, [this] { textDidChange(); });
    sharedBox = this;
}

Ky3PlayerTextDBoxController::~Ky3PlayerTextDBoxController()
{
    // A box made later may have taken the pointer over; destroying the older one must not clear
    // it.
    if (sharedBox == this)
        sharedBox = nullptr;
}

// Null while no box exists; unlike Ky3PlayerSystemDialogs::textBox, this does not make one.
Ky3PlayerTextDBoxController* Ky3PlayerTextDBoxController::sharedPlayerTextDBoxController()
{
    return sharedBox;
}

void Ky3PlayerTextDBoxController::showBox()
{
    show();
    raise();
    activateWindow();
}

void Ky3PlayerTextDBoxController::hideBox()
{
    hide();
}

// Applies the parts whose has-flag is set and leaves the rest of the box as it is.
void Ky3PlayerTextDBoxController::setValues(const Ky3TextBoxValues& values)
{
    if (values.hasText) {
        // setPlainText emits textChanged before it returns. The flag keeps textDidChange from
        // reporting a text set here as if the user had typed it.
        settingText = true;
        editor->setPlainText(QString::fromStdString(values.text));
        settingText = false;
    }
    if (values.hasBackground) {
        // Starts from the editor's present palette, so that setting the background keeps the text
        // colour; the font branch does the same the other way round.
        QPalette palette = editor->palette();
        palette.setColor(QPalette::Base, QColor::fromRgbF(values.background[0], values.background[1],
                                                         values.background[2], values.background[3]));
        editor->setPalette(palette);
    }
    if (values.hasFont) {
        // The font's stored record: the box's font, its colour the text colour.
        Ky3PlayerFont font;
        PexaMemStream record;
        record.write(values.font.data(), static_cast<unsigned long>(values.font.size()));
        record.setposition(0, 0);
        try {
            // Reading comes before any change to the editor: a record that throws leaves font and
            // colour as they were, and the frame below is still applied.
            font.read_class(record);
            float color[4];
            font.getColor(color);
            editor->setFont(font.osFont());
            QPalette palette = editor->palette();
            palette.setColor(QPalette::Text, QColor::fromRgbF(color[0], color[1], color[2], color[3]));
            editor->setPalette(palette);
        } catch (const PexaError&) {
            std::fprintf(stderr, "Vexalo: the text box's font cannot be read\n");
        }
    }
    if (values.hasFrame) {
        // The four values are edges, not a size: 100, 200, 420, 400 make a rectangle 320 wide and
        // 200 high. getValues turns the size back into edges.
        const QRectF frame(values.frame[0], values.frame[1], values.frame[2] - values.frame[0],
                           values.frame[3] - values.frame[1]);
        setGeometry(Ky3Window::flipScreenRect(frame).toRect());
        update();
    }
}

// Fills in every part and sets all four flags, so the result can be handed to setValues to restore
// the box.
void Ky3PlayerTextDBoxController::getValues(Ky3TextBoxValues& values) const
{
    values.hasText = values.hasBackground = values.hasFrame = values.hasFont = true;
    Ky3PlayerFont font;
    font.setOSFont(editor->font());
    const QColor text = editor->palette().color(QPalette::Text);
    font.setColor(static_cast<float>(text.redF()), static_cast<float>(text.greenF()), static_cast<float>(text.blueF()),
                  static_cast<float>(text.alphaF()));
    PexaMemStream record;
    font.write_class(record);
    // The bytes are copied while the stream is locked; the pointer is not used after unlock.
    values.font.assign(static_cast<const char*>(record.lock()), static_cast<size_t>(record.getsize()));
    record.unlock();
    values.text = editor->toPlainText().toStdString();
    const QColor color = editor->palette().color(QPalette::Base);
    values.background[0] = static_cast<float>(color.redF());
    values.background[1] = static_cast<float>(color.greenF());
    values.background[2] = static_cast<float>(color.blueF());
    values.background[3] = static_cast<float>(color.alphaF());
    const QRectF frame = Ky3Window::flipScreenRect(QRectF(geometry()));
    values.frame[0] = static_cast<float>(frame.x());
    values.frame[1] = static_cast<float>(frame.y());
    values.frame[2] = static_cast<float>(frame.x() + frame.width());
    values.frame[3] = static_cast<float>(frame.y() + frame.height());
}

void Ky3PlayerTextDBoxController::textDidChange()
{
    if (!settingText)
        Ky3PlayerSystemPanels::textDidChange();
}

// --- Dialogs -------------------------------------------------------------------------------------------

Ky3PlayerSystemDialogs::Ky3PlayerSystemDialogs() = default;

// Open alerts have no parent that would delete them, so they go with this object.
Ky3PlayerSystemDialogs::~Ky3PlayerSystemDialogs()
{
    closeAlerts();
}

// The flag is atomic because the input poller reads it on its own thread. It is not a counter:
// with nested pairs, the first endModal would already clear it.
void Ky3PlayerSystemDialogs::beginModal()
{
    Ky3PlayerDirectEvents::modalDialogBox = true;
}

void Ky3PlayerSystemDialogs::endModal()
{
    Ky3PlayerDirectEvents::modalDialogBox = false;
}

QFileDialog* Ky3PlayerSystemDialogs::makeDialog(const Ky3PlayerSysModalPanel& request)
{
    // Qt has no file mode for choosing files and folders together, hence the subclass. A save
    // request gets the plain dialog whatever its choose flags say.
    const bool filesAndFolders =
        request.type != ky3_SystemModalPanelSave && request.canChooseDirectories && request.canChooseFiles;
    QFileDialog* dialog = filesAndFolders ? new FilesAndFoldersDialog() : new QFileDialog();
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    VexaloFileDialogIcons::listByNames(dialog);
    if (request.title.length > 0)
        dialog->setWindowTitle(qText(request.title));
    // The remembered folder comes first, so that a directory named by the request replaces it.
    startInLastFolder(dialog);
    if (request.directory.length > 0)
        dialog->setDirectory(qText(request.directory));
    if (request.type == ky3_SystemModalPanelSave) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        if (request.requiredFileType.length > 0) {
            const QString type = qText(request.requiredFileType);
            // A name typed without an extension gets this one: "song" with type "txt" is returned
            // as "song.txt".
            dialog->setDefaultSuffix(type);
            dialog->setNameFilter("*." + type);
        }
        return dialog;
    }
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (request.canChooseDirectories && !request.canChooseFiles) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(request.multipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    if (!request.fileTypes.empty()) {
        // Joined into one filter, so all types show at once: png and jpg give "*.png *.jpg". An
        // empty list sets no filter.
        QStringList patterns;
        for (const PexaUniString& type : request.fileTypes)
            patterns << "*." + qText(type);
        dialog->setNameFilter(patterns.join(' '));
    }
    return dialog;
}

bool Ky3PlayerSystemDialogs::runDialog(const Ky3PlayerSysModalPanel& request, std::vector<std::string>& chosen)
{
    std::unique_ptr<QFileDialog> dialog(makeDialog(request));
    runningRequest = &request;
    runningDialog = dialog.get();
    // exec() runs an event loop of its own, in which bringToFront's queued call and closeDialog
    // act on this dialog. Both pointers must therefore be set before it and cleared before the
    // dialog is destroyed.
    const int result = dialog->exec();
    runningRequest = nullptr;
    runningDialog = nullptr;
    if (result != QDialog::Accepted)
        return false;
    // Appends to chosen without clearing it; a cancelled dialog leaves it untouched.
    for (const QString& file : dialog->selectedFiles())
        chosen.push_back(file.toStdString());
    return true;
}

void Ky3PlayerSystemDialogs::bringToFront(const Ky3PlayerSysModalPanel& request)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr)
        return;
    // Compared, never read: the request may be gone by the time the main
    // thread looks.
    const void* wanted = &request;
    QMetaObject::invokeMethod(
        application,
        [wanted] {
            // Before the request's dialog starts and after it ends, runningRequest does not hold
            // it, and the call does nothing.
            if (runningRequest != wanted || runningDialog.isNull())
                return;
            runningDialog->raise();
            runningDialog->activateWindow();
        },
        Qt::QueuedConnection);
}

void Ky3PlayerSystemDialogs::closeDialog()
{
    // Ends exec() with Rejected, so runDialog returns false as if the user had cancelled.
    if (!runningDialog.isNull())
        runningDialog->reject();
}

Ky3PlayerTextDBoxController& Ky3PlayerSystemDialogs::textBox()
{
    // Made at first use, whichever call comes first: getTextBox without an earlier setTextBox
    // reports a new, empty box. As it makes a widget, it must run on the main thread.
    if (!box)
        box = std::make_unique<Ky3PlayerTextDBoxController>();
    return *box;
}

void Ky3PlayerSystemDialogs::setTextBox(const Ky3TextBoxValues& values)
{
    textBox().setValues(values);
}

void Ky3PlayerSystemDialogs::getTextBox(Ky3TextBoxValues& values)
{
    textBox().getValues(values);
}

void Ky3PlayerSystemDialogs::showTextBox()
{
    textBox().showBox();
}

void Ky3PlayerSystemDialogs::hideTextBox()
{
    textBox().hideBox();
}

void Ky3PlayerSystemDialogs::runOnMainThread(const std::function<void()>& task)
{
    // With no host, or one that is not a Ky3PlayerClient, the task runs on the calling thread.
    if (auto* client = dynamic_cast<Ky3PlayerClient*>(Ky3PlayerHost::get()))
        client->runOnMainThreadAndWait(task);
    else
        task();
}

QFileDialog* Ky3PlayerSystemDialogs::makeDialog(const PexaAskUserRequest& request)
{
    auto* dialog = new QFileDialog();
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    VexaloFileDialogIcons::listByNames(dialog);
    startInLastFolder(dialog);
    if (!request.title.empty())
        dialog->setWindowTitle(QString::fromStdString(request.title));
    dialog->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Comes after the start folder is set, so a bare file name is placed in that folder.
    if (!request.default_name.empty())
        dialog->selectFile(QString::fromStdString(request.default_name));
    return dialog;
}

bool Ky3PlayerSystemDialogs::askUser(const PexaAskUserRequest& request, std::string& chosen)
{
    bool accepted = false;
    // Works on the caller's request, chosen and accepted by reference, so askUser must not return
    // before it has run.
    const auto ask = [&] {
        // Tested just before the dialog would open, on the thread that opens it; a refusal looks
        // like a cancel to the caller.
        if (Ky3PlayerSystemPanels::refusingDialogs())
            return;
        std::unique_ptr<QFileDialog> dialog(makeDialog(request));
        if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
            return;
        chosen = dialog->selectedFiles().front().toStdString();
        accepted = true;
    };
    // On the main thread the question is asked directly, since that thread cannot wait for itself.
    // On another thread without a Ky3PlayerClient no dialog opens and the result is false.
    if (QCoreApplication::instance() != nullptr && QThread::currentThread() == QCoreApplication::instance()->thread())
        ask();
    else if (auto* client = dynamic_cast<Ky3PlayerClient*>(Ky3PlayerHost::get()))
        client->runOnMainThreadAndWait(ask);
    return accepted;
}

void Ky3PlayerSystemDialogs::install()
{
    PexaFilePath::set_ask_user_hook(&Ky3PlayerSystemDialogs::askUser);
    Ky3PlayerServiceHooks& hooks = Ky3PlayerServiceHooks::shared();
    hooks.systemPanelsInit = [] {
        Ky3PlayerSystemPanels::init();
        installedDialogs = std::make_unique<Ky3PlayerSystemDialogs>();
        Ky3PlayerSystemPanels::installBackend(installedDialogs.get());
    };
    hooks.systemPanelsProcessOSThread = [] { Ky3PlayerSystemPanels::process_OSThread(); };
    hooks.systemPanelsProcessScriptThread = [] { Ky3PlayerSystemPanels::process_PythonThread(); };
    hooks.systemPanelsCleanup = [] {
        // The backend is withdrawn before it is destroyed, so the panels hold no dangling pointer.
        // The reset deletes widgets, the text box and open alerts, and so has to happen while the
        // QApplication exists.
        Ky3PlayerSystemPanels::installBackend(nullptr);
        installedDialogs.reset();
        Ky3PlayerSystemPanels::cleanup();
    };
}
