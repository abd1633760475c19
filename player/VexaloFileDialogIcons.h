// The icons and types the program's file dialogs show for the entries of a
// folder, told by the kind of each entry and by its name alone: nothing a
// dialog lists is ever opened or read. Qt's own provider reads the first
// bytes of a file whose name does not tell its type (on the main thread too,
// as the folder's model takes in what its gatherer found), and a file that
// does not answer a read (/proc/kmsg to root, a file of a hung network mount)
// then held the main thread, and with it every window, for good.
#pragma once

#include <QFileIconProvider>

class QFileDialog;

class VexaloFileDialogIcons : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    // The drive, folder or file icon of the entry's kind.
    QIcon icon(const QFileInfo& info) const override;
    // A file's type as its name tells it ("unknown" for a name that tells
    // none); a folder, link or other entry as Qt's own provider names it.
    QString type(const QFileInfo& info) const override;

    // Makes a (non-native) dialog list its folders, and complete the names
    // typed into it, with the one shared provider (any thread may ask it:
    // the dialog's model gathers on a thread of its own). Every file dialog
    // of the program is set so.
    static void listByNames(QFileDialog* dialog);
};
